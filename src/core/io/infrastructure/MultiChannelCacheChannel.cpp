#include "core/io/infrastructure/MultiChannelCacheParts.h"

#include <algorithm>

namespace quembral::platform::core::io {

MultiChannelCache::_Channel::_Channel(MultiChannelCache& cache, unsigned long index, IDataReadStream* stream,
                                      bool ownsStream)
    : _rCache(cache),
      _nIndex(index),
      _pStream(stream),
      _bOwnsStream(ownsStream),
      _nSorted(0),
      _nStolen(0),
      _nBlockSize(cache._pPool->blockSize()) {}

MultiChannelCache::_Channel::~_Channel() {
  if (_bOwnsStream) delete _pStream;
}

bool MultiChannelCache::_Channel::_holds(Entry const& entry) const noexcept {
  return entry.block->owner() == _nIndex && entry.block->offset() == entry.offset;
}

// ---- the block list

void MultiChannelCache::_Channel::_sort() noexcept {
  if (atomic::LoadAcquire(&_nStolen) * 2 > _oBlocks.size()) {
    _compact();
    return;
  }
  auto const byOffset = [](Entry const& a, Entry const& b) { return a.offset < b.offset; };
  auto const added = _oBlocks.begin() + static_cast<std::ptrdiff_t>(_nSorted);
  std::stable_sort(added, _oBlocks.end(), byOffset);
  // Reads that walk forward add blocks after all the others.
  if (added != _oBlocks.begin() && added != _oBlocks.end() && added->offset < (added - 1)->offset) {
    std::inplace_merge(_oBlocks.begin(), added, _oBlocks.end(), byOffset);
  }
  _nSorted = _oBlocks.size();
}

// Keeps the entries that still count, each block once, in offset order.
void MultiChannelCache::_Channel::_compact() noexcept {
  atomic::Exchange(0, &_nStolen);
  auto const kept = std::remove_if(_oBlocks.begin(), _oBlocks.end(), [this](Entry const& entry) {
    entry.block->use();
    _Block::Held held(*entry.block);
    return !_holds(entry);
  });
  _oBlocks.erase(kept, _oBlocks.end());
  std::sort(_oBlocks.begin(), _oBlocks.end(), [](Entry const& a, Entry const& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.block < b.block;
  });
  _oBlocks.erase(std::unique(_oBlocks.begin(), _oBlocks.end(),
                             [](Entry const& a, Entry const& b) { return a.block == b.block; }),
                 _oBlocks.end());
  _nSorted = _oBlocks.size();
}

// The first entry that may hold the position: all before it end at or
// before it.
std::size_t MultiChannelCache::_Channel::_firstCandidate(unsigned long position) const noexcept {
  if (position < _nBlockSize) return 0;
  unsigned long const below = position - _nBlockSize;
  auto const first = std::partition_point(_oBlocks.begin(), _oBlocks.begin() + static_cast<std::ptrdiff_t>(_nSorted),
                                          [below](Entry const& entry) { return entry.offset <= below; });
  return static_cast<std::size_t>(first - _oBlocks.begin());
}

void MultiChannelCache::_Channel::_list(_Block& block, unsigned long offset, bool nested) {
  // Inside its own read's phase the list is this read's alone; otherwise no
  // phase may scan it meanwhile.
  if (nested) {
    _oBlocks.push_back(Entry{offset, &block});
  } else {
    ScanPhase::IdleLock lock(_oPhase, true);
    _oBlocks.push_back(Entry{offset, &block});
  }
}

// ---- reading

unsigned long MultiChannelCache::_Channel::read(unsigned long offset, unsigned long size, unsigned char* destination) {
  if (size == 0 || _pStream == nullptr) return 0;
  Cursor cursor{offset, std::min(size, ~0ul - offset), destination};
  unsigned long const wanted = cursor.remaining;
  bool goOn;
  {
    ScanPhase::Scope phase(_oPhase, true, [this]() noexcept { _sort(); });
    goOn = _cachedPass(cursor);
  }
  if (goOn) _fillPass(cursor, cursor.remaining, false);
  return wanted - cursor.remaining;
}

// Copies what the listed blocks hold of the range, filling the gaps before
// them from the stream. False when a gap came short: the read ends there.
bool MultiChannelCache::_Channel::_cachedPass(Cursor& cursor) {
  unsigned long const end = cursor.position + cursor.remaining;
  // Blocks that the gaps add lie behind the position: the walk need not see them.
  std::size_t const count = _nSorted;
  for (std::size_t i = _firstCandidate(cursor.position); i < count && cursor.remaining > 0; ++i) {
    Entry const entry = _oBlocks[i];  // a copy: gap fills may move the list
    unsigned long ahead = 0;
    Step const step = _copyFrom(entry, cursor, end, ahead);
    if (step == kPastRange) break;
    if (step == kGapFirst) {
      unsigned long const gap = entry.offset - cursor.position;
      if (_fillPass(cursor, gap, true) < gap) return false;
      cursor.advance(ahead);
    }
  }
  return true;
}

// Copies from the entry's block when it holds the position. A block that
// starts after the position is copied to its place ahead (ahead answers the
// bytes) before the gap is read, so the gap's fill may take it over. The
// block is in use only for the look and the copy, never while the stream is
// read: a claimer waiting for it to be let go never waits long.
MultiChannelCache::_Channel::Step MultiChannelCache::_Channel::_copyFrom(Entry const& entry, Cursor& cursor,
                                                                         unsigned long end, unsigned long& ahead) {
  entry.block->use();
  _Block::Held held(*entry.block);
  if (!_holds(entry)) return kNext;
  if (entry.offset >= end) return kPastRange;
  if (entry.block->end() <= cursor.position) return kNext;
  if (entry.offset > cursor.position) {
    ahead = entry.block->read(0, end - entry.offset, cursor.destination + (entry.offset - cursor.position));
    return kGapFirst;
  }
  cursor.advance(entry.block->read(cursor.position - entry.offset, cursor.remaining, cursor.destination));
  return kNext;
}

// Reads up to limit bytes from the stream into pool blocks, or straight into
// the destination when every block is in use.
unsigned long MultiChannelCache::_Channel::_fillPass(Cursor& cursor, unsigned long limit, bool nested) {
  unsigned long done = 0;
  while (done < limit) {
    _Block* block = _rCache._pPool->empty() ? nullptr : _rCache._pPool->request();
    unsigned long const got = block != nullptr ? _fillBlock(*block, cursor, limit - done, nested)
                                               : _readStraight(cursor, limit - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// A seek that answers another position would have the bytes land in the
// wrong place: the read stops instead.
bool MultiChannelCache::_Channel::_seekTo(unsigned long position) {
  return _pStream->rseek(static_cast<long long>(position), eStreamBegin) == static_cast<long long>(position);
}

unsigned long MultiChannelCache::_Channel::_readStraight(Cursor& cursor, unsigned long wanted) {
  if (!_seekTo(cursor.position)) return 0;
  unsigned long const got = std::min(_pStream->read(cursor.destination, wanted), wanted);
  cursor.advance(got);
  return got;
}

unsigned long MultiChannelCache::_Channel::_fillBlock(_Block& block, Cursor& cursor, unsigned long wanted,
                                                      bool nested) {
  _Block::Held claimed(block);
  // Until the seek has answered, the block is untouched and keeps its owner.
  if (!_seekTo(cursor.position)) return 0;
  unsigned long const previous = block.takeOver();
  if (previous != _Block::kNoOwner) _rCache._pChannels[previous]->noteStolen();
  if (block.fill(cursor.position, *_pStream) == 0) return 0;
  unsigned long const got = block.read(0, wanted, cursor.destination);
  // Listed before it is owned: a failed listing leaves a block without owner.
  _list(block, cursor.position, nested);
  block.setOwner(_nIndex);
  cursor.advance(got);
  return got;
}

// ---- reset

IDataReadStream* MultiChannelCache::_Channel::reset(IDataReadStream* stream, bool ownsStream) {
  ScanPhase::IdleLock lock(_oPhase, false);
  for (Entry const& entry : _oBlocks) {
    entry.block->lock();
    _Block::Held held(*entry.block);
    // Blocks that other channels took over are theirs now.
    if (entry.block->owner() == _nIndex) entry.block->reset();
  }
  _oBlocks.clear();
  _nSorted = 0;
  atomic::Store(0ul, &_nStolen);
  IDataReadStream* previous = _pStream;
  if (previous == stream) {
    // Handed back its own stream: it stays, and the caller has nothing to dispose of.
    previous = nullptr;
  } else if (_bOwnsStream) {
    delete previous;
    previous = nullptr;
  }
  _pStream = stream;
  _bOwnsStream = ownsStream;
  return previous;
}

}  // namespace quembral::platform::core::io
