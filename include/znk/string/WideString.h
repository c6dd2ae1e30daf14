/*
 * Gives wide text the shared comparisons, searches, substrings and concatenations without a handle
 * of its own: those templates reach the nested string's handle through _content(), and their
 * results return through the private Adopt constructor. Conversions and length queries also end at
 * that one nested string.
 */
#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/string/IString.h>
#include <znk/string/StringOperations.h>
#include <znk/string/UTF32String.h>

namespace quembral::platform::core::string {

class UTF8String;
class UTF16String;

// The library's text type: an immutable, shared string of wchar_t units
// that keeps a UTF32String and forwards every operation to it. Lengths
// given with text are byte counts (4 per unit).
class ZNK_API WideString : public IString, public StringOperations<WideString, wchar_t> {
 public:
  WideString() noexcept = default;
  // A remainder below one unit is dropped: size 10 gives two units.
  WideString(wchar_t const* text, unsigned long size) : _oString(text, size) {}
  WideString(wchar_t const* text) : _oString(text) {}
  WideString(UTF8String const& source) : _oString(source) {}
  WideString(UTF16String const& source) : _oString(source) {}
  // Shares the source's block by counting a reference, whereas building a UTF32String from a
  // WideString copies the units.
  WideString(UTF32String const& source) noexcept : _oString(source) {}
  WideString(WideString const& other) = default;
  ~WideString() override;

  WideString& operator=(WideString const& other) noexcept {
    _oString = other._oString;
    return *this;
  }
  void copy(wchar_t const* text, unsigned long size) { _oString.copy(text, size); }
  void copy(wchar_t const* text) { _oString.copy(text); }

  void set(IString const& other) override;
  unsigned long bytes() const override;
  unsigned long length() const override;
  bool isEmpty() const override;
  void detach() override;

  unsigned long getUTF8(char* destination, unsigned long capacity) const {
    return _oString.getUTF8(destination, capacity);
  }
  // The answer omits the terminator: for "abc" it is 6, so the destination needs 8 bytes.
  unsigned long getUTF16(unsigned short* destination, unsigned long capacity) const {
    return _oString.getUTF16(destination, capacity);
  }
  unsigned long getUTF32(wchar_t* destination, unsigned long capacity) const {
    return _oString.getUTF32(destination, capacity);
  }

  // Refers to the member itself, so it must not outlive this string.
  UTF32String const& _string() const noexcept { return _oString; }
  Content const& _content() const noexcept { return _oString._content(); }

  ZNK_POOLED_ALLOCATION

 private:
  friend class StringOperations<WideString, wchar_t>;
  // Moves the handle, so the reference it holds passes on without a count change.
  WideString(Adopt, Content&& content) noexcept : _oString(static_cast<Content&&>(content)) {}

  UTF32String _oString;
};

}  // namespace quembral::platform::core::string
