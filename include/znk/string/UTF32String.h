#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/string/StringOperations.h>

namespace quembral::platform::core::string {

class UTF8String;
class UTF16String;
class WideString;

// Immutable, shared text of 32-bit wchar_t units. Lengths given with text
// are byte counts (4 per unit).
class ZNK_API UTF32String : public StringHolder<UTF32String, wchar_t> {
 public:
  UTF32String() noexcept = default;
  UTF32String(wchar_t const* text, unsigned long size) : StringHolder(text, size) {}
  UTF32String(wchar_t const* text) : StringHolder(text) {}
  UTF32String(UTF8String const& source);
  UTF32String(UTF16String const& source);
  // Copies the units into a block of its own (the source's is not shared).
  UTF32String(WideString const& source);
  UTF32String(UTF32String const& other) = default;
  explicit UTF32String(StringContent<wchar_t> content) noexcept : StringHolder(static_cast<Content&&>(content)) {}
  ~UTF32String() override;

  UTF32String& operator=(UTF32String const& other) noexcept;
  void set(IString const& other) override;

  void _set(WideString const& source);
  void _set(UTF8String const& source);
  void _set(UTF16String const& source);

  // Destination may be null (count only); capacity is not read. Answers
  // the byte count without the terminator.
  unsigned long getUTF8(char* destination, unsigned long capacity) const;
  unsigned long getUTF16(unsigned short* destination, unsigned long capacity) const;
  unsigned long getUTF32(wchar_t* destination, unsigned long capacity) const;

  ZNK_POOLED_ALLOCATION

 private:
  friend class StringOperations<UTF32String, wchar_t>;
  UTF32String(Adopt, Content&& content) noexcept : StringHolder(static_cast<Content&&>(content)) {}
};

}  // namespace quembral::platform::core::string
