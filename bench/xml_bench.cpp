// The XML reader beside a bare Expat loop (same document in memory, same
// 4096-byte chunks, both counting events), and the XML writer beside
// libxml2's text writer to memory (same elements, attributes and text).
// Small and large inputs; buffers are touched before timing.

#include <znk/io/IDataReader.h>
#include <znk/io/IDataWriter.h>
#include <znk/uuid/ZNKUUID.h>
#include <znk/xml/XMLParser.h>
#include <znk/xml/XMLSerializer.h>

#include "../tests/core/infrastructure/xml/XmlTestSupport.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quembral::platform::core;

namespace {

constexpr unsigned long kChunk = 4096;

// A document of about the given size: elements with attributes, text with
// entities and non-ASCII characters, some nesting.
std::string const& Document(std::size_t size) {
  // Growing the vector moves the pointers but not the strings, so references handed out earlier
  // stay valid. There is no lock, which suits the single-threaded cases below; a case run with
  // Threads() would need one.
  static std::vector<std::unique_ptr<std::pair<std::size_t, std::string>>> made;
  for (auto const& d : made)
    if (d->first == size) return d->second;
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
  // The size is a lower bound: entries are added whole until it is reached, and the closing tag
  // comes on top.
  for (unsigned i = 0; doc.size() < size; ++i) {
    doc += " <entry id=\"" + std::to_string(i) + "\" kind=\"k" + std::to_string(i % 7) +
           "\"><title>Entry &amp; caf\xc3\xa9 " + std::to_string(i) + "</title><v>" + std::to_string(i * 31) +
           "</v><note lang=\"en\">some plain words of text &lt;here&gt;</note></entry>\n";
  }
  doc += "</catalog>\n";
  made.push_back(std::make_unique<std::pair<std::size_t, std::string>>(size, std::move(doc)));
  return made.back()->second;
}

// Serves a string from memory in pieces. It keeps a reference, so the string must outlive the
// reader, and since the position only moves forward, each parse needs a new reader.
class MemoryReader : public io::IDataReader {
 public:
  explicit MemoryReader(std::string const& data) : _data(data) {}
  bool openForRead() override { return true; }
  bool closeForRead() override { return true; }
  bool availableToRead() const override { return _at < _data.size(); }
  unsigned long read(void* buffer, unsigned long size) override {
    // Clipping to what is left keeps _at from passing the end, so the subtraction cannot wrap.
    // With requests of 4096, a document of 10000 bytes gives 4096, 4096, 1808 and then 0.
    unsigned long n = std::min<unsigned long>(size, _data.size() - _at);
    std::memcpy(buffer, _data.data() + _at, n);
    _at += n;
    return n;
  }
  bool fill(void*, unsigned long) override { return false; }

