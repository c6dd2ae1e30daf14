// Storage, construction, appending, comparison, search and substring of the
// legacy mutable string.
#include <znk/string/String.h>

#include <cstring>
#include <cwchar>
#include <memory>

#include "core/infrastructure/Report.h"

namespace quembral::platform::core::ZNKCore {

namespace {

char const kSource[] = "src/core/ansi/infrastructure/String";
wchar_t const kFixedASCII[] = L"This method is not available for fixed ASCII strings.";
// Limit for text kept inside the object, with one wide unit set aside for the terminator: 28 bytes
// of text, which is 7 four-byte units or 28 fixed ASCII characters.
constexpr unsigned long kInlineBytes = 32;

// Whether p points into the bytes [begin, begin + bytes).
bool within(void const* p, void const* begin, unsigned long bytes) {
  auto const* q = static_cast<char const*>(p);
  auto const* b = static_cast<char const*>(begin);
  // The end is exclusive, and a null begin contains nothing, so a string without a heap buffer
  // never matches on that side.
  return b != nullptr && q >= b && q < b + bytes;
}

// Decodes the UTF-8 bytes at *source into decoded (at most one unit a
// byte) and points *source at them; answers their size in bytes.
unsigned long decodeUTF8(void const** source, unsigned long bytes, std::unique_ptr<wchar_t[]>& decoded) {
  // One unit per byte plus the terminator is the most that decoding can need, and this size also
  // lets DecodeUTF8 take its path without a capacity test per character. The caller must keep
  // decoded alive as long as it uses *source.
  decoded.reset(new wchar_t[bytes + 1]);
  bytes = String::DecodeUTF8(static_cast<char const*>(*source), bytes, decoded.get(), (bytes + 1) * sizeof(wchar_t));
  *source = decoded.get();
  return bytes;
}

}  // namespace

// ---- storage

String::String()
    : inlineBuffer(), heapBuffer(nullptr), capacity(0), length(0), onHeap(true), fixedASCII(false), reserved(false),
      fragments(nullptr) {}

String::String(String const& other) : String() { _copyFrom(other); }

String::String(char const* utf8, unsigned long bytes) : String() { assign(utf8, bytes); }

String::String(char const* utf8) : String() { assign(utf8); }

String::String(wchar_t const* text, unsigned long bytes) : String() { assign(text, bytes); }

String::String(wchar_t const* text) : String() { assign(text); }

// Sets aside room for n units and a terminator while the text stays empty. The reserved mark makes
// destroy and later shorter stores keep the buffer instead of freeing or shrinking it; copies of
// the string do not take the mark over.
String::String(unsigned long n) : String() {
  heapBuffer = new wchar_t[n + 1]();
  capacity = n + 1;
  reserved = true;
}

String::~String() {
  _freeFragments();
  delete[] heapBuffer;
}

void String::_freeFragments() {
  while (fragments != nullptr) {
    fragment* next = fragments->next;
    delete[] fragments->text;
    delete fragments;
    fragments = next;
  }
}

// Empties the string. A reserved buffer is kept with only its first unit cleared, which is enough
// because the next text arrives through _storeUnits, and that zero-fills the whole buffer.
void String::destroy() {
  std::memset(inlineBuffer, 0, sizeof inlineBuffer);
  if (heapBuffer != nullptr && reserved && capacity != 0) {
    heapBuffer[0] = 0;
  } else {
    delete[] heapBuffer;
    heapBuffer = nullptr;
    capacity = 0;
  }
  length = 0;
  onHeap = true;
  fixedASCII = false;
  _freeFragments();
}

// Finds the joined text only; pending fragments are not part of it, so callers run _affix first
// when they need all of it. The result is null for an empty string without a heap buffer, and for
// fixed ASCII it points at bytes despite its type.
wchar_t* String::_text() const {
  if (onHeap) return heapBuffer;
  return length != 0 ? reinterpret_cast<wchar_t*>(const_cast<char*>(inlineBuffer)) : nullptr;
}

void String::_store(void const* source, unsigned long bytes, bool utf8, bool fixed) {
  // Fixed ASCII is stored byte for byte, whereas UTF-8 input is widened first, so one text cannot
  // be both.
  if (utf8 && fixed) ZNK_THROW_AT(Exception, L"Usage of these parameters cannot be combined.", "_store", kSource, 898);
  std::unique_ptr<wchar_t[]> decoded;
  if (utf8) bytes = decodeUTF8(&source, bytes, decoded);
  // A wide count that is no multiple of the unit size stores its whole units.
  unsigned long units = fixed ? bytes : bytes / sizeof(wchar_t);
  // length counts characters in both forms: "abc" has 3 units either way, but takes 3 bytes as
  // fixed ASCII and 12 as four-byte wide text.
  _storeUnits(source, fixed ? bytes : units * sizeof(wchar_t), units, fixed);
}

void String::_storeUnits(void const* source, unsigned long bytes, unsigned long units, bool fixed) {
  // Our own text is about to be zero-filled or released: copy it out first.
  std::unique_ptr<char[]> own;
  if (within(source, inlineBuffer, sizeof inlineBuffer) ||
      within(source, heapBuffer, capacity * sizeof(wchar_t))) {
    own.reset(new char[bytes]);
    std::memcpy(own.get(), source, bytes);
    source = own.get();
  }
  // The new text replaces the old one together with its unjoined appends.
  _freeFragments();
  // Inline storage is used only while there is no heap buffer; once one exists, short texts go
  // into it as well until destroy frees it.
  if (heapBuffer == nullptr && bytes + sizeof(wchar_t) <= kInlineBytes) {
    std::memset(inlineBuffer, 0, sizeof inlineBuffer);
    std::memcpy(inlineBuffer, source, bytes);
    onHeap = false;
    capacity = fixed ? kInlineBytes : kInlineBytes / sizeof(wchar_t);
  } else {
    onHeap = true;
    // A buffer over 32 units that was not reserved is replaced by one of exact size: with capacity
    // 101, storing 5 units leaves a buffer of 6. A reserved one of 101 is kept for any text up to
    // 100 units.
    if (heapBuffer == nullptr || units >= capacity || (capacity > 32 && !reserved)) {
      wchar_t* buffer = new wchar_t[units + 1];
      delete[] heapBuffer;
      heapBuffer = buffer;
      capacity = units + 1;
    }
    // Clearing the whole buffer provides the terminator, and _append counts on the zeros behind
    // the text when it writes in place.
    std::memset(heapBuffer, 0, capacity * sizeof(wchar_t));
    std::memcpy(heapBuffer, source, bytes);
  }
  length = units;
  fixedASCII = fixed;
}

void String::_copyFrom(String const& other) {
  // Joins the source's pending appends first, because both length and _text leave them out. This
  // changes how other stores its text, not what it says.
  const_cast<String&>(other)._affix();
  if (other.length == 0) {
    destroy();
    return;
  }
  unsigned long bytes = other.fixedASCII ? other.length : other.length * sizeof(wchar_t);
  _storeUnits(other._text(), bytes, other.length, other.fixedASCII);
}

String& String::operator=(String const& other) { return assign(other); }

String& String::assign(String const& other) {
  // Assigning a string to itself leaves it untouched.
  if (this != &other) _copyFrom(other);
  return *this;
}

String& String::assign(char const* utf8, unsigned long bytes) {
  if (utf8 == nullptr || bytes == 0) {
    destroy();
  } else {
    _store(utf8, bytes, true, false);
  }
  return *this;
}

String& String::assign(char const* utf8) { return assign(utf8, utf8 ? std::strlen(utf8) : 0); }

String& String::assign(wchar_t const* text, unsigned long bytes) {
  // Null or less than one whole unit empties the string, whereas the append functions leave it
  // unchanged for such input.
  if (text == nullptr || bytes < sizeof(wchar_t)) {
    destroy();
  } else {
    _store(text, bytes, false, false);
  }
  return *this;
}

String& String::assign(wchar_t const* text) {
  return assign(text, text ? std::wcslen(text) * sizeof(wchar_t) : 0);
}

// ---- appending

String& String::append(String const& other) {
  if (fixedASCII || other.fixedASCII) ZNK_THROW_AT(Exception, kFixedASCII, "append", kSource, 383);
  // Joining first also covers appending a string to itself: its text is then complete, and _append
  // copies it before the storage changes.
  const_cast<String&>(other)._affix();
  if (other.length != 0) _append(other._text(), other.length * sizeof(wchar_t), false);
  return *this;
}

String& String::append(char const* utf8, unsigned long bytes) {
  _append(utf8, bytes, true);
  return *this;
}

String& String::append(char const* utf8) { return append(utf8, utf8 ? std::strlen(utf8) : 0); }

String& String::append(wchar_t const* text, unsigned long bytes) {
  _append(text, bytes, false);
  return *this;
}

String& String::append(wchar_t const* text) {
  return append(text, text ? std::wcslen(text) * sizeof(wchar_t) : 0);
}

void String::_append(void const* source, unsigned long bytes, bool utf8) {
  if (fixedASCII) ZNK_THROW_AT(Exception, kFixedASCII, "_append", kSource, 1067);
  if (source == nullptr || bytes == 0) return;
  // An empty string has no fragments, since they are only added behind existing text, so storing
  // afresh loses nothing.
  if (length == 0) {
    _store(source, bytes, utf8, false);
    return;
  }
  std::unique_ptr<wchar_t[]> decoded;
  if (utf8) bytes = decodeUTF8(&source, bytes, decoded);
  unsigned long units = bytes / sizeof(wchar_t);
  if (units == 0) return;
  // Writing in place is allowed only with nothing pending, or the new text would land ahead of
  // older fragments. Inline capacity is 8 wide units: 2 units plus 2 more pass, as 2 + 2 + 4 = 8,
  // while 3 plus 2 give 9 and become a fragment.
  if (fragments == nullptr && length + units + 4 <= capacity) {
    // In place, behind the text; the buffer's zero fill terminates it.
    std::memmove(_text() + length, source, units * sizeof(wchar_t));
    length += units;
    return;
  }
  // Newest first, so that an append costs the same however many are
  // pending; joining restores their order.
  auto* piece = new fragment{fragments, new wchar_t[units + 1]};
  std::memcpy(piece->text, source, units * sizeof(wchar_t));
  piece->text[units] = 0;
  fragments = piece;
}

// Joins the text and its fragments into one heap buffer. Const readers call it too, so even size()
// can move the text and leave a pointer obtained earlier dangling.
void String::_affix() {
  if (fragments == nullptr) return;
  fragment* oldest = nullptr;
  // Turns the newest-first list around: after appending "ab", "cd" and "ef" it runs ef, cd, ab,
  // and becomes ab, cd, ef.
  while (fragments != nullptr) {
    fragment* next = fragments->next;
    fragments->next = oldest;
    oldest = fragments;
    fragments = next;
  }
  fragments = oldest;
  unsigned long total = length;
  for (fragment* f = fragments; f != nullptr; f = f->next) total += std::wcslen(f->text);
  wchar_t* buffer = new wchar_t[total + 1];
  // _text still finds the old text through onHeap and length, so this copy must come before the
  // old buffers are released and those fields change.
  std::memcpy(buffer, _text(), length * sizeof(wchar_t));
  unsigned long at = length;
  for (fragment* f = fragments; f != nullptr; f = f->next) {
    unsigned long n = std::wcslen(f->text);
    std::memcpy(buffer + at, f->text, n * sizeof(wchar_t));
    at += n;
  }
  buffer[total] = 0;
  delete[] heapBuffer;
  std::memset(inlineBuffer, 0, sizeof inlineBuffer);
  _freeFragments();
  heapBuffer = buffer;
  onHeap = true;
  fixedASCII = false;
  length = total;
  // The joined buffer has no spare room, so the next append starts a new fragment.
  capacity = total + 1;
}

unsigned long String::size() const {
  const_cast<String*>(this)->_affix();
  return length;
}

String::operator wchar_t const*() const {
  const_cast<String*>(this)->_affix();
  // Thrown without a report: comparisons and searches reach it too.
  if (fixedASCII) throw Exception(kFixedASCII, "operator const wchar_t *", "src/core/infrastructure/String", 1104);
  // The pointer leads into the string's own storage and holds only until the string is changed or
  // destroyed. It can be null when the string is empty.
  return _text();
}

// ---- comparison

bool String::operator==(String const& other) const {
  const_cast<String*>(this)->_affix();
  const_cast<String&>(other)._affix();
  if (length != other.length) return false;
  // Two empty strings are equal whatever their form; otherwise a fixed ASCII string never equals a
  // wide one, even with the same characters.
  if (length == 0) return true;
  if (fixedASCII != other.fixedASCII) return false;
  if (fixedASCII) {
    return std::strcmp(reinterpret_cast<char const*>(_text()), reinterpret_cast<char const*>(other._text())) == 0;
  }
  return std::wcscmp(_text(), other._text()) == 0;
}

bool String::operator!=(String const& other) const { return !(*this == other); }

bool String::operator<(String const& other) const {
  // An empty string sorts before every other one and is not less than another empty one. Settling
  // this first also keeps a null _text away from wcscmp.
  if (size() == 0) return other.size() != 0;
  if (other.size() == 0 || fixedASCII) return false;
  // A fixed ASCII string on the left has already answered false, but one on the right makes this
  // conversion throw.
  return std::wcscmp(_text(), static_cast<wchar_t const*>(other)) < 0;
}

bool String::operator>(String const& other) const {
  if (size() == 0) return false;
  if (other.size() == 0) return true;
  if (fixedASCII) return false;
  return std::wcscmp(_text(), static_cast<wchar_t const*>(other)) > 0;
}

bool String::operator==(wchar_t const* text) const {
  // A null text counts as empty, so it equals an empty string.
  if (text == nullptr) return size() == 0;
  if (size() == 0) return text[0] == 0;
  if (fixedASCII) return false;
  return std::wcscmp(_text(), text) == 0;
}

bool String::operator!=(wchar_t const* text) const { return !(*this == text); }

bool String::operator<(wchar_t const* text) const {
  if (text == nullptr) return size() == 0;
  if (size() == 0) return true;
  if (fixedASCII) return false;
  return std::wcscmp(_text(), text) < 0;
}

bool String::operator>(wchar_t const* text) const {
  if (size() == 0) return false;
  if (text == nullptr) return true;
  if (fixedASCII) return false;
  return std::wcscmp(_text(), text) > 0;
}

// ---- search

long long String::Find(wchar_t const* s, wchar_t ch, long long offset, bool reverse) {
  // Tested ahead of the null text, so a negative offset throws even when there is nothing to
  // search.
  if (offset < 0) ZNK_THROW_AT(Exception, L"iOffset must be greater than or equal to zero.", "Find", kSource, 2922);
  if (s == nullptr) return -1;
  auto n = static_cast<long long>(std::wcslen(s));
  if (offset >= n) return -1;
  if (reverse) {
    // In reverse the offset counts back from the end, while the answer is still an index from the
    // start: in "abcabc", searching for 'a' with offset 3 starts at index 2 and answers 0; with
    // offset 0 it answers 3.
    for (long long p = n - 1 - offset; p >= 0; --p)
      if (s[p] == ch) return p;
  } else {
    for (long long p = offset; p < n; ++p)
      if (s[p] == ch) return p;
  }
  return -1;
}

long long String::Find(wchar_t const* s, wchar_t const* sub, long long offset, bool reverse) {
  if (offset < 0) ZNK_THROW_AT(Exception, L"iOffset must be greater than or equal to zero.", "Find", kSource, 3005);
  if (s == nullptr || sub == nullptr || sub[0] == 0) return -1;
  auto n = static_cast<long long>(std::wcslen(s));
  auto m = static_cast<long long>(std::wcslen(sub));
  if (offset >= n) return -1;
  // The length test comes first so that the comparison never reads past the end. In "abcabc" a
  // reverse search for "bc" rejects index 5, as 5 + 2 > 6, and matches at 4.
  auto matches = [&](long long p) { return p + m <= n && std::wmemcmp(s + p, sub, m) == 0; };
  if (reverse) {
    for (long long p = n - 1 - offset; p >= 0; --p)
      if (matches(p)) return p;
  } else {
    for (long long p = offset; p < n; ++p)
      if (matches(p)) return p;
  }
  return -1;
}

long long String::FindFirst(wchar_t const* s, wchar_t ch) { return Find(s, ch, 0, false); }

long long String::FindLast(wchar_t const* s, wchar_t ch) { return Find(s, ch, 0, true); }

long long String::find(wchar_t ch, long long offset, bool reverse) const {
  // The conversion joins pending appends and throws for fixed ASCII. An empty string may pass
  // null, for which Find answers -1.
  return Find(static_cast<wchar_t const*>(*this), ch, offset, reverse);
}

long long String::find(wchar_t const* sub, long long offset, bool reverse) const {
  return Find(static_cast<wchar_t const*>(*this), sub, offset, reverse);
}

long long String::findFirst(wchar_t ch) const { return FindFirst(static_cast<wchar_t const*>(*this), ch); }

long long String::findLast(wchar_t ch) const { return FindLast(static_cast<wchar_t const*>(*this), ch); }

// ---- substring

String String::substring(unsigned long start, unsigned long count) const {
  unsigned long n = size();
  if (fixedASCII) ZNK_THROW_AT(Exception, kFixedASCII, "substring", kSource, 845);
  // The start is tested first, so start + count cannot wrap.
  if (start >= n) ZNK_THROW_AT(Exception, L"Invalid starting position", "substring", kSource, 855);
  // A count that reaches past the end is cut: with 5 units, start 3 and count 10 take 2.
  unsigned long taken = count < n - start ? count : n - start;
  std::unique_ptr<wchar_t[]> copy(new wchar_t[taken + 1]());
  std::memcpy(copy.get(), _text() + start, taken * sizeof(wchar_t));
  // The copy ends in a zero unit, which this constructor needs to measure it.
  return String(copy.get());
}

// The caller owns the result and must delete it. A null text gives an ordinary empty string that
// is not marked fixed ASCII.
String* String::BuildFixedASCIIString(char const* text) {
  auto* result = new String();
  if (text != nullptr) result->_store(text, std::strlen(text), false, true);
  return result;
}

}  // namespace quembral::platform::core::ZNKCore
