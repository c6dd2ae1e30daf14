/*
 * Writes one file through stdio, starting from empty: a fresh openForWrite() uses "wb", which
 * discards what the file held before. Writes and seeks then share that handle until
 * closeForWrite() or the destructor closes it.
 */
#include <znk/io/FileDataWriteStream.h>

#include "core/ansi/infrastructure/PathText.h"
#include "core/ansi/infrastructure/StdioFile.h"

namespace quembral::platform::core::io {

namespace {
char const kSource[] = "src/core/ansi/infrastructure/FileDataWriteStream";
}  // namespace

FileDataWriteStream::FileDataWriteStream(wchar_t const* path, unsigned long sizeHint)
    : _pFile(nullptr), _nDescriptor(-1), _sPath(UTF8Path(path)), _nSizeHint(sizeHint), _bNoFollow(false) {}

FileDataWriteStream::~FileDataWriteStream() { closeForWrite(); }

bool FileDataWriteStream::openForWrite() {
  // An open file is kept as it is, because a second "wb" open would empty what has been written so
  // far.
  if (_pFile == nullptr) _pFile = stdio::Open(_sPath, "wb", _bNoFollow);
  if (_pFile == nullptr) return false;
  _nDescriptor = ::fileno(_pFile);
  return true;
}

bool FileDataWriteStream::closeForWrite() { return stdio::Close(_pFile); }

bool FileDataWriteStream::availableToWrite() const { return _pFile != nullptr; }

unsigned long FileDataWriteStream::write(void const* buffer, unsigned long size) {
  return stdio::Write(_pFile, buffer, size, kSource, __LINE__);
}

bool FileDataWriteStream::commit(void const* buffer, unsigned long size) {
  write(buffer, size);
  return stdio::Flush(_pFile);
}

// Moving back makes later writes replace bytes in place, since "wb" does not force them to the end
// as an append mode would.
long long FileDataWriteStream::wseek(long long offset, teStreamPosition origin) {
  return stdio::Seek(_pFile, offset, origin);
}

long long FileDataWriteStream::wfind(long long offset, teStreamPosition origin) { return wseek(offset, origin); }

}  // namespace quembral::platform::core::io
