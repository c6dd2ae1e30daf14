/*
 * Serves blocks of an image in a stream through two levels: 64 descriptors with their own bytes,
 * and behind them a window of consecutive blocks. A miss in cache takes a descriptor from make and
 * fills it from the window, which peek moves when it does not cover the block. Changes travel the
 * other way: a dirty block is copied into the window when it is evicted or flushed, and the window
 * goes to the stream before it moves or at flush. Offsets count from the start of the block area,
 * so stream positions add the 16 header bytes.
 */
#include "core/infrastructure/storage/datastore/StreamedDataStore.h"

#include "core/infrastructure/storage/datastore/StreamLoops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quembral::platform::core::storage::datastore {

using namespace image;

template <typename Prepare>
StreamedDataStore* StreamedDataStore::Build(io::IDataStream* stream, Prepare prepare) {
  if (stream == nullptr) return nullptr;
  // The store owns the stream from here on, so deleting the store on failure also closes and
  // deletes the stream.
  auto* store = new StreamedDataStore(stream);
  try {
    store->_bReady = prepare(*store);
  } catch (...) {
    // A stream that throws while it opens or fills is a stream that failed.
  }
  if (store->_bReady) return store;
  delete store;
  return nullptr;
}

StreamedDataStore* StreamedDataStore::Open(io::IDataStream* stream, unsigned short payload) {
  return Build(stream, [&](StreamedDataStore& store) { return stream->open() && store.setup(payload); });
}

StreamedDataStore* StreamedDataStore::Copy(io::IDataStream* stream, DataStore* source) {
  return Build(stream,
               [&](StreamedDataStore& store) { return source != nullptr && stream->open() && store.copyFrom(source); });
}

StreamedDataStore::~StreamedDataStore() {
  try {
    // A store that was never readied is not flushed, so a stream whose header was refused is not
    // overwritten.
    if (_bReady) flush();
  } catch (...) {
    // A destructor cannot answer; what did not reach the stream is lost.
  }
  try {
    _pStream->close();
  } catch (...) {
  }
  delete _pStream;
}

unsigned long StreamedDataStore::readAt(unsigned long long position, unsigned char* buffer,
                                        unsigned long long size) {
  unsigned long long done = 0;
  if (_pStream->rseek(static_cast<long long>(position), io::eStreamBegin) == static_cast<long long>(position))
    done = ReadFully(_pStream, buffer, size);
  // After a failed seek done is 0 and the whole buffer is zeroed, so callers never see leftover
  // bytes.
  std::memset(buffer + done, 0, size - done);
  return static_cast<unsigned long>(done);
}

bool StreamedDataStore::writeAt(unsigned long long position, unsigned char const* buffer,
                                unsigned long long size) {
  if (_pStream->wseek(static_cast<long long>(position), io::eStreamBegin) != static_cast<long long>(position))
    return false;
  return WriteFully(static_cast<io::IDataWriteStream*>(_pStream), buffer, size) == size;
}

