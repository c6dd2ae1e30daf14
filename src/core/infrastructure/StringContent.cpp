/*
 * Keeps text either as a null string, as a pointer to units it does not own, or as a counted heap
 * block: a StringBlock header, then the units and a terminator. The marker decides how the pointer
 * is read: with kOwned it addresses the header, otherwise the units themselves. The factories copy
 * their input into a fresh block holding one reference; copy assignment adds a reference, and the
 * release that brings the count to zero frees the block. Null and empty are different values
 * throughout, and a text without units uses a static terminator instead of a block.
 */
#include <znk/string/StringContent.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "core/platform/Atomic.h"

namespace quembral::platform::core::string {

namespace {

// What differs between the unit types: how text compares and how units
// order in the reverse comparison.
template <typename T>
struct UnitTraits;

template <>
struct UnitTraits<char> {
  // strcmp compares bytes as unsigned, so here a byte from 0x80 orders above ASCII, the opposite
  // of Ordered below. The two comparisons must not be mixed within one sorted container.
  static int Compare(char const* a, char const* b) noexcept { return std::strcmp(a, b); }
  // Signed bytes: every byte from 0x80 orders below ASCII.
  using Ordered = signed char;
};

template <>
struct UnitTraits<unsigned short> {
  // The difference of the first differing units.
  static int Compare(unsigned short const* a, unsigned short const* b) noexcept {
    while (*a != 0 && *a == *b) {
      ++a;
      ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
  }
  using Ordered = unsigned short;
};

template <>
struct UnitTraits<wchar_t> {
  static int Compare(wchar_t const* a, wchar_t const* b) noexcept { return std::wcscmp(a, b); }
  using Ordered = int;
};

// One static terminator per unit type. Empty strings point at it without kOwned, so it is neither
// counted nor freed.
template <typename T>
constexpr T kzEmptyLocal[1] = {0};

// Reads at most n units, so the text needs no terminator; without a zero among them the answer is
// n.
template <typename T>
unsigned long UnitsBeforeZero(T const* text, unsigned long n) noexcept {
  unsigned long i = 0;
  while (i < n && text[i] != 0) ++i;
  return i;
}
template <>
unsigned long UnitsBeforeZero(char const* text, unsigned long n) noexcept {
  void const* zero = n == 0 ? nullptr : std::memchr(text, 0, n);
  return zero == nullptr ? n : static_cast<unsigned long>(static_cast<char const*>(zero) - text);
}
template <>
unsigned long UnitsBeforeZero(wchar_t const* text, unsigned long n) noexcept {
  wchar_t const* zero = n == 0 ? nullptr : std::wmemchr(text, 0, n);
  return zero == nullptr ? n : static_cast<unsigned long>(zero - text);
}

template <typename T>
unsigned long TerminatedLength(T const* text) noexcept {
  unsigned long i = 0;
  while (text[i] != 0) ++i;
  return i;
}
template <>
unsigned long TerminatedLength(char const* text) noexcept {
  return std::strlen(text);
}
template <>
unsigned long TerminatedLength(wchar_t const* text) noexcept {
  return std::wcslen(text);
}

// Refuses, with the allocator's exception, a block whose size in bytes
// cannot be represented.
template <typename T>
unsigned long BlockSize(unsigned long n) {
  // The final 1 reserves the terminator, so neither n + 1 nor the byte sum below can wrap. Three
  // 4-byte units need the header plus 16 bytes.
  constexpr unsigned long kMaxUnits = (~0UL - sizeof(StringBlock)) / sizeof(T) - 1;
  if (n > kMaxUnits) throw std::bad_alloc();
  return sizeof(StringBlock) + (n + 1) * sizeof(T);
}

}  // namespace

template <typename T>
T const* StringContent<T>::emptyString() noexcept {
  return kzEmptyLocal<T>;
}

template <typename T>
StringContent<T> StringContent<T>::Empty() noexcept {
  return StringContent(kzEmptyLocal<T>, 0);
}

namespace {
// A block of n units with one reference; its units are for the caller to fill.
template <typename T>
StringBlock* NewBlock(unsigned long n) {
  unsigned char* memory = new unsigned char[BlockSize<T>(n)];
  StringBlock* block = reinterpret_cast<StringBlock*>(memory);
  block->nReferences = 1;
  block->nLength = n;
  // The terminator is in place before the caller fills the n units, so callers copy exactly n and
  // never write it.
  reinterpret_cast<T*>(block + 1)[n] = 0;
  return block;
}
}  // namespace

template <typename T>
T* StringContent<T>::_Allocate(unsigned long n, StringContent& out) {
  StringBlock* block = NewBlock<T>(n);
  // Assigned only after the allocation succeeded, so out keeps its former value when NewBlock
  // throws.
  out = StringContent(block, kOwned);
  return reinterpret_cast<T*>(block + 1);
}

template <typename T>
StringBlock* StringContent<T>::_MakeBlock(T const* text, unsigned long n) {
  StringBlock* block = NewBlock<T>(n);
  std::memcpy(block + 1, text, n * sizeof(T));
  return block;
}

template <typename T>
void StringContent<T>::_ShareBlock(void const* block) noexcept {
  atomic::Add64Barrier(1, &static_cast<StringBlock*>(const_cast<void*>(block))->nReferences);
}

template <typename T>
void StringContent<T>::_ReleaseBlock(void const* block) noexcept {
  StringBlock* owned = static_cast<StringBlock*>(const_cast<void*>(block));
  // Only the holder whose decrement reaches zero deletes, through the same unsigned char array
  // type the block was allocated with.
  if (atomic::Add64Barrier(-1, &owned->nReferences) == 0) delete[] reinterpret_cast<unsigned char*>(owned);
}

// Shortens in place and does not consult nReferences: every holder of the block sees the cut, so
// this suits a block not yet shared. Text that is not owned, or a length that would not shrink, is
// left alone, and the block keeps its allocated size.
template <typename T>
void StringContent<T>::_truncate(unsigned long n) noexcept {
  if (_nMarker != kOwned || n >= length()) return;
  if (n == 0) {
    *this = Empty();
    return;
  }
  StringBlock* block = static_cast<StringBlock*>(const_cast<void*>(_pText));
  block->nLength = n;
  reinterpret_cast<T*>(block + 1)[n] = 0;
}

template <typename T>
StringContent<T> StringContent<T>::_Make(T const* text, unsigned long n) {
  if (n == 0) return Empty();
  return StringContent(_MakeBlock(text, n), kOwned);
}

// Zero units inside the range are kept and counted in the length, unlike in FromUnitsToZero.
template <typename T>
StringContent<T> StringContent<T>::FromUnits(T const* text, unsigned long n) {
  if (text == nullptr) return StringContent();
  return _Make(text, n);
}

template <typename T>
StringContent<T> StringContent<T>::FromBytes(T const* text, unsigned long size) {
  // A trailing partial unit is dropped: 7 bytes of 4-byte units give one unit.
  return FromUnits(text, size / sizeof(T));
}

template <typename T>
StringContent<T> StringContent<T>::FromTerminated(T const* text) {
  if (text == nullptr) return StringContent();
  return _Make(text, TerminatedLength(text));
}

template <typename T>
StringContent<T> StringContent<T>::FromUnitsToZero(T const* text, unsigned long n) {
  return _Make(text, UnitsBeforeZero(text, n));
}

template <typename T>
void StringContent<T>::_share() const noexcept {
  _ShareBlock(_pText);
}

template <typename T>
void StringContent<T>::_release() noexcept {
  _ReleaseBlock(_pText);
}

template <typename T>
StringContent<T>& StringContent<T>::operator=(StringContent const& other) noexcept {
  if (this != &other) {
    // Share first, release after: replacing a string by its own text is safe.
    if (other._nMarker == kOwned) other._share();
    // The local takes over the former reference and gives it up at the end of this scope, after
    // the new value is in place.
    StringContent old(_pText, _nMarker);
    _pText = other._pText;
    _nMarker = other._nMarker;
  }
  return *this;
}

template <typename T>
StringContent<T>& StringContent<T>::operator=(StringContent&& other) noexcept {
  if (this != &other) {
    StringContent old(_pText, _nMarker);
    _pText = other._pText;
    _nMarker = other._nMarker;
    // The source becomes null, not empty, and no longer answers for the reference that moved here.
    other._pText = nullptr;
    other._nMarker = 0;
  }
  return *this;
}

template <typename T>
void StringContent<T>::detach() noexcept {
  StringContent old(_pText, _nMarker);
  _pText = nullptr;
  _nMarker = 0;
}

// Null orders before everything, the empty string included. The units are compared up to the first
// zero, so text after an embedded zero has no influence.
template <typename T>
int StringContent<T>::compare(StringContent const& other) const noexcept {
  if (isNull()) return other.isNull() ? 0 : -1;
  if (other.isNull()) return 1;
  return UnitTraits<T>::Compare(value(), other.value());
}

template <typename T>
int StringContent<T>::compare(T const* text) const noexcept {
  if (isNull()) return text == nullptr ? 0 : -1;
  if (text == nullptr) return 1;
  return UnitTraits<T>::Compare(value(), text);
}

// Length decides first, so this is a consistent order but not the alphabetical one: "b" comes
// before "aa" here and after it in compare. At equal length the last difference decides: "ab"
// against "ba" gives 1 at index 1.
template <typename T>
int StringContent<T>::fastReverseCompare(StringContent const& other) const noexcept {
  if (isNull()) return other.isNull() ? 0 : -1;
  if (other.isNull()) return 1;
  unsigned long n = length();
  unsigned long m = other.length();
  if (n != m) return n < m ? -1 : 1;
  using Ordered = typename UnitTraits<T>::Ordered;
  T const* a = value();
  T const* b = other.value();
  // From the terminators down to index 0.
  for (unsigned long i = n + 1; i-- > 0;) {
    Ordered x = static_cast<Ordered>(a[i]);
    Ordered y = static_cast<Ordered>(b[i]);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

template <typename T>
long StringContent<T>::find(T unit, unsigned long start) const noexcept {
  unsigned long n = length();
  // The test for n == 0 has to precede n - 1, which would wrap to the largest value.
  if (isNull() || n == 0 || start > n - 1) return -1;
  T const* units = value();
  // The terminator ends the scan at the latest.
  for (unsigned long i = start;; ++i) {
    // Tested before the zero check, so searching for the zero unit finds the terminator: index 3
    // in "abc".
    if (units[i] == unit) return static_cast<long>(i);
    if (units[i] == 0) return -1;
  }
}

template <typename T>
long StringContent<T>::find(T const* text, unsigned long start) const noexcept {
  unsigned long n = length();
  if (isNull() || n == 0 || start > n - 1 || text == nullptr) return -1;
  unsigned long m = TerminatedLength(text);
  if (m == 0) return static_cast<long>(start);
  // Also keeps n - p in the loop from wrapping: with n = 5 and m = 2 the last position tried is 3.
  if (m > n - start) return -1;
  T const* units = value();
  for (unsigned long p = start; n - p >= m; ++p) {
    if (units[p] == 0) return -1;
    if (std::memcmp(units + p, text, m * sizeof(T)) == 0) return static_cast<long>(p);
  }
  return -1;
}

template <typename T>
long StringContent<T>::rfind(T unit) const noexcept {
  T const* units = value();
  // Covers the whole length, so it also finds units behind an embedded zero, where find stops. The
  // terminator is not searched.
  for (unsigned long i = length(); i-- > 0;) {
    if (units[i] == unit) return static_cast<long>(i);
  }
  return -1;
}

template <typename T>
StringContent<T> StringContent<T>::substr(unsigned long start, long long count) const {
  unsigned long n = length();
  if (isNull() || start > n) return StringContent();
  unsigned long rest = n - start;
  // A negative or too large count means the rest: "hello" from 3 with count 10 takes 2 units. A
  // start equal to the length gives the empty string, one beyond it null.
  unsigned long take = (count >= 0 && static_cast<unsigned long long>(count) <= rest) ? count : rest;
  return FromUnitsToZero(value() + start, take);
}

template <typename T>
StringContent<T> StringContent<T>::Concat(StringContent const* const* pieces, unsigned n) {
  // Measure up to the first zero unit of the whole, then copy once.
  unsigned long total = 0;
  unsigned last = 0;
  unsigned long lastUnits = 0;
  for (; last < n; ++last) {
    unsigned long length = pieces[last]->length();
    unsigned long units = UnitsBeforeZero(pieces[last]->string(), length);
    total += units;
    lastUnits = units;
    // This piece holds a zero, so it is the last to contribute. For "ab", "c\0d", "e" the loop
    // leaves total 3, last 1 and lastUnits 1, and the result is "abc".
    if (units < length) break;
  }
  if (total == 0) return Empty();
  StringContent result;
  T* out = _Allocate(total, result);
  unsigned end = last < n ? last + 1 : n;
  for (unsigned i = 0; i < end; ++i) {
    // Pieces before last had no zero, so their full length is what was measured; the copied units
    // add up to total exactly.
    unsigned long units = (i == last) ? lastUnits : pieces[i]->length();
    std::memcpy(out, pieces[i]->string(), units * sizeof(T));
    out += units;
  }
  return result;
}

// The destination needs room for length + 1 units, while the answer in bytes leaves the terminator
// out: three 4-byte units write 16 bytes and answer 12. A null destination only asks for the size.
template <typename T>
unsigned long StringContent<T>::copyOut(T* destination) const noexcept {
  unsigned long n = length();
  if (destination != nullptr) {
    if (n != 0) std::memcpy(destination, value(), n * sizeof(T));
    destination[n] = 0;
  }
  return n * sizeof(T);
}

// The member definitions live here, so other code can link only against these three unit types; a
// further one needs its own UnitTraits as well.
template class StringContent<char>;
template class StringContent<unsigned short>;
template class StringContent<wchar_t>;

}  // namespace quembral::platform::core::string
