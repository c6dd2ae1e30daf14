#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/string/IString.h>
#include <znk/string/StringOperations.h>

namespace quembral::platform::core::string {

class UTF16String;
class UTF32String;
class WideString;

// Immutable, shared text of 8-bit units (UTF-8), the form in which text
// meets the operating system. Compares bytes as unsigned values.
class ZNK_API UTF8String : public IString, public StringOperations<UTF8String, char> {
 public:
  UTF8String() noexcept = default;
  UTF8String(char const* text, unsigned long size);
  UTF8String(char const* text);
  UTF8String(UTF16String const& source);
  UTF8String(UTF32String const& source);
  UTF8String(WideString const& source);
  UTF8String(UTF8String const& other) = default;
  ~UTF8String() override;

  UTF8String& operator=(UTF8String const& other) noexcept;
  void copy(char const* text, unsigned long size);
  void copy(char const* text);

  void set(IString const& other) override;
  unsigned long bytes() const override;
  unsigned long length() const override;
  bool isEmpty() const override;
  void detach() override;

  void _set(UTF16String const& source);
  void _set(UTF32String const& source);
  void _set(WideString const& source);
  void _detach() noexcept { _oContent.detach(); }

  // Destination may be null (count only); capacity is not read. Answers
  // the byte count without the terminator.
  unsigned long getUTF8(char* destination, unsigned long capacity) const;
  unsigned long getUTF16(unsigned short* destination, unsigned long capacity) const;
  unsigned long getUTF32(wchar_t* destination, unsigned long capacity) const;

  Content const& _content() const noexcept { return _oContent; }
  Content& _content() noexcept { return _oContent; }

  ZNK_POOLED_ALLOCATION

 private:
  friend class StringOperations<UTF8String, char>;
  UTF8String(Adopt, Content&& content) noexcept : _oContent(static_cast<Content&&>(content)) {}

  Content _oContent;
};

}  // namespace quembral::platform::core::string
