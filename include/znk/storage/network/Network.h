#pragma once

#include <znk/export.h>
#include <znk/memory/SharedPtr.h>
#include <znk/storage/network/Node.h>
#include <znk/storage/network/Table.h>

#include <vector>

namespace quembral::platform::core::storage::network {

// Holds a host's node network and the tables it asked for.
class ZNK_API Network {
 public:
  // Implemented by the host: how nodes load and build, and how many tables
  // the network needs. The network owns it and sets the weak self reference
  // so that it can hand out shared pointers to itself.
  class Impl {
   public:
    virtual ~Impl() {}
    virtual memory::SharedPtr<Node::Data> loadNode(memory::SharedPtr<Node::Token> const& token) = 0;
    virtual memory::SharedPtr<Node::Token> buildNode(memory::SharedPtr<Node::Data> const& data) = 0;
    virtual unsigned long long tableCount() = 0;

    memory::WeakPtr<Impl> _pSelf;
  };

  // Takes impl over and creates tableCount() empty tables; a null impl
  // gives a network without tables whose loads and builds answer null.
  explicit Network(Impl* impl);
  ~Network();
  Network(Network const&) = delete;
  Network& operator=(Network const&) = delete;

  memory::SharedPtr<Node::Data> loadNode(memory::SharedPtr<Node::Token> const& token);
  memory::SharedPtr<Node::Token> buildNode(memory::SharedPtr<Node::Data> const& data);
  // The network keeps owning the table; an index out of range is reported
  // and thrown as PreconditionException.
  Table* getTable(unsigned long iTable);

 private:
  memory::SharedPtr<Impl> _pImpl;
  std::vector<Table*> _oTables;
};

}  // namespace quembral::platform::core::storage::network
