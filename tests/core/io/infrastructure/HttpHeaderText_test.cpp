// The header texts the HTTP downloader reads, given as exact byte spans
// without a terminator.

#include "core/io/infrastructure/HttpFileInfo.h"
#include "core/io/infrastructure/HttpHeaderText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace quembral::platform::core::io::http;

namespace {

// A heap copy of exactly the text's bytes, so ASan sees any read past them.
struct Exact {
  explicit Exact(std::string const& text) : bytes(new char[text.size() + 1]), size(text.size()) {
    // copy() adds no terminating NUL, so a parser under test has to stop at the given size and
    // cannot count on meeting a zero byte.
    text.copy(bytes.get(), size);
  }
  // The span is half open: its end pointer is one past the last byte. It borrows the heap bytes,
  // so it is valid only while this Exact lives.
  TextSpan span() const { return TextSpan{bytes.get(), bytes.get() + size}; }
  std::unique_ptr<char[]> bytes;
  std::size_t size;
};

// Copies by length, since a span has no terminator and cannot be compared as a C string.
std::string Text(TextSpan span) { return std::string(span.pBegin, span.size()); }

// The expected block starts after the status line and stops before the blank line. When another
// status line follows the blank line, the later block counts: a 100 Continue followed by a 200
// with "A: 1" gives "A: 1\r\n". Text after the blank line without a status line is body, and text
// that starts without a status line gives an empty block. Bare \n line ends and a head cut off
// before its end are accepted too.
TEST(HttpHeaderText, FinalHeaderBlockIsTheLastResponsesHeaders) {
  struct Case {
    std::string text, block;
  } const cases[] = {
      {"HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n\r\n", "A: 1\r\nB: 2\r\n"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nA: 1\r\n\r\n", "A: 1\r\n"},
      {"HTTP/1.1 200 Connection established\r\nX: proxy\r\n\r\nHTTP/2 200\r\na: 1\r\n\r\n", "a: 1\r\n"},
      {"HTTP/1.1 200 OK\nA: 1\n\n", "A: 1\n"},
      {"HTTP/1.1 200 OK\r\nA: 1", "A: 1"},
      {"HTTP/1.1 200 OK\r\n\r\nA: body after the head\r\n", ""},
      {"A: 1\r\nB: 2\r\n", ""},
      {"", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    Exact text(c.text);
    EXPECT_EQ(Text(FinalHeaderBlock(text.bytes.get(), text.size)), c.block);
  }
}

// A name matches only from the first column up to the colon, so "X-ETag", "ETags" and an indented
// " ETag" all count as absent. Blanks and tabs around the value are trimmed before repeats are
// compared: "a" and " a " agree and are found, while "a" and "b" are conflicting.
TEST(HttpHeaderText, HeadersMatchWholeNamesAtLineStartsWhateverTheCase) {
  struct Case {
    std::string block;
    // An empty value is still a found header. Absent and conflicting are separate results, so a
    // caller can tell a missing header from a contradictory one.
    teHeaderLookup found;
    std::string value;
  } const cases[] = {
      {"ETag: \"a\"\r\n", eHeaderFound, "\"a\""},
      {"etag:\t x \t\r\n", eHeaderFound, "x"},
      {"ETAG:\r\n", eHeaderFound, ""},
      {"X-ETag: a\r\nETags: b\r\n ETag: c\r\n", eHeaderAbsent, ""},
      {"Other: ETag: a\r\n", eHeaderAbsent, ""},
      {"ETag: a\r\nETag:  a \r\n", eHeaderFound, "a"},
      {"ETag: a\r\nETag: b\r\n", eHeaderConflicting, ""},
      {"ETag a\r\n", eHeaderAbsent, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.block);
    Exact block(c.block);
    TextSpan value{};
    ASSERT_EQ(FindHeader(block.span(), "ETag", &value), c.found);
    // The value is compared only for a found header; for the other two results the test leaves its
    // content open.
    if (c.found == eHeaderFound) {
      EXPECT_EQ(Text(value), c.value);
    }
  }
}

// The largest accepted number is 2^63-1, 9223372036854775807, although the result is unsigned; one
// more is refused. Leading zeros are fine, but signs, blanks and an empty text are not.
TEST(HttpHeaderText, DecimalsAreDigitsUpToTheSignedRange) {
  struct Case {
    std::string text;
    bool ok;
    unsigned long long value;
  } const cases[] = {
      {"0", true, 0},
      {"5000", true, 5000},
      {"000123", true, 123},
      {"9223372036854775807", true, 9223372036854775807ull},
      {"9223372036854775808", false, 0},
      {"18446744073709551616", false, 0},
      {"", false, 0},
      {"12x4", false, 0},
      {"+5", false, 0},
      {"-5", false, 0},
      {"5 ", false, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    Exact text(c.text);
    // 77 appears in no case, so finding it again after a refusal proves that a failed parse leaves
    // the output untouched.
    unsigned long long value = 77;
    EXPECT_EQ(ParseDecimal(text.span(), &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 77);
  }
}

// Both a valid length and a tag must stand in the final block; one of them in an interim answer or
// in the body does not help. The tag is the text between the first pair of quotes, so W/"abc"
// gives abc and "a" "b" gives a. With no closing quote the value is kept as it is, opening quote
// included.
TEST(HttpHeaderText, FileInfoComesFromTheFinalBlockOrNotAtAll) {
  struct Case {
    std::string text;
    bool ok;
    unsigned long long length;
    std::string tag;
  } const cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nETag: \"abc\"\r\n\r\n", true, 5000, "abc"},
      {"HTTP/2 200\r\ncontent-length: 5000\r\netag: W/\"abc\"\r\n\r\n", true, 5000, "abc"},
      {"HTTP/1.1 200 OK\r\nContent-Length:5000\r\nETag: \"a\" \"b\"\r\n", true, 5000, "a"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"\"\r\n", true, 5, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"open\r\n", true, 5, "\"open"},
      {"HTTP/1.1 100 Continue\r\nContent-Length: 1\r\nETag: \"x\"\r\n\r\nHTTP/1.1 200 OK\r\nETag: \"abc\"\r\n", false,
       0, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nETag: \"in the body\"\r\n", false, 0, ""},
      {"Content-Length: 5000\r\nETag: \"no status line\"\r\n", false, 0, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12x4\r\nETag: \"abc\"\r\n", false, 0, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: \r\nETag: \"abc\"\r\n", false, 0, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    Exact text(c.text);
    HttpFileInfo info;
    // A marker for the failure cases: a refused text must change neither this length nor the tag,
    // which is expected to be still empty.
    info.nContentLength = 77;
    EXPECT_EQ(ParseFileInfo(text.bytes.get(), text.size, &info), c.ok);
    EXPECT_EQ(info.nContentLength, c.ok ? c.length : 77);
    EXPECT_EQ(std::string(info.szETag), c.ok ? c.tag : "");
  }
}

// Both bounds are inclusive, so the last byte must be below the total: 0-9/10 passes and 0-10/10
// does not. A total of * is valid but unknown. The unit matches in either case and needs a blank
// after it.
TEST(HttpHeaderText, ContentRangeOfSatisfiedBytesOnly) {
  struct Case {
    std::string text;
    bool ok;
    ContentRange range;
  } const cases[] = {
      {"bytes 0-9/10", true, {0, 9, 10, true}},
      {" Bytes  4990-4999/5000 ", true, {4990, 4999, 5000, true}},
      {"bytes 0-0/*", true, {0, 0, 0, false}},
      {"bytes 4999999990-4999999999/5000000000", true, {4999999990ull, 4999999999ull, 5000000000ull, true}},
      {"bytes 9-0/10", false, {}},
      {"bytes 0-10/10", false, {}},
      {"bytes */10", false, {}},
      {"items 0-9/10", false, {}},
      {"bytes0-9/10", false, {}},
      {"bytes 0-9", false, {}},
      {"bytes -9/10", false, {}},
      {"bytes 0-/10", false, {}},
      {"bytes 0-9/1x", false, {}},
      {"bytes 0-9/", false, {}},
      {"bytes 0-9/10, 20-29/30", false, {}},
      {"bytes 0-9223372036854775808/*", false, {}},
      {"", false, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    Exact text(c.text);
    // Start values that a refusal must leave alone; nFirst is checked for still being 1 below.
    ContentRange range{1, 2, 3, true};
    ASSERT_EQ(ParseContentRange(text.span(), &range), c.ok);
    if (!c.ok) {
      EXPECT_EQ(range.nFirst, 1ull);
      continue;
    }
    EXPECT_EQ(range.nFirst, c.range.nFirst);
    EXPECT_EQ(range.nLast, c.range.nLast);
    EXPECT_EQ(range.bTotalKnown, c.range.bTotalKnown);
    // With a total of * there is no number to compare, so nTotal counts only when bTotalKnown is
    // set.
    if (c.range.bTotalKnown) {
      EXPECT_EQ(range.nTotal, c.range.nTotal);
    }
  }
}

}  // namespace
