/*
 * Builds and reads strings of wchar_t units, running a codec only where the encoding differs.
 * UTF-8 and UTF-16 sources go through the conversion templates, and set() reaches the _set
 * overloads here once it has found the other object's class.
 */
#include <znk/string/UTF32String.h>

#include <znk/string/StringAlgorithm.h>

#include "core/infrastructure/StringConversion.h"

namespace quembral::platform::core::string {

using conversion::Convert;
using conversion::ConvertKeepingNull;

ZNK_STRING_CLASS_COMMON_MEMBERS(UTF32String)

UTF32String::UTF32String(UTF8String const& source)
    : StringHolder(ConvertKeepingNull<wchar_t>(source._content(), &StringAlgorithm::DecodeUTF8)) {}
UTF32String::UTF32String(UTF16String const& source)
    : StringHolder(ConvertKeepingNull<wchar_t>(source._content(), &StringAlgorithm::UTF16_To_UTF32)) {}
// Both classes hold wchar_t units, so pointer and length are enough and nothing is decoded.
UTF32String::UTF32String(WideString const& source)
    : StringHolder(Content::FromUnits(source.value(), source.length())) {}

void UTF32String::_set(WideString const& source) { _oContent = Content::FromUnits(source.value(), source.length()); }
void UTF32String::_set(UTF8String const& source) {
  // The old content is replaced only after the conversion has finished, so a throw while
  // allocating leaves this string as it was.
  _oContent = Convert<wchar_t>(source._content(), &StringAlgorithm::DecodeUTF8);
}
void UTF32String::_set(UTF16String const& source) {
  _oContent = Convert<wchar_t>(source._content(), &StringAlgorithm::UTF16_To_UTF32);
}

unsigned long UTF32String::getUTF8(char* destination, unsigned long capacity) const {
  return conversion::Output<char>(_oContent, &StringAlgorithm::EncodeUTF8, destination, capacity);
}
unsigned long UTF32String::getUTF16(unsigned short* destination, unsigned long capacity) const {
  // A character beyond U+FFFF becomes a surrogate pair of 4 bytes; the terminator then goes to
  // index 2 and the destination needs 6 bytes.
  return conversion::Output<unsigned short>(_oContent, &StringAlgorithm::UTF32_To_UTF16, destination, capacity);
}
unsigned long UTF32String::getUTF32(wchar_t* destination, unsigned long) const {
  return _oContent.copyOut(destination);
}

}  // namespace quembral::platform::core::string
