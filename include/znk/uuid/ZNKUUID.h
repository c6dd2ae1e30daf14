#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core {

class ZNKUUIDImpl;

// A 128-bit identifier. A holder starts empty and makes its value on first
// use from the monotonic clock and the process's random generator. Forms: a
// 36-character upper-case text with dashes in GUID order, a 24-character
// Base64 text and the 16 raw bytes. Text and bytes returned by a holder stay
// valid until its next call that returns text or bytes.
class ZNK_API ZNKUUID {
 public:
  ZNKUUID() noexcept : _pImpl(nullptr) {}
  ZNKUUID(ZNKUUID const& other);
  ~ZNKUUID();
  ZNKUUID& operator=(ZNKUUID const& other);

  // The text form (false) or the Base64 form (true), NUL-terminated.
  char const* uuid(bool base64);
  // Steps the value once, then answers as uuid(base64).
  char const* next(bool base64);
  // Steps the value once and answers a holder of a copy of it.
  ZNKUUID next();
  // The 16 value bytes.
  char const* uuidBytes();
  // raw: the 16 bytes at value become the value. Otherwise value must be a
  // valid text form; false (and no change) when it is not or value is null.
  bool uuid(char const* value, bool raw);

  static bool Valid(char const* text);
  // A new array of 16 bytes (release with delete[]), or null for an invalid
  // text form.
  static char* ToBytes(char const* text);
  // A new zero-filled array of 64 bytes (release with delete[]) holding the
  // text form of the 16 bytes at value; null for a null argument.
  static char* ToString(char const* value);

  bool operator==(ZNKUUID const& other) const;
  bool operator!=(ZNKUUID const& other) const { return !(*this == other); }
  bool operator<(ZNKUUID const& other) const;

  ZNK_POOLED_ALLOCATION

 private:
  ZNKUUIDImpl* _value(char const* function, unsigned int line);

  ZNKUUIDImpl* _pImpl;
};

}  // namespace quembral::platform::core
