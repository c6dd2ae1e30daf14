/*
 * Gives UTF16String its conversions by pairing each direction with a StringAlgorithm codec and
 * passing both to the shared templates, which size, allocate and terminate the output. A
 * constructor keeps a null source null, while _set turns it into the empty string. WideString
 * sources take the UTF-32 codec because they hold wchar_t units too.
 */
#include <znk/string/UTF16String.h>

#include <znk/string/StringAlgorithm.h>

#include "core/infrastructure/StringConversion.h"

namespace quembral::platform::core::string {

using conversion::Convert;
using conversion::ConvertKeepingNull;

ZNK_STRING_CLASS_COMMON_MEMBERS(UTF16String)

UTF16String::UTF16String(UTF8String const& source)
    : StringHolder(ConvertKeepingNull<unsigned short>(source._content(), &StringAlgorithm::DecodeUTF8)) {}
UTF16String::UTF16String(UTF32String const& source)
    : StringHolder(ConvertKeepingNull<unsigned short>(source._content(), &StringAlgorithm::UTF32_To_UTF16)) {}
UTF16String::UTF16String(WideString const& source)
    : StringHolder(ConvertKeepingNull<unsigned short>(source._content(), &StringAlgorithm::UTF32_To_UTF16)) {}

void UTF16String::_set(UTF8String const& source) {
  _oContent = Convert<unsigned short>(source._content(), &StringAlgorithm::DecodeUTF8);
}
void UTF16String::_set(UTF32String const& source) {
  _oContent = Convert<unsigned short>(source._content(), &StringAlgorithm::UTF32_To_UTF16);
}
void UTF16String::_set(WideString const& source) {
  _oContent = Convert<unsigned short>(source._content(), &StringAlgorithm::UTF32_To_UTF16);
}

unsigned long UTF16String::getUTF8(char* destination, unsigned long capacity) const {
  return conversion::Output<char>(_oContent, &StringAlgorithm::EncodeUTF8, destination, capacity);
}
unsigned long UTF16String::getUTF16(unsigned short* destination, unsigned long) const {
  // The units are already UTF-16, so no codec runs and the capacity plays no part.
  return _oContent.copyOut(destination);
}
unsigned long UTF16String::getUTF32(wchar_t* destination, unsigned long capacity) const {
  // Counts are bytes: two ASCII units give 8 and the terminator lands at index 2, so the buffer
  // needs room for 12.
  return conversion::Output<wchar_t>(_oContent, &StringAlgorithm::UTF16_To_UTF32, destination, capacity);
}

}  // namespace quembral::platform::core::string
