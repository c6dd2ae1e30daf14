#pragma once

#include "core/infrastructure/storage/datastore/ImageFormat.h"

#include <znk/memory/PooledHeap.h>
#include <znk/storage/datastore/IDataStore.h>
#include <znk/thread/Mutex.h>

namespace quembral::platform::core::storage::datastore {

// The record algorithms over a block cache that each store supplies.
//
// A block descriptor may be handed out again by any later fetch (and the
// in-memory store moves its image when it grows), so the algorithms keep
// block indices, never descriptors, across fetches. Every link and used
// count read from a block is checked, and no walk takes more steps than
// the area has blocks, so a damaged image never sends a fetch outside it.
class DataStore : public IDataStore {
 public:
  struct Block {
    unsigned long long offset = 0;  // index × block size
    bool dirty = false;
    unsigned int use = 0;
    unsigned char* bytes = nullptr;  // next, used, flags, payload
  };

  DataStore() = default;
  DataStore(DataStore const&) = delete;
  DataStore& operator=(DataStore const&) = delete;

  Lock* lock() override;
  void flush() override { _bDirty = false; }
  void version(unsigned int version) override { _nVersion = version; }
  unsigned int version() const override { return _nVersion; }
  unsigned int blksize() const override { return _nBlockSize; }
  unsigned long long bytes() const override { return _nBytes; }
  unsigned long long payload() override;
  unsigned long long free() override;
  unsigned int records() override;
  bool dirty() const override { return _bDirty; }

  unsigned int store(char const* data, unsigned int length) override;
  unsigned int append(unsigned int id, char const* data, unsigned int length) override;
  unsigned int update(unsigned int id, char const* data, unsigned int length, bool markDirty) override;
  unsigned int update(unsigned int id, unsigned int offset, char const* data, unsigned int length,
                      bool markDirty) override;
  unsigned int size(unsigned int id) override;
  unsigned int read(unsigned int id, char* buffer, unsigned int length) override;
  unsigned int erase(unsigned int id) override;
  void trace() override;
  using IDataStore::read;
  using IDataStore::write;

  // The block cache. Public so that a copying store can read its source's
  // blocks; nothing outside the stores calls them.
  virtual Block* cache(unsigned long long offset) = 0;
  virtual Block* grab() = 0;
  virtual Block* grow() = 0;
  virtual Block* make(unsigned long long offset) = 0;
  virtual void peek(unsigned long long offset) = 0;
  virtual void read(Block* block) = 0;
  virtual void write(Block* block, bool append) = 0;

  // The header as it goes into an image.
  image::Header header() const;
  // Blocks in the area.
  unsigned long long blocks() const { return _nBlockSize == 0 ? 0 : _nBytes / _nBlockSize; }
  // True when id is the first block of a live record.
  bool isRecord(unsigned int id);

  // Counts a record size in its histogram bucket (0 is not counted).
  void track(unsigned int size);
  unsigned int tracked(unsigned bucket) const { return _aHistogram[bucket]; }
  static constexpr unsigned kHistogramBuckets = 10;

 protected:
  void setHeader(image::Header const& header);
  unsigned payloadSize() const { return _nBlockSize - image::kBlockHeaderBytes; }
  Block* fetch(unsigned int index) { return cache(static_cast<unsigned long long>(index) * _nBlockSize); }
  unsigned int indexOf(Block const* block) const { return static_cast<unsigned int>(block->offset / _nBlockSize); }
  // The block's next link when it names a block of the area, else none.
  unsigned int nextOf(Block const* block) const;
  // The block's used count, at most the payload.
  unsigned usedOf(Block const* block) const;
  // Takes the free-list head, cleared, for a new chain; null when empty.
  Block* popFree();
  // Blocks that one more block may bring the area to.
  static constexpr unsigned long long kMaxBlocks = image::kNoBlock - 1ull;

  unsigned short _nBlockSize = 0;
  unsigned short _nReserved = 0;
  unsigned int _nFreeHead = image::kNoBlock;
  unsigned int _nFreeTail = image::kNoBlock;
  unsigned int _nVersion = 0;
  unsigned long long _nBytes = 0;
  thread::Mutex _oMutex;
  unsigned int _aHistogram[kHistogramBuckets] = {};
  bool _bDirty = false;

 private:
  class _Lock : public IDataStore::Lock {
   public:
    explicit _Lock(thread::Mutex& mutex) : _oLock(mutex) {}
    ZNK_POOLED_ALLOCATION

   private:
    thread::Mutex::ScopedLock _oLock;
  };

  // Visits the chain from first, at most blocks() steps; visit(block, index)
  // answers false to stop. Answers the last block visited.
  template <typename Visit>
  unsigned int walk(unsigned int first, Visit visit);
  // Copies data over the chain's used bytes from its start; answers the
  // last block.
  unsigned int overwrite(unsigned int id, char const* data, unsigned long long length);
  // Adds bytes after the chain's last block (which it fills first), as a
  // new chain linked behind it; false, nothing changed, when no block could
  // be had.
  bool extend(unsigned int last, char const* data, unsigned int length);
  // Moves the chain from first to the free list's tail; answers its size.
  unsigned int release(unsigned int first);
  unsigned long long total(unsigned (*measure)(DataStore&, Block const*));
};

}  // namespace quembral::platform::core::storage::datastore
