#include "core/infrastructure/xml/ErrorText.h"

#include <znk/string/String.h>

#include <cwchar>

namespace quembral::platform::core::xml {

string::WideString ErrorText(char const* message, unsigned long line) {
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L" [line: %d]", static_cast<int>(line));
  ZNKCore::String text(message);
  text.append(suffix);
  text._affix();
  wchar_t const* joined = text.isFixedASCII() ? nullptr : static_cast<wchar_t const*>(text);
  return string::WideString(joined != nullptr ? joined : suffix);
}

}  // namespace quembral::platform::core::xml
