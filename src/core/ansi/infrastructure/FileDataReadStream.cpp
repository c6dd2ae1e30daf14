#include <znk/io/FileDataReadStream.h>
#include <znk/io/FileSystem.h>

#include "core/ansi/infrastructure/LockedFile.h"
#include "core/ansi/infrastructure/PathText.h"
#include "core/ansi/infrastructure/StdioFile.h"
#include "core/infrastructure/Report.h"

#include <fcntl.h>
#include <unistd.h>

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
      _bNoFollow(false),
      _nThrough(-1) {}

FileDataReadStream::~FileDataReadStream() { closeForRead(); }

// Takes effect at the next real open: a file that is already open is not locked afterwards.
void FileDataReadStream::lockOnOpen() { _bLockOnOpen = true; }

bool FileDataReadStream::openForRead() {
  if (_pFile == nullptr) {
    if (_bLockOnOpen) {
      _pFile = _openLocked();
    } else {
      _pFile = _nThrough >= 0 ? locked::ReadThrough(_nThrough) : stdio::Open(_sPath, "rb", _bNoFollow);
    }
    if (_pFile == nullptr) return false;
  }
  _nDescriptor = ::fileno(_pFile);
  return true;
}

// The lock goes on a descriptor of the open file that is read, never on a
// second open of the name, which could meet another file.
FILE* FileDataReadStream::_openLocked() {
  int const descriptor = _nThrough >= 0 ? ::fcntl(_nThrough, F_DUPFD_CLOEXEC, 0)
                                        : locked::Open(_sPath, false, _bNoFollow);
  if (descriptor < 0) return nullptr;
  _pLock = locked::Lock(descriptor, false);
  if (_pLock == nullptr) return nullptr;
  FILE* file = locked::ReadThrough(descriptor);
  if (file == nullptr) {
    FileSystem::FileUnlock(_pLock);
    _pLock = nullptr;
  }
  return file;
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
