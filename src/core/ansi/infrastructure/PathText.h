#pragma once

#include <znk/string/StringAlgorithm.h>

#include <cwchar>
#include <string>

namespace quembral::platform::core::io {

// Paths cross the interfaces as wide text and reach the platform as UTF-8;
// nothing is cached between calls. A null path gives the empty text, which
// every platform call refuses.
inline std::string UTF8Path(wchar_t const* path) {
  if (path == nullptr) return std::string();
  unsigned long const bytes = std::wcslen(path) * sizeof(wchar_t);
  unsigned long const size = string::StringAlgorithm::EncodeUTF8(path, bytes, nullptr, 0);
  std::string text(size + 1, '\0');
  string::StringAlgorithm::EncodeUTF8(path, bytes, text.data(), size + 1);
  text.resize(size);
  return text;
}

}  // namespace quembral::platform::core::io
