#include <znk/reporting/FileStreamTracerSink.h>
#include <znk/reporting/StreamTracerSink.h>
#include <znk/string/StringAlgorithm.h>
#include <znk/string/UTF8String.h>

#include "core/infrastructure/Utf8Codecvt.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cwchar>
#include <iostream>
#include <string>

namespace quembral::platform::core::reporting {

namespace {

// The standard wide streams convert through the C library's locale, which
// in the classic locale fails on the first character outside ASCII and
// leaves the stream failed for good; their lines go to the descriptor.
int StandardDescriptor(std::wostream& stream) {
  std::wstreambuf* buffer = stream.rdbuf();
  if (buffer == nullptr) return -1;
  if (buffer == std::wcout.rdbuf()) return STDOUT_FILENO;
  if (buffer == std::wcerr.rdbuf() || buffer == std::wclog.rdbuf()) return STDERR_FILENO;
  return -1;
}

// A file buffer converts through its own locale: give it UTF-8.
void UseUtf8(std::wostream& stream) {
  if (dynamic_cast<std::basic_filebuf<wchar_t>*>(stream.rdbuf()) != nullptr) stream.imbue(Utf8Locale());
}

bool WriteAll(int fd, char const* bytes, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;  // a signal is no reason to lose the line
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

unsigned long UnitsToZero(wchar_t const* text, unsigned long length) noexcept {
  unsigned long n = 0;
  while (n < length && text[n] != L'\0') ++n;
  return n;
}

}  // namespace

StreamTracerSink::StreamTracerSink(std::wostream& stream) : _rStream(stream), _nDescriptor(StandardDescriptor(stream)) {
  if (_nDescriptor < 0) UseUtf8(_rStream);
}

StreamTracerSink::~StreamTracerSink() = default;

void StreamTracerSink::_write(wchar_t const* text, unsigned long length) noexcept {
  const unsigned long units = UnitsToZero(text, length);
  try {
    // A write that failed earlier must not silence the sink for good.
    _rStream.clear();
    if (_nDescriptor >= 0) {
      std::string bytes;
      bytes.reserve(units + 1);
      char unit[4];
      for (unsigned long i = 0; i < units; ++i) bytes.append(unit, EncodeUTF8Unit(text[i], unit));
      bytes.push_back('\n');
      _rStream.flush();  // whatever the host wrote before goes first
      WriteAll(_nDescriptor, bytes.data(), bytes.size());
      return;
    }
    _rStream.write(text, static_cast<std::streamsize>(units));
    _rStream.put(L'\n');
    _rStream.flush();
  } catch (...) {
    // A stream that throws on errors loses this line only.
  }
}

void StreamTracerSink::_write(string::WideString const& text) noexcept {
  _write(text._content().string(), text._content().length());
}

void StreamTracerSink::info(string::WideString text, unsigned long long, unsigned long) {
  _write(text);
}

void StreamTracerSink::warning(string::WideString text, unsigned long long, unsigned long) {
  _write(text);
}

void StreamTracerSink::error(string::WideString text, unsigned long long, unsigned long) {
  _write(text);
}

void StreamTracerSink::assertion(string::WideString text, unsigned long) {
  _write(text);
}

void StreamTracerSink::exception(string::WideString text, unsigned long) {
  _write(text);
}

void StreamTracerSink::exception(Exception const& e, unsigned long) {
  _write(e.message(), std::wcslen(e.message()));
}

namespace {

// The standard file buffer has no close-on-exec open; its descriptor sits in
// a protected member (libstdc++), reached through a member pointer.
struct FileBufferDescriptor : std::wfilebuf {
  static int Of(std::wfilebuf& buffer) { return (buffer.*(&FileBufferDescriptor::_M_file)).fd(); }
};

}  // namespace

_MemberAsBaseOfWofstream::_MemberAsBaseOfWofstream(char const* path) {
  _oStream.imbue(Utf8Locale());
  // Opening for output with truncation is fopen(path, "w").
  if (path != nullptr) _oStream.open(path, std::ios::out | std::ios::trunc);
  if (!_oStream.is_open()) {
    _oStream.setstate(std::ios::failbit);
    return;
  }
  // At once, so a program the host starts later does not inherit the log.
  ::fcntl(FileBufferDescriptor::Of(*_oStream.rdbuf()), F_SETFD, FD_CLOEXEC);
}

namespace {
std::string PathToUTF8(wchar_t const* path) {
  if (path == nullptr) return std::string();
  string::UTF8String utf8 = string::StringAlgorithm::UTF8Encode(path);
  return std::string(utf8._content().string(), utf8._content().length());
}
}  // namespace

FileStreamTracerSink::FileStreamTracerSink(wchar_t const* path)
    : _MemberAsBaseOfWofstream(path != nullptr ? PathToUTF8(path).c_str() : nullptr),
      StreamTracerSink(_MemberAsBaseOfWofstream::_oStream) {}

FileStreamTracerSink::~FileStreamTracerSink() {
  try {
    _oStream.flush();
    _oStream.close();
  } catch (...) {
  }
}

}  // namespace quembral::platform::core::reporting
