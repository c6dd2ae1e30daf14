#pragma once

#include <znk/exception/Exception.h>
#include <znk/export.h>
#include <znk/string/WideString.h>

namespace quembral::platform::core::tracer {

// Everything that receives reports. The text is passed by value (a shared
// handle); code is caller-chosen (0 when there is none); a thread id of 0
// stands for the calling thread.
class ZNK_API ISink {
 public:
  virtual ~ISink() = default;

  virtual void info(string::WideString text, unsigned long long code, unsigned long threadId) = 0;
  virtual void warning(string::WideString text, unsigned long long code, unsigned long threadId) = 0;
  virtual void error(string::WideString text, unsigned long long code, unsigned long threadId) = 0;
  virtual void assertion(string::WideString text, unsigned long threadId) = 0;
  virtual void exception(string::WideString text, unsigned long threadId) = 0;
  virtual void exception(Exception const& e, unsigned long threadId) = 0;
};

}  // namespace quembral::platform::core::tracer
