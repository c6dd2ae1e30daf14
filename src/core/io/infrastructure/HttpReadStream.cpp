#include <znk/io/HttpReadStream.h>

#include "core/infrastructure/Report.h"
#include "core/io/infrastructure/HTTPDownloader.h"
#include "core/io/infrastructure/HttpFileInfo.h"

#include <cstring>

namespace quembral::platform::core::io {

HttpReadStream::HttpReadStream(char const* url)
    : _pURL(url), _pDownloader(new http::HTTPDownloader()), _pInfo(new http::HttpFileInfo()), _nPosition(-1), _nSize(0) {}

HttpReadStream::~HttpReadStream() {
  delete _pDownloader;
  delete _pInfo;
}

bool HttpReadStream::openForRead() {
  if (!_pDownloader->queryFileInfo(_pURL, _pInfo)) return false;
  // The parser admits no length above the signed 64-bit range.
  _nSize = static_cast<long long>(_pInfo->nContentLength);
  return true;
}

bool HttpReadStream::closeForRead() { return true; }

bool HttpReadStream::availableToRead() const { return _nPosition >= 0 && _nPosition < _nSize; }

unsigned long HttpReadStream::read(void* buffer, unsigned long size) {
  if (size == 0 || !availableToRead()) return 0;
  unsigned long long const first = static_cast<unsigned long long>(_nPosition);
  unsigned long long const rest = static_cast<unsigned long long>(_nSize) - first;
  unsigned long long const last = first + (size < rest ? size : rest) - 1;
  bool const answered = _pDownloader->downloadByteRange(_pURL, first, last) &&
                        _pDownloader->answersRange(first, last, static_cast<unsigned long long>(_nSize));
  if (!answered) ZNK_THROW(PostconditionException, L"bDownload");
  char const* data = _pDownloader->content();
  // An answer without bytes would read as the end of the resource.
  if (data == nullptr || _pDownloader->contentLength() == 0) ZNK_THROW(PostconditionException, L"pData != __null");
  unsigned long long const asked = last - first + 1;
  unsigned long long const got = _pDownloader->contentLength();
  unsigned long const count = static_cast<unsigned long>(got < asked ? got : asked);
  std::memcpy(buffer, data, count);
  _nPosition += static_cast<long long>(count);
  return count;
}

bool HttpReadStream::fill(void*, unsigned long) {
  ZNK_THROW(NotImplementedException, L"HttpReadStream::fill is not implemented");
}

bool HttpReadStream::detachFromRead(IDataAttachment*) {
  ZNK_THROW(NotImplementedException, L"HttpReadStream::detachFromRead is not implemented");
}

bool HttpReadStream::reattachToRead(IDataAttachment*) {
  ZNK_THROW(NotImplementedException, L"HttpReadStream::reattachToRead is not implemented");
}

long long HttpReadStream::rseek(long long offset, teStreamPosition origin) {
  long long base;
  switch (origin) {
    case eStreamBegin: base = 0; break;
    case eStreamCurrent: base = _nPosition; break;
    case eStreamEnd: base = _nSize; break;
    default: return _nPosition;
  }
  long long moved;
  // A position beyond the 64-bit range is refused, not wrapped.
  if (!__builtin_add_overflow(base, offset, &moved)) _nPosition = moved;
  return _nPosition;
}

long long HttpReadStream::rfind(long long offset, teStreamPosition origin) { return rseek(offset, origin); }

char const* HttpReadStream::getETag() const { return _pInfo->szETag; }

}  // namespace quembral::platform::core::io
