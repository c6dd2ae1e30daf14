/*
 * Drives the XML writer call by call and compares the bytes it hands to an in-memory writer with
 * literal documents. Output sits in the serializer's buffer until it grows long, a stream is
 * inserted or the writer is let go, so the helpers detach before they look at the result.
 * Round-trip cases feed the written document to the library's own parser and to Python's expat and
 * expect the same event list from both. The remaining cases cover failing writers, calls made in
 * the wrong state, and the UUID source that the serializer shares with its host.
 */
#include <znk/xml/XMLSerializer.h>

#include <gtest/gtest.h>

#include <znk/reporting/ReportingEntry.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>
#include <znk/uuid/ZNKUUID.h>
#include <znk/xml/XMLParser.h>

#include "../ReportCapture.h"
#include "XmlTestSupport.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace core = quembral::platform::core;
using core::xml::XMLSerializer;
using namespace xml_test;

namespace {

// A serializer attached to a memory writer. The member order matters: members are destroyed in
// reverse, so the serializer goes first, while the writer it may still flush to and the UUID
// source it was built on are alive.
struct Fixture {
  core::ZNKUUID ids;
  MemoryWriter writer;
  std::unique_ptr<XMLSerializer> xml{new XMLSerializer(ids)};
  Fixture() { xml->attach(&writer); }
  // Detaching pushes the buffered rest into the writer; reading the data before that would miss
  // the tail of the document.
  std::string done() {
    xml->detach();
    return writer.data;
  }
};

// Runs the calls on a fresh serializer and returns the complete output, so no state carries over
// from one case to the next. Pretty printing is set before the first call because it affects every
// later line break.
std::string Written(std::function<void(XMLSerializer&)> const& calls, bool pretty = false) {
  Fixture f;
  f.xml->prettyPrint(pretty);
  calls(*f.xml);
  return f.done();
}

// Parses a written document back through the library's reader.
std::vector<std::string> ReadBack(std::string const& document) {
  // The callback holds text back until the next tag, so a run still open at the end must be
  // flushed by hand before the verdict is added. The verdict comes last, which lets a test check
  // back() alone.
  RecordingCallback callback;
  core::xml::XMLParser parser(&callback, nullptr);
  ChunkReader reader(document, Fixed(4096));
  bool ok = parser.parseDocument(&reader);
  callback.flushText();
  callback.events.push_back(ok ? "OK" : "FAILED");
  return callback.events;
}

// Requires a core exception with exactly this message, function name and file name. The function
// name shows which public method reported the error, even where several share one message. An
// exception of another type is not caught here and fails the calling test.
void ExpectFailure(std::function<void()> const& call, std::wstring const& message, char const* function) {
  try {
    call();
    ADD_FAILURE() << "no throw for " << function;
  } catch (core::Exception const& e) {
    EXPECT_EQ(std::wstring(e.message()), message) << function;
    EXPECT_STREQ(e.function(), function);
    EXPECT_STREQ(e.file(), "src/core/infrastructure/xml/XMLSerializer");
  }
}

}  // namespace

// The argument of endElement decides the form of an element without content: false gives the short
// <empty/>, true forces the pair <e2></e2>. Where there is content, as in item and root, false
// still writes a full end tag.
TEST(XMLSerializer, WorkedExampleComesOutByteForByte) {
  std::string const out = Written([](XMLSerializer& x) {
    x.emitXMLHeader();
    x.startElement(L"root", nullptr);
    x.addAttribute(L"id", L"7", nullptr);
    x.startElement(L"item", nullptr);
    x.addCharacterData(L"a<b");
    x.endElement(false);
    x.startElement(L"empty", nullptr);
    x.endElement(false);
    x.startElement(L"e2", nullptr);
    x.endElement(true);
    x.addComment(L" note ");
    x.endElement(false);
  });
  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?><root id=\"7\"><item>a&lt;b</item><empty/><e2></e2>"
            "<!-- note --></root>");
}

