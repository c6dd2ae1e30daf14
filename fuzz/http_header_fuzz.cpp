// Feeds arbitrary bytes to the HTTP header readers as a received header
// block and as a Content-Range value: nothing is read past the bytes (an
// exact heap copy, no terminator), spans stay inside them, and every
// accepted value is well formed and reads back the same when printed again.
#include "core/io/infrastructure/HttpFileInfo.h"
#include "core/io/infrastructure/HttpHeaderText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace quembral::platform::core::io::http;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckFileInfo(char const* text, std::size_t size) {
  TextSpan const block = FinalHeaderBlock(text, size);
  Check(block.pBegin >= text && block.pBegin <= block.pEnd && block.pEnd <= text + size);
  HttpFileInfo info;
  info.nContentLength = 77;
  std::memset(info.szETag, 'x', sizeof info.szETag);
  if (!ParseFileInfo(text, size, &info)) {
    Check(info.nContentLength == 77 && info.szETag[HttpFileInfo::kMaxETag] == 'x');
    return;
  }
  Check(info.nContentLength <= 9223372036854775807ull);
  Check(std::memchr(info.szETag, 0, sizeof info.szETag) != nullptr);
}

void CheckContentRange(char const* text, std::size_t size) {
  ContentRange range{};
  if (!ParseContentRange(TextSpan{text, text + size}, &range)) return;
  Check(range.nFirst <= range.nLast && (!range.bTotalKnown || range.nLast < range.nTotal));
  char again[96];
  int n = range.bTotalKnown ? std::snprintf(again, sizeof again, "bytes %llu-%llu/%llu", range.nFirst, range.nLast,
                                            range.nTotal)
                            : std::snprintf(again, sizeof again, "bytes %llu-%llu/*", range.nFirst, range.nLast);
  ContentRange back{};
  Check(ParseContentRange(TextSpan{again, again + n}, &back));
  Check(back.nFirst == range.nFirst && back.nLast == range.nLast && back.bTotalKnown == range.bTotalKnown &&
        (!range.bTotalKnown || back.nTotal == range.nTotal));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::unique_ptr<char[]> exact(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  CheckFileInfo(exact.get(), size);
  CheckContentRange(exact.get(), size);
  return 0;
}
