#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/memory/SharedPtr.h>
#include <znk/storage/network/Node.h>

#include <map>

namespace quembral::platform::core::storage::network {

// A thread-safe map from the content hash of a node to its shared token.
// find runs beside other finds; insert, findOrInsert and erase run alone.
// A null token in the map is a placeholder: the hash is reserved and its
// node is being built.
class ZNK_API Table {
 public:
  struct tHash {
    unsigned long long fnv;  // FNV-1a 64 of the bytes
    unsigned long long mix;  // lookup8-style mix of the bytes
  };
  struct _tHashLess {
    bool operator()(tHash const& a, tHash const& b) const {
      return a.fnv != b.fnv ? a.fnv < b.fnv : a.mix < b.mix;
    }
  };
  using TokenPtr = memory::SharedPtr<Node::Token>;

  // Map nodes are of one size, so they come from the pooled heap, packed
  // together instead of scattered among the host's allocations: lookups
  // touch fewer cache lines.
  template <typename T>
  struct _NodeAllocator {
    using value_type = T;
    _NodeAllocator() = default;
    template <typename U>
    _NodeAllocator(_NodeAllocator<U> const&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(memory::PooledHeap::malloc(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { memory::PooledHeap::free(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(_NodeAllocator<U> const&) const noexcept {
      return true;
    }
  };

  Table() = default;
  ~Table() = default;
  Table(Table const&) = delete;
  Table& operator=(Table const&) = delete;

  tHash hash(unsigned char const* data, unsigned long length) const;
  // Adds hash → token when the hash is absent; a present entry stays.
  tHash insert(tHash const& hash, TokenPtr const& token);
  // Reserve or fill: an absent hash gets token (null reserves it, and the
  // caller, answered null, builds the node and calls again with it); a
  // placeholder is filled by a non-null token; a stored token is answered
  // to everyone. A null caller waits while another's placeholder stands,
  // and takes the reservation over if the placeholder is erased.
  TokenPtr findOrInsert(tHash const& hash, TokenPtr token);
  // Null when absent or reserved.
  TokenPtr find(tHash const& hash);
  void erase(tHash const& hash);

 private:
  enum teEntry { eAbsent, eReserved, eStored };
  // Under the exclusive lock: adds token when absent (also a null one),
  // fills a placeholder with a non-null one, and answers the entry's token;
  // state tells what was found.
  TokenPtr _claim(tHash const& hash, TokenPtr const& token, teEntry& state);
  // Under the shared lock.
  TokenPtr _look(tHash const& hash, teEntry& state);

  std::map<tHash, TokenPtr, _tHashLess, _NodeAllocator<std::pair<tHash const, TokenPtr>>> _oEntries;
  unsigned long volatile _nLock = 0;  // 0 free, 1 writer, 2 readers
  unsigned long volatile _nReaders = 0;
};

}  // namespace quembral::platform::core::storage::network
