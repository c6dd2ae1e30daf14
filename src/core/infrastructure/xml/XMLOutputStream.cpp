#include "core/infrastructure/xml/XMLOutputStream.h"

#include "core/infrastructure/Report.h"
#include "core/infrastructure/xml/ChainReport.h"

#include <znk/string/StringAlgorithm.h>
#include <znk/string/UTF8String.h>

namespace quembral::platform::core::xml {

namespace {
constexpr unsigned long kEncoderBytes = 4096;  // 1024 characters per batch
}  // namespace

XMLSerializer::XMLOutputStream::XMLOutputStream(io::IDataWriter* writer)
    : _bEscape(true), _oEscaper(nullptr, false, true), _oEncoder(nullptr, false, kEncoderBytes), _pWriter(writer) {
  _oEncoder.attach(this, false);
  _oEscaper.attach(&_oEncoder, false);
}

XMLSerializer::XMLOutputStream::~XMLOutputStream() {
  try {
    finish();
  } catch (...) {
    ReportLostOutput();
  }
}

void XMLSerializer::XMLOutputStream::finish() {
  _oEscaper.detach();
  _oEncoder.detach();
}

unsigned long XMLSerializer::XMLOutputStream::write(void const* bytes, unsigned long count) {
  _oEncoder.flush();
  if (_pWriter->write(bytes, count) != count) ZNK_THROW(IOException, L"The XML document writer accepted fewer bytes than given");
  return count;
}

unsigned long XMLSerializer::XMLOutputStream::writeXML(void const* text, unsigned long count) {
  return _bEscape ? _oEscaper.write(text, count) : _oEncoder.write(text, count);
}

unsigned long XMLSerializer::XMLOutputStream::writeURI(void const* text, unsigned long) {
  string::UTF8String encoded = string::StringAlgorithm::UriEncode(static_cast<wchar_t const*>(text));
  return write(encoded.string(), encoded.bytes());
}

}  // namespace quembral::platform::core::xml
