#pragma once

// Reading the parts of HTTP response headers the downloader relies on. Every
// function reads only the bytes it is given: received text carries no
// terminator.

#include <cstddef>

namespace quembral::platform::core::io::http {

class HttpFileInfo;

struct TextSpan {
  char const* pBegin;
  char const* pEnd;

  std::size_t size() const { return static_cast<std::size_t>(pEnd - pBegin); }
};

// The header lines of the last response in text: a 1xx or a proxy's answer
// may come first, each starting with its status line ("HTTP/"). Empty when
// no status line is there.
TextSpan FinalHeaderBlock(char const* text, std::size_t length);

enum teHeaderLookup { eHeaderAbsent = 0, eHeaderFound = 1, eHeaderConflicting = 2 };

// The value of the header named name (matched whole and regardless of case,
// at a line start), without the blanks and tabs around it. A header given
// more than once answers found only when every value is the same text.
teHeaderLookup FindHeader(TextSpan block, char const* name, TextSpan* value);

// Decimal digits only, at least one, at most 2^63 - 1.
bool ParseDecimal(TextSpan text, unsigned long long* value);

// Content-Length and ETag of the final response's headers; info changes
// only when both are there and well formed. A quoted tag (weak or strong)
// is the text between the quotes, any other the whole value; either is cut
// to HttpFileInfo::kMaxETag bytes.
bool ParseFileInfo(char const* text, std::size_t length, HttpFileInfo* info);

struct ContentRange {
  unsigned long long nFirst;
  unsigned long long nLast;
  unsigned long long nTotal;
  bool bTotalKnown;
};

// A Content-Range value of satisfied bytes: "bytes first-last/total" with
// first <= last (and last < total when the total is not "*").
bool ParseContentRange(TextSpan value, ContentRange* range);

}  // namespace quembral::platform::core::io::http
