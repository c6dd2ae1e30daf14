/*
 * Runs XMLParser over whole documents and compares the recorded events with those of an oracle
 * built on Python's pyexpat, whatever the read sizes. Further tests pin its states: parseDocument
 * answers true at a suspension as well as at the end, and false once the parser has failed or been
 * released, until initializeParser. Parse errors go to the sink given to the constructor, as a
 * fixed message and then Expat's text with a line; exceptions thrown by callbacks go to the global
 * reporting entry. Events carry names and text in hex: "S 72" starts r, "C 78" is the text x.
 */
#include <znk/xml/XMLParser.h>

#include <gtest/gtest.h>

#include <znk/reporting/ReportingEntry.h>

#include "../ReportCapture.h"
#include "XmlTestSupport.h"

#include <expat.h>

#include <string>
#include <vector>

namespace core = quembral::platform::core;
using core::xml::XMLParser;
using namespace xml_test;

namespace {

constexpr wchar_t kParseError[] = L"XML Error detected while parsing document";
// Follows the host's own report when an error, assertion or exception reported by a callback ended
// the parse.
constexpr wchar_t kCallbackError[] = L"An error was detected in the callback while parsing document";

// lead is encoded together with the rest, so it moves the first "<" away from the start of the
// stream, where an encoding without a byte order mark has to be recognised.
std::string Utf16Doc(bool little, bool bom, std::string const& lead) {
  return UTF16(lead + "<r a=\"v\">text<b>in</b></r>", little, bom);
}

// Runs a whole parse, resuming after suspensions, and records the outcome as
// the oracle prints it.
std::vector<std::string> Parse(std::string const& document, std::function<unsigned long(unsigned long)> policy) {
  RecordingCallback callback;
  RecordingSink sink;
  XMLParser parser(&callback, &sink);
  ChunkReader reader(document, std::move(policy));
  bool ok = parser.parseDocument(&reader);
  // Expat may hand over one run of text in several pieces, depending on the reads. The callback
  // gathers them, and the last run must be recorded before the outcome is added.
  callback.flushText();
  if (ok) {
    callback.events.push_back("OK");
  } else if (sink.reports.size() >= 2) {
    // The code comes from the first report and the text with its line from the second, hence the
    // check for two reports above.
    callback.events.push_back("ERR " + std::to_string(sink.reports[0].code) + " " + Narrow(sink.reports[1].text));
    EXPECT_EQ(sink.reports[0].text, kParseError);
  } else {
    callback.events.push_back("ERR ?");
  }
  return callback.events;
}

// Each of the 1500 items takes at least 65 bytes, so the document nears 100,000 bytes and even
// 4096-byte reads cut it at many different places, such as inside tags, references or multi-byte
// characters.
std::string BigDocument() {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list>";
  for (int i = 0; i < 1500; ++i) {
    doc += "<item id=\"" + std::to_string(i) + "\" note=\"a&amp;b &#x20AC;\">caf\xc3\xa9 " + std::to_string(i * 7) +
           " &lt;&gt;\xf0\x9f\x98\x80</item>\n";
  }
  return doc + "</list>";
}

}  // namespace

// Events and error texts can differ between Expat releases. When this test fails, mismatches with
// the oracle in the others may come from the version alone.
TEST(XMLParser, OracleRunsOverTheSameExpat) {
  std::string const command = PythonPath() + " -c 'import pyexpat; print(pyexpat.EXPAT_VERSION)'";
  char line[128] = {};
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  EXPECT_EQ(std::string(line), std::string(XML_ExpatVersion()) + "\n");
}

