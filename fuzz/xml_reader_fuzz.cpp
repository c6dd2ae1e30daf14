// The XML reader over arbitrary documents and read sizes, with callbacks
// that throw, stop the parse (once or twice), report through the parser or
// release it: every parse ends (true or false) without touching freed
// memory, resumes included, and a finished parse stays finished. The same
// document is also written back through the XML writer as character data
// and must read back whole.
#include <znk/exception/Exception.h>
#include <znk/io/IDataReader.h>
#include <znk/io/IDataWriter.h>
#include <znk/string/WideString.h>
#include <znk/uuid/ZNKUUID.h>
#include <znk/xml/XMLParser.h>
#include <znk/xml/XMLSerializer.h>

#include "../tests/core/infrastructure/xml/XmlTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace core = quembral::platform::core;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

class Reader : public core::io::IDataReader {
 public:
  Reader(uint8_t const* data, std::size_t size, uint8_t step) : _data(data), _size(size), _step(step) {}
  bool openForRead() override { return true; }
  bool closeForRead() override { return true; }
  bool availableToRead() const override { return _at < _size; }
  unsigned long read(void* buffer, unsigned long size) override {
    ++reads;
    unsigned long n = _step == 0 ? size : std::min<unsigned long>(size, 1 + (_at * 7 + _step) % (_step * 4u));
    n = std::min<unsigned long>(n, _size - _at);
    std::memcpy(buffer, _data + _at, n);
    _at += n;
    return n;
  }
  bool fill(void*, unsigned long) override { return false; }
  int reads = 0;

 private:
  uint8_t const* _data;
  std::size_t _size;
  std::size_t _at = 0;
  uint8_t _step;
};

// Acts on every nth event as the mode says.
class Callback : public core::xml::XMLCallback {
 public:
  Callback(uint8_t mode, uint8_t every) : _mode(mode % 7), _every(1 + every % 5) {}
  void startElement(char const* name, char const** attributes) override {
    check(name != nullptr);
    for (char const** a = attributes; *a != nullptr; ++a) check(std::strlen(*a) < (1u << 20));
    act();
  }
  void endElement(char const* name) override {
    check(name != nullptr);
    act();
  }
  void characterData(char const* text, int length) override {
    check(text != nullptr && length > 0);
    text_.append(text, static_cast<std::size_t>(length));
    act();
  }
  std::string text_;

 private:
  void act() {
    if (++_count % _every != 0) return;
    switch (_mode) {
      case 1: throw core::Exception(L"callback", "act", "fuzz", 1);
      case 2: stopParser(); break;
      case 3:
        stopParser();
        stopParser();  // refused: throws into the parser's trap
        break;
      case 4: parserSink()->error(core::string::WideString(L"bad"), 1, 0); break;
      case 5: parserSink()->warning(core::string::WideString(L"odd"), 1, 0); break;
      case 6: _pParser->releaseParser(); break;
      default: break;
    }
  }
  uint8_t _mode;
  unsigned _every;
  unsigned _count = 0;
};

// Characters XML 1.0 carries, from the input's bytes.
std::wstring Carried(uint8_t const* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i < size; ++i) {
    wchar_t c = data[i];
    if (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') continue;
    text += c >= 0x80 ? static_cast<wchar_t>(0x100 + c * 97) : c;
  }
  return text;
}

void RoundTrip(uint8_t const* data, std::size_t size, bool cdata) {
  std::wstring const text = Carried(data, size);
  xml_test::MemoryWriter out;
  core::ZNKUUID ids;
  auto* writer = new core::xml::XMLSerializer(ids);
  writer->attach(&out);
  writer->startElement(L"r", nullptr);
  writer->addAttribute(L"a", text.c_str(), nullptr);
  if (cdata) writer->addCDATA(text.c_str());
  else writer->addCharacterData(text.c_str());
  writer->addComment(text.c_str());
  writer->endElement(false);
  writer->detach();
  delete writer;
  Callback back(0, 0);
  core::xml::XMLParser parser(&back, nullptr);
  Reader reader(reinterpret_cast<uint8_t const*>(out.data.data()), out.data.size(), 0);
  check(parser.parseDocument(&reader));
  std::string utf8;
  for (wchar_t c : text) {
    if (c < 0x80) utf8 += static_cast<char>(c);
    else if (c < 0x800) utf8 += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    else utf8 += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))};
  }
  check(back.text_ == utf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
  if (size < 3) return 0;
  Callback callback(data[0], data[1]);
  core::xml::XMLParser parser(&callback, nullptr);
  Reader reader(data + 3, size - 3, data[2] % 9);
  // A finished parse answers true at once, so a bound on the rounds is
  // all the loop needs; a suspended one makes progress on every call.
  for (int round = 0; round < 4096 && parser.parseDocument(&reader); ++round) {
  }
  RoundTrip(data + 3, std::min<std::size_t>(size - 3, 512), data[1] & 1);
  return 0;
}
