/*
 * Encodes the three wider string classes to UTF-8 and decodes back out of it. One codec name,
 * EncodeUTF8, serves both 16-bit and wchar_t sources, and the source handle's unit type decides
 * which form is called. Construction preserves null, whereas _set from the same null source leaves
 * an empty string.
 */
#include <znk/string/UTF8String.h>

#include <znk/string/StringAlgorithm.h>

#include "core/infrastructure/StringConversion.h"

namespace quembral::platform::core::string {

using conversion::Convert;
using conversion::ConvertKeepingNull;

// The set() defined here hands objects of the other string classes to the _set overloads below, so
// each of those classes needs one.
ZNK_STRING_CLASS_COMMON_MEMBERS(UTF8String)

UTF8String::UTF8String(UTF16String const& source)
    : StringHolder(ConvertKeepingNull<char>(source._content(), &StringAlgorithm::EncodeUTF8)) {}
UTF8String::UTF8String(UTF32String const& source)
    : StringHolder(ConvertKeepingNull<char>(source._content(), &StringAlgorithm::EncodeUTF8)) {}
UTF8String::UTF8String(WideString const& source)
    : StringHolder(ConvertKeepingNull<char>(source._content(), &StringAlgorithm::EncodeUTF8)) {}

void UTF8String::_set(UTF16String const& source) {
  _oContent = Convert<char>(source._content(), &StringAlgorithm::EncodeUTF8);
}
void UTF8String::_set(UTF32String const& source) {
  _oContent = Convert<char>(source._content(), &StringAlgorithm::EncodeUTF8);
}
void UTF8String::_set(WideString const& source) {
  _oContent = Convert<char>(source._content(), &StringAlgorithm::EncodeUTF8);
}

unsigned long UTF8String::getUTF8(char* destination, unsigned long) const { return _oContent.copyOut(destination); }
unsigned long UTF8String::getUTF16(unsigned short* destination, unsigned long capacity) const {
  // The two bytes of é become one 16-bit unit: the answer is 2 and the terminator goes to index 1.
  return conversion::Output<unsigned short>(_oContent, &StringAlgorithm::DecodeUTF8, destination, capacity);
}
unsigned long UTF8String::getUTF32(wchar_t* destination, unsigned long capacity) const {
  // With a null destination this only counts, and no terminator is written.
  return conversion::Output<wchar_t>(_oContent, &StringAlgorithm::DecodeUTF8, destination, capacity);
}

}  // namespace quembral::platform::core::string
