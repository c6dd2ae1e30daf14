#include <znk/string/UTF8String.h>

#include <znk/string/StringAlgorithm.h>

#include "core/infrastructure/StringConversion.h"

namespace quembral::platform::core::string {

using conversion::Convert;
using conversion::ConvertKeepingNull;

UTF8String::UTF8String(char const* text, unsigned long size) : _oContent(Content::FromBytes(text, size)) {}
UTF8String::UTF8String(char const* text) : _oContent(Content::FromTerminated(text)) {}
UTF8String::UTF8String(UTF16String const& source)
    : _oContent(ConvertKeepingNull<char>(source._content(), &StringAlgorithm::EncodeUTF8)) {}
UTF8String::UTF8String(UTF32String const& source)
    : _oContent(ConvertKeepingNull<char>(source._content(), &StringAlgorithm::EncodeUTF8)) {}
UTF8String::UTF8String(WideString const& source)
    : _oContent(ConvertKeepingNull<char>(source._content(), &StringAlgorithm::EncodeUTF8)) {}

UTF8String::~UTF8String() = default;

UTF8String& UTF8String::operator=(UTF8String const& other) noexcept {
  _oContent = other._oContent;
  return *this;
}

void UTF8String::copy(char const* text, unsigned long size) { _oContent = Content::FromBytes(text, size); }
void UTF8String::copy(char const* text) { _oContent = Content::FromTerminated(text); }

void UTF8String::set(IString const& other) { conversion::Set(*this, other); }
unsigned long UTF8String::bytes() const { return _oContent.bytes(); }
unsigned long UTF8String::length() const { return _oContent.length(); }
bool UTF8String::isEmpty() const { return _oContent.length() == 0; }
void UTF8String::detach() { _oContent.detach(); }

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
  return conversion::Output<unsigned short>(_oContent, &StringAlgorithm::DecodeUTF8, destination, capacity);
}
unsigned long UTF8String::getUTF32(wchar_t* destination, unsigned long capacity) const {
  return conversion::Output<wchar_t>(_oContent, &StringAlgorithm::DecodeUTF8, destination, capacity);
}

}  // namespace quembral::platform::core::string
