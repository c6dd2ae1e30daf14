/*
 * Fetches whole files, byte ranges or headers alone through one libcurl handle, into one buffer
 * reused from request to request. A request starts in _begin, which sets the common options if
 * curlInitialised is off and clears the counts; it then sets its own options and runs _perform.
 * Meanwhile libcurl calls httpFetch for data and _takeHeader for header lines, and both reach the
 * object through the pointer set as callback data. All requests share these members, so one object
 * can serve only one request at a time.
 */
#include "core/io/infrastructure/HTTPDownloader.h"

#include "core/io/infrastructure/HttpHeaderText.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace quembral::platform::core::io::http {

namespace {

// The text and the libcurl code in one write, so lines of several threads
// never interleave.
void Diagnose(char const* text, int code) {
  char line[160];
  int n = std::snprintf(line, sizeof line, "%s%d\n", text, code);
  if (n < 0) return;
  // snprintf answers the length the full text would have had, so a longer line is cut to the 159
  // bytes before the terminator.
  std::size_t left = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  std::fflush(stderr);
  for (char const* p = line; left > 0;) {
    ssize_t written = ::write(STDERR_FILENO, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    p += written;
    left -= static_cast<std::size_t>(written);
  }
}

template <typename Value>
bool Set(CURL* curl, CURLoption option, Value value, char const* diagnostic) {
  CURLcode const rc = curl_easy_setopt(curl, option, value);
  if (rc != CURLE_OK) Diagnose(diagnostic, rc);
  return rc == CURLE_OK;
}

bool IsSuccess(long status) { return status >= 200 && status <= 299; }

// An overflowing product becomes ULLONG_MAX, which the callbacks then refuse instead of working
// with a small wrapped count.
unsigned long long Product(unsigned long size, unsigned long count) {
  unsigned long long n;
  return __builtin_mul_overflow(size, count, &n) ? ULLONG_MAX : n;
}

}  // namespace

// If curl_easy_init fails the handle is null, and the first option set on it fails, so requests
// answer false.
HTTPDownloader::HTTPDownloader()
    : curlInitialised(false),
      _pCurl(curl_easy_init()),
      _pBuffer(nullptr),
      _nReceived(0),
      _nCapacity(0),
      _nLimit(ULLONG_MAX),
      _nHeaderBytes(0),
      _nResponseCode(0),
      _nConnectTimeoutMs(kConnectTimeoutMs),
      _nStallSeconds(kStallSeconds) {}

HTTPDownloader::~HTTPDownloader() { dispose(); }

// The flag goes up only after every option is accepted; after a partial failure the next request
// sets them all again.
bool HTTPDownloader::initializeCURL() {
  if (!Set(_pCurl, CURLOPT_WRITEFUNCTION, &HTTPDownloader::httpFetch, "got curl error on setopt func")) return false;
  if (!Set(_pCurl, CURLOPT_WRITEDATA, static_cast<void*>(this), "got curl error on setopt data")) return false;
  if (!Set(_pCurl, CURLOPT_FAILONERROR, 1L, "got curl error on setopt slient failure")) return false;
  // A reset clears these too, so they are set with the callback every time.
  char const peer[] = "got curl error on setopt peer limits";
  // The low-speed pair ends a transfer that stays under 1 byte per second for _nStallSeconds; a
  // slow but moving download has no total time limit. With redirects off, a 3xx answer is the
  // final one.
  bool const limited = Set(_pCurl, CURLOPT_HEADERFUNCTION, &HTTPDownloader::_takeHeader, peer) &&
                       Set(_pCurl, CURLOPT_HEADERDATA, static_cast<void*>(this), peer) &&
                       Set(_pCurl, CURLOPT_NOSIGNAL, 1L, peer) &&
                       Set(_pCurl, CURLOPT_CONNECTTIMEOUT_MS, _nConnectTimeoutMs, peer) &&
                       Set(_pCurl, CURLOPT_LOW_SPEED_LIMIT, 1L, peer) &&
                       Set(_pCurl, CURLOPT_LOW_SPEED_TIME, _nStallSeconds, peer) &&
                       Set(_pCurl, CURLOPT_PROTOCOLS_STR, "http,https", peer) &&
                       Set(_pCurl, CURLOPT_FOLLOWLOCATION, 0L, peer) &&
                       Set(_pCurl, CURLOPT_SSL_VERIFYPEER, 1L, peer) &&
                       Set(_pCurl, CURLOPT_SSL_VERIFYHOST, 2L, peer);
  if (!limited) return false;
  curlInitialised = true;
  return true;
}

// The buffer and its capacity survive; _nReceived alone tells how many of its bytes belong to the
// current request.
bool HTTPDownloader::_begin(char const* url, unsigned long long limit) {
  if (url == nullptr) return false;
  if (!curlInitialised && !initializeCURL()) return false;
  _nReceived = 0;
  _nLimit = limit;
  _nHeaderBytes = 0;
  _sHeaders.clear();
  _nResponseCode = 0;
  return true;
}

bool HTTPDownloader::_perform() {
  CURLcode const rc = curl_easy_perform(_pCurl);
  long status = 0;
  // The status is read even after a failed transfer, so a 404 can be told from a connection that
  // brought no response, which leaves 0.
  if (curl_easy_getinfo(_pCurl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) _nResponseCode = status;
  if (rc != CURLE_OK) Diagnose("got curl error on perform", rc);
  return rc == CURLE_OK;
}

// True means the transfer completed, not that the server honoured a range; answersRange checks
// that. A failed transfer leaves the previous content type in place.
bool HTTPDownloader::performDownload() {
  if (!_perform()) return false;
  char* type = nullptr;
  CURLcode const rc = curl_easy_getinfo(_pCurl, CURLINFO_CONTENT_TYPE, &type);
  if (rc != CURLE_OK) {
    Diagnose("got curl error on getopt for CONTENT_TYPE", rc);
    return false;
  }
  _sContentType = type != nullptr ? type : "";
  return true;
}

bool HTTPDownloader::queryFileInfo(char const* url, HttpFileInfo* info) {
  // The handle leaves every header request as new, however it ends.
  struct ResetOnExit {
    // The header options set below would otherwise stay on the handle and spoil the next download.
    HTTPDownloader* pDownloader;
    ~ResetOnExit() { pDownloader->reset(); }
  } const resetOnExit{this};
  if (!_begin(url, kMaxHeaderBytes)) return false;
  // A range left by a read would make the server answer for that range alone.
  if (!Set(_pCurl, CURLOPT_RANGE, static_cast<char const*>(nullptr), "error on set request range!")) return false;
  // This sends header lines to httpFetch as well, so they land in _pBuffer, and the limit given to
  // _begin bounds them.
  if (!Set(_pCurl, CURLOPT_HEADER, 1L, "error on set request header!")) return false;
  if (!Set(_pCurl, CURLOPT_NOBODY, 1L, "error on set request body!")) return false;
  if (!Set(_pCurl, CURLOPT_URL, url, "error on set URL!")) return false;
  // A 404's headers arrive before the transfer fails, and a redirect's
  // headers describe another resource: only a 2xx final answer counts.
  if (!_perform() || !IsSuccess(_nResponseCode) || _pBuffer == nullptr) return false;
  return parseHttpHeader(_pBuffer, info);
}

bool HTTPDownloader::downloadByteRange(char const* url, unsigned long long first, unsigned long long last) {
  if (first > last) return false;
  // Both ends are included: 0 and 499 ask for "0-499" and allow 500 bytes. The full 64-bit range
  // would wrap to 0, so it is held at ULLONG_MAX.
  unsigned long long const count = last - first == ULLONG_MAX ? ULLONG_MAX : last - first + 1;
  char range[48];
  std::snprintf(range, sizeof range, "%llu%s%llu", first, "-", last);
  return _downloadRange(url, count, range);
}

// Asks for the last n bytes: 500 becomes "-500".
bool HTTPDownloader::downloadByteRange(char const* url, unsigned long long n) {
  char range[32];
  std::snprintf(range, sizeof range, "%s%llu", "-", n);
  return _downloadRange(url, n, range);
}

bool HTTPDownloader::_downloadRange(char const* url, unsigned long long limit, char const* range) {
  if (!_begin(url, limit)) return false;
  if (!Set(_pCurl, CURLOPT_URL, url, "got curl error on setopt url")) return false;
  if (!Set(_pCurl, CURLOPT_RANGE, range, "got curl error on setopt byte range parameter")) return false;
  return performDownload();
}

bool HTTPDownloader::downloadFile(char const* url) {
  if (!_begin(url, ULLONG_MAX)) return false;
  // The handle keeps its options between requests, so a range from an earlier download must be
  // removed here.
  if (!Set(_pCurl, CURLOPT_RANGE, static_cast<char const*>(nullptr), "got curl error on setopt byte range parameter"))
    return false;
  if (!Set(_pCurl, CURLOPT_URL, url, "got curl error on setopt url")) return false;
  return performDownload();
}

bool HTTPDownloader::answersRange(unsigned long long first, unsigned long long last,
                                  unsigned long long total) const {
  // A 200 carries the whole resource, so it fits only a request for all of it: 0 to 999 of 1000,
  // with 1000 bytes received.
  if (_nResponseCode == 200) return first == 0 && last + 1 == total && _nReceived == total;
  if (_nResponseCode != 206) return false;
  TextSpan value{};
  ContentRange range{};
  if (FindHeader(FinalHeaderBlock(_sHeaders.data(), _sHeaders.size()), "Content-Range", &value) != eHeaderFound)
    return false;
  if (!ParseContentRange(value, &range) || !range.bTotalKnown) return false;
  // A shorter answer from the right start passes: for 0 to 999 of 5000, "bytes 0-499/5000" is
  // accepted with at most 500 bytes received. The caller must go by the received count.
  return range.nTotal == total && range.nFirst == first && range.nLast <= last &&
         _nReceived <= range.nLast - range.nFirst + 1;
}

// The count passed on is _nReceived whatever text is given, so both must come from the same
// request.
bool HTTPDownloader::parseHttpHeader(char* text, HttpFileInfo* info) {
  return text != nullptr && ParseFileInfo(text, _nReceived, info);
}

// Returning less than libcurl offered makes it abort the transfer, so each 0 for a non-empty part
// turns into a failed _perform.
unsigned long HTTPDownloader::httpFetch(void* data, unsigned long size, unsigned long count, void* downloader) {
  auto* self = static_cast<HTTPDownloader*>(downloader);
  unsigned long long const n = Product(size, count);
  // More than the request asked for ends the transfer: no answer can make
  // the buffer grow past what the caller wants.
  if (n > self->_nLimit - self->_nReceived) return 0;
  unsigned long long needed;
  // The extra byte keeps one place free after the data, and makes even an empty first part
  // allocate the buffer.
  if (__builtin_add_overflow(self->_nReceived + n, 1ull, &needed)) return 0;
  if (needed > self->_nCapacity) {
    // Doubling keeps reallocations few: a capacity of 1000 with 2500 needed grows to 4000. Where
    // doubling would overflow, the exact need is taken.
    unsigned long long capacity = self->_nCapacity != 0 ? self->_nCapacity : kInitialCapacity;
    while (capacity < needed) capacity = capacity > ULLONG_MAX / 2 ? needed : capacity * 2;
    // The result goes into a local first, because a failed realloc leaves the old block valid and
    // still owned by _pBuffer.
    void* grown = std::realloc(self->_pBuffer, capacity);
    if (grown == nullptr) return 0;
    self->_pBuffer = static_cast<char*>(grown);
    self->_nCapacity = capacity;
  }
  if (n > 0) std::memcpy(self->_pBuffer + self->_nReceived, data, n);
  self->_nReceived += n;
  return static_cast<unsigned long>(n);
}

unsigned long HTTPDownloader::_takeHeader(char* data, unsigned long size, unsigned long count, void* downloader) {
  auto* self = static_cast<HTTPDownloader*>(downloader);
  unsigned long long const n = Product(size, count);
  // The count runs over all responses of one transfer; clearing _sHeaders at a new status line
  // does not lower it.
  if (n > kMaxHeaderBytes - self->_nHeaderBytes) return 0;
  self->_nHeaderBytes += n;
  // Each response starts with its status line; only the latest one counts.
  if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) self->_sHeaders.clear();
  try {
    self->_sHeaders.append(data, n);
  } catch (std::bad_alloc const&) {
    // An exception must not pass through libcurl's C frames, so lack of memory becomes a refused
    // header.
    return 0;
  }
  return static_cast<unsigned long>(n);
}

// Only the options go; the buffer, counts and response code stay readable. The next request sets
// the common options again.
void HTTPDownloader::reset() {
  if (_pCurl != nullptr) curl_easy_reset(_pCurl);
  curlInitialised = false;
}

// A second call finds only null pointers and does nothing, so the destructor may follow an
// explicit dispose. The handle is not created again, so later requests fail.
void HTTPDownloader::dispose() {
  curl_easy_cleanup(_pCurl);
  _pCurl = nullptr;
  curlInitialised = false;
  std::free(_pBuffer);
  _pBuffer = nullptr;
  _nReceived = 0;
  _nCapacity = 0;
}

void HTTPDownloader::_setPeerLimits(long connectTimeoutMs, long stallSeconds) {
  _nConnectTimeoutMs = connectTimeoutMs;
  _nStallSeconds = stallSeconds;
  // Makes the next request set all common options again, which is how the new limits reach the
  // handle.
  curlInitialised = false;
}

}  // namespace quembral::platform::core::io::http