// The same calls with and without pretty printing. Each start tag goes on a new line with one
// blank per open ancestor. An end tag gets its own line only after child elements: </root> does,
// while </a> stays beside its text, since a line break there would become part of the content.
TEST(XMLSerializer, PrettyPrintedExample) {
  auto const calls = [](XMLSerializer& x) {
    x.emitXMLHeader();
    x.startElement(L"root", nullptr);
    x.startElement(L"a", nullptr);
    x.addCharacterData(L"x");
    x.endElement(false);
    x.startElement(L"b", nullptr);
    x.endElement(false);
    x.endElement(false);
  };
  EXPECT_EQ(Written(calls, true), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<root>\n <a>x</a>\n <b/>\n</root>");
  EXPECT_EQ(Written(calls, false), "<?xml version=\"1.0\" encoding=\"utf-8\" ?><root><a>x</a><b/></root>");
}

// Depth keeps counting past the indentation limit: 40 elements are open, but the deepest lines
// have 32 blanks, like the element at depth 32.
TEST(XMLSerializer, DeepNestingIndentsAtMost32Blanks) {
  std::string const out = Written(
      [](XMLSerializer& x) {
        for (int i = 0; i < 40; ++i) x.startElement(L"n", nullptr);
        EXPECT_EQ(x.tagDepth(), 40u);
        for (int i = 0; i < 40; ++i) x.endElement(false);
      },
      true);
  // Two neighbouring lines with the same 32 blanks are the elements at depths 32 and 33, which
  // shows where the indentation stops growing.
  EXPECT_NE(out.find("\n" + std::string(32, ' ') + "<n>\n" + std::string(32, ' ') + "<n>"), std::string::npos);
  EXPECT_EQ(out.find(std::string(33, ' ')), std::string::npos);
  std::size_t at = 0;
  // Computes where the line at depth 31 starts. Each earlier line takes 4 + d characters, so the
  // sum over d = 0 to 30 is 31 * 4 + 465 = 589. The root counts its LF as well, because the output
  // begins with a line break even without an XML header.
  for (std::size_t d = 0; d < 31; ++d) at += 1 + d + 3;  // LF, blanks, "<n>"
  EXPECT_EQ(out.find("\n" + std::string(31, ' ') + "<n>"), at);
  EXPECT_EQ(ReadBack(out).back(), "OK");
}

// A table of short call sequences with their exact output. Each one runs on its own serializer,
// and its description is printed when the comparison fails.
TEST(XMLSerializer, TagsAttributesAndSections) {
  struct Case {
    char const* what;
    std::function<void(XMLSerializer&)> calls;
    std::string expected;
  } const cases[] = {
      {"empty values write nothing",
       [](XMLSerializer& x) {
         x.startElement(L"r", nullptr);
         // A null value and an empty one are both dropped together with the attribute name, for
         // URIs as well, so the element ends up with no attributes at all.
         x.addAttribute(L"a", nullptr, nullptr);
         x.addAttribute(L"b", L"", nullptr);
         x.addURI(L"u", L"", nullptr);
         x.endElement(false);
       },
       "<r/>"},
      {"prefixes carry their colon",
       [](XMLSerializer& x) {
         // The prefix is written as given, in front of the name, so the caller has to include the
         // colon. The end tag repeats the prefix without being told it again.
         x.startElement(L"schema", L"xs:");
         x.addAttribute(L"lang", L"en", L"xml:");
         x.startElement(L"x", L"xs:");
         x.endElement(false);
         x.endElement(false);
       },
       "<xs:schema xml:lang=\"en\"><xs:x/></xs:schema>"},
      {"indent closes the start tag",
       [](XMLSerializer& x) {
         x.startElement(L"a", nullptr);
         // The line break is content, so the pending start tag must be finished with > first. One
         // element is open, hence one blank, and the element can no longer end in the short form.
         x.indent();
         x.endElement(false);
       },
       "<a>\n </a>"},
      {"indentation of any depth, at most 32 blanks",
       [](XMLSerializer& x) {
         // Works with no element open and takes the depth from its argument instead of the
         // nesting: 40 is cut to 32 blanks, and 0 gives a bare line break.
         x.writeIndentation(40);
         x.writeIndentation(0);
         x.writeIndentation(2);
       },
       "\n" + std::string(32, ' ') + "\n\n  "},
      {"CDATA after a start tag and after text",
       [](XMLSerializer& x) {
         x.startElement(L"a", nullptr);
         x.addCDATA(L"<raw>");
         x.addCharacterData(L"t");
         x.addCDATA(L"&");
         x.endElement(false);
       },
       "<a><![CDATA[<raw>]]>t<![CDATA[&]]></a>"},
      {"comment before the root",
       [](XMLSerializer& x) {
         x.emitXMLHeader();
         x.addComment(L"c");
         x.startElement(L"r", nullptr);
         x.endElement(false);
       },
       "<?xml version=\"1.0\" encoding=\"utf-8\" ?><!--c--><r/>"},
      {"URI values are percent-encoded, then escaped",
       [](XMLSerializer& x) {
         x.startElement(L"r", nullptr);
         // Two encodings in a fixed order: the blank becomes %20, while the & is legal in a URI
         // and survives that step, then becomes &amp; for XML. The ? and = pass through both.
         x.addURI(L"href", L"a b?x=1&y=2", nullptr);
         x.endElement(false);
       },
       "<r href=\"a%20b?x=1&amp;y=2\"/>"},
      {"numbers",
       [](XMLSerializer& x) {
         x.startElement(L"r", nullptr);
         // Arrays are joined with single blanks. A float is written with nine significant digits,
         // enough to read the same float back, which is why 0.1f shows as 0.100000001.
         double const d[] = {0.5, 2};
         x.addAttribute(L"d", d, 2, nullptr);
         x.addAttribute(L"i", -42, nullptr);
         float const f = 0.1f;
         x.addAttribute(L"f", f, L"p:");
         x.endElement(false);
       },
       "<r d=\"0.5 2\" i=\"-42\" p:f=\"0.100000001\"/>"},
      {"escaping of names, values and text",
       [](XMLSerializer& x) {
         x.startElement(L"r", nullptr);
         // LF and tab in an attribute become character references, since a parser would otherwise
         // normalize them to blanks. In the text below, CR is a reference too, because a literal
         // CR LF would be read back as a single LF.
         x.addAttribute(L"v", L"\"<&>'\n\t", nullptr);
         x.addCharacterData(L"\u00e9\U0001F600\r\n");
         x.endElement(false);
       },
       "<r v=\"&quot;&lt;&amp;&gt;&apos;&#xa;&#x9;\">\xc3\xa9\xf0\x9f\x98\x80&#xd;&#xa;</r>"},
      {"a CDATA end and a CR leave the section",
       [](XMLSerializer& x) {
         x.startElement(L"r", nullptr);
         // A section cannot contain ]]>, so it is split between ]] and >, giving the contents a]]
         // and >b. References are not recognized inside a section, so the CR has to be written as
         // &#xd; between two sections. The last part, c]]]>, splits the same way into c]]] and >.
         x.addCDATA(L"a]]>b\rc]]]>");
         x.endElement(false);
       },
       "<r><![CDATA[a]]]]><![CDATA[>b]]>&#xd;<![CDATA[c]]]]]><![CDATA[>]]></r>"},
      {"dashes in comments",
       [](XMLSerializer& x) {
         // A comment may neither contain -- nor end in a dash. A blank goes after each dash that
         // is followed by another dash or by the end, so a--b--- becomes a- -b- - - with a
         // trailing blank. The content is changed by this and does not read back exactly.
         x.addComment(L"a--b---");
         x.addComment(L"-");
       },
       "<!--a- -b- - - --><!--- -->"},
  };
  for (auto const& c : cases) EXPECT_EQ(Written(c.calls), c.expected) << c.what;
}

namespace {

// Builds a German locale (decimal comma) into a scratch folder, as the
// machine may have none installed; false when that is not possible.
bool UseCommaLocale() {
  // mkdtemp replaces the X characters in place, so this must be a writable array. Being static, it
  // keeps the folder name for the whole process.
  static char folder[] = "/tmp/znk_xml_locale_XXXXXX";
  static bool made = false;
  if (!made) {
    if (mkdtemp(folder) == nullptr) return false;
    std::string command = std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    made = true;
    if (std::system(command.c_str()) != 0) return false;
    // The C library looks for locales in this folder from now on, so it has to be set before the
    // setlocale call below.
    setenv("LOCPATH", folder, 1);
  }
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) return false;
  wchar_t probe[8];
  // A successful setlocale is not taken as proof. The number is formatted once to see that a comma
  // really appears, as otherwise the locale test would pass without testing anything.
  std::swprintf(probe, 8, L"%.1f", 0.5);
  return std::wstring(probe) == L"0,5";
}

}  // namespace

