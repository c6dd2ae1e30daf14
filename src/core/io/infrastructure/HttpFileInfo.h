#pragma once

namespace quembral::platform::core::io::http {

// What a header request learns of a resource.
class HttpFileInfo {
 public:
  static constexpr unsigned kMaxETag = 1023;

  HttpFileInfo() : nContentLength(0), szETag{} {}

  unsigned long long nContentLength;
  char szETag[kMaxETag + 1];
};

}  // namespace quembral::platform::core::io::http
