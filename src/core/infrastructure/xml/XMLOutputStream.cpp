/*
 * Ties the escaper and the encoder to the document writer, with this object as the encoder's
 * target. Encoded batches therefore come back through write(), the one place that calls the
 * writer.
 */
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
    : escape(true), escaper(nullptr, false, true), encoder(nullptr, false, kEncoderBytes), writer(writer) {
  // Linked here because the escaper is constructed before the encoder it points to.
  encoder.attach(this, false);
  escaper.attach(&encoder, false);
}

XMLSerializer::XMLOutputStream::~XMLOutputStream() {
  try {
    finish();
  } catch (...) {
    ReportLostOutput();
  }
}

void XMLSerializer::XMLOutputStream::finish() {
  escaper.detach();
  encoder.detach();
}

unsigned long XMLSerializer::XMLOutputStream::write(void const* bytes, unsigned long count) {
  // Pending text must reach the writer before these bytes. The flush re-enters write() with the
  // batch, and the flush nested in there finds nothing pending.
  encoder.flush();
  if (writer->write(bytes, count) != count) ZNK_THROW(IOException, L"The XML document writer accepted fewer bytes than given");
  return count;
}

unsigned long XMLSerializer::XMLOutputStream::writeXML(void const* text, unsigned long count) {
  return escape ? escaper.write(text, count) : encoder.write(text, count);
}

// The count is not used: the text must end in a NUL.
unsigned long XMLSerializer::XMLOutputStream::writeURI(void const* text, unsigned long) {
  string::UTF8String encoded = string::StringAlgorithm::UriEncode(static_cast<wchar_t const*>(text));
  return write(encoded.string(), encoded.bytes());
}

}  // namespace quembral::platform::core::xml
