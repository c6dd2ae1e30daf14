#pragma once

#include <znk/export.h>

namespace quembral::platform::core::ZNKCore {

// The older, mutable wide string. Each object owns its text: short texts
// live inline, longer ones in a heap buffer, and appends that do not fit are
// held as pending fragments until the next read joins them. A string also
// has a fixed-ASCII mode (bytes kept as given), made only by
// BuildFixedASCIIString and by copies of such strings.
//
// Lengths given with wide text are counts of bytes (4 per unit). Reads may
// join fragments, so one string is used by one thread at a time, reads
// included. Failures are reported and thrown as Exception.
class ZNK_API String {
 public:
  String();
  String(String const& other);
  String(char const* utf8, unsigned long bytes);
  String(char const* utf8);
  String(wchar_t const* text, unsigned long bytes);
  String(wchar_t const* text);
  // An empty string with a reserved heap buffer of n + 1 units that
  // survives clearing.
  explicit String(unsigned long n);
  ~String();

  void destroy();

  String& operator=(String const& other);
  String& assign(String const& other);
  String& assign(char const* utf8, unsigned long bytes);
  String& assign(char const* utf8);
  String& assign(wchar_t const* text, unsigned long bytes);
  String& assign(wchar_t const* text);

  String& append(String const& other);
  String& append(char const* utf8, unsigned long bytes);
  String& append(char const* utf8);
  String& append(wchar_t const* text, unsigned long bytes);
  String& append(wchar_t const* text);

  // Joins the pending fragments; every read calls it first.
  void _affix();

  // The NUL-terminated text, null for an empty string (unless a reserved
  // buffer is kept). Throws for a fixed-ASCII string.
  operator wchar_t const*() const;

  bool isFixedASCII() const { return fixedASCII; }
  // Units of text (bytes in fixed-ASCII mode), fragments joined.
  unsigned long size() const;
  bool isEmpty() const { return size() == 0; }

  bool operator==(String const& other) const;
  bool operator!=(String const& other) const;
  bool operator<(String const& other) const;
  bool operator>(String const& other) const;
  bool operator==(wchar_t const* text) const;
  bool operator!=(wchar_t const* text) const;
  bool operator<(wchar_t const* text) const;
  bool operator>(wchar_t const* text) const;

  long long find(wchar_t ch, long long offset, bool reverse) const;
  long long find(wchar_t const* sub, long long offset, bool reverse) const;
  long long findFirst(wchar_t ch) const;
  long long findLast(wchar_t ch) const;
  static long long Find(wchar_t const* s, wchar_t ch, long long offset, bool reverse);
  static long long Find(wchar_t const* s, wchar_t const* sub, long long offset, bool reverse);
  static long long FindFirst(wchar_t const* s, wchar_t ch);
  static long long FindLast(wchar_t const* s, wchar_t ch);

  String substring(unsigned long start, unsigned long count) const;

  // ---- Codecs. Buffer forms take (source, length in bytes, destination,
  // capacity in bytes) and answer the output size in bytes without the
  // terminator; a full destination or a bad argument throws.

  // The text as UTF-8 (fixed-ASCII strings: the bytes, unterminated).
  unsigned long getUTF8(char* buffer, unsigned long capacity) const;
  // Allocates the UTF-8 text with its terminator (release with delete[]).
  unsigned long getUTF8(char** result) const;

  static unsigned long EncodeUTF8(wchar_t const* source, unsigned long length, char* destination,
                                  unsigned long capacity);
  static unsigned long EncodeUTF8(unsigned short const* source, unsigned long length, char* destination,
                                  unsigned long capacity);
  static unsigned long DecodeUTF8(char const* source, unsigned long length, wchar_t* destination,
                                  unsigned long capacity);
  static unsigned long DecodeUTF8(char const* source, unsigned long length, unsigned short* destination,
                                  unsigned long capacity);

  // standard: RFC 4648 alphabet with "=" padding; otherwise "+_" and no pad.
  static unsigned long EncodeBase64(void const* source, unsigned long length, void* destination,
                                    unsigned long capacity, bool standard);
  static unsigned long DecodeBase64(void const* source, unsigned long length, void* destination,
                                    unsigned long capacity, bool standard);

  static unsigned long EncodeXML(char const* source, unsigned long length, char* destination,
                                 unsigned long capacity);
  static unsigned long EncodeXML(wchar_t const* source, unsigned long length, wchar_t* destination,
                                 unsigned long capacity, bool escape);
  static unsigned long DecodeXML(char const* source, unsigned long length, char* destination,
                                 unsigned long capacity);
  static unsigned long DecodeXML(wchar_t const* source, unsigned long length, wchar_t* destination,
                                 unsigned long capacity);

  static double StringToDouble(char const* text);
  static double StringToDouble(wchar_t const* text);
  // width -1: "%.*G"; otherwise "%*.*f". Precision at most 17.
  static String DoubleToString(double value, short precision, short width);
  static int DoubleToString(wchar_t* buffer, unsigned long size, double value, short precision, short width);
  static int DoubleToString(char* buffer, unsigned long size, double value, short precision, short width);

  static void RepairDecimalSeparators(char* text);
  static void RepairDecimalSeparators(wchar_t* text);

  // A new fixed-ASCII string of the bytes of text (the caller deletes it).
  static String* BuildFixedASCIIString(char const* text);

 private:
  friend struct StringInspector;  // white-box tests

  struct fragment {
    fragment* next;
    wchar_t* text;
  };

  void _store(void const* source, unsigned long bytes, bool utf8, bool fixed);
  void _append(void const* source, unsigned long bytes, bool utf8);
  void _storeUnits(void const* source, unsigned long bytes, unsigned long units, bool fixed);
  void _freeFragments();
  wchar_t* _text() const;
  void _copyFrom(String const& other);

  alignas(wchar_t) char inlineBuffer[32];
  wchar_t* heapBuffer;
  unsigned long capacity;
  unsigned long length;
  bool onHeap;
  bool fixedASCII;
  bool reserved;
  fragment* fragments;
};

}  // namespace quembral::platform::core::ZNKCore
