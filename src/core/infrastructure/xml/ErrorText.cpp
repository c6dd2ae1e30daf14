/*
 * Formats the line number into a fixed wide buffer, where even the longest int fits, and appends
 * it to the converted message.
 */
#include "core/infrastructure/xml/ErrorText.h"

#include <znk/string/String.h>

#include <cwchar>

namespace quembral::platform::core::xml {

string::WideString ErrorText(char const* message, unsigned long line) {
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L" [line: %d]", static_cast<int>(line));
  ZNKCore::String text(message);
  text.append(suffix);
  return string::WideString(static_cast<wchar_t const*>(text));
}

}  // namespace quembral::platform::core::xml
