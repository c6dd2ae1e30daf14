#pragma once

#include <znk/export.h>
// The string results are complete types for every caller.
#include <znk/string/UTF16String.h>
#include <znk/string/UTF32String.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>

namespace quembral::platform::core::string {

// Stateless conversions among UTF-8, UTF-16 and UTF-32 and the text encoders
// the library shares (XML escaping, percent/URI encoding, Base64, decimal
// separator repair).
//
// Buffer forms take (source, source length in BYTES, destination, destination
// capacity in bytes) and answer the output size in BYTES without the
// terminator. A null destination only counts. Except for Base64 the capacity
// is not a bound: size the destination with a counting call and add one
// terminating unit. Nothing is validated; malformed input is converted by
// fixed rules, never rejected.
class ZNK_API StringAlgorithm {
public:
  StringAlgorithm() = delete;

  // UTF-16 -> UTF-8 (length / 2 units, zero units included).
  static unsigned long EncodeUTF8(unsigned short const* source, unsigned long length,
                                  char* destination, unsigned long capacity);
  // UTF-32 -> UTF-8, six-byte forms for large values; stops at a zero unit.
  static unsigned long EncodeUTF8(wchar_t const* source, unsigned long length,
                                  char* destination, unsigned long capacity);
  // UTF-8 -> UTF-16 (a zero byte gives a zero unit).
  static unsigned long DecodeUTF8(char const* source, unsigned long length,
                                  unsigned short* destination, unsigned long capacity);
  // UTF-8 -> UTF-32.
  static unsigned long DecodeUTF8(char const* source, unsigned long length,
                                  wchar_t* destination, unsigned long capacity);
  static unsigned long UTF16_To_UTF32(unsigned short const* source, unsigned long length,
                                      wchar_t* destination, unsigned long capacity);
  static unsigned long UTF32_To_UTF16(wchar_t const* source, unsigned long length,
                                      unsigned short* destination, unsigned long capacity);

  // XML escaping up to the length or the first zero unit. The byte form
  // escapes control bytes and bytes from 0x80 as &#xH; / &#xHH; and, with a
  // destination, keeps output and terminator within the capacity: it stops
  // before the first piece that does not fit whole and answers what it wrote.
  // The wide form escapes only LF, CR and the five markup characters.
  static unsigned long EncodeXML(char const* source, unsigned long length,
                                 char* destination, unsigned long capacity);
  static unsigned long EncodeXML(wchar_t const* source, unsigned long length,
                                 wchar_t* destination, unsigned long capacity);

  // Percent escaping as %XX (upper-case digits).
  static unsigned long PercentEncode(char const* source, unsigned long length,
                                     char* destination, unsigned long capacity);
  static unsigned long PercentEncode(wchar_t const* source, unsigned long length,
                                     wchar_t* destination, unsigned long capacity);
  // The destination must hold length + 1 bytes (decoding never lengthens);
  // a null destination only counts.
  static unsigned long PercentDecode(char const* source, unsigned long length,
                                     char* destination, unsigned long capacity);

  // Base64 with the standard alphabet; both answer 0 when the result does
  // not fit the capacity. No terminator is written.
  static unsigned long EncodeBase64(void const* source, unsigned long length,
                                    void* destination, unsigned long capacity);
  // Decodes up to the first character outside the alphabet (the pad, a
  // terminator, a newline) and answers the whole bytes decoded; all bits set
  // when the first character is outside the alphabet. The destination is
  // zero-filled over its capacity first.
  static unsigned long DecodeBase64(void const* source, unsigned long length,
                                    void* destination, unsigned long capacity);

  // Conversions into new strings; a null argument gives the null string.
  static UTF8String UTF8Encode(unsigned short const* text);
  static UTF8String UTF8Encode(wchar_t const* text);
  static UTF16String UTF8_To_UTF16(char const* text);
  static UTF32String UTF8_To_UTF32(char const* text);
  static WideString UTF8Decode(char const* text);
  static UTF32String UTF16_To_UTF32(unsigned short const* text);
  static UTF16String UTF32_To_UTF16(wchar_t const* text);
  static UTF8String UriEncode(wchar_t const* text);
  static WideString UriDecode(char const* text, bool leadingSlash);

  // In place: a printable non-digit between two digits becomes '.'.
  static void RepairDecimalSeparators(wchar_t* text);
  static void RepairDecimalSeparators(char* text);
};

} // namespace quembral::platform::core::string
