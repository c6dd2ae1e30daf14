#pragma once

// Test support: an in-memory model of a file (what any correct stream must
// show), a read into a string, a counting in-memory stream to put inside
// decorators, and an attachment that records its calls.

#include <znk/exception/Exception.h>
#include <znk/io/IDataAttachment.h>
#include <znk/io/IDataReadStream.h>
#include <znk/io/IDataWriteStream.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace model {

using quembral::platform::core::io::teStreamPosition;

// A file as slices of one byte string: reads past the end give nothing,
// writes past the end leave zeros in the gap, negative seeks are refused.
struct File {
  std::string data;
  long long pos = 0;

  std::string read(unsigned long size) {
    if (pos >= static_cast<long long>(data.size())) return std::string();
    std::string out = data.substr(static_cast<std::size_t>(pos), size);
    pos += static_cast<long long>(out.size());
    return out;
  }
  void write(std::string const& bytes) {
    if (bytes.empty()) return;  // nothing written, nothing extended
    std::size_t const at = static_cast<std::size_t>(pos);
    if (data.size() < at + bytes.size()) data.resize(at + bytes.size(), '\0');
    data.replace(at, bytes.size(), bytes);
    pos += static_cast<long long>(bytes.size());
  }
  long long seek(long long offset, teStreamPosition origin) {
    long long const from = origin == 0 ? 0 : origin == 1 ? pos : static_cast<long long>(data.size());
    if (from + offset >= 0) pos = from + offset;
    return pos;
  }
};

// What one read of up to size bytes gives.
inline std::string Read(quembral::platform::core::io::IDataReader& stream, unsigned long size) {
  std::string out(size, '\0');
  out.resize(stream.read(out.data(), size));
  return out;
}

// Counts the calls that reach it; can refuse to detach and can take fewer
// bytes per write than offered.
class MemoryStream : public quembral::platform::core::io::IDataReadStream,
                     public quembral::platform::core::io::IDataWriteStream {
 public:
  using Attachment = quembral::platform::core::io::IDataAttachment;

  explicit MemoryStream(std::string initial = std::string()) { file.data = std::move(initial); }

  bool openForRead() override { return open(); }
  bool closeForRead() override { return close(); }
  bool availableToRead() const override { return isOpen && !atEnd; }
  unsigned long read(void* buffer, unsigned long size) override {
    ++reads;
    readSizes.push_back(size);
    std::string const bytes = file.read(size);
    for (std::size_t i = 0; i < bytes.size() && i < size; ++i) static_cast<char*>(buffer)[i] = bytes[i];
    if (bytes.size() < size) atEnd = true;
    return bytes.size();
  }
  bool fill(void*, unsigned long) override { return false; }
  long long rseek(long long offset, teStreamPosition origin) override {
    ++seeks;
    atEnd = false;
    return file.seek(offset, origin);
  }
  long long rfind(long long offset, teStreamPosition origin) override { return rseek(offset, origin); }
  bool detachFromRead(Attachment*) override {
    ++detaches;
    if (refuseDetach) return false;
    isOpen = false;
    return true;
  }
  bool reattachToRead(Attachment*) override {
    ++reattaches;
    isOpen = true;
    return true;
  }

  bool openForWrite() override { return open(); }
  bool closeForWrite() override { return close(); }
  bool availableToWrite() const override { return isOpen; }
  unsigned long write(void const* buffer, unsigned long size) override {
    ++writes;
    if (writes == failOnWrite) {
      throw quembral::platform::core::IOException(L"File write error", "write", "test", 0);
    }
    writeSizes.push_back(size);
    unsigned long const taken = std::min(size, takePerWrite);
    file.write(std::string(static_cast<char const*>(buffer), taken));
    return taken;
  }
  bool commit(void const* buffer, unsigned long size) override { return write(buffer, size) == size; }
  long long wseek(long long offset, teStreamPosition origin) override { return rseek(offset, origin); }
  long long wfind(long long offset, teStreamPosition origin) override { return rseek(offset, origin); }

  bool open() {
    ++opens;
    isOpen = openable;
    atEnd = false;
    return isOpen;
  }
  bool close() {
    ++closes;
    isOpen = false;
    if (throwOnClose) throw quembral::platform::core::IOException(L"File write error", "close", "test", 0);
    return closeAnswer;
  }
  void resetCounts() {
    reads = writes = seeks = opens = closes = detaches = reattaches = 0;
    readSizes.clear();
    writeSizes.clear();
  }

  File file;
  bool isOpen = false;
  bool atEnd = false;
  bool openable = true;
  bool closeAnswer = true;
  bool refuseDetach = false;
  bool throwOnClose = false;
  unsigned long takePerWrite = ~0ul;
  int failOnWrite = 0;  // the number of the write call that throws
  int reads = 0, writes = 0, seeks = 0, opens = 0, closes = 0, detaches = 0, reattaches = 0;
  std::vector<unsigned long> readSizes, writeSizes;
};

// Records every call; answers as told.
class RecordingAttachment : public quembral::platform::core::io::IDataAttachment {
 public:
  bool beforeDetach() override {
    calls += "beforeDetach;";
    return allowDetach;
  }
  void afterDetach(bool result) override { calls += result ? "afterDetach(true);" : "afterDetach(false);"; }
  bool beforeReattach() override {
    calls += "beforeReattach;";
    return allowReattach;
  }
  void afterReattach(bool result) override { calls += result ? "afterReattach(true);" : "afterReattach(false);"; }

  bool allowDetach = true;
  bool allowReattach = true;
  std::string calls;
};

}  // namespace model
