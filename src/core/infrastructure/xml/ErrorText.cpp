#include "core/infrastructure/xml/ErrorText.h"

#include <znk/string/StringAlgorithm.h>

#include <cwchar>
#include <string>

namespace quembral::platform::core::xml {

string::WideString ErrorText(char const* message, unsigned long line) {
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L" [line: %d]", static_cast<int>(line));
  string::WideString text = string::StringAlgorithm::UTF8Decode(message != nullptr ? message : "");
  std::wstring joined(text.string() != nullptr ? text.string() : L"");
  joined += suffix;
  return string::WideString(joined.c_str());
}

}  // namespace quembral::platform::core::xml
