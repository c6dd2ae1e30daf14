#include "core/infrastructure/storage/datastore/DataStore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace quembral::platform::core::storage::datastore {

using namespace image;

namespace {

// memcpy wants valid pointers even for 0 bytes, and a record of 0 bytes or
// a host's (null, 0) hands it null.
inline void CopyBytes(void* to, void const* from, unsigned long long n) {
  if (n != 0) std::memcpy(to, from, n);
}

}  // namespace

unsigned int IDataStore::BADOFF = kNoBlock;

IDataStore::Lock* DataStore::lock() { return new _Lock(_oMutex); }

Header DataStore::header() const {
  Header h;
  h.blockSize = _nBlockSize;
  h.freeHead = _nFreeHead;
  h.freeTail = _nFreeTail;
  h.version = _nVersion;
  return h;
}

void DataStore::setHeader(Header const& header) {
  _nBlockSize = header.blockSize;
  _nReserved = header.reserved;
  _nFreeHead = header.freeHead;
  _nFreeTail = header.freeTail;
  _nVersion = header.version;
}

unsigned int DataStore::nextOf(Block const* block) const {
  unsigned int const next = Next(block->bytes);
  return next < blocks() ? next : kNoBlock;
}

unsigned DataStore::usedOf(Block const* block) const { return std::min<unsigned>(Used(block->bytes), payloadSize()); }

bool DataStore::isRecord(unsigned int id) {
  return id < blocks() && (Flags(fetch(id)->bytes) & kFirstBlockFlag) != 0;
}

template <typename Visit>
unsigned int DataStore::walk(unsigned int first, Visit visit) {
  unsigned int last = kNoBlock;
  unsigned long long const limit = blocks();
  for (unsigned long long step = 0; first != kNoBlock && step < limit; ++step) {
    Block* b = fetch(first);
    last = first;
    first = nextOf(b);
    if (!visit(b)) break;
  }
  return last;
}

DataStore::Block* DataStore::popFree() {
  if (_nFreeHead == kNoBlock) return nullptr;
  Block* b = fetch(_nFreeHead);
  unsigned int const next = nextOf(b);
  if (_nFreeHead == _nFreeTail || next == kNoBlock)
    _nFreeHead = _nFreeTail = kNoBlock;
  else
    _nFreeHead = next;
  SetBlockHeader(b->bytes, kNoBlock, 0, 0);
  b->dirty = true;
  return b;
}

unsigned int DataStore::store(char const* data, unsigned int length) {
  if (length == 0) return kNoBlock;
  _bDirty = true;
  unsigned int first = kNoBlock, previous = kNoBlock;
  for (unsigned int done = 0; done < length;) {
    Block* b = grab();
    if (b == nullptr) {
      // The area is full: give back what this record took.
      if (first != kNoBlock) release(first);
      return kNoBlock;
    }
    unsigned const n = std::min(length - done, payloadSize());
    CopyBytes(b->bytes + kBlockHeaderBytes, data + done, n);
    SetBlockHeader(b->bytes, kNoBlock, static_cast<std::uint16_t>(n), first == kNoBlock ? kFirstBlockFlag : 0);
    b->dirty = true;
    unsigned int const index = indexOf(b);
    if (previous == kNoBlock) {
      first = index;
    } else {
      Block* p = fetch(previous);
      SetNext(p->bytes, index);
      p->dirty = true;
    }
    previous = index;
    done += n;
  }
  return first;
}

bool DataStore::extend(unsigned int last, char const* data, unsigned int length) {
  Block* b = fetch(last);
  unsigned const used = usedOf(b), room = payloadSize() - used;
  unsigned const here = std::min(room, length);
  CopyBytes(b->bytes + kBlockHeaderBytes + used, data, here);
  SetUsed(b->bytes, static_cast<std::uint16_t>(used + here));
  b->dirty = true;
  if (here == length) return true;
  unsigned int const tail = store(data + here, length - here);
  if (tail == kNoBlock) {
    SetUsed(fetch(last)->bytes, static_cast<std::uint16_t>(used));
    return false;
  }
  Block* t = fetch(tail);
  SetFlags(t->bytes, 0);
  t->dirty = true;
  b = fetch(last);
  SetNext(b->bytes, tail);
  b->dirty = true;
  return true;
}

unsigned int DataStore::append(unsigned int id, char const* data, unsigned int length) {
  if (!isRecord(id)) return 0;
  _bDirty = true;
  unsigned int const last = walk(id, [](Block*) { return true; });
  return extend(last, data, length) ? length : 0;
}

unsigned int DataStore::overwrite(unsigned int id, char const* data, unsigned long long length) {
  unsigned long long done = 0;
  return walk(id, [&](Block* b) {
    unsigned long long const n = std::min<unsigned long long>(usedOf(b), length - done);
    CopyBytes(b->bytes + kBlockHeaderBytes, data + done, n);
    b->dirty = true;
    done += n;
    return done < length;
  });
}

