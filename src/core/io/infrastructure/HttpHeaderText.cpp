#include "core/io/infrastructure/HttpHeaderText.h"

#include "core/io/infrastructure/HttpFileInfo.h"

#include <cstring>

namespace quembral::platform::core::io::http {

namespace {

constexpr unsigned long long kLargestValue = 9223372036854775807ull;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(TextSpan text, char const* word) {
  std::size_t const n = std::strlen(word);
  if (text.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (Lower(text.pBegin[i]) != Lower(word[i])) return false;
  return true;
}

bool SameText(TextSpan a, TextSpan b) {
  return a.size() == b.size() && std::memcmp(a.pBegin, b.pBegin, a.size()) == 0;
}

TextSpan Trimmed(TextSpan text) {
  while (text.pBegin < text.pEnd && IsBlank(*text.pBegin)) ++text.pBegin;
  while (text.pEnd > text.pBegin && IsBlank(text.pEnd[-1])) --text.pEnd;
  return text;
}

// The line starting at *pCursor without its LF or CRLF; moves the cursor
// past the terminator.
TextSpan NextLine(char const** pCursor, char const* end) {
  char const* begin = *pCursor;
  char const* lf = static_cast<char const*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
  char const* stop = lf != nullptr ? lf : end;
  *pCursor = lf != nullptr ? lf + 1 : end;
  if (stop > begin && stop[-1] == '\r') --stop;
  return TextSpan{begin, stop};
}

bool StartsWith(TextSpan text, char const* prefix) {
  std::size_t const n = std::strlen(prefix);
  return text.size() >= n && std::memcmp(text.pBegin, prefix, n) == 0;
}

char const* Find(TextSpan text, char c) {
  return static_cast<char const*>(std::memchr(text.pBegin, c, text.size()));
}

// A quoted tag (W/"x" or "x") is what lies between its quotes on its line;
// a tag without a pair of quotes is the value itself.
TextSpan TagOf(TextSpan value) {
  char const* open = Find(value, '"');
  if (open == nullptr) return value;
  char const* close = Find(TextSpan{open + 1, value.pEnd}, '"');
  return close == nullptr ? value : TextSpan{open + 1, close};
}

}  // namespace

TextSpan FinalHeaderBlock(char const* text, std::size_t length) {
  char const* const end = text + length;
  TextSpan block{end, end};
  bool inBlock = false;
  for (char const* cursor = text; cursor < end;) {
    TextSpan line = NextLine(&cursor, end);
    if (StartsWith(line, "HTTP/")) {
      block = TextSpan{cursor, cursor};
      inBlock = true;
    } else if (inBlock && line.size() == 0) {
      inBlock = false;
    } else if (inBlock) {
      block.pEnd = cursor;
    }
  }
  return block;
}

teHeaderLookup FindHeader(TextSpan block, char const* name, TextSpan* value) {
  teHeaderLookup found = eHeaderAbsent;
  for (char const* cursor = block.pBegin; cursor < block.pEnd;) {
    TextSpan line = NextLine(&cursor, block.pEnd);
    char const* colon = Find(line, ':');
    if (colon == nullptr || !SameLetters(TextSpan{line.pBegin, colon}, name)) continue;
    TextSpan const here = Trimmed(TextSpan{colon + 1, line.pEnd});
    if (found == eHeaderAbsent) {
      *value = here;
      found = eHeaderFound;
    } else if (!SameText(*value, here)) {
      return eHeaderConflicting;
    }
  }
  return found;
}

bool ParseDecimal(TextSpan text, unsigned long long* value) {
  if (text.size() == 0) return false;
  unsigned long long n = 0;
  for (char const* p = text.pBegin; p < text.pEnd; ++p) {
    if (*p < '0' || *p > '9') return false;
    unsigned const digit = static_cast<unsigned>(*p - '0');
    if (n > (kLargestValue - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

bool ParseFileInfo(char const* text, std::size_t length, HttpFileInfo* info) {
  TextSpan const block = FinalHeaderBlock(text, length);
  TextSpan lengthText{}, tagText{};
  unsigned long long contentLength = 0;
  if (FindHeader(block, "Content-Length", &lengthText) != eHeaderFound) return false;
  if (!ParseDecimal(lengthText, &contentLength)) return false;
  if (FindHeader(block, "ETag", &tagText) != eHeaderFound) return false;
  TextSpan const tag = TagOf(tagText);
  std::size_t const kept = tag.size() < HttpFileInfo::kMaxETag ? tag.size() : HttpFileInfo::kMaxETag;
  info->nContentLength = contentLength;
  std::memcpy(info->szETag, tag.pBegin, kept);
  info->szETag[kept] = 0;
  return true;
}

bool ParseContentRange(TextSpan value, ContentRange* range) {
  value = Trimmed(value);
  char const* blank = value.pBegin;
  while (blank < value.pEnd && !IsBlank(*blank)) ++blank;
  if (!SameLetters(TextSpan{value.pBegin, blank}, "bytes")) return false;
  TextSpan const bounds = Trimmed(TextSpan{blank, value.pEnd});
  char const* dash = Find(bounds, '-');
  char const* slash = dash != nullptr ? Find(TextSpan{dash, bounds.pEnd}, '/') : nullptr;
  if (slash == nullptr) return false;
  ContentRange parsed{0, 0, 0, false};
  if (!ParseDecimal(TextSpan{bounds.pBegin, dash}, &parsed.nFirst)) return false;
  if (!ParseDecimal(TextSpan{dash + 1, slash}, &parsed.nLast)) return false;
  TextSpan const total{slash + 1, bounds.pEnd};
  parsed.bTotalKnown = !(total.size() == 1 && *total.pBegin == '*');
  if (parsed.bTotalKnown && !ParseDecimal(total, &parsed.nTotal)) return false;
  if (parsed.nFirst > parsed.nLast || (parsed.bTotalKnown && parsed.nLast >= parsed.nTotal)) return false;
  *range = parsed;
  return true;
}

}  // namespace quembral::platform::core::io::http
