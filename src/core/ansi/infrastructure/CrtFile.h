#pragma once

#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>

namespace quembral::platform::core::io {

// Standard stream buffer over a platform file. Only the block transfers,
// sync and the seeks are forwarded to the file: character-wise extraction
// sees no data.
class CrtFileBuf : public std::streambuf {
 public:
  // Opens the file at once (Exception "Failed to open file"). The platform
  // buffer is bufferSize rounded up to a power of two from 256 to 262144
  // bytes; -1 gives 262144.
  CrtFileBuf(wchar_t const* path, char const* mode, long bufferSize = -1);
  ~CrtFileBuf() override;
  CrtFileBuf(CrtFileBuf const&) = delete;
  CrtFileBuf& operator=(CrtFileBuf const&) = delete;

  // After close every operation throws Exception "No file currently open".
  bool close();
  unsigned long bufferSize() const { return _nBufferSize; }

  static unsigned long _roundBufferSize(long requested);

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  std::streamsize xsputn(char const* s, std::streamsize n) override;
  int sync() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  FILE* _file();

  FILE* _pFile;
  unsigned long _nBufferSize;
  // Given to the platform file: without a buffer of its own it keeps its
  // default size whatever size is asked for.
  char* _pPlatformBuffer;
};

// Owns the buffer of the two streams below; built before the stream base so
// the buffer exists when the stream takes it.
class CrtFile_StreamBase {
 public:
  explicit CrtFile_StreamBase(CrtFileBuf* buffer) : _pBuffer(buffer) {}
  ~CrtFile_StreamBase() { delete _pBuffer; }
  CrtFile_StreamBase(CrtFile_StreamBase const&) = delete;
  CrtFile_StreamBase& operator=(CrtFile_StreamBase const&) = delete;

 protected:
  CrtFileBuf* _pBuffer;
};

class CrtFile_OStream : private CrtFile_StreamBase, public std::ostream {
 public:
  CrtFile_OStream(wchar_t const* path, char const* mode = "wb", long bufferSize = -1)
      : CrtFile_StreamBase(new CrtFileBuf(path, mode, bufferSize)), std::ostream(_pBuffer) {}
};

class CrtFile_IStream : private CrtFile_StreamBase, public std::istream {
 public:
  CrtFile_IStream(wchar_t const* path, char const* mode = "rb", long bufferSize = -1)
      : CrtFile_StreamBase(new CrtFileBuf(path, mode, bufferSize)), std::istream(_pBuffer) {}
};

}  // namespace quembral::platform::core::io