TEST(XMLSerializer, NumbersIgnoreTheLocaleAndGrowTheBuffer) {
  // The name is copied into a string because the returned buffer may be overwritten by the next
  // setlocale call.
  std::string const saved = std::setlocale(LC_NUMERIC, nullptr);
  auto const numbers = [](XMLSerializer& x) {
    x.startElement(L"r", nullptr);
    double const d[] = {0.5, 2};
    x.addAttribute(L"d", d, 2, nullptr);
    x.addAttribute(L"f", 1.25f, nullptr);
    x.endElement(false);
  };
  EXPECT_EQ(Written(numbers), "<r d=\"0.5 2\" f=\"1.25\"/>");
  // The expected text is the same as before the switch: a comma from the locale would give 0,5
  // here. Failing to build the locale counts as a test failure, not as a skip.
  if (UseCommaLocale()) {
    EXPECT_EQ(Written(numbers), "<r d=\"0.5 2\" f=\"1.25\"/>");
  } else {
    ADD_FAILURE() << "no locale with a decimal comma could be made (localedef)";
  }
  // The locale belongs to the whole process, so it is put back before other tests run.
  std::setlocale(LC_NUMERIC, saved.c_str());
  // 500 values of 19 characters and 499 blanks make an attribute value of 9999 characters, written
  // by a single call.
  std::vector<double> many(500, 1.0 / 3);
  std::string out = Written([&](XMLSerializer& x) {
    x.startElement(L"r", nullptr);
    x.addAttribute(L"d", many.data(), static_cast<unsigned long>(many.size()), nullptr);
    x.endElement(false);
  });
  std::string values;
  for (std::size_t i = 0; i < many.size(); ++i) values += (i ? " " : "") + std::string("0.33333333333333331");
  EXPECT_EQ(out, "<r d=\"" + values + "\"/>");
}

