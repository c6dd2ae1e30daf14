#pragma once

// The XML escapes of line breaks and markup characters, shared by
// StringAlgorithm and the legacy string codecs.

namespace quembral::platform::core::string {

// The escape of one unit: LF, CR and the five markup characters; null when
// the unit is copied as it is.
inline wchar_t const* xmlEntity(wchar_t c) {
  switch (c) {
    case L'\n': return L"&#xa;";
    case L'\r': return L"&#xd;";
    case L'"': return L"&quot;";
    case L'&': return L"&amp;";
    case L'\'': return L"&apos;";
    case L'<': return L"&lt;";
    case L'>': return L"&gt;";
    default: return nullptr;
  }
}

}  // namespace quembral::platform::core::string