bool StreamedDataStore::setup(unsigned short payload) {
  _nStart = _nEnd = 0;
  _nPrimaryHits = _nWindowHits = _nPrimaryMisses = _nWindowMisses = 0;
  long long const length = _pStream->rseek(0, io::eStreamEnd);
  if (length < 0) return false;
  if (length == 0) {
    if (payload == 0 || payload > kMaxPayload) return false;
    Header fresh;
    fresh.blockSize = static_cast<std::uint16_t>(payload + kBlockHeaderBytes);
    setHeader(fresh);
    _nBytes = 0;
  } else {
    unsigned char bytes[kHeaderBytes];
    // A stream with content ignores the payload argument; its own header sets the block size.
    if (length < kHeaderBytes || readAt(0, bytes, kHeaderBytes) != kHeaderBytes) return false;
    Header const stored = DecodeHeader(bytes);
    // A store that died before its first flush left a zero header here.
    if (!HeaderFits(stored, static_cast<unsigned long long>(length))) return false;
    setHeader(stored);
    _nBytes = static_cast<unsigned long long>(length) - kHeaderBytes;
  }
  // Both buffers are sized by the block size, so they can be made only after setHeader.
  _pPrimary.reset(new unsigned char[kPrimaryBlocks * static_cast<unsigned long long>(_nBlockSize)]());
  _pWindow.reset(new unsigned char[windowBytes()]);
  for (unsigned i = 0; i < kPrimaryBlocks; ++i) _aBlocks[i].bytes = _pPrimary.get() + i * _nBlockSize;
  // With 10 blocks in the stream, 10 descriptors are filled by one read and make hands out the
  // eleventh next; an image of 64 or more fills them all.
  unsigned const preload = static_cast<unsigned>(std::min<unsigned long long>(kPrimaryBlocks, blocks()));
  _oCached.clear();
  _nInUse = 0;
  if (preload == 0) return true;
  readAt(kHeaderBytes, _pPrimary.get(), preload * static_cast<unsigned long long>(_nBlockSize));
  for (unsigned i = 0; i < preload; ++i) {
    Block& b = _aBlocks[i];
    b.offset = static_cast<unsigned long long>(i) * _nBlockSize;
    b.use = 1;
    b.dirty = false;
    _oCached[b.offset] = &b;
  }
  _nInUse = preload;
  return true;
}

bool StreamedDataStore::copyFrom(DataStore* source) {
  unsigned char bytes[kHeaderBytes];
  EncodeHeader(source->header(), bytes);
  if (!writeAt(0, bytes, kHeaderBytes)) return false;
  unsigned const blockSize = source->blksize();
  // Relies on the stream's write position: the header write left it at 16, and each block follows
  // the last without a seek.
  for (unsigned long long offset = 0; offset < source->bytes(); offset += blockSize)
    if (WriteFully(static_cast<io::IDataWriteStream*>(_pStream), source->cache(offset)->bytes, blockSize) !=
        blockSize)
      return false;
  // Bytes of an older image past the copy would count as blocks.
  return _pStream->truncate() && setup(static_cast<unsigned short>(blockSize - kBlockHeaderBytes));
}

DataStore::Block* StreamedDataStore::cache(unsigned long long offset) {
  // This is the offset a caller gets by multiplying the end-of-chain index by the block size, so
  // following a chain past its end yields null.
  if (offset == static_cast<unsigned long long>(_nBlockSize) * kNoBlock) return nullptr;
  auto const found = _oCached.find(offset);
  if (found != _oCached.end()) {
    ++_nPrimaryHits;
    ++found->second->use;
    return found->second;
  }
  Block* b = make(offset);
  // Must follow make, which resets the block header. An offset outside the area is not filled and
  // keeps that empty header.
  read(b);
  _oCached[offset] = b;
  ++_nPrimaryMisses;
  ++b->use;
  return b;
}

// Leaves the new descriptor out of _oCached; cache and grow enter it themselves. Since a
// descriptor can be taken over for another block, a Block pointer keeps its meaning only until a
// later miss or growth.
DataStore::Block* StreamedDataStore::make(unsigned long long offset) {
  Block* b;
  if (_nInUse < kPrimaryBlocks) {
    b = &_aBlocks[_nInUse++];
  } else {
    // Four samples keep a hit at one map lookup: no order to maintain.
    b = &_aBlocks[std::rand() % kPrimaryBlocks];
    for (int i = 1; i < 4; ++i) {
      Block* sample = &_aBlocks[std::rand() % kPrimaryBlocks];
      if (sample->use < b->use) b = sample;
    }
    // Has to happen before offset and bytes are reset, as they still describe the evicted block.
    if (b->dirty) write(b, false);
    _oCached.erase(b->offset);
  }
  b->offset = offset;
  SetBlockHeader(b->bytes, kNoBlock, 0, 0);
  b->use = 0;
  b->dirty = false;
  return b;
}

