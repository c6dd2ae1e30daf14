#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/tracer/ISink.h>

#include <ostream>

namespace quembral::platform::core::reporting {

// Writes every line it receives to a wide stream that the host owns,
// followed by one more line feed, and flushes. Characters leave as UTF-8
// whatever the locale: a file stream is given a UTF-8 conversion, and the
// standard wide streams are written to their file descriptors as UTF-8. A
// failed write loses that line only.
class ZNK_API StreamTracerSink : public tracer::ISink {
 public:
  explicit StreamTracerSink(std::wostream& stream);
  ~StreamTracerSink() override;
  StreamTracerSink(StreamTracerSink const&) = delete;
  StreamTracerSink& operator=(StreamTracerSink const&) = delete;

  void info(string::WideString text, unsigned long long code, unsigned long threadId) override;
  void warning(string::WideString text, unsigned long long code, unsigned long threadId) override;
  void error(string::WideString text, unsigned long long code, unsigned long threadId) override;
  void assertion(string::WideString text, unsigned long threadId) override;
  void exception(string::WideString text, unsigned long threadId) override;
  void exception(Exception const& e, unsigned long threadId) override;

  ZNK_POOLED_ALLOCATION

 protected:
  // Writes text up to its first zero character, a line feed, and flushes.
  void _write(wchar_t const* text, unsigned long length) noexcept;
  void _write(string::WideString const& text) noexcept;

 private:
  std::wostream& _rStream;
  int _nDescriptor;  // the standard stream's file descriptor, or -1
};

}  // namespace quembral::platform::core::reporting
