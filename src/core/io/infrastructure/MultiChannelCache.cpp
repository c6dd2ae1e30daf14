#include <znk/io/MultiChannelCache.h>

#include "core/infrastructure/Report.h"
#include "core/io/infrastructure/MultiChannelCacheParts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quembral::platform::core::io {

// ---- blocks

MultiChannelCache::_Block::_Block(unsigned long number, unsigned long size, _Pool& pool)
    : _rPool(pool),
      _nNumber(number),
      _nOwnerChannel(kNoOwner),
      _nOffset(0),
      _nSize(size),
      _nLength(0),
      _nUseCount(0),
      _nHits(0),
      _pData(static_cast<unsigned char*>(std::malloc(size))),
      _nQueued(0),
      _nNextQueued(0),
      _nHeapIndex(0),
      _nKeyHits(0),
      _nKeyRank(0),
      _nSeenHits(0),
      _nSeenRank(0) {
  if (_pData == nullptr) ZNK_THROW(MemoryException, L"Memory allocation failed");
}

MultiChannelCache::_Block::~_Block() { std::free(_pData); }

unsigned long MultiChannelCache::_Block::takeOver() noexcept {
  unsigned long const previous = atomic::Exchange(kNoOwner, &_nOwnerChannel);
  // A read of the previous channel that marked the block in use before the
  // owner changed may still be copying; one marking it later sees no owner.
  unsigned long volatile* useCount = &_nUseCount;
  thread::SpinUntil([useCount]() noexcept { return atomic::Fetch(useCount) == 1; });
  return previous;
}

void MultiChannelCache::_Block::reset() noexcept {
  setOwner(kNoOwner);
  _nOffset = 0;
  _nLength = 0;
  atomic::StoreRelaxed(0, &_nHits);
  _queue();
}

void MultiChannelCache::_Block::_hit() noexcept {
  atomic::StoreRelaxed(atomic::LoadRelaxed(&_nHits) + 1, &_nHits);
  _queue();
}

void MultiChannelCache::_Block::_queue() noexcept {
  // Already queued blocks cost one plain load: the hit path stays cheap.
  if (atomic::LoadAcquire(&_nQueued) == 0 && atomic::CompareAndSwap64Barrier(0ul, 1ul, &_nQueued)) {
    _rPool.queue(*this);
  }
}

unsigned long MultiChannelCache::_Block::read(unsigned long from, unsigned long n, void* destination) noexcept {
  if (from >= _nLength) return 0;
  unsigned long const count = std::min(_nLength - from, n);
  std::memcpy(destination, _pData + from, count);
  _hit();
  return count;
}

unsigned long MultiChannelCache::_Block::fill(unsigned long offset, IDataReadStream& stream) {
  _nOffset = offset;
  _nLength = 0;
  unsigned long const got = stream.read(_pData, _nSize);
  _nLength = std::min(got, _nSize);
  if (_nLength > 0) _hit();
  return _nLength;
}

// ---- the pool

MultiChannelCache::_Pool::_Pool(unsigned long count, unsigned long blockSize)
    : _nQueued(0), _nLowRank(0), _nHighRank(0), _nBlockSize(blockSize) {
  _oHeap.reserve(count);
  _oChanged.reserve(count);
  try {
    // Equal hits and rising rank: construction order is already a heap.
    for (unsigned long number = count; number > 0; --number) {
      _Block* block = new _Block(number, blockSize, *this);
      block->_nHeapIndex = _oHeap.size();
      block->_nKeyRank = _nHighRank++;
      _oHeap.push_back(block);
    }
  } catch (...) {
    for (_Block* block : _oHeap) delete block;
    throw;
  }
}

MultiChannelCache::_Pool::~_Pool() {
  for (_Block* block : _oHeap) delete block;
}

MultiChannelCache::_Block* MultiChannelCache::_Pool::request() {
  ScanPhase::Scope phase(_oPhase, false, [this]() noexcept { _sort(); });
  return _claimLeastHit();
}

