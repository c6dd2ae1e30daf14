#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/string/StringContent.h>

namespace quembral::platform::core {

namespace string_pointer::impl {

// The handle of StringPointer over the blocks of the string classes: the
// length or marker first, then the text pointer (the reverse of
// string::StringContent, with the same meaning). Copying shares the block,
// destroying releases it.
template <typename T>
class ZNK_API StringContent {
 public:
  static constexpr unsigned long kOwned = ~0UL;

  StringContent() noexcept : _nMarker(0), _pText(nullptr) {}
  StringContent(StringContent const& other) noexcept;
  ~StringContent();
  StringContent& operator=(StringContent const&) = delete;

  // Null for null text, empty for no units, else a new block of the units
  // before the terminator.
  static StringContent FromTerminated(T const* text);
  // A new block of n units as they are; n == 0 gives the empty state.
  static StringContent FromUnits(T const* text, unsigned long n);

  void swap(StringContent& other) noexcept;

  bool isNull() const noexcept { return _pText == nullptr; }
  T const* value() const noexcept {
    return _nMarker == kOwned ? reinterpret_cast<T const*>(static_cast<string::StringBlock const*>(_pText) + 1)
                              : static_cast<T const*>(_pText);
  }
  T const* string() const noexcept { return _pText == nullptr ? string::StringContent<T>::emptyString() : value(); }
  unsigned long length() const noexcept {
    return _nMarker == kOwned ? static_cast<string::StringBlock const*>(_pText)->nLength : 0;
  }

 private:
  StringContent(unsigned long marker, void const* text) noexcept : _nMarker(marker), _pText(text) {}

  unsigned long _nMarker;
  void const* _pText;
};

extern template class StringContent<wchar_t>;

}  // namespace string_pointer::impl

// An immutable, reference-counted wide text on the blocks of the string
// classes, with its own small set of operations. Null and empty differ in
// value() only; the comparisons between handles order by length first.
// Copies share one block and may live on different threads; one handle is
// used by one thread at a time.
class ZNK_API StringPointer {
 public:
  StringPointer() noexcept = default;
  StringPointer(wchar_t const* text);
  StringPointer(StringPointer const& other) noexcept = default;
  ~StringPointer() = default;

  // Shares other's block; nothing happens when both show the same text
  // (null and empty both show the static empty text).
  StringPointer& operator=(StringPointer const& other) noexcept;
  // Becomes null, then releases the old block.
  void detach() noexcept;
  // As the constructor, releasing the old block last: text may point into it.
  void copy(wchar_t const* text);
  // A new array with string() and its terminator; the caller deletes it
  // with delete[].
  wchar_t* copy() const;

  wchar_t const* value() const noexcept { return _oContent.value(); }
  wchar_t const* string() const noexcept { return _oContent.string(); }
  operator wchar_t const*() const noexcept { return string(); }
  bool isEmpty() const noexcept { return length() == 0; }
  unsigned long length() const noexcept { return _oContent.length(); }

  // wcscmp of string() with text; a null text counts as empty.
  int compare(wchar_t const* text) const noexcept;
  // The shorter first (1 when this is the shorter), then other's text
  // against this one's.
  int compare(StringPointer const& other) const noexcept;
  // The shorter first (-1 when this is the shorter), then the last unit
  // that differs (1 when this one's is greater).
  int reverseCompare(StringPointer const& other) const noexcept;
  bool operator==(StringPointer const& other) const noexcept;
  bool operator==(wchar_t const* text) const noexcept { return compare(text) == 0; }
  bool operator!=(wchar_t const* text) const noexcept { return compare(text) != 0; }
  bool operator<(wchar_t const* text) const noexcept { return compare(text) < 0; }
  bool operator>(wchar_t const* text) const noexcept { return compare(text) > 0; }

  // -1 when there is none, or when from is not below the length; an empty
  // sub is found at from, a null one nowhere.
  long find(wchar_t ch, unsigned long from) const noexcept;
  long find(wchar_t const* sub, unsigned long from) const noexcept;
  long rfind(wchar_t ch) const noexcept;
  // Null for a start at or past the end or a count above the rest; a count
  // of 0 means the rest.
  StringPointer substr(unsigned long start, unsigned long count) const;
  // This text, then the arguments' in order; null arguments add nothing.
  StringPointer concat(StringPointer const& a) const;
  StringPointer concat(StringPointer const& a, StringPointer const& b) const;
  StringPointer concat(StringPointer const& a, StringPointer const& b, StringPointer const& c) const;
  StringPointer concat(StringPointer const& a, StringPointer const& b, StringPointer const& c,
                       StringPointer const& d) const;

  ZNK_POOLED_ALLOCATION

 private:
  using Content = string_pointer::impl::StringContent<wchar_t>;
  explicit StringPointer(Content&& content) noexcept { _oContent.swap(content); }
  friend StringPointer InternalConcat5(wchar_t const*, unsigned long, wchar_t const*, unsigned long,
                                       wchar_t const*, unsigned long, wchar_t const*, unsigned long,
                                       wchar_t const*, unsigned long);

  Content _oContent;
};

// Joins up to five texts, each with its length in units (a null text is
// skipped), up to the first zero unit, into a new handle.
ZNK_API StringPointer InternalConcat5(wchar_t const* a, unsigned long na, wchar_t const* b, unsigned long nb,
                                      wchar_t const* c, unsigned long nc, wchar_t const* d, unsigned long nd,
                                      wchar_t const* e, unsigned long ne);

}  // namespace quembral::platform::core
