#pragma once

#include <znk/memory/PooledHeap.h>

#include <cstdint>

namespace quembral::platform::core {

// The value behind a ZNKUUID holder.
class ZNKUUIDImpl {
 public:
  virtual ~ZNKUUIDImpl() {}
  virtual ZNKUUIDImpl* clone() const = 0;
  virtual char const* uuid(bool base64) = 0;
  virtual char const* next(bool base64) = 0;
  virtual int compare(ZNKUUIDImpl const* other) const = 0;
  virtual void uuid(char const* bytes) = 0;
  virtual char const* uuidBytes() = 0;
};

class ZNKUUIDImpl_ANSI : public ZNKUUIDImpl {
 public:
  static constexpr unsigned kBufferSize = 64;

  // Reseeds rand() from the clock, then generates a value.
  ZNKUUIDImpl_ANSI();
  ZNKUUIDImpl_ANSI(ZNKUUIDImpl_ANSI const& other);
  ZNKUUIDImpl_ANSI& operator=(ZNKUUIDImpl_ANSI const&) = delete;
  ~ZNKUUIDImpl_ANSI() override;

  ZNKUUIDImpl* clone() const override;
  char const* uuid(bool base64) override;
  char const* next(bool base64) override;
  int compare(ZNKUUIDImpl const* other) const override;
  void uuid(char const* bytes) override;
  char const* uuidBytes() override;

  // The value laid out from a clock reading t and four rand() results.
  static void Layout(std::uint64_t t, int r1, int r2, int r3, int r4, unsigned char* value);
  // The 36 characters of the text form and a NUL.
  static void Format(unsigned char const* value, char* text);
  // False when the text is not a well-formed text form.
  static bool Parse(char const* text, unsigned char* value);

  ZNK_POOLED_ALLOCATION

 private:
  void _generate();
  void _step();
  char* _buffer();

  char* _pBuffer;
  unsigned char _aValue[16];
};

}  // namespace quembral::platform::core
