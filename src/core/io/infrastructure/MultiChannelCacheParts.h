#pragma once

// The blocks, the pool and the channels of a MultiChannelCache.

#include <znk/io/MultiChannelCache.h>
#include <znk/memory/PooledHeap.h>

#include "core/io/infrastructure/ScanPhase.h"
#include "core/platform/Atomic.h"
#include "core/thread/infrastructure/AtomicLock.h"

#include <vector>

namespace quembral::platform::core::io {

// One block of the pool. Its use count is the readers copying from it plus a
// claim; a claim succeeds only at 0. Every reader marks the block in use
// before it looks at owner or extent, and a claimer clears the owner at once
// and refills only as the sole user, so no reader ever copies a block that is
// being refilled or takes another channel's data for its own.
class ZNK_HIDDEN MultiChannelCache::_Block {
 public:
  static constexpr unsigned long kNoOwner = ~0ul;

  _Block(unsigned long number, unsigned long size, _Pool& pool);
  ~_Block();
  _Block(_Block const&) = delete;
  _Block& operator=(_Block const&) = delete;

  bool claim() noexcept { return atomic::CompareAndSwap64Barrier(0ul, 1ul, &_nUseCount); }
  void use() noexcept { atomic::Add64Barrier(1, &_nUseCount); }
  void discard() noexcept { atomic::Add64Barrier(-1, &_nUseCount); }
  // The use count taken as a lock, for emptying the block.
  void lock() noexcept {
    thread::SpinUntil([this]() noexcept { return claim(); });
  }

  unsigned long owner() const noexcept { return atomic::LoadAcquire(&_nOwnerChannel); }
  void setOwner(unsigned long channel) noexcept { atomic::Store(channel, &_nOwnerChannel); }
  // After a claim: the previous channel's readers let go of the block, then
  // the claimer waits to be its only user. Answers the previous owner.
  unsigned long takeOver() noexcept;
  // No owner, nothing held, no hits (a channel reset; the block is locked).
  void reset() noexcept;

  // Valid only for a user who has seen its own channel as the owner.
  unsigned long offset() const noexcept { return _nOffset; }
  unsigned long end() const noexcept { return _nOffset + _nLength; }
  unsigned long hits() const noexcept { return atomic::LoadRelaxed(&_nHits); }

  // Copies what the block holds from byte `from` of it on, at most n bytes;
  // one hit.
  unsigned long read(unsigned long from, unsigned long n, void* destination) noexcept;
  // One stream read of up to the block size into the data area; the block
  // then holds it at offset (the stream stands there). One hit when anything
  // came. A throwing stream leaves the block holding nothing.
  unsigned long fill(unsigned long offset, IDataReadStream& stream);

  // A use or a claim released at the end of a scope, so that a throwing
  // stream leaves no block counted.
  class Held {
   public:
    explicit Held(_Block& block) noexcept : _rBlock(block) {}
    ~Held() { _rBlock.discard(); }
    Held(Held const&) = delete;
    Held& operator=(Held const&) = delete;

   private:
    _Block& _rBlock;
  };

  ZNK_POOLED_ALLOCATION

 private:
  friend class _Pool;

  // Hits change only by the block's current user; the pool's sort reads them
  // meanwhile. A change queues the block for the pool's next sort.
  void _hit() noexcept;
  void _queue() noexcept;

  _Pool& _rPool;
  // Count down to 1 in construction order; only for looking at in a debugger.
  [[maybe_unused]] unsigned long _nNumber;
  unsigned long volatile _nOwnerChannel;
  unsigned long _nOffset;
  unsigned long _nSize;
  unsigned long _nLength;
  unsigned long volatile _nUseCount;
  unsigned long volatile _nHits;
  unsigned char* _pData;
  // The pool's bookkeeping: queued for re-sorting (and the next one queued),
  // the place in the pool's heap, the sort key there (hits, then rank among
  // equal hits) and the key that the sort under way gives it.
  unsigned long volatile _nQueued;
  unsigned long _nNextQueued;
  std::size_t _nHeapIndex;
  unsigned long _nKeyHits;
  long _nKeyRank;
  unsigned long _nSeenHits;
  long _nSeenRank;
};

// Every block of the cache, kept as a heap in the order a stable sort by
// hits would give the pool list: equal hits keep their previous order, so a
// block whose hits rose goes ahead of those that already had its new count,
// one whose hits fell behind them. A block whose hits change queues itself,
// and a phase's sort re-places only the queued blocks, so a request costs a
// few heap steps whatever the size of the pool.
class ZNK_HIDDEN MultiChannelCache::_Pool {
 public:
  _Pool(unsigned long count, unsigned long blockSize);
  ~_Pool();
  _Pool(_Pool const&) = delete;
  _Pool& operator=(_Pool const&) = delete;

