#pragma once

namespace quembral::platform::core::storage::network {

// Host types of a node network: the library holds them only through shared
// pointers, so hosts define Node::Token and Node::Data themselves.
class Node {
 public:
  class Token;
  class Data;
};

}  // namespace quembral::platform::core::storage::network
