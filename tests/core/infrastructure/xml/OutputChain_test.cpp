/*
 * Checks the layers that turn wide text into XML bytes, each writing to an in-memory target: the
 * UTF-8 encoder, the escaper, and the stream that mixes encoded text with raw bytes. The encoder
 * holds text back until its buffer is full or it is flushed, detached or attached elsewhere,
 * whereas the escaper passes each write on at once. Recorder keeps every write apart, so the tests
 * see the batching and not just the content. Lengths passed to the wide writes are in bytes, four
 * to a character.
 */
#include "core/infrastructure/xml/UTF8EncodingOutputStream.h"
#include "core/infrastructure/xml/XMLEncodingOutputStream.h"
#include "core/infrastructure/xml/XMLOutputStream.h"

#include <gtest/gtest.h>

#include "XmlTestSupport.h"

#include <string>
#include <vector>

// Allocation failures come from impossible sizes; the sanitizer build must
// answer them with null as the plain allocator does.
extern "C" char const* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace core = quembral::platform::core;
using core::xml::UTF8EncodingOutputStream;
using core::xml::XMLEncodingOutputStream;
using xml_test::MemoryWriter;

namespace {

// Records each write it is given, and its flushes.
class Recorder : public core::ZNKCore::OutputStream {
 public:
  std::vector<std::string> writes;
  int flushes = 0;
  bool* deleted = nullptr;
  bool failing = false;
  ~Recorder() override {
    if (deleted != nullptr) *deleted = true;
  }
  void flush() override { ++flushes; }
  // Throws before it records, so a failed write leaves nothing in writes. The bytes are copied,
  // because the caller may reuse its buffer afterwards.
  unsigned long write(void const* bytes, unsigned long count) override {
    if (failing) throw core::IOException(L"File write error", "write", "tests/xml", 1);
    writes.emplace_back(static_cast<char const*>(bytes), count);
    return count;
  }
  std::string all() const {
    std::string s;
    for (auto const& w : writes) s += w;
    return s;
  }
};

std::wstring Wide(std::size_t n, wchar_t c) { return std::wstring(n, c); }

void Write(core::ZNKCore::OutputStream& out, std::wstring const& text) {
  out.write(text.data(), static_cast<unsigned long>(text.size() * sizeof(wchar_t)));
}

}  // namespace

TEST(UTF8EncodingOutputStream, HoldsUpToItsCapacityThenPushes) {
  Recorder target;
  UTF8EncodingOutputStream encoder(&target, false, 4096);
  Write(encoder, Wide(1000, L'a'));  // 4000 bytes
  Write(encoder, Wide(24, L'b'));    // 96 bytes: exactly full
  EXPECT_TRUE(target.writes.empty());
  Write(encoder, Wide(1, L'c'));  // 4 bytes: the pending 4096 go first
  ASSERT_EQ(target.writes.size(), 1u);
  EXPECT_EQ(target.writes[0], std::string(1000, 'a') + std::string(24, 'b'));
  // bytes() counts encoded bytes already pushed, not wide bytes taken in: 4096 pending bytes
  // became 1024, and the waiting "c" is not in yet.
  EXPECT_EQ(encoder.bytes(), 1024u);
  encoder.flush();
  EXPECT_EQ(target.writes.size(), 2u);
  EXPECT_EQ(target.writes[1], "c");
  EXPECT_EQ(target.flushes, 0);  // never the target's own flush
  encoder.flush();               // nothing pending: nothing written
  EXPECT_EQ(target.writes.size(), 2u);
}

TEST(UTF8EncodingOutputStream, LargePieceGoesAtOnceAfterThePending) {
  Recorder target;
  UTF8EncodingOutputStream encoder(&target, false, 4096);
  Write(encoder, L"x\u00e9");
  // A single piece as large as the capacity is not held, unlike 4000 + 96 bytes that fill the
  // buffer bit by bit. The 8 pending bytes go first, as a write of their own, to keep the order.
  Write(encoder, Wide(1024, L'\u20ac'));  // 4096 bytes
  ASSERT_EQ(target.writes.size(), 2u);
  EXPECT_EQ(target.writes[0], "x\xc3\xa9");
  EXPECT_EQ(target.writes[1].size(), 3u * 1024);
  EXPECT_EQ(target.writes[1].substr(0, 3), "\xe2\x82\xac");
  std::wstring astral(2000, L'\U0001F600');
  Write(encoder, astral);
  EXPECT_EQ(target.writes.back().substr(0, 4), "\xf0\x9f\x98\x80");
  EXPECT_EQ(encoder.bytes(), 3u + 3 * 1024 + 4 * 2000);
}

TEST(UTF8EncodingOutputStream, AttachPushesToTheOldTargetAndCountsAfresh) {
  Recorder first, second;
  bool firstDeleted = false;
  auto* owned = new Recorder;
  owned->deleted = &firstDeleted;
  UTF8EncodingOutputStream encoder(owned, true, 64);
  Write(encoder, L"old");
  // The order matters: pending text goes to the old target, an owned target is deleted after that,
  // and only then does the new one take over with a count of 0.
  encoder.attach(&first, false);
  EXPECT_TRUE(firstDeleted);  // owned, and given "old" before it went
  Write(encoder, L"to first");
  encoder.attach(&second, false);
  EXPECT_EQ(first.all(), "to first");
  EXPECT_EQ(encoder.bytes(), 0u);
  Write(encoder, L"2");
  encoder.detach();
  EXPECT_EQ(second.all(), "2");
  try {
    Write(encoder, L"x");
    FAIL();
  } catch (core::Exception const& e) {
    EXPECT_EQ(std::wstring(e.message()), L"No stream to write to");
    EXPECT_STREQ(e.file(), "src/core/infrastructure/xml/UTF8EncodingOutputStream");
  }
  try {
    encoder.flush();
    FAIL();
  } catch (core::Exception const& e) {
    EXPECT_EQ(std::wstring(e.message()), L"No stream to flush");
  }
}

