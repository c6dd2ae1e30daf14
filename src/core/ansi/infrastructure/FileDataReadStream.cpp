/*
 * Reads one file through stdio, opened by openForRead() and not by the constructor, and closed by
 * closeForRead() or the destructor. If lockOnOpen() was called first, a shared lock is taken
 * before the file is opened and kept in _pLock until the close. Detach and reattach both work on
 * the same _pFile and _nSavedPosition.
 */
#include <znk/io/FileDataReadStream.h>
#include <znk/io/FileSystem.h>

#include "core/ansi/infrastructure/PathText.h"
#include "core/ansi/infrastructure/StdioFile.h"
#include "core/infrastructure/Report.h"

namespace quembral::platform::core::io {

namespace {
char const kSource[] = "src/core/ansi/infrastructure/FileDataReadStream";
}  // namespace

FileDataReadStream::FileDataReadStream(wchar_t const* path, unsigned long sizeHint)
    : _pFile(nullptr),
      _nSavedPosition(-1),
      _bLockOnOpen(false),
      _pLock(nullptr),
      _nDescriptor(-1),
      _sPath(UTF8Path(path)),
      _nSizeHint(sizeHint),
      _bNoFollow(false) {}

FileDataReadStream::~FileDataReadStream() { closeForRead(); }

// Takes effect at the next real open: a file that is already open is not locked afterwards.
void FileDataReadStream::lockOnOpen() { _bLockOnOpen = true; }

bool FileDataReadStream::openForRead() {
  if (_pFile == nullptr) {
    // The lock is shared and does not wait: other shared holders are no obstacle, but an exclusive
    // holder makes the open fail at once.
    if (_bLockOnOpen && !FileSystem::_fileLock(_sPath.c_str(), false, &_pLock)) return false;
    _pFile = stdio::Open(_sPath, "rb", _bNoFollow);
    if (_pFile == nullptr) {
      // A failed open must not leave the file locked. FileUnlock deletes the handle, so the
      // pointer is cleared to keep closeForRead() from using it again.
      if (_pLock != nullptr) FileSystem::FileUnlock(_pLock);
      _pLock = nullptr;
      return false;
    }
  }
  _nDescriptor = ::fileno(_pFile);
  return true;
}

bool FileDataReadStream::closeForRead() {
  // The lock sits on a descriptor of its own, so releasing it does not close _pFile.
  if (_pLock != nullptr) FileSystem::FileUnlock(_pLock);
  _pLock = nullptr;
  return stdio::Close(_pFile);
}

bool FileDataReadStream::availableToRead() const { return stdio::Available(_pFile); }

unsigned long FileDataReadStream::read(void* buffer, unsigned long size) {
  return stdio::Read(_pFile, buffer, size, kSource, __LINE__);
}

bool FileDataReadStream::fill(void*, unsigned long) {
  ZNK_THROW_AT(NotImplementedException, L"FileDataReadStream::fill is not implemented", "fill", kSource, __LINE__);
}

bool FileDataReadStream::detachFromRead(IDataAttachment* attachment) {
  return stdio::Detach(*this, attachment, _pFile, _nSavedPosition);
}

bool FileDataReadStream::reattachToRead(IDataAttachment* attachment) {
  return stdio::Reattach(*this, attachment, _pFile, _nSavedPosition);
}

long long FileDataReadStream::rseek(long long offset, teStreamPosition origin) {
  return stdio::Seek(_pFile, offset, origin);
}

long long FileDataReadStream::rfind(long long offset, teStreamPosition origin) { return rseek(offset, origin); }

}  // namespace quembral::platform::core::io
