/*
 * Keeps the stream's content in a vector and moves one position over it, shared by reading and
 * writing, so a write leaves the next read starting where it ended. The seek and find calls for
 * both directions end in one private seek, which may put the position past the end: a read there
 * delivers nothing, and a write there first grows the vector with zeros. Opening and closing
 * change only a flag; content, position and counters stay, and transfers don't check the flag.
 */
#pragma once

// An in-memory read-write stream for the record-store tests and fuzz
// target, with knobs for the failures a store must survive: a refused open,
// short or empty transfers, a length it lies about, throws.

#include <znk/exception/Exception.h>
#include <znk/io/IDataStream.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace datastore_test {

namespace io = quembral::platform::core::io;

class MemoryStream : public io::IDataStream {
 public:
  std::vector<unsigned char> bytes;
  bool refuseOpen = false;
  unsigned long chunk = ~0ul;      // most bytes one read or write moves
  // Counts over the stream's whole life against bytesRead, not per call: with a limit of 100 and
  // 90 bytes already delivered, a read of 20 gives 10 and later ones give 0.
  long long readLimit = -1;        // bytes reads deliver in all, -1 no limit
  long long writeLimit = -1;       // bytes writes accept in all
  long long fakeLength = -1;       // what a seek from the end claims
  bool throwOnWrite = false;
  bool throwOnOpen = false;
  // The flag must outlive the stream, whose destructor writes through this pointer.
  bool* deleted = nullptr;         // set when the stream is destroyed
  unsigned long reads = 0, writes = 0;
  unsigned long long bytesRead = 0, bytesWritten = 0;
  std::vector<unsigned long long> readPositions;

  MemoryStream() = default;
  explicit MemoryStream(std::vector<unsigned char> content) : bytes(std::move(content)) {}
  ~MemoryStream() override {
    if (deleted != nullptr) *deleted = true;
  }

  bool open() override {
    if (throwOnOpen) throw quembral::platform::core::IOException(L"open", "open", "test", 1);
    _bOpen = !refuseOpen;
    return _bOpen;
  }
  bool close() override {
    _bOpen = false;
    return true;
  }
  bool truncate() override {
    // Cuts at the current position, so a caller seeks first; a position past the end lengthens the
    // content with zeros instead.
    bytes.resize(_nPosition);
    return true;
  }
  bool openForRead() override { return open(); }
  bool closeForRead() override { return close(); }
  bool availableToRead() const override { return _bOpen; }
  unsigned long read(void* buffer, unsigned long size) override {
    ++reads;
    readPositions.push_back(_nPosition);
    unsigned long long const left = _nPosition < bytes.size() ? bytes.size() - _nPosition : 0;
    unsigned long long n = std::min<unsigned long long>({size, chunk, left});
    if (readLimit >= 0) n = std::min<unsigned long long>(n, static_cast<unsigned long long>(readLimit) - bytesRead);
    // With nothing to copy the position may lie past the end or the vector may be empty, so no
    // address is formed from it.
    if (n != 0) std::memcpy(buffer, bytes.data() + _nPosition, n);
    _nPosition += n;
    bytesRead += n;
    return static_cast<unsigned long>(n);
  }
  bool fill(void*, unsigned long) override { return false; }
  long long rseek(long long offset, io::teStreamPosition origin) override { return seek(offset, origin); }
  long long rfind(long long offset, io::teStreamPosition origin) override { return seek(offset, origin); }
  long long wseek(long long offset, io::teStreamPosition origin) override { return seek(offset, origin); }
  long long wfind(long long offset, io::teStreamPosition origin) override { return seek(offset, origin); }
  bool openForWrite() override { return open(); }
  bool closeForWrite() override { return close(); }
  bool availableToWrite() const override { return _bOpen; }
  unsigned long write(void const* buffer, unsigned long size) override {
    if (throwOnWrite) throw quembral::platform::core::IOException(L"write", "write", "test", 1);
    ++writes;
    unsigned long long n = std::min<unsigned long long>(size, chunk);
    if (writeLimit >= 0) n = std::min<unsigned long long>(n, static_cast<unsigned long long>(writeLimit) - bytesWritten);
    // Grows only by what runs over the end: 10 bytes written at 95 of 100 make 105, and the first
    // five replace old content.
    if (_nPosition + n > bytes.size()) bytes.resize(_nPosition + n);
    std::memcpy(bytes.data() + _nPosition, buffer, n);
    _nPosition += n;
    bytesWritten += n;
    return static_cast<unsigned long>(n);
  }
  bool commit(void const* buffer, unsigned long size) override { return write(buffer, size) == size; }

  unsigned long long position() const { return _nPosition; }

 private:
  // A target before the start moves nothing and returns the old position. A faked length shifts
  // only seeks from the end; reads still stop at the real end of bytes.
  long long seek(long long offset, io::teStreamPosition origin) {
    long long const length = fakeLength >= 0 ? fakeLength : static_cast<long long>(bytes.size());
    long long const base = origin == io::eStreamBegin ? 0 : origin == io::eStreamEnd ? length
                                                                                      : static_cast<long long>(_nPosition);
    if (base + offset < 0) return static_cast<long long>(_nPosition);
    _nPosition = static_cast<unsigned long long>(base + offset);
    return base + offset;
  }

  bool _bOpen = false;
  unsigned long long _nPosition = 0;
};

}  // namespace datastore_test