void MultiChannelCache::_Pool::queue(_Block& block) noexcept {
  unsigned long const self = reinterpret_cast<unsigned long>(&block);
  for (;;) {
    unsigned long const seen = atomic::LoadAcquire(&_nQueued);
    block._nNextQueued = seen;
    if (atomic::CompareAndSwap64Barrier(seen, self, &_nQueued)) return;
  }
}

// Re-places the blocks queued since the last sort, on a snapshot of their
// hits. Only the phase's opener runs it; no one scans meanwhile.
void MultiChannelCache::_Pool::_sort() noexcept {
  _oChanged.clear();
  unsigned long next = atomic::Exchange(0, &_nQueued);
  while (next != 0) {
    _Block* block = reinterpret_cast<_Block*>(next);
    next = block->_nNextQueued;
    // Let go of the mark first: a hit from now on queues the block again.
    atomic::Store(0ul, &block->_nQueued);
    block->_nSeenHits = block->hits();
    _oChanged.push_back(block);  // each block is queued once: the room suffices
  }
  // Equal hits keep the previous order: a block whose hits rose goes ahead
  // of every block of its new count, one whose hits fell behind them, each
  // group in the previous order among itself; one back at its count stays.
  std::sort(_oChanged.begin(), _oChanged.end(), [](_Block const* a, _Block const* b) { return _keyBefore(a, b); });
  long low = _nLowRank - std::count_if(_oChanged.begin(), _oChanged.end(), [](_Block const* block) {
               return block->_nSeenHits > block->_nKeyHits;
             });
  _nLowRank = low;
  for (_Block* block : _oChanged) {
    if (block->_nSeenHits > block->_nKeyHits) {
      block->_nSeenRank = low++;
    } else if (block->_nSeenHits < block->_nKeyHits) {
      block->_nSeenRank = _nHighRank++;
    } else {
      block->_nSeenRank = block->_nKeyRank;
    }
  }
  // One key changed at a time, so that each sift starts from a heap.
  for (_Block* block : _oChanged) {
    block->_nKeyHits = block->_nSeenHits;
    block->_nKeyRank = block->_nSeenRank;
    _siftUp(block->_nHeapIndex);
    _siftDown(block->_nHeapIndex);
  }
}

bool MultiChannelCache::_Pool::_keyBefore(_Block const* a, _Block const* b) noexcept {
  return a->_nKeyHits != b->_nKeyHits ? a->_nKeyHits < b->_nKeyHits : a->_nKeyRank < b->_nKeyRank;
}

bool MultiChannelCache::_Pool::_before(std::size_t a, std::size_t b) const noexcept {
  return _keyBefore(_oHeap[a], _oHeap[b]);
}

void MultiChannelCache::_Pool::_place(std::size_t at, _Block* block) noexcept {
  _oHeap[at] = block;
  block->_nHeapIndex = at;
}

void MultiChannelCache::_Pool::_siftUp(std::size_t at) noexcept {
  while (at > 0) {
    std::size_t const parent = (at - 1) / 2;
    if (!_before(at, parent)) return;
    _Block* moving = _oHeap[at];
    _place(at, _oHeap[parent]);
    _place(parent, moving);
    at = parent;
  }
}

void MultiChannelCache::_Pool::_siftDown(std::size_t at) noexcept {
  for (;;) {
    std::size_t least = at;
    for (std::size_t child = 2 * at + 1; child <= 2 * at + 2 && child < _oHeap.size(); ++child) {
      if (_before(child, least)) least = child;
    }
    if (least == at) return;
    _Block* moving = _oHeap[at];
    _place(at, _oHeap[least]);
    _place(least, moving);
    at = least;
  }
}

