/*
 * Supplies the token and data types that the network's nodes carry, and an implementation that
 * turns one into the other by simple arithmetic, so a test can tell from a value which conversions
 * it went through: token 3 loads as data 30, which builds token 31.
 */
#pragma once

// Host-side node types and a network implementation for the network tests.

#include <znk/storage/network/Network.h>

#include <atomic>

namespace quembral::platform::core::storage::network {
class Node::Token {
 public:
  explicit Token(int v) : value(v) {}
  int value;
};
class Node::Data {
 public:
  explicit Data(int v) : value(v) {}
  int value;
};
}  // namespace quembral::platform::core::storage::network

namespace network_test {

using namespace quembral::platform::core;
using storage::network::Network;
using storage::network::Node;
using storage::network::Table;
using TokenPtr = memory::SharedPtr<Node::Token>;
using DataPtr = memory::SharedPtr<Node::Data>;

// The destroyed counter may be null, and must otherwise outlive the object. It is atomic, so
// implementations may die on different threads; calls is a plain int that counts tableCount alone,
// so that method must not run on two threads at once.
class CountingImpl : public Network::Impl {
 public:
  CountingImpl(unsigned long long tables, std::atomic<int>* destroyed) : _nTables(tables), _pDestroyed(destroyed) {}
  ~CountingImpl() override {
    if (_pDestroyed != nullptr) ++*_pDestroyed;
  }
  DataPtr loadNode(TokenPtr const& token) override { return DataPtr(new Node::Data(token->value * 10)); }
  TokenPtr buildNode(DataPtr const& data) override { return TokenPtr(new Node::Token(data->value + 1)); }
  unsigned long long tableCount() override {
    ++calls;
    return _nTables;
  }
  int calls = 0;

 private:
  unsigned long long _nTables;
  std::atomic<int>* _pDestroyed;
};

}  // namespace network_test
