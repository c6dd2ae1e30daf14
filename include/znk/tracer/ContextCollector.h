#pragma once

#include <znk/export.h>
#include <znk/string/WideString.h>

#include <atomic>

namespace quembral::platform::core::tracer {

// Turns the outermost traced call of a thread (call level 1) into a short
// text of pieces that each end in "|": the level, the function's name, the
// object it ran on and encoded parameter bytes. In the name and the address
// a backslash goes in front of every "|" and backslash, so the pieces split
// at every "|" not preceded by a backslash. At any other level nothing is
// added. One collector is used by one thread at a time.
class ZNK_API ContextCollector {
 public:
  ContextCollector() = default;

  // The calling thread's call level, 0 on its first use; hosts raise it
  // when entering a traced call and lower it when leaving.
  static int& _GetLevel();

  // "1|" name "|", then "this=" address "|" for an object; a null name
  // counts as empty.
  void enter(char const* function, void const* object);
  // value as the classic wide stream writes a pointer, escaped, then "|".
  void _append(void const* const& value);
  // "encoded=", the Base64 of the first bytes of data (all size of them, or
  // the limit set when smaller), "|"; null data counts as empty.
  void paramEncoded(void const* data, unsigned long size);
  // The limit for every thread; 0 removes it.
  static void SetMaxEncodedBytes(unsigned long n);

  // The text collected so far.
  string::WideString const& text() const noexcept { return _oText; }

 private:
  void _add(wchar_t const* piece, unsigned long units);

  string::WideString _oText;

  static std::atomic<unsigned long> _nMaxBytesEncoded;
};

}  // namespace quembral::platform::core::tracer
