#pragma once

#include "core/infrastructure/storage/datastore/DataStore.h"

#include <map>
#include <memory>

namespace quembral::platform::core::storage::datastore {

// The image kept in a read-write stream: header at position 0, block i at
// 16 + i × block size. Blocks are cached in a primary cache of 64 blocks,
// and behind it in a window of up to 512 consecutive blocks that moves to
// and from the stream as one run. The header reaches the stream at flush.
class StreamedDataStore : public DataStore {
 public:
  static constexpr unsigned kPrimaryBlocks = 64;
  static constexpr unsigned kWindowBlocks = 512;

  // Null, the stream deleted, when the stream does not open or position,
  // its header is unsound, or a new store would get a payload outside 1 to
  // 65527. A non-empty stream keeps its own block size.
  static StreamedDataStore* Open(io::IDataStream* stream, unsigned short payload);
  // The same for a copy of source's image written from position 0; the
  // stream is cut after the copy.
  static StreamedDataStore* Copy(io::IDataStream* stream, DataStore* source);

  // Flushes (a stream failure is dropped), closes and deletes the stream.
  ~StreamedDataStore() override;

  void flush() override;
  unsigned long long primary() override { return Rate(_nPrimaryHits, _nPrimaryMisses); }
  unsigned long long secondary() override { return Rate(_nWindowHits, _nWindowMisses); }
  unsigned long long incore() override { return kPrimaryBlocks * static_cast<unsigned long long>(_nBlockSize) + 24; }
  bool write(io::IDataWriter*) override { return false; }
  bool read(io::IDataReadStream*) override { return false; }
  using DataStore::read;
  using DataStore::write;

  Block* cache(unsigned long long offset) override;
  Block* grab() override;
  Block* grow() override;
  Block* make(unsigned long long offset) override;
  void peek(unsigned long long offset) override;
  void read(Block* block) override;
  void write(Block* block, bool append) override;

  // The window's range in the block area, for tests.
  unsigned long long windowStart() const { return _nStart; }
  unsigned long long windowEnd() const { return _nEnd; }
  bool holds(unsigned long long offset) const { return _oCached.count(offset) != 0; }

 private:
  explicit StreamedDataStore(io::IDataStream* stream) : _pStream(stream) {}
  // Reads the header of a non-empty stream (or starts a new image) and
  // preloads the first blocks; false when it cannot be trusted.
  bool setup(unsigned short payload);
  bool copyFrom(DataStore* source);
  // A store over stream that prepare(store) readied, else null with the
  // stream deleted.
  template <typename Prepare>
  static StreamedDataStore* Build(io::IDataStream* stream, Prepare prepare);
  static unsigned long long Rate(unsigned long long hits, unsigned long long misses) {
    return hits + misses == 0 ? 0 : hits * 100 / (hits + misses);
  }
  // Writes the window back when it holds unwritten bytes.
  void writeWindow();
  bool inWindow(unsigned long long offset) const { return offset >= _nStart && offset < _nEnd; }
  // Counts a window hit when the window holds offset, else moves the
  // window there and counts a miss; answers whether it then holds offset.
  bool reach(unsigned long long offset);
  // Reads size bytes at stream position; the part the stream lacks reads 0.
  unsigned long readAt(unsigned long long position, unsigned char* buffer, unsigned long long size);
  bool writeAt(unsigned long long position, unsigned char const* buffer, unsigned long long size);
  unsigned long long windowBytes() const { return kWindowBlocks * static_cast<unsigned long long>(_nBlockSize); }

  io::IDataStream* _pStream;
  bool _bReady = false;
  std::unique_ptr<unsigned char[]> _pPrimary;
  std::unique_ptr<unsigned char[]> _pWindow;
  unsigned long long _nStart = 0;
  unsigned long long _nEnd = 0;
  Block _aBlocks[kPrimaryBlocks];
  unsigned int _nInUse = 0;
  std::map<unsigned long long, Block*> _oCached;
  bool _bWindowDirty = false;
  unsigned long long _nPrimaryHits = 0;
  unsigned long long _nWindowHits = 0;
  unsigned long long _nPrimaryMisses = 0;
  unsigned long long _nWindowMisses = 0;
};

}  // namespace quembral::platform::core::storage::datastore
