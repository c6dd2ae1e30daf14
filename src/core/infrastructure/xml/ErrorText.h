#pragma once

#include <znk/string/WideString.h>

namespace quembral::platform::core::xml {

// Expat's UTF-8 message for an error followed by " [line: n]".
string::WideString ErrorText(char const* message, unsigned long line);

}  // namespace quembral::platform::core::xml
