#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/string/StringOperations.h>

namespace quembral::platform::core::string {

class UTF16String;
class UTF32String;
class WideString;

// Immutable, shared text of 8-bit units (UTF-8), the form in which text
// meets the operating system. Compares bytes as unsigned values.
class ZNK_API UTF8String : public StringHolder<UTF8String, char> {
 public:
  UTF8String() noexcept = default;
  UTF8String(char const* text, unsigned long size) : StringHolder(text, size) {}
  UTF8String(char const* text) : StringHolder(text) {}
  UTF8String(UTF16String const& source);
  UTF8String(UTF32String const& source);
  UTF8String(WideString const& source);
  UTF8String(UTF8String const& other) = default;
  ~UTF8String() override;

  UTF8String& operator=(UTF8String const& other) noexcept;
  void set(IString const& other) override;

  void _set(UTF16String const& source);
  void _set(UTF32String const& source);
  void _set(WideString const& source);

  // Destination may be null (count only); capacity is not read. Answers
  // the byte count without the terminator.
  unsigned long getUTF8(char* destination, unsigned long capacity) const;
  unsigned long getUTF16(unsigned short* destination, unsigned long capacity) const;
  unsigned long getUTF32(wchar_t* destination, unsigned long capacity) const;

  ZNK_POOLED_ALLOCATION

 private:
  friend class StringOperations<UTF8String, char>;
  UTF8String(Adopt, Content&& content) noexcept : StringHolder(static_cast<Content&&>(content)) {}
};

}  // namespace quembral::platform::core::string
