#include <znk/tracer/ContextCollector.h>

#include <znk/string/StringAlgorithm.h>
#include <znk/string/UTF8String.h>
#include <znk/thread/LocalStorage.h>

#include "core/infrastructure/ProcessLifetime.h"

#include <algorithm>
#include <cwchar>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace quembral::platform::core::tracer {

namespace {

// The call level of every thread, made on first use and never destroyed:
// threads still tracing while the process exits keep a valid key and cells.
thread::local::Pointer<int>& CallTrackerLevel() {
  static ProcessLifetime<thread::local::Key> koLocalStorageKey;
  static ProcessLifetime<thread::local::Pointer<int>> koCallTrackerLevel(koLocalStorageKey.get());
  return koCallTrackerLevel.get();
}

bool AtTracedEntry() { return ContextCollector::_GetLevel() == 1; }

// Puts a backslash in front of every "|" and backslash.
void AppendEscaped(std::wstring& out, wchar_t const* text, unsigned long units) {
  for (unsigned long i = 0; i < units; ++i) {
    if (text[i] == L'|' || text[i] == L'\\') out.push_back(L'\\');
    out.push_back(text[i]);
  }
}

}  // namespace

std::atomic<unsigned long> ContextCollector::_nMaxBytesEncoded{0};

int& ContextCollector::_GetLevel() {
  thread::local::Pointer<int>& level = CallTrackerLevel();
  if (level.get() == nullptr) level.reset(new int(0));
  return *level;
}

void ContextCollector::_add(wchar_t const* piece, unsigned long units) {
  _oText = _oText.concat(string::WideString(piece, units * sizeof(wchar_t)));
}

void ContextCollector::enter(char const* function, void const* object) {
  if (!AtTracedEntry()) return;
  string::WideString const name(string::UTF8String(function != nullptr ? function : ""));
  // The name ends at a decoded zero unit (an overlong NUL): appending it whole
  // would cut the text there and lose the name's "|".
  wchar_t const* const units = name.string();
  std::wstring piece(L"1|");
  AppendEscaped(piece, units, std::wcslen(units));
  piece.push_back(L'|');
  _add(piece.data(), piece.size());
  if (object != nullptr) {
    _add(L"this=", 5);
    _append(object);
  }
}

void ContextCollector::_append(void const* const& value) {
  std::wostringstream stream;
  stream.imbue(std::locale::classic());
  stream << value;
  std::wstring const written = stream.str();
  std::wstring piece;
  AppendEscaped(piece, written.data(), written.size());
  piece.push_back(L'|');
  _add(piece.data(), piece.size());
}

void ContextCollector::paramEncoded(void const* data, unsigned long size) {
  if (!AtTracedEntry()) return;
  unsigned long const limit = _nMaxBytesEncoded.load(std::memory_order_relaxed);
  unsigned long const n = data == nullptr ? 0 : (limit != 0 ? std::min(limit, size) : size);
  unsigned long const length = string::StringAlgorithm::EncodeBase64(data, n, nullptr, 0);
  std::vector<char> encoded(length + 1);
  string::StringAlgorithm::EncodeBase64(data, n, encoded.data(), length + 1);
  encoded[length] = 0;
  std::wstring piece(L"encoded=");
  piece.append(encoded.begin(), encoded.begin() + static_cast<long>(length));  // Base64 is ASCII
  piece.push_back(L'|');
  _add(piece.data(), piece.size());
}

void ContextCollector::SetMaxEncodedBytes(unsigned long n) { _nMaxBytesEncoded.store(n, std::memory_order_relaxed); }

}  // namespace quembral::platform::core::tracer
