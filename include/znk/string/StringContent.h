#pragma once

#include <znk/export.h>

namespace quembral::platform::core::string {

// Header of the shared, immutable text block: the units and one zero unit
// follow it in the same heap array.
struct StringBlock {
  unsigned long volatile nReferences;
  unsigned long nLength;
};

// The handle every string class keeps: a text pointer and a length or
// marker. The marker kOwned says the pointer addresses a StringBlock of which
// this handle holds one reference; any other value is the length of unowned
// text (the library only ever uses 0, for the empty text).
//
// All text operations of the string classes live here once, for the three
// unit types char, unsigned short and wchar_t.
template <typename T>
class ZNK_API StringContent {
 public:
  using Unit = T;
  static constexpr unsigned long kOwned = ~0UL;

  StringContent() noexcept : _pText(nullptr), _nMarker(0) {}
  StringContent(StringContent const& other) noexcept : _pText(other._pText), _nMarker(other._nMarker) {
    if (_nMarker == kOwned) _share();
  }
  StringContent(StringContent&& other) noexcept : _pText(other._pText), _nMarker(other._nMarker) {
    other._pText = nullptr;
    other._nMarker = 0;
  }
  StringContent& operator=(StringContent const& other) noexcept;
  StringContent& operator=(StringContent&& other) noexcept;
  ~StringContent() {
    if (_nMarker == kOwned) _release();
  }

  // The static text of one zero unit that stands for the empty string.
  static T const* emptyString() noexcept;
  static StringContent Empty() noexcept;
  // n units as they are (zero units included); null text gives null, n == 0
  // the empty string.
  static StringContent FromUnits(T const* text, unsigned long n);
  // size in bytes; a remainder below one unit is ignored.
  static StringContent FromBytes(T const* text, unsigned long size);
  // The units before the first zero unit.
  static StringContent FromTerminated(T const* text);
  // The units before the first zero unit among the n given (never null).
  static StringContent FromUnitsToZero(T const* text, unsigned long n);

  bool isNull() const noexcept { return _pText == nullptr; }
  bool isOwned() const noexcept { return _nMarker == kOwned; }
  T const* value() const noexcept {
    return _nMarker == kOwned ? reinterpret_cast<T const*>(static_cast<StringBlock const*>(_pText) + 1)
                              : static_cast<T const*>(_pText);
  }
  T const* string() const noexcept { return _pText == nullptr ? emptyString() : value(); }
  unsigned long length() const noexcept {
    return _nMarker == kOwned ? static_cast<StringBlock const*>(_pText)->nLength : _nMarker;
  }
  unsigned long bytes() const noexcept { return length() * sizeof(T); }
  void detach() noexcept;

  // Comparisons by the rules of the string classes (null sorts first).
  int compare(StringContent const& other) const noexcept;
  int compare(T const* text) const noexcept;
  int fastReverseCompare(StringContent const& other) const noexcept;

  long find(T unit, unsigned long start) const noexcept;
  long find(T const* text, unsigned long start) const noexcept;
  long rfind(T unit) const noexcept;
  StringContent substr(unsigned long start, long long count) const;
  // The units of every piece in order, up to the first zero unit of the
  // whole; null pieces add nothing; never null.
  static StringContent Concat(StringContent const* const* pieces, unsigned n);
  // Copies the units and a zero unit; answers bytes().
  unsigned long copyOut(T* destination) const noexcept;

  // Builders for the conversions: _Allocate gives out a new block of n >= 1
  // units (its terminator written) and answers its units to fill;
  // _truncate shortens a block that is not yet shared (0 gives empty).
  // Library only: they write into a block.
  [[gnu::visibility("hidden")]] static T* _Allocate(unsigned long n, StringContent& out);
  [[gnu::visibility("hidden")]] void _truncate(unsigned long n) noexcept;

  // Raw accessors for code that shares the block layout.
  void const* _text() const noexcept { return _pText; }
  unsigned long _marker() const noexcept { return _nMarker; }

  // The block code itself, for other handles over the same blocks (the
  // shared string handle): a new block of the n >= 1 units given, with one
  // reference; one more reference; one reference less, freeing the block
  // with the last. Library only.
  [[gnu::visibility("hidden")]] static StringBlock* _MakeBlock(T const* text, unsigned long n);
  [[gnu::visibility("hidden")]] static void _ShareBlock(void const* block) noexcept;
  [[gnu::visibility("hidden")]] static void _ReleaseBlock(void const* block) noexcept;

 private:
  StringContent(void const* text, unsigned long marker) noexcept : _pText(text), _nMarker(marker) {}
  [[gnu::visibility("hidden")]] static StringContent _Make(T const* text, unsigned long n);
  void _share() const noexcept;
  void _release() noexcept;

  void const* _pText;
  unsigned long _nMarker;
};

extern template class StringContent<char>;
extern template class StringContent<unsigned short>;
extern template class StringContent<wchar_t>;

}  // namespace quembral::platform::core::string
