/*
 * Passes node loading and building on to an implementation object and owns a fixed set of tables,
 * whose number is asked of that object once, at construction. Without an implementation there are
 * no tables, the node calls answer empty pointers and getTable throws for every index.
 */
#include <znk/storage/network/Network.h>

#include "core/infrastructure/Report.h"

namespace quembral::platform::core::storage::network {

Network::Network(Impl* impl) : _pImpl(impl) {
  if (impl == nullptr) return;
  impl->_pSelf = _pImpl;
  unsigned long long const count = impl->tableCount();
  _oTables.reserve(count);
  for (unsigned long long i = 0; i < count; ++i) _oTables.push_back(new Table());
}

Network::~Network() {
  // Pointers given out by getTable end with the network.
  for (Table* table : _oTables) delete table;
}

memory::SharedPtr<Node::Data> Network::loadNode(memory::SharedPtr<Node::Token> const& token) {
  return _pImpl ? _pImpl->loadNode(token) : memory::SharedPtr<Node::Data>();
}

memory::SharedPtr<Node::Token> Network::buildNode(memory::SharedPtr<Node::Data> const& data) {
  return _pImpl ? _pImpl->buildNode(data) : memory::SharedPtr<Node::Token>();
}

Table* Network::getTable(unsigned long iTable) {
  // With 3 tables, indices 0 to 2 answer and 3 throws.
  if (iTable < _oTables.size()) return _oTables[iTable];
  // Hosts match this site as published, whatever line it moves to here.
  ZNK_THROW_AT(PreconditionException, L"iTable < _oTables.size()", "getTable",
               "src/core/infrastructure/storage/network/Network", 77);
}

}  // namespace quembral::platform::core::storage::network