// Each text travels as an attribute, as character data, in a CDATA section and in a comment. The
// first three must come back unchanged. The comment gives no event and only has to leave the
// document well formed.
TEST(XMLSerializer, TextsReadBackAsWritten) {
  // Texts XML 1.0 can carry, with the characters that need care.
  std::wstring const texts[] = {L"plain",          L"tab\there",       L"cr\rlf\ncrlf\r\n", L"]]>",
                                L"a]]>b]]]>]]",    L"--",              L"-",                L"<&>\"'",
                                L"\u00e9\u20ac\U0001F600", L" lead and trail ", L"\r"};
  for (auto const& t : texts) {
    std::string const out = Written([&](XMLSerializer& x) {
      x.startElement(L"r", nullptr);
      x.addAttribute(L"v", t.c_str(), nullptr);
      x.startElement(L"t", nullptr);
      x.addCharacterData(t.c_str());
      x.endElement(false);
      x.startElement(L"c", nullptr);
      x.addCDATA(t.c_str());
      x.endElement(false);
      x.addComment(t.c_str());
      x.endElement(false);
    });
    core::string::UTF8String utf8(core::string::WideString(t.c_str()));
    std::string const hex = Hex(utf8.string());
    // Split CDATA sections and character references still appear as one C entry, because the
    // recorder joins neighbouring text.
    std::vector<std::string> const expected = {"S " + Hex("r") + " " + Hex("v") + " " + hex,
                                               "S " + Hex("t"), "C " + hex, "E " + Hex("t"), "S " + Hex("c"),
                                               "C " + hex, "E " + Hex("c"), "E " + Hex("r"), "OK"};
    EXPECT_EQ(ReadBack(out), expected) << out;
    // Expat itself (through Python) agrees.
    auto oracle = OracleEvents({out});
    // The helper returns an empty list when it cannot create its scratch folder, so the size is
    // checked before the element is used.
    ASSERT_EQ(oracle.size(), 1u);
    EXPECT_EQ(oracle[0], expected) << out;
  }
}

