#include <znk/string/StringPointer.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

namespace quembral::platform::core {

namespace string_pointer::impl {

// The blocks, their counts and the static empty text are the string
// classes' own.
template <typename T>
using Blocks = string::StringContent<T>;

template <typename T>
StringContent<T>::StringContent(StringContent const& other) noexcept
    : _nMarker(other._nMarker), _pText(other._pText) {
  if (_nMarker == kOwned) Blocks<T>::_ShareBlock(_pText);
}

template <typename T>
StringContent<T>::~StringContent() {
  if (_nMarker == kOwned) Blocks<T>::_ReleaseBlock(_pText);
}

template <typename T>
StringContent<T> StringContent<T>::FromUnits(T const* text, unsigned long n) {
  if (n == 0) return StringContent(0, Blocks<T>::emptyString());
  return StringContent(kOwned, Blocks<T>::_MakeBlock(text, n));
}

template <typename T>
StringContent<T> StringContent<T>::FromTerminated(T const* text) {
  if (text == nullptr) return StringContent();
  return FromUnits(text, std::char_traits<T>::length(text));
}

template <typename T>
void StringContent<T>::swap(StringContent& other) noexcept {
  std::swap(_nMarker, other._nMarker);
  std::swap(_pText, other._pText);
}

template class StringContent<wchar_t>;

}  // namespace string_pointer::impl

namespace {
int Sign(long long difference) noexcept { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }
}  // namespace

StringPointer::StringPointer(wchar_t const* text) : _oContent(Content::FromTerminated(text)) {}

StringPointer& StringPointer::operator=(StringPointer const& other) noexcept {
  if (string() == other.string()) return *this;
  Content shared(other._oContent);  // the source's reference first
  _oContent.swap(shared);           // the old block goes with `shared`
  return *this;
}

void StringPointer::detach() noexcept {
  Content old;
  _oContent.swap(old);
}

void StringPointer::copy(wchar_t const* text) {
  Content made = Content::FromTerminated(text);
  _oContent.swap(made);
}

wchar_t* StringPointer::copy() const {
  unsigned long const n = length();
  wchar_t* out = new wchar_t[n + 1];
  std::wmemcpy(out, string(), n + 1);
  return out;
}

int StringPointer::compare(wchar_t const* text) const noexcept {
  return std::wcscmp(string(), text != nullptr ? text : L"");
}

int StringPointer::compare(StringPointer const& other) const noexcept {
  unsigned long const m = length();
  unsigned long const n = other.length();
  if (m != n) return m < n ? 1 : -1;
  return std::wcscmp(other.string(), string());
}

int StringPointer::reverseCompare(StringPointer const& other) const noexcept {
  unsigned long const m = length();
  unsigned long const n = other.length();
  if (m != n) return m < n ? -1 : 1;
  wchar_t const* a = string();
  wchar_t const* b = other.string();
  for (unsigned long i = n; i-- > 0;) {
    if (a[i] != b[i]) return Sign(static_cast<long long>(static_cast<int>(a[i])) - static_cast<int>(b[i]));
  }
  return 0;
}

bool StringPointer::operator==(StringPointer const& other) const noexcept {
  return length() == other.length() && std::wmemcmp(string(), other.string(), length()) == 0;
}

long StringPointer::find(wchar_t ch, unsigned long from) const noexcept {
  unsigned long const n = length();
  if (from >= n) return -1;
  wchar_t const* units = string();
  wchar_t const* at = std::wmemchr(units + from, ch, n - from);
  return at == nullptr ? -1 : static_cast<long>(at - units);
}

long StringPointer::find(wchar_t const* sub, unsigned long from) const noexcept {
  unsigned long const n = length();
  if (sub == nullptr || from >= n) return -1;
  unsigned long const m = std::wcslen(sub);
  wchar_t const* units = string();
  for (unsigned long p = from; m <= n - p; ++p) {
    if (std::wmemcmp(units + p, sub, m) == 0) return static_cast<long>(p);
  }
  return -1;
}

long StringPointer::rfind(wchar_t ch) const noexcept {
  wchar_t const* units = string();
  for (unsigned long i = length(); i-- > 0;) {
    if (units[i] == ch) return static_cast<long>(i);
  }
  return -1;
}

StringPointer StringPointer::substr(unsigned long start, unsigned long count) const {
  unsigned long const n = length();
  if (start >= n) return StringPointer();
  unsigned long const rest = n - start;
  // Compared with the rest, not as start + count, which can wrap.
  if (count > rest) return StringPointer();
  return StringPointer(Content::FromUnits(string() + start, count == 0 ? rest : count));
}

StringPointer StringPointer::concat(StringPointer const& a) const {
  return InternalConcat5(string(), length(), a.value(), a.length(), nullptr, 0, nullptr, 0, nullptr, 0);
}

StringPointer StringPointer::concat(StringPointer const& a, StringPointer const& b) const {
  return InternalConcat5(string(), length(), a.value(), a.length(), b.value(), b.length(), nullptr, 0, nullptr, 0);
}

StringPointer StringPointer::concat(StringPointer const& a, StringPointer const& b, StringPointer const& c) const {
  return InternalConcat5(string(), length(), a.value(), a.length(), b.value(), b.length(), c.value(), c.length(),
                         nullptr, 0);
}

StringPointer StringPointer::concat(StringPointer const& a, StringPointer const& b, StringPointer const& c,
                                    StringPointer const& d) const {
  return InternalConcat5(string(), length(), a.value(), a.length(), b.value(), b.length(), c.value(), c.length(),
                         d.value(), d.length());
}

StringPointer InternalConcat5(wchar_t const* a, unsigned long na, wchar_t const* b, unsigned long nb,
                              wchar_t const* c, unsigned long nc, wchar_t const* d, unsigned long nd,
                              wchar_t const* e, unsigned long ne) {
  struct Piece {
    wchar_t const* text;
    unsigned long units;
  } const pieces[] = {{a, na}, {b, nb}, {c, nc}, {d, nd}, {e, ne}};
  constexpr unsigned long kMaxUnits = ~0UL / sizeof(wchar_t) - 1;
  unsigned long total = 0;
  for (Piece const& piece : pieces) {
    if (piece.text == nullptr) continue;
    if (piece.units > kMaxUnits - total) throw std::bad_alloc();
    total += piece.units;
  }
  // Joined in a buffer, then made as the constructor makes a text: the
  // result ends at the first zero unit.
  std::unique_ptr<wchar_t[]> joined(new wchar_t[total + 1]);
  unsigned long at = 0;
  for (Piece const& piece : pieces) {
    if (piece.text == nullptr) continue;
    std::wmemcpy(joined.get() + at, piece.text, piece.units);
    at += piece.units;
  }
  joined[total] = 0;
  return StringPointer(joined.get());
}

}  // namespace quembral::platform::core