TEST(XMLParser, EventsMatchExpatOracleOverAnyReadSizes) {
  std::vector<std::string> const documents = {
      "<?xml version=\"1.0\"?><root a=\"1\" b='two'><x:item xmlns:x=\"urn:x\">text &amp; &lt;more&gt;</x:item>"
      "<e/>tail</root>",
      "<r>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80<![CDATA[ <raw> ]]><!-- c --><?pi data?>&#x1F600;&#65;</r>",
      "\xef\xbb\xbf<r>\r\nline2\rline3\n</r>\n",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r v=\"\xe9\">\xe9</r>",
      "<!DOCTYPE r [<!ENTITY e \"entity text\">]><r>&e;</r>",
      BigDocument(),
      Utf16Doc(true, true, ""),
      Utf16Doc(false, true, ""),
      Utf16Doc(true, false, ""),
      Utf16Doc(false, false, ""),
      Utf16Doc(true, false, "  \n"),
      Utf16Doc(false, false, " "),
      Utf16Doc(true, true, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"),
      // Malformed: the error and its line come from Expat.
      "<root><a></root>",
      "<root>\n<a>\n",
      "<r>&undefined;</r>",
      "<r></r><r2/>",
      "<r a=\"1\" a=\"2\"/>",
      "",
      "\n\n<r><</r>",
      "<r>\n" + std::string(5000, 'x') + "\n</x>",
      UTF16("<r><a></r>", true, false),
  };
  auto const expected = OracleEvents(documents);
  ASSERT_EQ(expected.size(), documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // An empty list would mean that the oracle itself failed, as even a malformed document has an
    // outcome line.
    ASSERT_FALSE(expected[i].empty()) << "oracle gave nothing for document " << i;
    EXPECT_EQ(Parse(documents[i], Fixed(4096)), expected[i]) << "4096-byte reads, document " << i;
    // One byte at a time splits every multi-byte character, line end, byte order mark and UTF-16
    // unit.
    EXPECT_EQ(Parse(documents[i], Fixed(1)), expected[i]) << "1-byte reads, document " << i;
    EXPECT_EQ(Parse(documents[i], Random(static_cast<unsigned>(i))), expected[i]) << "random reads, document " << i;
    EXPECT_EQ(Parse(documents[i], Random(static_cast<unsigned>(i + 100))), expected[i]) << "random, document " << i;
  }
}

TEST(XMLParser, ZeroBytes) {
  // A NUL inside one read goes to Expat as data (the oracle's answer); a NUL
  // that ends a read is dropped, and a lone NUL ends the document.
  std::vector<std::string> const documents = {std::string("<r>a\0b</r>", 10)};
  auto const expected = OracleEvents(documents);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(Parse(documents[0], Fixed(4096)), expected[0]);
  // rfind from position 0 tests for a prefix; the line number after the text is left open.
  EXPECT_EQ(expected[0].back().rfind("ERR 4 ", 0), 0u);

  std::string const trailing("<r>x</r>\0", 9);
  EXPECT_EQ(Parse(trailing, Fixed(4096)), (std::vector<std::string>{"S 72", "C 78", "E 72", "OK"}));
  // The read boundary after "<r>" makes the NUL a lone read: the document
  // ends there, unfinished.
  std::string const cut("<r>\0</r>", 8);
  // 3 + 1 + 4 bytes make the reads "<r>", the NUL alone, and "</r>", which is never taken in.
  unsigned long const sizes[] = {3, 1, 4};
  int next = 0;
  auto parts = Parse(cut, [&](unsigned long) { return sizes[next++ % 3]; });
  EXPECT_EQ(parts.front(), "S 72");
  EXPECT_EQ(parts.back().rfind("ERR 3 no element found", 0), 0u) << parts.back();

  for (bool little : {true, false}) {
    // A UTF-16 stream's zero bytes are data whatever the reads: every
    // second byte of its ASCII text is one.
    for (unsigned long size : {1ul, 2ul, 3ul, 4096ul}) {
      auto events = Parse(Utf16Doc(little, false, ""), Fixed(size));
      EXPECT_EQ(events.back(), "OK") << little << " " << size;
      // Start of r, its text, start of b, its text, end of b, end of r, and the closing OK.
      EXPECT_EQ(events.size(), 7u);
    }
  }
}

TEST(XMLParser, ReaderRepeatingNulForever) {
  {
    // Not UTF-16: the first lone NUL ends the document.
    RecordingCallback callback;
    XMLParser parser(&callback, nullptr);
    ChunkReader reader("<r><a/></r>", Fixed(4096));
    reader.nulForever = true;
    EXPECT_TRUE(parser.parseDocument(&reader));
    // One read for the document and one for the lone NUL. A parser that took the NUL as data or
    // skipped it would go on reading without end.
    EXPECT_EQ(reader.reads, 2);
    EXPECT_EQ(callback.events.size(), 4u);
  }
  {
    // UTF-16: the NULs are data; two of them make U+0000, which Expat refuses.
    RecordingCallback callback;
    RecordingSink sink;
    XMLParser parser(&callback, &sink);
    ChunkReader reader(Utf16Doc(true, true, ""), Fixed(4096));
    reader.nulForever = true;
    EXPECT_FALSE(parser.parseDocument(&reader));
    ASSERT_EQ(sink.reports.size(), 2u);
    EXPECT_EQ(sink.reports[0].text, kParseError);
  }
}

TEST(XMLParser, FinishedDocumentAnswersTrueWithoutReading) {
  RecordingCallback callback;
  XMLParser parser(&callback, nullptr);
  ChunkReader reader("<r>x</r>", Fixed(4096));
  EXPECT_TRUE(parser.parseDocument(&reader));
  int const reads = reader.reads;
  EXPECT_TRUE(parser.parseDocument(&reader));
  EXPECT_EQ(reader.reads, reads);
  // A new document after initializeParser.
  parser.initializeParser();
  ChunkReader second("<s/>", Fixed(4096));
  EXPECT_TRUE(parser.parseDocument(&second));
  EXPECT_EQ(callback.events.back(), "E 73");
}

TEST(XMLParser, UnclosedRootReportsCodeAndLine) {
  reporting_test::CaptureSink entrySink;
  auto* entry = core::GetReportingEntry();
  ASSERT_TRUE(entry->initialize());
  entry->pushTracer(&entrySink);
  RecordingCallback callback;
  RecordingSink sink;
  XMLParser parser(&callback, &sink);
  ChunkReader reader("<root>\n<a></a>\n", Fixed(4096));
  EXPECT_FALSE(parser.parseDocument(&reader));
  ASSERT_EQ(sink.reports.size(), 2u);
  EXPECT_EQ(sink.reports[0].kind, "error");
  EXPECT_EQ(sink.reports[0].text, kParseError);
  EXPECT_EQ(sink.reports[0].code, 3u);  // XML_ERROR_NO_ELEMENTS
  EXPECT_EQ(sink.reports[1].text, L"no element found [line: 3]");
  EXPECT_EQ(sink.reports[1].code, 0u);
  // The entry may deliver after parseDocument has returned, so the test waits before it looks.
  ASSERT_TRUE(reporting_test::WaitFor([&] { return entrySink.count() >= 1; }));
  auto lines = entrySink.deliveries();
  EXPECT_EQ(lines[0].kind, "error");
  EXPECT_NE(lines[0].line.find(L"ERROR"), std::wstring::npos);
  EXPECT_NE(lines[0].line.find(kParseError), std::wstring::npos);
  // The entry outlives this test while entrySink is a local, so it has to be terminated before the
  // sink goes.
  EXPECT_TRUE(entry->terminate());
  // A failed parser has no Expat parser: it reads nothing and fails again.
  int const reads = reader.reads;
  EXPECT_FALSE(parser.parseDocument(&reader));
  EXPECT_EQ(reader.reads, reads);
  EXPECT_EQ(sink.reports.back().text, L"invalid argument [line: 0]");
}

TEST(XMLParser, NullCallbackIsAPrecondition) {
  try {
    XMLParser parser(nullptr, nullptr);
    FAIL();
  } catch (core::PreconditionException const& e) {
    EXPECT_EQ(std::wstring(e.message()), L"_pCallback != __null");
    // The check sits in initializeParser, which the constructor runs, so a null callback is
    // refused before an object exists.
    EXPECT_STREQ(e.function(), "initializeParser");
    EXPECT_STREQ(e.file(), "src/core/infrastructure/xml/XMLParser");
  }
}

TEST(XMLParser, ReaderExceptionReachesTheCaller) {
  RecordingCallback callback;
  RecordingSink sink;
  XMLParser parser(&callback, &sink);
  ChunkReader reader("<r>", Fixed(4096));
  reader.throwAtEnd = true;
  // The reader's exception reaches the caller with its own type; the sink is told as well, before
  // it leaves parseDocument.
  EXPECT_THROW(parser.parseDocument(&reader), core::IOException);
  ASSERT_FALSE(sink.reports.empty());
  EXPECT_EQ(sink.reports[0].text,
            L"Exception occured while reading document stream in "
            L"quembral::platform::core::xml::XMLParser::parseDocument()");
}

TEST(XMLParser, ThrowingCallbackIsTrappedAndParsingGoesOn) {
  reporting_test::CaptureSink entrySink;
  auto* entry = core::GetReportingEntry();
  ASSERT_TRUE(entry->initialize());
  entry->pushTracer(&entrySink);
  RecordingCallback callback;
  // Expat is a C library, so no exception may unwind through its frames; the handlers have to
  // catch whatever a callback throws. The two hooks throw a standard exception and one of the
  // core's own.
  callback.onStart = [](RecordingCallback&, char const* name) {
    if (std::string(name) == "a") throw std::runtime_error("host failure");
  };
  callback.onEnd = [](RecordingCallback&, char const* name) {
    if (std::string(name) == "a") throw core::Exception(L"host", "f", "x", 1);
  };
  RecordingSink sink;
  XMLParser parser(&callback, &sink);
  ChunkReader reader("<r><a/><a/></r>", Fixed(4096));
  EXPECT_TRUE(parser.parseDocument(&reader));
  // r, two a elements and their ends: 3 starts and 3 ends. The throwing hooks cost no event.
  EXPECT_EQ(callback.events.size(), 6u);
  EXPECT_TRUE(sink.reports.empty());  // nothing goes to the host's sink
  // Two a elements, each trapped once at its start and once at its end.
  ASSERT_TRUE(reporting_test::WaitFor([&] { return entrySink.count() >= 4; }));
  auto lines = entrySink.deliveries();
  std::wstring const prefix = L"Trapped unhandled exception in quembral::platform::core::xml::XMLParser::";
  EXPECT_NE(lines[0].line.find(prefix + L"StartElementHandler"), std::wstring::npos);
  EXPECT_NE(lines[1].line.find(prefix + L"EndElementHandler"), std::wstring::npos);
  EXPECT_EQ(lines[0].kind, "exception");
  // The namespace handlers are never registered with Expat, but trap alike.
  struct Throwing : RecordingCallback {
    // An int belongs to no exception class, so only a handler that catches every type can trap it.
    void startNamespaceDecl(char const*, char const*) override { throw 1; }
    void endNamespaceDecl(char const*) override { throw 2; }
  } throwing;
  // Called directly, with the callback as the first argument, in the way Expat passes its user
  // data.
  XMLParser::StartNamespaceDeclHandler(&throwing, "p", "urn:p");
  XMLParser::EndNamespaceDeclHandler(&throwing, "p");
  ASSERT_TRUE(reporting_test::WaitFor([&] { return entrySink.count() >= 6; }));
  lines = entrySink.deliveries();
  EXPECT_NE(lines[4].line.find(prefix + L"StartNamespaceDeclHandler"), std::wstring::npos);
  EXPECT_NE(lines[5].line.find(prefix + L"EndNamespaceDeclHandler"), std::wstring::npos);
  EXPECT_TRUE(entry->terminate());
}

TEST(XMLParser, StopFromCallbackSuspendsAndResumes) {
  RecordingCallback callback;
  callback.onStart = [](RecordingCallback& self, char const*) { self.stop(); };
  XMLParser parser(&callback, nullptr);
  ChunkReader reader("<r><a></a><b>t</b></r>", Fixed(4096));
  int answers = 0;
  // True alone does not tell a suspension from the end, so the loop looks for the end of r as the
  // last event. The bound on answers keeps a parser that never gets there from looping forever.
  while (parser.parseDocument(&reader)) {
    ++answers;
    if (callback.events.back() == "E 72") break;
    ASSERT_LT(answers, 10);
    // Suspended right after each element's start.
    EXPECT_EQ(callback.events.back()[0], 'S');
  }
  EXPECT_EQ(answers, 4);  // three suspensions, then the end
  // Start and end of r, a and b make six, and the text t is the seventh.
  EXPECT_EQ(callback.events.size(), 7u);
  int const reads = reader.reads;
  EXPECT_TRUE(parser.parseDocument(&reader));
  EXPECT_EQ(reader.reads, reads);
}

TEST(XMLParser, SuspensionsKeepTheStreamsEncoding) {
  // Stopped at every start tag and resumed: a UTF-16 stream's zero bytes
  // stay data across the suspensions, however the reads split them.
  std::string body = "<list>";
  for (int i = 0; i < 300; ++i) body += "<i n=\"" + std::to_string(i) + "\">t" + std::to_string(i) + "</i>\n";
  body += "</list>";
  // Text without zero bytes in UTF-16 (U+4E2D U+6587), so that no read's
  // first bytes tell the encoding again.
  auto const cjk = [](std::string const& ascii, bool little) {
    std::string out;
    for (char c : ascii) {
      // # and % stand for the two characters without zero bytes, and the rest stays ASCII. In
      // little-endian order # gives 2D 4E, while "<" gives 3C 00.
      unsigned const unit = c == '#' ? 0x4E2D : c == '%' ? 0x6587 : static_cast<unsigned char>(c);
      out += static_cast<char>(little ? unit & 0xFF : unit >> 8);
      out += static_cast<char>(little ? unit >> 8 : unit & 0xFF);
    }
    return out;
  };
  std::string wide = "<r>";
  // The run lengths vary with i, so that suspensions and read ends fall at changing offsets in the
  // text.
  for (int i = 0; i < 200; ++i) wide += std::string(i % 7 + 1, '#') + "<a>" + std::string(i % 5 + 1, '%') + "</a>";
  wide += "</r>";
  std::vector<std::string> const documents = {body,           UTF16(body, true, false), UTF16(body, false, false),
                                              UTF16(body, true, true), cjk(wide, true), cjk(wide, false)};
  auto const expected = OracleEvents(documents);
  ASSERT_EQ(expected.size(), documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    for (unsigned long size : {1ul, 3ul, 5ul, 4096ul}) {
      RecordingCallback callback;
      callback.onStart = [](RecordingCallback& self, char const*) { self.stop(); };
      XMLParser parser(&callback, nullptr);
      ChunkReader reader(documents[i], Fixed(size));
      bool ok = true;
      for (std::size_t events = 0, calls = 0; ok && calls < 100000; ++calls) {
        int const reads = reader.reads;
        ok = parser.parseDocument(&reader);
        // Each suspension comes with a new start event. A call that answers true but neither reads
        // nor adds an event therefore met a finished document. This takes one call beyond the one
        // that reached the end.
        if (ok && reader.reads == reads && callback.events.size() == events) break;  // finished
        events = callback.events.size();
      }
      callback.flushText();
      // FAILED matches no outcome line of the oracle, so a false answer always shows in the
      // comparison below.
      callback.events.push_back(ok ? "OK" : "FAILED");
      EXPECT_EQ(callback.events, expected[i]) << "document " << i << ", reads of " << size;
    }
  }
}

TEST(XMLParser, CallbackReportsEndTheParse) {
  struct Case {
    char const* kind;
    bool stops;
  } const cases[] = {{"info", false}, {"warning", false}, {"error", true}, {"assertion", true}, {"exception", true}};
  for (auto const& c : cases) {
    RecordingCallback callback;
    std::string const kind = c.kind;
    callback.onStart = [kind](RecordingCallback& self, char const* name) {
      // The report is made at a, inside r, so that events exist before it and b is left to show
      // whether the parse went on.
      if (std::string(name) != "a") return;
      auto* s = self.sink();
      core::string::WideString text(L"host report");
      if (kind == "info") s->info(text, 7, 0);
      if (kind == "warning") s->warning(text, 7, 0);
      if (kind == "error") s->error(text, 7, 0);
      if (kind == "assertion") s->assertion(text, 0);
      if (kind == "exception") s->exception(text, 0);
    };
    RecordingSink sink;
    XMLParser parser(&callback, &sink);
    ChunkReader reader("<r><a/><b/></r>", Fixed(4096));
    // info and warning are passed to the host's sink and the parse continues; the other three
    // kinds also make parseDocument answer false.
    EXPECT_EQ(parser.parseDocument(&reader), !c.stops) << c.kind;
    ASSERT_FALSE(sink.reports.empty());
    EXPECT_EQ(sink.reports[0].kind, c.kind);
    EXPECT_EQ(sink.reports[0].text, L"host report");
    if (c.stops) {
      ASSERT_GE(sink.reports.size(), 2u);
      EXPECT_EQ(sink.reports[1].text, kCallbackError);
      // Stopped in a's start; Expat ends an empty element before it stops.
      EXPECT_EQ(callback.events.size(), 3u);
    } else {
      EXPECT_EQ(sink.reports.size(), 1u);
    }
  }
}

TEST(XMLParser, ResumeWhoseCallbackReportsAnErrorFails) {
  RecordingCallback callback;
  int starts = 0;
  // starts is captured by reference because the count has to last across two parseDocument calls:
  // the first start stops the parser, the second reports an error.
  callback.onStart = [&starts](RecordingCallback& self, char const*) {
    if (++starts == 1) self.stop();
    else self.sink()->error(core::string::WideString(L"bad element"), 1, 0);
  };
  RecordingSink sink;
  XMLParser parser(&callback, &sink);
  ChunkReader reader("<r><a/></r>", Fixed(4096));
  EXPECT_TRUE(parser.parseDocument(&reader));   // suspended at r
  // The whole document came in with the first read, so a comes from input Expat already holds. An
  // error met on this path has to fail the call just as one met after a fresh read.
  EXPECT_FALSE(parser.parseDocument(&reader));  // the resume meets the report
  ASSERT_GE(sink.reports.size(), 2u);
  EXPECT_EQ(sink.reports[1].text, kCallbackError);
}

TEST(XMLParser, RefusedStopsThrowAndReleaseTheParser) {
  // After the end of the document.
  {
    RecordingCallback callback;
    RecordingSink sink;
    XMLParser parser(&callback, &sink);
    ChunkReader reader("<r/>", Fixed(4096));
    ASSERT_TRUE(parser.parseDocument(&reader));
    try {
      parser.stopParser();
      FAIL();
    } catch (core::Exception const& e) {
      EXPECT_EQ(std::wstring(e.message()), L"parsing finished [line: 1]");
      EXPECT_STREQ(e.function(), "stopParser");
      EXPECT_STREQ(e.file(), "src/core/infrastructure/xml/XMLParser");
    }
    // The refusal is reported to the sink as well as thrown.
    EXPECT_EQ(sink.reports[0].text, L"XML Error detected while stopping parser");
    // Before the refused stop this call would have answered true, as for any finished document.
    // The refusal released the Expat parser, so only initializeParser makes the object usable
    // again.
    EXPECT_FALSE(parser.parseDocument(&reader));
    // Without an Expat parser a stop is refused too.
    try {
      parser.stopParser();
      FAIL();
    } catch (core::Exception const& e) {
      EXPECT_EQ(std::wstring(e.message()), L"invalid argument [line: 0]");
    }
    parser.initializeParser();
    ChunkReader again("<r/>", Fixed(4096));
    EXPECT_TRUE(parser.parseDocument(&again));
  }
  // A second stop while suspended, outside the parse.
  {
    RecordingCallback callback;
    callback.onStart = [](RecordingCallback& self, char const*) { self.stop(); };
    XMLParser parser(&callback, nullptr);
    ChunkReader reader("<r>\n<a/></r>", Fixed(4096));
    ASSERT_TRUE(parser.parseDocument(&reader));
    try {
      parser.stopParser();
      FAIL();
    } catch (core::Exception const& e) {
      EXPECT_EQ(std::wstring(e.message()), L"parser suspended [line: 1]");
    }
    EXPECT_FALSE(parser.parseDocument(&reader));
  }
  // Twice in one handler: the second stop throws into the callback while
  // Expat runs; Expat is aborted and freed only once it has returned.
  {
    RecordingCallback callback;
    bool thrown = false;
    callback.onStart = [&thrown](RecordingCallback& self, char const*) {
      self.stop();
      try {
        // The hook catches the exception itself, so it never reaches the trap around the callback.
        // parseDocument must still answer false, which shows that the refused stop ended the parse
        // by itself.
        self.stop();
      } catch (core::Exception const&) {
        thrown = true;
      }
    };
    RecordingSink sink;
    XMLParser parser(&callback, &sink);
    ChunkReader reader("<r><a/></r>", Fixed(4096));
    EXPECT_FALSE(parser.parseDocument(&reader));
    EXPECT_TRUE(thrown);
    // Only the start of r: unlike an empty element, it has no end event that could still follow.
    EXPECT_EQ(callback.events.size(), 1u);
    EXPECT_FALSE(parser.parseDocument(&reader));
  }
}

TEST(XMLParser, ReleaseFromCallbackWaitsForExpat) {
  RecordingCallback callback;
  callback.onStart = [](RecordingCallback& self, char const* name) {
    // An Expat parser must not be freed from inside one of its own handlers. The release therefore
    // stops the parse first, and the memory goes once Expat has returned.
    if (std::string(name) == "a") self.parser()->releaseParser();
  };
  XMLParser parser(&callback, nullptr);
  ChunkReader reader("<r><a/><b/></r>", Fixed(4096));
  EXPECT_FALSE(parser.parseDocument(&reader));
  EXPECT_EQ(callback.events.size(), 3u);  // r, a and a's end: nothing after
  // The object outlives its Expat parser; this gives it a new one, and the callback is kept.
  parser.initializeParser();
  ChunkReader again("<r/>", Fixed(4096));
  EXPECT_TRUE(parser.parseDocument(&again));
}

TEST(XMLParser, PrefixesStayInNamesAndXmlnsIsAnAttribute) {
  RecordingCallback callback;
  XMLParser parser(&callback, nullptr);
  ChunkReader reader("<x:r xmlns:x=\"urn:a\" x:k=\"v\"/>", Fixed(4096));
  ASSERT_TRUE(parser.parseDocument(&reader));
  // Expat runs without namespace processing, so names keep their prefixes and the xmlns
  // declaration arrives as an ordinary attribute, in document order.
  EXPECT_EQ(callback.events[0], "S " + Hex("x:r") + " " + Hex("xmlns:x") + " " + Hex("urn:a") + " " + Hex("x:k") +
                                    " " + Hex("v"));
}