TEST(UTF8EncodingOutputStream, AllocationFailures) {
  constexpr unsigned long kImpossible = 1ul << 62;
  Recorder target;
  try {
    UTF8EncodingOutputStream encoder(&target, false, kImpossible);
    FAIL();
  } catch (core::MemoryException const& e) {
    EXPECT_EQ(std::wstring(e.message()), L"Memory allocation failed");
    EXPECT_STREQ(e.function(), "UTF8EncodingOutputStream");
  }
  // A piece too large for any buffer: the pending text is pushed first.
  UTF8EncodingOutputStream encoder(&target, false, 64);
  Write(encoder, L"kept");
  wchar_t const text[] = L"x";
  try {
    // text really holds 8 bytes, so this relies on the allocation being refused before any of it
    // is read.
    encoder.write(text, kImpossible);
    FAIL();
  } catch (core::MemoryException const& e) {
    EXPECT_EQ(std::wstring(e.message()), L"Memory allocation failed");
    EXPECT_STREQ(e.function(), "write");
  }
  EXPECT_EQ(target.all(), "kept");
}

TEST(UTF8EncodingOutputStream, FailedPushStillLetsGoOfTheTarget) {
  Recorder target;
  UTF8EncodingOutputStream encoder(&target, false, 64);
  Write(encoder, L"lost");
  target.failing = true;
  // The failure reaches the caller, yet the target is let go all the same.
  EXPECT_THROW(encoder.detach(), core::IOException);
  EXPECT_THROW(Write(encoder, L"x"), core::Exception);  // no target any more
}

TEST(XMLEncodingOutputStream, WideModeEscapesMarkupAndLineEnds) {
  Recorder target;
  XMLEncodingOutputStream escaper(&target, false, true);
  std::wstring const text = L"a<b&c>\"d'\n\r\te\u00e9";
  Write(escaper, text);
  std::wstring const expected = L"a&lt;b&amp;c&gt;&quot;d&apos;&#xa;&#xd;\te\u00e9";
  ASSERT_EQ(target.writes.size(), 1u);
  // In wide mode the output is wide characters too, so the raw memory is compared, four bytes to a
  // character.
  EXPECT_EQ(target.writes[0], std::string(reinterpret_cast<char const*>(expected.data()), expected.size() * 4));
  EXPECT_EQ(escaper.bytes(), expected.size() * 4);
  // The scratch buffer grows for a longer piece and is reused.
  Write(escaper, std::wstring(5000, L'&'));
  // Each & becomes the five characters of &amp;, so 20000 bytes in give 100000 out.
  EXPECT_EQ(target.writes[1].size(), 5000u * 5 * 4);
  escaper.flush();
  // The escaper passes a flush on to its target; the encoder does not.
  EXPECT_EQ(target.flushes, 1);
  escaper.detach();
  EXPECT_EQ(escaper.bytes(), 0u);
  try {
    Write(escaper, L"x");
    FAIL();
  } catch (core::Exception const& e) {
    EXPECT_EQ(std::wstring(e.message()), L"No stream to write to");
    EXPECT_STREQ(e.file(), "src/core/infrastructure/xml/XMLEncodingOutputStream");
  }
}

TEST(XMLEncodingOutputStream, ByteModeEscapesAsTheByteForm) {
  Recorder target;
  XMLEncodingOutputStream escaper(&target, false, false);
  std::string const text = "a<b\x01\xc3\xa9";
  escaper.write(text.data(), static_cast<unsigned long>(text.size()));
  // Byte mode works on single bytes, not characters: the two UTF-8 bytes of the last letter become
  // two references.
  EXPECT_EQ(target.all(), "a&lt;b&#x1;&#xC3;&#xA9;");
}

TEST(XMLOutputStream, BytesFollowTheEncodedTextInOrder) {
  MemoryWriter writer;
  {
    using Stream = core::xml::XMLSerializer::XMLOutputStream;
    Stream* out = new Stream(&writer);
    std::wstring const text = L"<a&";
    out->writeXML(text.data(), 12);
    // Affects later text only: the first "<a&" was escaped when written, though it is still
    // pending.
    out->setEscape(false);
    out->writeXML(text.data(), 12);
    EXPECT_EQ(writer.writes, 0);
    // Raw bytes bypass the encoder, so the pending text has to be pushed first or "[bytes]" would
    // overtake it.
    out->write("[bytes]", 7);
    EXPECT_EQ(writer.data, "&lt;a&amp;<a&[bytes]");
    // With 0 as the second argument the whole string is written, its space as %20.
    out->writeURI(L"a b", 0);
    out->writeXML(L"tail", 16);
    delete out;  // the pending text reaches the writer
  }
  EXPECT_EQ(writer.data, "&lt;a&amp;<a&[bytes]a%20btail");
}

TEST(XMLOutputStream, ShortWriteIsAnError) {
  MemoryWriter writer;
  // The writer now takes less than it is given without throwing; the stream has to notice the
  // short count.
  writer.shortBy = 1;
  core::xml::XMLSerializer::XMLOutputStream out(&writer);
  EXPECT_THROW(out.write("abc", 3), core::IOException);
}
