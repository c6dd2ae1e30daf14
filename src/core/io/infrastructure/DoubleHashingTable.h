#pragma once

// The hash table behind the multi-channel cache controller: keys are never
// stored, only their 128-bit double hash.

#include "core/platform/Atomic.h"
#include "core/thread/infrastructure/AtomicLock.h"

#include <google/dense_hash_map>

#include <cstddef>
#include <sched.h>

namespace quembral::platform::core {

// Two independent hashes of one key; keys whose two hashes both coincide
// are one key.
struct tHash {
  unsigned long first;
  unsigned long second;
  bool operator==(tHash const& other) const noexcept { return first == other.first && second == other.second; }
};

// FNV-1a (32-bit basis and prime, carried in 64 bits) and SuperFastHash
// seeded with the length (in 64-bit arithmetic) over the key's bytes.
tHash DoubleHash(unsigned char const* key, unsigned long length) noexcept;

// A map from hashes to T over google::dense_hash_map, guarded by a
// reader/writer spin word of its own.
template <typename T>
class DoubleHashingTable {
 public:
  DoubleHashingTable() : _nLock(0), _nReaders(0) {
    _oMap.set_empty_key(EmptyKey());
    _oMap.set_deleted_key(DeletedKey());
  }
  DoubleHashingTable(DoubleHashingTable const&) = delete;
  DoubleHashingTable& operator=(DoubleHashingTable const&) = delete;

  // The map's own marks: the hashes of {0x00} and {0x00, 0x00}.
  static tHash EmptyKey() noexcept {
    static unsigned char const zero[1] = {0};
    static tHash const key = DoubleHash(zero, 1);
    return key;
  }
  static tHash DeletedKey() noexcept {
    static unsigned char const zeros[2] = {0, 0};
    static tHash const key = DoubleHash(zeros, 2);
    return key;
  }

  tHash hash(unsigned char const* key, unsigned long length) const noexcept { return DoubleHash(key, length); }

  bool find(tHash const& h, T& value) {
    thread::AtomicCompareAndSwapReadLock<> lock(&_nLock, 2, 0, &_nReaders);
    if (Beside const* beside = _beside(h)) {
      if (beside->bPresent) value = beside->value;
      return beside->bPresent;
    }
    auto const found = _oMap.find(h);
    if (found == _oMap.end()) return false;
    value = found->second;
    return true;
  }

  // A hash already present keeps its value.
  void insert(tHash const& h, T value) {
    WriteLock lock(&_nLock);
    if (Beside* beside = _beside(h)) {
      if (!beside->bPresent) *beside = Beside{true, value};
      return;
    }
    // sparsehash's insert makes room for one more entry (growing, or
    // shrinking after erasures), then inserts without resizing.
    _oMap.insert(typename Map::value_type(h, value));
  }

  void erase(tHash const& h) {
    WriteLock lock(&_nLock);
    if (Beside* beside = _beside(h)) {
      beside->bPresent = false;
      return;
    }
    _oMap.erase(h);
  }

 private:
  struct BucketHash {
    std::size_t operator()(tHash const& h) const noexcept { return h.first ^ h.second; }
  };
  using Map = google::dense_hash_map<tHash, T, BucketHash>;

  // The two hashes the map reserves for its marks would abort or corrupt
  // it as entries; they are kept beside it.
  struct Beside {
    bool bPresent;
    T value;
  };

  // Exclusive: from free to 1, yielding before every retry.
  class WriteLock {
   public:
    explicit WriteLock(unsigned long volatile* word) noexcept : _pWord(word) {
      while (!atomic::CompareAndSwap64Barrier(0ul, 1ul, word)) ::sched_yield();
    }
    ~WriteLock() { atomic::StoreRelease(0, _pWord); }
    WriteLock(WriteLock const&) = delete;
    WriteLock& operator=(WriteLock const&) = delete;

   private:
    unsigned long volatile* _pWord;
  };

  Beside* _beside(tHash const& h) noexcept {
    if (h == EmptyKey()) return &_oEmpty;
    if (h == DeletedKey()) return &_oDeleted;
    return nullptr;
  }

  Map _oMap;
  Beside _oEmpty{false, T()};
  Beside _oDeleted{false, T()};
  unsigned long volatile _nLock;
  unsigned long volatile _nReaders;
};

}  // namespace quembral::platform::core