// Attaching another writer first flushes the buffer to the old one, but the open elements stay
// known. The end tags therefore go to the second writer, and the two outputs together form one
// document.
TEST(XMLSerializer, OutputWaitsForDetachAndContinuesOnANewWriter) {
  core::ZNKUUID ids;
  MemoryWriter first, second;
  auto* x = new XMLSerializer(ids);
  x->attach(&first);
  x->startElement(L"root", nullptr);
  x->startElement(L"a", nullptr);
  x->addCharacterData(L"short");
  EXPECT_EQ(first.writes, 0);  // all still buffered
  x->attach(&second);
  EXPECT_EQ(first.data, "<root><a>short");
  x->endElement(false);
  x->endElement(false);
  x->attach(nullptr);  // lets go like detach
  EXPECT_EQ(second.data, "</a></root>");
  delete x;
}

// 1500 characters are more than the serializer holds back, so part of them is written at once.
// Inserting a stream then brings everything so far to the writer, with the earlier text ahead of
// the inserted bytes.
TEST(XMLSerializer, LongTextReachesTheWriterBeforeDetach) {
  Fixture f;
  f.xml->startElement(L"r", nullptr);
  std::wstring text(1500, L'x');
  f.xml->addCharacterData(text.c_str());
  EXPECT_GT(f.writer.writes, 0);
  std::stringstream in("<inserted/>");
  f.xml->insertXMLStream(&in, true);
  EXPECT_EQ(f.writer.data, "<r>" + std::string(1500, 'x') + "<inserted/>");
  f.xml->endElement(false);
  EXPECT_EQ(f.done(), "<r>" + std::string(1500, 'x') + "<inserted/></r>");
}

// With false the start tag stays open, so the inserted bytes land inside it and may be attributes.
// The element still counts as empty and ends with />.
TEST(XMLSerializer, InsertWithoutCloseStaysInTheStartTag) {
  std::string out = Written([](XMLSerializer& x) {
    x.startElement(L"r", nullptr);
    std::stringstream in(" extra=\"1\"");
    x.insertXMLStream(&in, false);
    x.endElement(false);
  });
  EXPECT_EQ(out, "<r extra=\"1\"/>");
}

TEST(XMLSerializer, WriterFailuresReachTheCaller) {
  core::ZNKUUID ids;
  {
    // A detach whose write fails throws, and the writer is let go of.
    MemoryWriter writer;
    XMLSerializer* x = new XMLSerializer(ids);
    x->attach(&writer);
    x->startElement(L"r", nullptr);
    writer.failing = true;
    EXPECT_THROW(x->detach(), core::IOException);
    // The serializer has let go of the writer although the flush failed, so this call reports a
    // missing stream instead of writing to it again, and the delete below has nothing left to
    // flush.
    ExpectFailure([&] { x->endElement(false); }, L"No output stream attached", "endElement");
    delete x;
  }
  {
    // A short count is an error too, and so is the same on a new attach.
    MemoryWriter writer, next;
    XMLSerializer* x = new XMLSerializer(ids);
    x->attach(&writer);
    x->startElement(L"r", nullptr);
    // The writer now answers one byte fewer than it was given. Attaching the next writer flushes
    // to this one first, so the error appears in attach.
    writer.shortBy = 1;
    EXPECT_THROW(x->attach(&next), core::IOException);
    EXPECT_THROW(x->endElement(false), core::Exception);
    delete x;
  }
  {
    // Only the destructor swallows, after reporting.
    reporting_test::CaptureSink entrySink;
    auto* entry = core::GetReportingEntry();
    ASSERT_TRUE(entry->initialize());
    entry->pushTracer(&entrySink);
    MemoryWriter writer;
    XMLSerializer* x = new XMLSerializer(ids);
    x->attach(&writer);
    x->startElement(L"r", nullptr);
    writer.failing = true;
    delete x;
    // Exactly one attempt was made: the destructor does not retry a failed write.
    EXPECT_EQ(writer.writes, 1);
    // The report may arrive after the delete has returned, so the test waits for it instead of
    // looking once.
    ASSERT_TRUE(reporting_test::WaitFor([&] {
      for (auto const& d : entrySink.deliveries())
        if (d.line.find(L"XML output lost") != std::wstring::npos) return true;
      return false;
    }));
    EXPECT_TRUE(entry->terminate());
  }
}

