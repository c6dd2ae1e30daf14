/*
 * Holds a file name as a private heap copy in wide text, taken from wide or UTF-8 input, and
 * touches nothing on disk. A null name stays null through construction, copying and name().
 */
#include <znk/io/File.h>
#include <znk/string/StringAlgorithm.h>

#include <cstring>
#include <cwchar>

namespace quembral::platform::core {

namespace {

wchar_t* CopyName(wchar_t const* name) {
  if (name == nullptr) return nullptr;
  std::size_t const units = std::wcslen(name) + 1;
  wchar_t* copy = new wchar_t[units];
  std::wmemcpy(copy, name, units);
  return copy;
}

// One wide unit per byte always suffices, plus the terminator.
wchar_t* DecodeName(char const* utf8Name) {
  if (utf8Name == nullptr) return nullptr;
  unsigned long const bytes = std::strlen(utf8Name);
  wchar_t* name = new wchar_t[bytes + 1]();
  // The last argument is in bytes, not units: a 5-byte name has room for 6 units, 24 bytes where
  // wchar_t takes 4.
  string::StringAlgorithm::DecodeUTF8(utf8Name, bytes, name, (bytes + 1) * sizeof(wchar_t));
  return name;
}

}  // namespace

File::File(char const* utf8Name) : _szName(DecodeName(utf8Name)) {}

File::File(wchar_t const* name) : _szName(CopyName(name)) {}

File::File(File const& other) : _szName(CopyName(other._szName)) {}

File& File::operator=(File const& other) {
  if (this != &other) {
    // Copying before freeing leaves the old name intact if the allocation throws.
    wchar_t* copy = CopyName(other._szName);
    delete[] _szName;
    _szName = copy;
  }
  return *this;
}

File::~File() { delete[] _szName; }

wchar_t const* File::name() const { return _szName; }

}  // namespace quembral::platform::core