void StreamedDataStore::writeWindow() {
  if (!_bWindowDirty) return;
  writeAt(kHeaderBytes + _nStart, _pWindow.get(), _nEnd - _nStart);
  _bWindowDirty = false;
}

// Centres the window on offset, cut at both ends of the area. With 40-byte blocks half is 10240,
// so offset 20000 in an area of 100000 gives 9760 to 30240, which is 512 blocks. Both bounds stay
// multiples of the block size, which lets inWindow test a block by its first byte alone.
void StreamedDataStore::peek(unsigned long long offset) {
  // The unwritten bytes belong to the old range, so they must leave before _nStart and _nEnd
  // change.
  writeWindow();
  unsigned long long const half = (kWindowBlocks / 2) * static_cast<unsigned long long>(_nBlockSize);
  // Without this clamp _nBytes - offset below could wrap.
  offset = std::min(offset, _nBytes);
  _nStart = offset < half ? 0 : offset - half;
  _nEnd = _nBytes - offset < half ? _nBytes : offset + half;
  readAt(kHeaderBytes + _nStart, _pWindow.get(), _nEnd - _nStart);
}

bool StreamedDataStore::reach(unsigned long long offset) {
  if (inWindow(offset)) {
    ++_nWindowHits;
    return true;
  }
  peek(offset);
  ++_nWindowMisses;
  return inWindow(offset);
}

void StreamedDataStore::read(Block* block) {
  if (reach(block->offset)) std::memcpy(block->bytes, _pWindow.get() + (block->offset - _nStart), _nBlockSize);
}

void StreamedDataStore::write(Block* block, bool append) {
  unsigned long long at;
  if (!append || inWindow(block->offset)) {
    if (!reach(block->offset)) return;
    at = block->offset - _nStart;
  } else {
    // A block that grows the area goes right after the window's end.
    if (_nEnd == _nBytes && _nEnd - _nStart < windowBytes()) {
      ++_nWindowHits;
    } else {
      // The offset equals _nBytes here, so the window becomes the last 256 blocks at most and has
      // room for as many more. With 1000 blocks of 40 bytes it spans 29760 to 40000, and the new
      // block lands at 10240 in the buffer.
      peek(block->offset);
      ++_nWindowMisses;
    }
    at = _nEnd - _nStart;
    _nEnd += _nBlockSize;
  }
  std::memcpy(_pWindow.get() + at, block->bytes, _nBlockSize);
  _bWindowDirty = true;
}

DataStore::Block* StreamedDataStore::grab() { return _nFreeHead == kNoBlock ? grow() : popFree(); }

DataStore::Block* StreamedDataStore::grow() {
  if (blocks() >= kMaxBlocks) return nullptr;
  Block* b = make(_nBytes);
  // A new block shows none of the bytes its descriptor held before.
  std::memset(b->bytes + kBlockHeaderBytes, 0, payloadSize());
  // Stays set after the write below, so what the caller then puts into the block is written again
  // at eviction or flush.
  b->dirty = true;
  write(b, true);
  // Raised only after the write, which compares the window's end with the old area size to find
  // where the block goes.
  _nBytes += _nBlockSize;
  _oCached[b->offset] = b;
  return b;
}

void StreamedDataStore::flush() {
  // The map runs in ascending offsets, so the window moves forward through the area. Writing does
  // not touch the map, which keeps this loop valid.
  for (auto const& entry : _oCached)
    if (entry.second->dirty) write(entry.second, false);
  writeWindow();
  unsigned char bytes[kHeaderBytes];
  EncodeHeader(header(), bytes);
  writeAt(0, bytes, kHeaderBytes);
  // Descriptors are handed out afresh after this, but the window keeps its range and bytes, so the
  // next reads can still hit it.
  _oCached.clear();
  _nInUse = 0;
  _bWindowDirty = false;
  _nPrimaryHits = _nWindowHits = _nPrimaryMisses = _nWindowMisses = 0;
  _bDirty = false;
}

}  // namespace quembral::platform::core::storage::datastore