// Pins which check comes first. Without a writer, each call reports the missing stream, even
// insertXMLStream with a null input; once a writer is attached, the same call complains about the
// input instead.
TEST(XMLSerializer, CallingOrderFailures) {
  core::ZNKUUID ids;
  XMLSerializer* x = new XMLSerializer(ids);
  std::wstring const none = L"No output stream attached";
  ExpectFailure([&] { x->emitXMLHeader(); }, none, "emitXMLHeader");
  ExpectFailure([&] { x->indent(); }, none, "indent");
  ExpectFailure([&] { x->startElement(L"a", nullptr); }, none, "startElement");
  ExpectFailure([&] { x->addAttribute(L"a", L"b", nullptr); }, none, "addAttribute");
  ExpectFailure([&] { x->addURI(L"a", L"b", nullptr); }, none, "addURI");
  ExpectFailure([&] { x->addCharacterData(L"a"); }, none, "addCharacterData");
  ExpectFailure([&] { x->addCDATA(L"a"); }, none, "addCDATA");
  ExpectFailure([&] { x->addComment(L"a"); }, none, "addComment");
  ExpectFailure([&] { x->insertXMLStream(nullptr, false); }, none, "insertXMLStream");
  ExpectFailure([&] { x->endElement(false); }, none, "endElement");
  MemoryWriter writer;
  x->attach(&writer);
  ExpectFailure([&] { x->addCharacterData(L"a"); }, L"No open element", "addCharacterData");
  ExpectFailure([&] { x->addCDATA(L"a"); }, L"No open element", "addCDATA");
  ExpectFailure([&] { x->endElement(false); }, L"No opened element", "endElement");
  ExpectFailure([&] { x->insertXMLStream(nullptr, false); }, L"No input stream specified", "insertXMLStream");
  // The cast selects the int overload. A null array and, below, a count of zero are refused alike,
  // and this check is reached even though no element is open.
  ExpectFailure([&] { x->addAttribute(L"n", static_cast<int const*>(nullptr), 1, nullptr); },
                L"No values provided for attribute", "addAttribute");
  double const one = 1;
  ExpectFailure([&] { x->addAttribute(L"n", &one, 0, nullptr); }, L"No values provided for attribute",
                "addAttribute");
  delete x;
  // None of the refused calls left anything in the buffer, so the delete wrote nothing.
  EXPECT_EQ(writer.data, "");
}

// Each call advances the generator that was passed in. Reading ids afterwards without stepping
// gives the last value, so the serializer works on the host's object and not on a copy. The flag
// selects between the 36-character form and a shorter one of 24.
TEST(XMLSerializer, NextUUIDStepsTheHostsSource) {
  core::ZNKUUID ids;
  XMLSerializer* x = new XMLSerializer(ids);
  std::string const a = x->nextUUID(false);
  std::string const b = x->nextUUID(false);
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  EXPECT_EQ(std::string(ids.uuid(false)), b);
  EXPECT_EQ(std::string(x->nextUUID(true)).size(), 24u);
  delete x;
}