unsigned int DataStore::update(unsigned int id, char const* data, unsigned int length, bool markDirty) {
  if (!isRecord(id)) return 0;
  if (markDirty) _bDirty = true;
  unsigned long long const current = size(id);
  if (current <= length) {
    unsigned int const last = overwrite(id, data, length);
    if (current < length && !extend(last, data + current, static_cast<unsigned int>(length - current))) return 0;
    return length;
  }
  unsigned long long done = 0;
  unsigned int cut = kNoBlock;
  walk(id, [&](Block* b) {
    unsigned const used = usedOf(b);
    if (done + used <= length) {
      CopyBytes(b->bytes + kBlockHeaderBytes, data + done, used);
      b->dirty = true;
      done += used;
      return true;
    }
    auto const kept = static_cast<unsigned>(length - done);
    CopyBytes(b->bytes + kBlockHeaderBytes, data + done, kept);
    SetUsed(b->bytes, static_cast<std::uint16_t>(kept));
    cut = nextOf(b);
    SetNext(b->bytes, kNoBlock);
    b->dirty = true;
    return false;
  });
  // The tail is ours to free: its first block is not a record's.
  if (cut != kNoBlock) release(cut);
  return length;
}

unsigned int DataStore::update(unsigned int id, unsigned int offset, char const* data, unsigned int length,
                               bool markDirty) {
  if (!isRecord(id)) return length;
  if (markDirty) _bDirty = true;
  unsigned long long position = 0, at = offset, done = 0;
  walk(id, [&](Block* b) {
    unsigned const used = usedOf(b);
    if (at < position + used) {
      unsigned long long const in = at - position;
      unsigned long long const n = std::min<unsigned long long>(used - in, length - done);
      CopyBytes(b->bytes + kBlockHeaderBytes + in, data + done, n);
      b->dirty = true;
      done += n;
      at += n;
    }
    position += used;
    return done < length;
  });
  return static_cast<unsigned int>(length - done);
}

unsigned int DataStore::size(unsigned int id) {
  if (!isRecord(id)) return 0;
  unsigned long long total = 0;
  walk(id, [&](Block* b) {
    total += usedOf(b);
    return true;
  });
  return static_cast<unsigned int>(total);
}

unsigned int DataStore::read(unsigned int id, char* buffer, unsigned int length) {
  if (!isRecord(id)) return 0;
  unsigned long long done = 0;
  walk(id, [&](Block* b) {
    unsigned long long const n = std::min<unsigned long long>(usedOf(b), length - done);
    CopyBytes(buffer + done, b->bytes + kBlockHeaderBytes, n);
    done += n;
    return done < length;
  });
  return static_cast<unsigned int>(done);
}

unsigned int DataStore::release(unsigned int first) {
  if (_nFreeHead == kNoBlock) {
    _nFreeHead = first;
  } else {
    Block* t = fetch(_nFreeTail);
    SetNext(t->bytes, first);
    t->dirty = true;
  }
  unsigned long long total = 0;
  unsigned int const last = walk(first, [&](Block* b) {
    total += usedOf(b);
    SetUsed(b->bytes, 0);
    SetFlags(b->bytes, 0);
    b->dirty = true;
    return true;
  });
  // Also ends a chain whose link was out of range or looped.
  Block* l = fetch(last);
  SetNext(l->bytes, kNoBlock);
  l->dirty = true;
  _nFreeTail = last;
  _bDirty = true;
  return static_cast<unsigned int>(total);
}

unsigned int DataStore::erase(unsigned int id) { return isRecord(id) ? release(id) : 0; }

unsigned long long DataStore::total(unsigned (*measure)(DataStore&, Block const*)) {
  unsigned long long sum = 0;
  for (unsigned long long i = 0, n = blocks(); i < n; ++i) sum += measure(*this, fetch(static_cast<unsigned int>(i)));
  return sum;
}

unsigned long long DataStore::payload() {
  return total([](DataStore& s, Block const* b) { return s.usedOf(b); });
}

unsigned int DataStore::records() {
  return static_cast<unsigned int>(
      total([](DataStore&, Block const* b) -> unsigned { return (Flags(b->bytes) & kFirstBlockFlag) != 0; }));
}

unsigned long long DataStore::free() {
  if (_nFreeHead == kNoBlock || _nBytes == 0) return 0;
  unsigned long long count = 0;
  walk(_nFreeHead, [&](Block*) {
    ++count;
    return true;
  });
  return 100 * count * _nBlockSize / _nBytes;
}

void DataStore::trace() {
  std::fwprintf(stderr, L"%d records, %lld kb\n", static_cast<int>(records()),
                static_cast<long long>(bytes() / 1024));
}

void DataStore::track(unsigned int size) {
  static constexpr unsigned int kUpper[kHistogramBuckets - 1] = {4, 16, 32, 64, 96, 128, 1024, 4096, 16384};
  if (size == 0) return;
  unsigned bucket = 0;
  while (bucket < kHistogramBuckets - 1 && size > kUpper[bucket]) ++bucket;
  ++_aHistogram[bucket];
}

}  // namespace quembral::platform::core::storage::datastore
