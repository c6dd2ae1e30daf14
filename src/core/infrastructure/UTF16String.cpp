#include <znk/string/UTF16String.h>

#include <znk/string/StringAlgorithm.h>

#include "core/infrastructure/StringConversion.h"

namespace quembral::platform::core::string {

using conversion::Convert;
using conversion::ConvertKeepingNull;

UTF16String::UTF16String(unsigned short const* text, unsigned long size)
    : _oContent(Content::FromBytes(text, size)) {}
UTF16String::UTF16String(unsigned short const* text) : _oContent(Content::FromTerminated(text)) {}
UTF16String::UTF16String(UTF8String const& source)
    : _oContent(ConvertKeepingNull<unsigned short>(source._content(), &StringAlgorithm::DecodeUTF8)) {}
UTF16String::UTF16String(UTF32String const& source)
    : _oContent(ConvertKeepingNull<unsigned short>(source._content(), &StringAlgorithm::UTF32_To_UTF16)) {}
UTF16String::UTF16String(WideString const& source)
    : _oContent(ConvertKeepingNull<unsigned short>(source._content(), &StringAlgorithm::UTF32_To_UTF16)) {}

UTF16String::~UTF16String() = default;

UTF16String& UTF16String::operator=(UTF16String const& other) noexcept {
  _oContent = other._oContent;
  return *this;
}

void UTF16String::copy(unsigned short const* text, unsigned long size) {
  _oContent = Content::FromBytes(text, size);
}
void UTF16String::copy(unsigned short const* text) { _oContent = Content::FromTerminated(text); }

void UTF16String::set(IString const& other) { conversion::Set(*this, other); }
unsigned long UTF16String::bytes() const { return _oContent.bytes(); }
unsigned long UTF16String::length() const { return _oContent.length(); }
bool UTF16String::isEmpty() const { return _oContent.length() == 0; }
void UTF16String::detach() { _oContent.detach(); }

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
  return _oContent.copyOut(destination);
}
unsigned long UTF16String::getUTF32(wchar_t* destination, unsigned long capacity) const {
  return conversion::Output<wchar_t>(_oContent, &StringAlgorithm::UTF16_To_UTF32, destination, capacity);
}

}  // namespace quembral::platform::core::string
