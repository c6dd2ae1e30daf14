// The vector path of the UTF-8 to UTF-32 decoder gives the scalar rules'
// units on valid, malformed and cut text, in both the four-byte and the
// six-byte forms, and writes nothing past the units it answers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "IconvOracle.h"
#include "core/infrastructure/UTF8Codec.h"

namespace utf8 = quembral::platform::core::string::utf8;

namespace {

using Bytes = std::string;

// Decodes through the vector path into a destination of exactly the counted
// units, and compares with the scalar rules.
void expectSameAsScalar(Bytes const& text, bool longForms) {
  auto const* s = reinterpret_cast<unsigned char const*>(text.data());
  unsigned long n = text.size();
  unsigned long units = longForms ? utf8::decode8To32<false, true>(s, n, nullptr) : utf8::decode8To32<false>(s, n, nullptr);
  std::vector<wchar_t> scalar(units + 1);
  if (longForms) utf8::decode8To32<true, true>(s, n, scalar.data());
  else utf8::decode8To32<true>(s, n, scalar.data());
  std::unique_ptr<wchar_t[]> vector(new wchar_t[units ? units : 1]);
  std::unique_ptr<unsigned char[]> source(new unsigned char[n ? n : 1]);
  std::memcpy(source.get(), s, n);
  ASSERT_EQ(utf8::DecodeTo32Vector(source.get(), n, nullptr, longForms), units) << "counted";
  ASSERT_EQ(utf8::DecodeTo32Vector(source.get(), n, vector.get(), longForms), units);
  for (unsigned long i = 0; i < units; ++i) ASSERT_EQ(vector[i], scalar[i]) << "unit " << i << " long " << longForms;
}

// Pieces that the vector path must take or hand back to the scalar rules.
Bytes piece(std::mt19937& rng, bool malformed) {
  static char const* const kValid[] = {"a", "word ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC0\x80",
                                       "\xED\xA0\x80", "\xF7\xBF\xBF\xBF", "\xEF\xBF\xBF", "\x7F"};
  static Bytes const kBad[] = {"\x80", "\xBF\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xF8\x88\x80\x80\x80",
                               "\xFC\x84\x80\x80\x80\x80", "\xFF", "\xC3\xC3", Bytes("\0", 1)};
  if (malformed && rng() % 8 == 0) return kBad[rng() % (sizeof kBad / sizeof *kBad)];
  if (rng() % 4 == 0) return Bytes(rng() % 40, static_cast<char>('A' + rng() % 26));
  return kValid[rng() % (sizeof kValid / sizeof *kValid)];
}

TEST(StringAlgorithmVector, SameUnitsAsTheScalarRules) {
  if (!utf8::HasVectorDecoder()) GTEST_SKIP() << "no vector path on this processor";
  std::mt19937 rng(1);
  for (int round = 0; round < 400; ++round) {
    Bytes text;
    size_t target = 1 + rng() % 3000;
    bool malformed = round % 2 == 1;
    while (text.size() < target) text += piece(rng, malformed);
    expectSameAsScalar(text, false);
    expectSameAsScalar(text, true);
  }
  // Every cut of a mixed text, so each block boundary meets each sequence.
  Bytes mixed;
  while (mixed.size() < 400) mixed += piece(rng, false);
  for (size_t cut = 0; cut <= mixed.size(); ++cut) expectSameAsScalar(mixed.substr(0, cut), false);
  for (int b = 0; b < 256; ++b) expectSameAsScalar(Bytes(300, static_cast<char>(b)), b % 2 == 0);
}

// Lead-like bytes taken as continuation bytes just before a block, then a
// stray continuation byte at the block's second to fourth position: the
// block must not take the stray byte as belonging to the bytes before it.
TEST(StringAlgorithmVector, BytesBeforeABlockDoNotClaimItsBytes) {
  if (!utf8::HasVectorDecoder()) GTEST_SKIP() << "no vector path on this processor";
  for (Bytes before : {"\xC3\xC3", "\xC3\xE2", "\xC3\xF0", "\xE2\x82\xF0", "\xE2\xF0\xF0", "\xE2\xE2\xE2"}) {
    for (Bytes stray : {"\x80", "a\x80", "aa\x80"}) {
      for (size_t pad = 0; pad < 64; ++pad) {
        Bytes text = Bytes(pad, 'p') + "\xC3\xA9\xFF" + Bytes(pad % 7, 'q') + before + stray + Bytes(300, 'z');
        expectSameAsScalar(text, false);
        expectSameAsScalar(text, true);
      }
    }
  }
}

// Outputs beyond the caches stream their ASCII runs; any alignment of the
// destination gives the same units.
TEST(StringAlgorithmVector, LargeOutputsStreamTheSameUnits) {
  if (!utf8::HasVectorDecoder()) GTEST_SKIP() << "no vector path on this processor";
  std::mt19937 rng(3);
  Bytes text;
  while (text.size() < (5u << 20)) {
    text += Bytes(1 + rng() % 3000, static_cast<char>('a' + rng() % 26));
    text += piece(rng, true);
  }
  auto const* s = reinterpret_cast<unsigned char const*>(text.data());
  unsigned long units = utf8::decode8To32<false>(s, text.size(), nullptr);
  std::vector<wchar_t> scalar(units + 1), vector(units + 16);
  utf8::decode8To32<true>(s, text.size(), scalar.data());
  for (unsigned offset : {0u, 1u, 5u}) {
    ASSERT_EQ(utf8::DecodeTo32Vector(s, text.size(), vector.data() + offset, false), units);
    EXPECT_EQ(std::memcmp(vector.data() + offset, scalar.data(), units * sizeof(wchar_t)), 0) << offset;
  }
}

TEST(StringAlgorithmVector, MatchesIconvOnValidText) {
  std::mt19937 rng(2);
  std::uniform_int_distribution<uint32_t> pick(0, 5), bmp(0x80, 0xD7FF), astral(0x10000, 0x10FFFF);
  std::u32string text;
  while (text.size() < 20000) {
    uint32_t kind = pick(rng);
    text += static_cast<char32_t>(kind < 3 ? 0x20 + rng() % 0x5F : (kind < 5 ? bmp(rng) : astral(rng)));
  }
  Bytes utf8Text = znk_test::iconvConvert("UTF-8", "UTF-32LE",
                                          Bytes(reinterpret_cast<char const*>(text.data()), text.size() * 4));
  std::vector<wchar_t> out(text.size() + 16);
  unsigned long units = utf8::DecodeTo32(reinterpret_cast<unsigned char const*>(utf8Text.data()), utf8Text.size(),
                                         out.data(), false);
  ASSERT_EQ(units, text.size());
  EXPECT_EQ(std::memcmp(out.data(), text.data(), units * 4), 0);
}

}  // namespace