 private:
  std::string const& _data;
  std::size_t _at = 0;
};

// Counts starts, ends and pieces of text. Expat may split one run of text over several calls, for
// instance around an entity, so the total can exceed the number of elements and texts.
struct Counter : xml::XMLCallback {
  unsigned long events = 0;
  void startElement(char const*, char const**) override { ++events; }
  void endElement(char const*) override { ++events; }
  void characterData(char const*, int) override { ++events; }
};

void ReaderZnk(benchmark::State& state) {
  std::string const& doc = Document(static_cast<std::size_t>(state.range(0)));
  unsigned long events = 0;
  for (auto _ : state) {
    // Counter, parser and reader are new for each pass, so setting up and tearing down a parser is
    // part of the measured time, as it is in ReaderExpat.
    Counter counter;
    xml::XMLParser parser(&counter, nullptr);
    MemoryReader reader(doc);
    if (!parser.parseDocument(&reader)) state.SkipWithError("parse failed");
    events = counter.events;
  }
  // Reported by both readers, so a difference in the work they did shows up beside the times.
  state.counters["events"] = static_cast<double>(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Expat hands each handler the pointer given to XML_SetUserData, here the count of the current
// pass.
void XMLCALL CountStart(void* n, char const*, char const**) { ++*static_cast<unsigned long*>(n); }
void XMLCALL CountEnd(void* n, char const*) { ++*static_cast<unsigned long*>(n); }
void XMLCALL CountText(void* n, char const*, int) { ++*static_cast<unsigned long*>(n); }

void ReaderExpat(benchmark::State& state) {
  std::string const& doc = Document(static_cast<std::size_t>(state.range(0)));
  std::vector<char> chunk(kChunk);
  unsigned long events = 0;
  for (auto _ : state) {
    unsigned long count = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &count);
    XML_SetElementHandler(parser, CountStart, CountEnd);
    XML_SetCharacterDataHandler(parser, CountText);
    std::size_t at = 0;
    for (;;) {
      std::size_t n = std::min<std::size_t>(kChunk, doc.size() - at);
      // The copy into the chunk stands for the one MemoryReader::read makes, so both sides pay for
      // moving the bytes.
      std::memcpy(chunk.data(), doc.data() + at, n);
      at += n;
      // The end is announced by a separate empty call: once the data has run out, n is 0 and the
      // final flag is set. On an error only the inner loop is left, so the parser is still freed.
      if (XML_Parse(parser, chunk.data(), static_cast<int>(n), n == 0) != XML_STATUS_OK) {
        state.SkipWithError("parse failed");
        break;
      }
      if (n == 0) break;
    }
    XML_ParserFree(parser);
    events = count;
  }
  state.counters["events"] = static_cast<double>(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// The writer's document: n items, each with two attributes and a text.
struct Items {
  std::vector<std::string> ids;
  std::vector<std::wstring> wideIds;
  explicit Items(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      ids.push_back(std::to_string(i));
      // The ids consist of decimal digits, so widening them one character at a time gives the same
      // text.
      wideIds.emplace_back(ids.back().begin(), ids.back().end());
    }
  }
};

// Each set is made once per item count and held by pointer, so earlier references survive when the
// list grows.
Items const& ItemsOf(std::size_t n) {
  static std::vector<std::unique_ptr<Items>> made;
  for (auto const& m : made)
    if (m->ids.size() == n) return *m;
  made.push_back(std::make_unique<Items>(n));
  return *made.back();
}

void WriterZnk(benchmark::State& state) {
  Items const& items = ItemsOf(static_cast<std::size_t>(state.range(0)));
  xml_test::MemoryWriter out;
  // Reserved ahead of the loop, so making this room is not timed.
  out.data.reserve(64 << 20);
  std::size_t bytes = 0;
  ZNKUUID ids;
  for (auto _ : state) {
    out.data.clear();
    auto* writer = new xml::XMLSerializer(ids);
    // The serializer is attached before the first write and detached before it is deleted; out
    // belongs to this function and outlives every serializer.
    writer->attach(&out);
    writer->emitXMLHeader();
    writer->startElement(L"items", nullptr);
    for (auto const& id : items.wideIds) {
      writer->startElement(L"item", nullptr);
      writer->addAttribute(L"id", id.c_str(), nullptr);
      writer->addAttribute(L"kind", L"a&b", nullptr);
      writer->addCharacterData(L"small <text>");
      writer->endElement(false);
    }
    writer->endElement(false);
    writer->detach();
    delete writer;
    bytes = out.data.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items.ids.size()));
}

void WriterLibxml2(benchmark::State& state) {
  Items const& items = ItemsOf(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  // xmlChar is an unsigned char, so the cast changes only the type and the bytes must already be
  // UTF-8, which these ASCII strings are.
  auto const x = [](char const* s) { return reinterpret_cast<xmlChar const*>(s); };
  for (auto _ : state) {
    xmlBufferPtr buffer = xmlBufferCreateSize(64 << 20);
    xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
    xmlTextWriterStartDocument(writer, "1.0", "utf-8", nullptr);
    xmlTextWriterStartElement(writer, x("items"));
    for (auto const& id : items.ids) {
      xmlTextWriterStartElement(writer, x("item"));
      xmlTextWriterWriteAttribute(writer, x("id"), x(id.c_str()));
      xmlTextWriterWriteAttribute(writer, x("kind"), x("a&b"));
      // This call escapes the angle brackets, and the attribute call above escapes the ampersand,
      // so the strings are passed in raw.
      xmlTextWriterWriteString(writer, x("small <text>"));
      xmlTextWriterEndElement(writer);
    }
    xmlTextWriterEndElement(writer);
    xmlTextWriterEndDocument(writer);
    // Freeing the writer flushes what it still holds, so the length is read afterwards. The buffer
    // is not owned by the writer and is freed last.
    xmlFreeTextWriter(writer);
    bytes = static_cast<std::size_t>(xmlBufferLength(buffer));
    xmlBufferFree(buffer);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items.ids.size()));
}

}  // namespace

// Document sizes in bytes, 16 KiB and 32 MiB; for the writers below, the argument is the number of
// items instead.
BENCHMARK(ReaderZnk)->Arg(16 << 10)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(ReaderExpat)->Arg(16 << 10)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(WriterZnk)->Arg(100)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(WriterLibxml2)->Arg(100)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
