#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/string/StringOperations.h>

namespace quembral::platform::core::string {

class UTF8String;
class UTF32String;
class WideString;

// Immutable, shared text of 16-bit units (UTF-16). Lengths given with text
// are byte counts (2 per unit); comparisons answer the difference of the
// first differing units.
class ZNK_API UTF16String : public StringHolder<UTF16String, unsigned short> {
 public:
  UTF16String() noexcept = default;
  UTF16String(unsigned short const* text, unsigned long size) : StringHolder(text, size) {}
  UTF16String(unsigned short const* text) : StringHolder(text) {}
  UTF16String(UTF8String const& source);
  UTF16String(UTF32String const& source);
  UTF16String(WideString const& source);
  UTF16String(UTF16String const& other) = default;
  explicit UTF16String(StringContent<unsigned short> content) noexcept
      : StringHolder(static_cast<Content&&>(content)) {}
  ~UTF16String() override;

  UTF16String& operator=(UTF16String const& other) noexcept;
  void set(IString const& other) override;

  void _set(UTF8String const& source);
  void _set(UTF32String const& source);
  void _set(WideString const& source);

  // Destination may be null (count only); capacity is not read. Answers
  // the byte count without the terminator.
  unsigned long getUTF8(char* destination, unsigned long capacity) const;
  unsigned long getUTF16(unsigned short* destination, unsigned long capacity) const;
  unsigned long getUTF32(wchar_t* destination, unsigned long capacity) const;

  ZNK_POOLED_ALLOCATION

 private:
  friend class StringOperations<UTF16String, unsigned short>;
  UTF16String(Adopt, Content&& content) noexcept : StringHolder(static_cast<Content&&>(content)) {}
};

}  // namespace quembral::platform::core::string
