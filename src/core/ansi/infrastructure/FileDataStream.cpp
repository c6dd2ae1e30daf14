/*
 * Reads and writes one file through a single stdio handle, so both directions share one position
 * and a seek for either moves the other. The openers for reading and writing both end in open(),
 * and both closers in close(), so closing one direction closes the other too. The constructor
 * settles the mode, which open() consults each time it has to open the file.
 */
#include <znk/io/FileDataStream.h>

#include "core/ansi/infrastructure/PathText.h"
#include "core/ansi/infrastructure/StdioFile.h"
#include "core/infrastructure/Report.h"

#include <cwchar>
#include <unistd.h>

namespace quembral::platform::core::io {

namespace {

char const kSource[] = "src/core/ansi/infrastructure/FileDataStream";

char const kCreate[] = "wb+";
char const kUpdate[] = "rb+";

// Accepts just the two binary read-and-write modes: "wb+" creates or empties the file, "rb+" needs
// an existing one. Null or other text, even "rb", becomes an empty mode, which open() refuses.
char const* PlatformMode(wchar_t const* mode) {
  if (mode == nullptr) return "";
  if (std::wcscmp(mode, L"wb+") == 0) return kCreate;
  if (std::wcscmp(mode, L"rb+") == 0) return kUpdate;
  return "";
}

}  // namespace

FileDataStream::FileDataStream(wchar_t const* path, wchar_t const* mode, unsigned long sizeHint)
    : _pFile(nullptr),
      _nSavedPosition(-1),
      _nSizeHint(sizeHint),
      _nDescriptor(-1),
      _sPath(UTF8Path(path)),
      _sMode(PlatformMode(mode)) {}

FileDataStream::~FileDataStream() { close(); }

bool FileDataStream::open() {
  // Calling openForRead() and then openForWrite() lands here the second time. Opening again with
  // "wb+" would empty the file.
  if (_pFile != nullptr) return true;
  if (_sMode.empty()) return false;
  _pFile = stdio::Open(_sPath, _sMode.c_str(), false);
  if (_pFile == nullptr) return false;
  _nDescriptor = ::fileno(_pFile);
  return true;
}

bool FileDataStream::close() { return stdio::Close(_pFile); }

bool FileDataStream::openForRead() { return open(); }

bool FileDataStream::closeForRead() { return close(); }

bool FileDataStream::openForWrite() { return open(); }

bool FileDataStream::closeForWrite() { return close(); }

bool FileDataStream::availableToRead() const { return stdio::Available(_pFile); }

// Both accepted modes allow writing, so an open file is enough.
bool FileDataStream::availableToWrite() const { return _pFile != nullptr; }

unsigned long FileDataStream::read(void* buffer, unsigned long size) {
  return stdio::Read(_pFile, buffer, size, kSource, __LINE__);
}

bool FileDataStream::fill(void*, unsigned long) {
  ZNK_THROW_AT(NotImplementedException, L"FileDataStream::fill is not implemented", "fill", kSource, __LINE__);
}

unsigned long FileDataStream::write(void const* buffer, unsigned long size) {
  return stdio::Write(_pFile, buffer, size, kSource, __LINE__);
}

bool FileDataStream::commit(void const* buffer, unsigned long size) {
  write(buffer, size);
  return stdio::Flush(_pFile);
}

bool FileDataStream::detachFromRead(IDataAttachment* attachment) {
  return stdio::Detach(*this, attachment, _pFile, _nSavedPosition);
}

bool FileDataStream::reattachToRead(IDataAttachment* attachment) {
  // Reopening with "wb+" would empty the very file whose position was kept.
  bool const created = _sMode == kCreate;
  if (created) _sMode = kUpdate;
  bool const reattached = stdio::Reattach(*this, attachment, _pFile, _nSavedPosition);
  // Put back so that an open() after a later close() creates the file afresh, as the constructor's
  // mode asked.
  if (created) _sMode = kCreate;
  return reattached;
}

long long FileDataStream::rseek(long long offset, teStreamPosition origin) {
  return stdio::Seek(_pFile, offset, origin);
}

long long FileDataStream::rfind(long long offset, teStreamPosition origin) { return rseek(offset, origin); }

long long FileDataStream::wseek(long long offset, teStreamPosition origin) { return rseek(offset, origin); }

long long FileDataStream::wfind(long long offset, teStreamPosition origin) { return rseek(offset, origin); }

bool FileDataStream::truncate() {
  // Buffered bytes must go out before the cut, or a later flush could write them past the new end
  // and lengthen the file again.
  if (_pFile == nullptr || !stdio::Flush(_pFile)) return false;
  // Seeking by 0 from the current place just reports the position, which becomes the new length:
  // at position 100, a 250-byte file is cut to 100 bytes. A negative result means the seek failed,
  // and the file is left alone.
  long long const position = wseek(0, eStreamCurrent);
  return position >= 0 && ::ftruncate(_nDescriptor, static_cast<off_t>(position)) == 0;
}

}  // namespace quembral::platform::core::io
