#pragma once

// Transfers over one libcurl easy handle: header requests and byte ranges,
// each response collected in a receive buffer. Diagnostics go to the
// standard error stream.

#include <znk/memory/PooledHeap.h>

#include "core/io/infrastructure/HttpFileInfo.h"

#include <curl/curl.h>

#include <string>

namespace quembral::platform::core::io::http {

class HTTPDownloader {
 public:
  // The most a header block may take, and the default peer limits.
  static constexpr unsigned long long kMaxHeaderBytes = 1ull << 20;
  static constexpr unsigned long kInitialCapacity = 1ul << 20;
  static constexpr long kConnectTimeoutMs = 30000;
  static constexpr long kStallSeconds = 60;

  HTTPDownloader();
  virtual ~HTTPDownloader();
  HTTPDownloader(HTTPDownloader const&) = delete;
  HTTPDownloader& operator=(HTTPDownloader const&) = delete;

  // One header-only request; info takes the length and tag of a 2xx final
  // answer and is left alone otherwise.
  bool queryFileInfo(char const* url, HttpFileInfo* info);
  // The bytes first to last, both included; at most that many are taken.
  bool downloadByteRange(char const* url, unsigned long long first, unsigned long long last);
  // The last n bytes.
  bool downloadByteRange(char const* url, unsigned long long n);
  // The whole resource.
  bool downloadFile(char const* url);

  // Whether the last range download answered the bytes first to last of a
  // resource of total bytes: a 206 whose Content-Range starts at first, ends
  // no later than last and covers no fewer bytes than were received, or a
  // 200 with the whole resource when the whole was asked.
  bool answersRange(unsigned long long first, unsigned long long last, unsigned long long total) const;

  char const* content() const { return _pBuffer; }
  unsigned long long contentLength() const { return _nReceived; }
  std::string contentType() const { return _sContentType; }
  // The final status of the last transfer (0 when none was answered).
  long responseCode() const { return _nResponseCode; }

  void reset();
  void dispose();

  static unsigned long httpFetch(void* data, unsigned long size, unsigned long count, void* downloader);
  bool initializeCURL();
  bool performDownload();
  bool parseHttpHeader(char* text, HttpFileInfo* info);

  // Shorter peer limits for tests.
  void _setPeerLimits(long connectTimeoutMs, long stallSeconds);

  ZNK_POOLED_ALLOCATION

 private:
  static unsigned long _takeHeader(char* data, unsigned long size, unsigned long count, void* downloader);
  bool _begin(char const* url, unsigned long long limit);
  bool _downloadRange(char const* url, unsigned long long limit, char const* range);
  bool _perform();

  bool curlInitialised;
  CURL* _pCurl;
  char* _pBuffer;
  unsigned long long _nReceived;
  unsigned long long _nCapacity;
  std::string _sContentType;
  // The most the write callback takes in the current transfer (the bytes
  // asked), and the header bytes the header callback has taken so far.
  unsigned long long _nLimit;
  unsigned long long _nHeaderBytes;
  // The header lines of the current transfer's latest response.
  std::string _sHeaders;
  long _nResponseCode;
  long _nConnectTimeoutMs;
  long _nStallSeconds;
};

}  // namespace quembral::platform::core::io::http