  bool empty() const noexcept { return _oHeap.empty(); }
  unsigned long blockSize() const noexcept { return _nBlockSize; }
  // The least-hit free block, claimed; null when every block is in use.
  _Block* request();
  // Called once per queuing by the block itself.
  void queue(_Block& block) noexcept;

 private:
  void _sort() noexcept;
  // The heap order: fewer hits first, then lower rank.
  static bool _keyBefore(_Block const* a, _Block const* b) noexcept;
  bool _before(std::size_t a, std::size_t b) const noexcept;
  void _place(std::size_t at, _Block* block) noexcept;
  void _siftUp(std::size_t at) noexcept;
  void _siftDown(std::size_t at) noexcept;
  _Block* _claimLeastHit() noexcept;
  _Block* _claimAny() noexcept;

  std::vector<_Block*> _oHeap;
  std::vector<_Block*> _oChanged;   // the blocks a sort re-places; room for all
  unsigned long volatile _nQueued;  // the last queued block, as an address
  long _nLowRank;                   // below every rank given so far
  long _nHighRank;                  // above every rank given so far
  ScanPhase _oPhase;
  unsigned long _nBlockSize;
};

// One cached stream. Its block list is an array of (offset, block) entries:
// an entry counts only while the block is owned by this channel and still
// holds that offset, so blocks that other channels take over, or that this
// channel refills elsewhere, go stale without anyone touching the list.
// Stale entries are dropped once they may make up half of it.
class ZNK_HIDDEN MultiChannelCache::_Channel {
 public:
  _Channel(MultiChannelCache& cache, unsigned long index, IDataReadStream* stream, bool ownsStream);
  ~_Channel();
  _Channel(_Channel const&) = delete;
  _Channel& operator=(_Channel const&) = delete;

  unsigned long read(unsigned long offset, unsigned long size, unsigned char* destination);
  IDataReadStream* reset(IDataReadStream* stream, bool ownsStream);
  // A block of this channel was claimed for a refill: one entry went stale.
  void noteStolen() noexcept { atomic::Add64Barrier(1, &_nStolen); }

  ZNK_POOLED_ALLOCATION

 private:
  struct Entry {
    unsigned long offset;
    _Block* block;
  };
  // Where the read stands: position, bytes still wanted, where they go.
  struct Cursor {
    unsigned long position;
    unsigned long remaining;
    unsigned char* destination;
    void advance(unsigned long n) noexcept {
      position += n;
      remaining -= n;
      destination += n;
    }
  };

  enum Step { kNext, kGapFirst, kPastRange };

  bool _holds(Entry const& entry) const noexcept;
  Step _copyFrom(Entry const& entry, Cursor& cursor, unsigned long end, unsigned long& ahead);
  void _sort() noexcept;
  void _compact() noexcept;
  std::size_t _firstCandidate(unsigned long position) const noexcept;
  bool _cachedPass(Cursor& cursor);
  unsigned long _fillPass(Cursor& cursor, unsigned long limit, bool nested);
  unsigned long _fillBlock(_Block& block, Cursor& cursor, unsigned long wanted, bool nested);
  unsigned long _readStraight(Cursor& cursor, unsigned long wanted);
  bool _seekTo(unsigned long position);
  void _list(_Block& block, unsigned long offset, bool nested);

  MultiChannelCache& _rCache;
  unsigned long _nIndex;
  IDataReadStream* _pStream;
  bool _bOwnsStream;
  std::vector<Entry> _oBlocks;
  std::size_t _nSorted;  // entries before it are in offset order; later ones were added since
  ScanPhase _oPhase;
  unsigned long volatile _nStolen;
  unsigned long const _nBlockSize;
};

}  // namespace quembral::platform::core::io