// Best first through the heap: the blocks in use are few, so only a few
// nodes are looked at before a free one is claimed.
MultiChannelCache::_Block* MultiChannelCache::_Pool::_claimLeastHit() noexcept {
  if (_oHeap.empty()) return nullptr;
  constexpr std::size_t kFrontier = 64;
  std::size_t frontier[kFrontier];
  std::size_t count = 0;
  frontier[count++] = 0;
  while (count > 0) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < count; ++k) {
      if (_before(frontier[k], frontier[best])) best = k;
    }
    std::size_t const at = frontier[best];
    frontier[best] = frontier[--count];
    if (_oHeap[at]->claim()) return _oHeap[at];
    for (std::size_t child = 2 * at + 1; child <= 2 * at + 2 && child < _oHeap.size(); ++child) {
      // So many blocks in use at once: any free one will do.
      if (count == kFrontier) return _claimAny();
      frontier[count++] = child;
    }
  }
  return nullptr;
}

MultiChannelCache::_Block* MultiChannelCache::_Pool::_claimAny() noexcept {
  for (_Block* block : _oHeap) {
    if (block->claim()) return block;
  }
  return nullptr;
}

// ---- the cache

// The lock word held and every registered read finished: what init and
// reset need.
class ZNK_HIDDEN MultiChannelCache::_Exclusive {
 public:
  explicit _Exclusive(MultiChannelCache& cache) : _oLock(&cache._nLock) {
    unsigned long volatile* reads = &cache._nActiveReads;
    thread::SpinUntil([reads]() noexcept { return atomic::LoadAcquire(reads) == 0; });
  }

 private:
  thread::AtomicCompareAndSwapLock<> _oLock;
};

MultiChannelCache::MultiChannelCache(unsigned long channels, unsigned long totalSize, unsigned long blockSize)
    : _pChannels(new _Channel*[channels]()),
      _nChannels(channels),
      _nLock(0),
      _nActiveReads(0),
      _pPool(nullptr) {
  try {
    _pPool = new _Pool(blockSize == 0 ? 0 : totalSize / blockSize, blockSize);
  } catch (...) {
    delete[] _pChannels;
    throw;
  }
}

MultiChannelCache::~MultiChannelCache() {
  delete _pPool;
  for (unsigned long i = 0; i < _nChannels; ++i) delete _pChannels[i];
  delete[] _pChannels;
}

void MultiChannelCache::_checkChannel(unsigned long channel) const {
  if (channel >= _nChannels) ZNK_THROW(PreconditionException, L"channel < _nChannels");
}

MultiChannelCache::_Channel* MultiChannelCache::_makeChannel(unsigned long channel, IDataReadStream* stream,
                                                             bool ownsStream) {
  _pChannels[channel] = new _Channel(*this, channel, stream, ownsStream);
  return _pChannels[channel];
}

void MultiChannelCache::init(unsigned long channel, IDataReadStream* stream, bool ownsStream) {
  _checkChannel(channel);
  _Exclusive exclusive(*this);
  // A second channel in one slot would lose the first and its stream.
  if (_pChannels[channel] != nullptr) ZNK_THROW(PreconditionException, L"_pChannels[channel] == nullptr");
  _makeChannel(channel, stream, ownsStream);
}

IDataReadStream* MultiChannelCache::reset(unsigned long channel, IDataReadStream* stream, bool ownsStream) {
  _checkChannel(channel);
  _Exclusive exclusive(*this);
  if (_pChannels[channel] == nullptr) {
    _makeChannel(channel, stream, ownsStream);
    return nullptr;
  }
  return _pChannels[channel]->reset(stream, ownsStream);
}

unsigned long MultiChannelCache::read(unsigned long channel, unsigned long offset, unsigned long size,
                                      void* destination) {
  _checkChannel(channel);
  _Channel* target;
  {
    thread::AtomicCompareAndSwapLock<> lock(&_nLock);
    atomic::Add64Barrier(1, &_nActiveReads);
    target = _pChannels[channel];
  }
  // Counted out however the read ends, or init and reset would wait forever.
  struct Registered {
    unsigned long volatile* reads;
    ~Registered() { atomic::Add64Barrier(-1, reads); }
  } const registered{&_nActiveReads};
  if (target == nullptr) return 0;
  return target->read(offset, size, static_cast<unsigned char*>(destination));
}

}  // namespace quembral::platform::core::io
