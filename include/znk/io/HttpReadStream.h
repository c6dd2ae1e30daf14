#pragma once

#include <znk/export.h>
#include <znk/io/IDataReadStream.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::io {

namespace http {
class HTTPDownloader;
class HttpFileInfo;
}  // namespace http

// A resource on an HTTP(S) server read as a stream: opening asks for its
// headers (length and entity tag) only, and every read fetches exactly its
// bytes with one byte-range request. Nothing is cached between reads.
// Redirects are not followed and TLS peers are verified. One thread at a
// time; every transfer blocks the caller.
class ZNK_API HttpReadStream : public IDataReadStream {
 public:
  // The URL (http or https) is kept, not copied: it must outlive the stream.
  // No request is made; the position is -1 until the first seek.
  explicit HttpReadStream(char const* url);
  ~HttpReadStream() override;
  HttpReadStream(HttpReadStream const&) = delete;
  HttpReadStream& operator=(HttpReadStream const&) = delete;

  // One header request; true when a 2xx answer gave the length and tag.
  // A failure leaves size and tag as they were. The position is unchanged.
  bool openForRead() override;
  bool closeForRead() override;
  bool availableToRead() const override;
  // One range request for min(size, the rest) bytes at the position; a
  // shorter valid answer is a short read. A failed or mismatched answer
  // throws PostconditionException "bDownload".
  unsigned long read(void* buffer, unsigned long size) override;
  bool fill(void* buffer, unsigned long size) override;
  bool detachFromRead(IDataAttachment* attachment) override;
  bool reattachToRead(IDataAttachment* attachment) override;
  // Arithmetic on the position only, without bounds.
  long long rseek(long long offset, teStreamPosition origin) override;
  long long rfind(long long offset, teStreamPosition origin) override;

  // The entity tag of the last successful open (empty before one).
  char const* getETag() const;
  char const* getURL() const { return _pURL; }

  // The transfer machinery, for tests that shorten its peer limits.
  http::HTTPDownloader* _downloader() const { return _pDownloader; }

  ZNK_POOLED_ALLOCATION

 private:
  char const* _pURL;
  http::HTTPDownloader* _pDownloader;
  http::HttpFileInfo* _pInfo;
  long long _nPosition;
  long long _nSize;
};

}  // namespace quembral::platform::core::io
