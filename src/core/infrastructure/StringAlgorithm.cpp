#include <znk/string/StringAlgorithm.h>

namespace quembral::platform::core::string {

unsigned long StringAlgorithm::EncodeUTF8(unsigned short const*, unsigned long, char*, unsigned long) { return 0; }
unsigned long StringAlgorithm::EncodeUTF8(wchar_t const*, unsigned long, char*, unsigned long) { return 0; }
unsigned long StringAlgorithm::DecodeUTF8(char const*, unsigned long, unsigned short*, unsigned long) { return 0; }
unsigned long StringAlgorithm::DecodeUTF8(char const*, unsigned long, wchar_t*, unsigned long) { return 0; }
unsigned long StringAlgorithm::UTF16_To_UTF32(unsigned short const*, unsigned long, wchar_t*, unsigned long) { return 0; }
unsigned long StringAlgorithm::UTF32_To_UTF16(wchar_t const*, unsigned long, unsigned short*, unsigned long) { return 0; }
unsigned long StringAlgorithm::EncodeXML(char const*, unsigned long, char*, unsigned long) { return 0; }
unsigned long StringAlgorithm::EncodeXML(wchar_t const*, unsigned long, wchar_t*, unsigned long) { return 0; }
unsigned long StringAlgorithm::PercentEncode(char const*, unsigned long, char*, unsigned long) { return 0; }
unsigned long StringAlgorithm::PercentEncode(wchar_t const*, unsigned long, wchar_t*, unsigned long) { return 0; }
unsigned long StringAlgorithm::PercentDecode(char const*, unsigned long, char*, unsigned long) { return 0; }
unsigned long StringAlgorithm::EncodeBase64(void const*, unsigned long, void*, unsigned long) { return 0; }
unsigned long StringAlgorithm::DecodeBase64(void const*, unsigned long, void*, unsigned long) { return 0; }
void StringAlgorithm::RepairDecimalSeparators(wchar_t*) {}
void StringAlgorithm::RepairDecimalSeparators(char*) {}

} // namespace quembral::platform::core::string
