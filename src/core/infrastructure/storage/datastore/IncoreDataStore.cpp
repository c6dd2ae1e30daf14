/*
 * Keeps a whole image in one malloc buffer and hands out descriptors that point straight into it.
 * Free blocks come from the free list, and when that is empty grow enlarges the buffer and chains
 * the new blocks into a fresh list. The live header is held in members, so it is encoded into the
 * buffer again before the image is written out. Reading builds and checks a second buffer and
 * swaps it in only once it is sound.
 */
#include "core/infrastructure/storage/datastore/IncoreDataStore.h"

#include "core/infrastructure/storage/datastore/StreamLoops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace quembral::platform::core::storage::datastore {

using namespace image;

namespace {

unsigned char* Allocate(unsigned long long size) {
  auto* p = static_cast<unsigned char*>(std::malloc(size));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

IncoreDataStore::IncoreDataStore(unsigned short payload, unsigned int grow, unsigned long long initial)
    : _pImage(Allocate(kHeaderBytes)), _nStep(grow == 0 ? kDefaultStep : grow), _nInitial(initial == 0 ? grow : initial) {
  // The largest payload, 65527, gives 65535, the most an unsigned short holds.
  _nBlockSize = static_cast<unsigned short>(payload + kBlockHeaderBytes);
  EncodeHeader(header(), _pImage);
}

IncoreDataStore::IncoreDataStore(DataStore* source) : _pImage(Allocate(kHeaderBytes + source->bytes())) {
  // Comes before the loop, which steps by the block size taken from this header.
  setHeader(source->header());
  _nBytes = source->bytes();
  EncodeHeader(header(), _pImage);
  for (unsigned long long offset = 0; offset < _nBytes; offset += _nBlockSize)
    std::memcpy(_pImage + kHeaderBytes + offset, source->cache(offset)->bytes, _nBlockSize);
}

IncoreDataStore::~IncoreDataStore() { std::free(_pImage); }

DataStore::Block* IncoreDataStore::make(unsigned long long offset) {
  // Descriptors form a ring: the 65th call reuses the first one, so a caller can rely on no more
  // than the 64 latest.
  Block& b = _aBlocks[_nHanded++ % 64];
  b.offset = offset;
  b.bytes = _pImage + kHeaderBytes + offset;
  b.dirty = false;
  b.use = 0;
  return &b;
}

DataStore::Block* IncoreDataStore::grab() { return _nFreeHead == kNoBlock ? grow() : popFree(); }

// With the default step and no initial size, successive growths ask for 32768, 32768, 32768, 65536
// and 131072 bytes: from the third call on the step doubles after that call's amount is taken, up
// to kMaxStep. Amounts round down to whole blocks, so 32768 bytes make 819 blocks of 40.
unsigned long long IncoreDataStore::nextGrowth() {
  unsigned long long bytesToAdd = _nStep;
  if (_nInitial != 0) {
    bytesToAdd = _nInitial;
    _nInitial = 0;
  }
  if (_nGrowths != kStepCapped) {
    if (_nGrowths++ >= 2) {
      unsigned long long const doubled = 2ull * _nStep;
      if (doubled > kMaxStep) {
        _nStep = kMaxStep;
        _nGrowths = kStepCapped;
      } else {
        _nStep = static_cast<unsigned int>(doubled);
      }
    }
  }
  // A step below one block would add nothing and grab would grow forever.
  return std::min(std::max(bytesToAdd / _nBlockSize, 1ull), kMaxBlocks - blocks());
}

DataStore::Block* IncoreDataStore::grow() {
  if (blocks() >= kMaxBlocks) return nullptr;
  unsigned long long const added = nextGrowth();
  unsigned long long const first = blocks();
  // The buffer may move here, so bytes pointers in descriptors made earlier no longer hold after a
  // growth.
  auto* image = static_cast<unsigned char*>(std::realloc(_pImage, kHeaderBytes + _nBytes + added * _nBlockSize));
  if (image == nullptr) throw std::bad_alloc();
  _pImage = image;
  for (unsigned long long i = 0; i < added; ++i) {
    unsigned char* b = _pImage + kHeaderBytes + _nBytes + i * _nBlockSize;
    // Adding 3 blocks to 10 links 10 to 11 to 12, with 12 ending the list. Head and tail are then
    // overwritten, so the free list must be empty on entry, as it is when grab calls.
    SetBlockHeader(b, i + 1 < added ? static_cast<std::uint32_t>(first + i + 1) : kNoBlock, 0, 0);
  }
  _nBytes += added * _nBlockSize;
  _nFreeHead = static_cast<unsigned int>(first);
  _nFreeTail = static_cast<unsigned int>(first + added - 1);
  return grab();
}

bool IncoreDataStore::write(io::IDataWriter* writer) {
  if (writer == nullptr || !writer->openForWrite()) return false;
  EncodeHeader(header(), _pImage);
  unsigned long long const total = kHeaderBytes + _nBytes;
  bool const whole = WriteFully(writer, _pImage, total) == total;
  writer->closeForWrite();
  return whole;
}

bool IncoreDataStore::read(io::IDataReadStream* stream) {
  if (stream == nullptr || !stream->openForRead()) return false;
  bool const sound = readImage(stream);
  stream->closeForRead();
  return sound;
}

bool IncoreDataStore::readImage(io::IDataReadStream* stream) {
  long long const length = stream->rseek(0, io::eStreamEnd);
  unsigned char head[kHeaderBytes];
  if (length < kHeaderBytes || stream->rseek(0, io::eStreamBegin) != 0 ||
      ReadFully(stream, head, kHeaderBytes) != kHeaderBytes)
    return false;
  auto const total = static_cast<unsigned long long>(length);
  // Judged before the buffer is taken, so a stream cannot make us allocate
  // for an image that could not be sound.
  if (!HeaderFits(DecodeHeader(head), total)) return false;
  // The old image stays until the new one has proved sound.
  std::unique_ptr<unsigned char, decltype(&std::free)> image(Allocate(total), &std::free);
  // The stream already stands past these 16 bytes, so they are copied and the read goes on from
  // there.
  std::memcpy(image.get(), head, kHeaderBytes);
  if (ReadFully(stream, image.get() + kHeaderBytes, total - kHeaderBytes) != total - kHeaderBytes ||
      !ImageSound(image.get(), total))
    return false;
  // From here on nothing can fail, and descriptors into the old buffer are dead.
  std::free(_pImage);
  _pImage = image.release();
  setHeader(DecodeHeader(_pImage));
  _nBytes = total - kHeaderBytes;
  _nHanded = 0;
  _bDirty = false;
  return true;
}

}  // namespace quembral::platform::core::storage::datastore
