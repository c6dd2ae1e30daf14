// Buffer codecs of StringAlgorithm against fixed known answers and against
// glibc iconv and OpenSSL as independent oracles.
#include <znk/string/StringAlgorithm.h>

#include <gtest/gtest.h>

#include "ExactCopy.h"
#include "IconvOracle.h"
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using quembral::platform::core::string::StringAlgorithm;

namespace {

using znk_test::iconvConvert;

using Bytes = std::string;
using U16 = std::u16string;
using U32 = std::u32string;

using znk_test::exact;

// Runs a buffer codec in counting mode, then into a destination of exactly
// the counted size plus one terminating unit; checks that both agree, that
// the terminator is there and that nothing past it was touched.
template <typename In, typename Out, typename Fn>
std::basic_string<Out> run(std::basic_string<In> const& in, Fn fn, unsigned long byteLength = ~0UL) {
  // Lengths and capacities count bytes, not units, for the UTF and escaping codecs run here. The
  // default ~0UL stands for the whole string; an explicit value may end inside a unit, as 5 does
  // for three 16-bit units.
  unsigned long length = byteLength == ~0UL ? in.size() * sizeof(In) : byteLength;
  auto src = exact(in.data(), in.size());
  // A null destination asks for the count, which is in bytes and leaves out the terminator.
  unsigned long counted = fn(src.get(), length, static_cast<Out*>(nullptr), 0UL);
  EXPECT_EQ(counted % sizeof(Out), 0u);
  size_t units = counted / sizeof(Out);
  // Two units beyond the count: the first must receive the terminator, the second lies outside the
  // capacity passed and must keep its fill. For three output chars the buffer holds five and the
  // codec is told four.
  std::vector<Out> dst(units + 2, static_cast<Out>(0x55));
  unsigned long written = fn(src.get(), length, dst.data(), static_cast<unsigned long>((units + 1) * sizeof(Out)));
  EXPECT_EQ(written, counted);
  EXPECT_EQ(dst[units], Out(0)) << "terminator";
  EXPECT_EQ(dst[units + 1], static_cast<Out>(0x55)) << "wrote past the terminator";
  // Built from pointer and size, not from a terminated string, so zero units inside the output are
  // kept for comparison.
  return std::basic_string<Out>(dst.data(), units);
}

// The six plain functions from here on each fix one overload. run() deduces the type of its codec
// argument, which an overloaded name could not supply.
unsigned long enc16(unsigned short const* s, unsigned long n, char* d, unsigned long c) {
  return StringAlgorithm::EncodeUTF8(s, n, d, c);
}
unsigned long enc32(wchar_t const* s, unsigned long n, char* d, unsigned long c) {
  return StringAlgorithm::EncodeUTF8(s, n, d, c);
}
unsigned long dec16(char const* s, unsigned long n, unsigned short* d, unsigned long c) {
  return StringAlgorithm::DecodeUTF8(s, n, d, c);
}
unsigned long dec32(char const* s, unsigned long n, wchar_t* d, unsigned long c) {
  return StringAlgorithm::DecodeUTF8(s, n, d, c);
}
unsigned long to32(unsigned short const* s, unsigned long n, wchar_t* d, unsigned long c) {
  return StringAlgorithm::UTF16_To_UTF32(s, n, d, c);
}
unsigned long to16(wchar_t const* s, unsigned long n, unsigned short* d, unsigned long c) {
  return StringAlgorithm::UTF32_To_UTF16(s, n, d, c);
}

// The codecs take unsigned short and wchar_t, while the test literals are char16_t and char32_t.
// These helpers copy value by value between the string types, so no unit changes.
std::basic_string<unsigned short> units16(U16 const& s) { return {s.begin(), s.end()}; }
std::wstring units32(U32 const& s) { return {s.begin(), s.end()}; }
U16 asU16(std::basic_string<unsigned short> const& s) { return {s.begin(), s.end()}; }
U32 asU32(std::wstring const& s) { return {s.begin(), s.end()}; }

// The length is passed on in bytes of the source unit, so 5 with u"abc" means two and a half
// units.
Bytes utf8From16(U16 const& s, unsigned long length = ~0UL) {
  return run<unsigned short, char>(units16(s), enc16, length);
}
Bytes utf8From32(U32 const& s, unsigned long length = ~0UL) {
  return run<wchar_t, char>(units32(s), enc32, length);
}
U16 utf16From8(Bytes const& s, unsigned long length = ~0UL) {
  return asU16(run<char, unsigned short>(s, dec16, length));
}
U32 utf32From8(Bytes const& s, unsigned long length = ~0UL) {
  return asU32(run<char, wchar_t>(s, dec32, length));
}

// Gives the storage bytes in the machine's own order, so the result matches the "LE" names handed
// to iconv only on a little-endian machine.
template <typename S>
std::string rawBytes(S const& s) {
  return std::string(reinterpret_cast<char const*>(s.data()), s.size() * sizeof(typename S::value_type));
}
template <typename S>
S fromRaw(std::string const& b) {
  // The division drops trailing bytes that do not fill a unit, and the copy below takes only the
  // bytes of whole units.
  S s(b.size() / sizeof(typename S::value_type), 0);
  std::memcpy(s.data(), b.data(), s.size() * sizeof(typename S::value_type));
  return s;
}

// Random valid scalar values, weighted over the four UTF-8 lengths.
U32 randomScalars(std::mt19937& rng, size_t n) {
  // Zero is left out because the UTF-32 encoder stops at a zero unit, and 0xD800 to 0xDFFF because
  // surrogates are not valid scalar values. Two of the five rows encode to three bytes, so that
  // length comes up about twice as often as each other one.
  static constexpr uint32_t kRanges[][2] = {{1, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
  std::uniform_int_distribution<int> pick(0, 4);
  U32 s;
  for (size_t i = 0; i < n; ++i) {
    auto const& r = kRanges[pick(rng)];
    s.push_back(std::uniform_int_distribution<uint32_t>(r[0], r[1])(rng));
  }
  return s;
}

} // namespace

// A joined pair is 0x10000 + ((high - 0xD800) << 10) + (next - 0xDC00). For 0xDBFF, 0xDFFF that is
// 0x10000 + 0xFFC00 + 0x3FF = 0x10FFFF, the largest value a proper pair can give.
TEST(StringAlgorithmUTF, EncodeFromUTF16KnownAnswers) {
  struct Case {
    U16 in;
    Bytes out;
  } const cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {U16{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
      {U16{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {U16{0xDC00}, "\xED\xB0\x80"},                       // lone low surrogate
      {U16{u'a', 0, u'b'}, Bytes("a\0b", 3)},              // zero unit goes on
      {U16{0x00E9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
      {U16{0xD800, u'A'}, "\xE2\x91\x81"},                 // high surrogate joins whatever follows: 0x2441
      {U16{u'x', 0xD83D}, "x\xED\xA0\xBD"},                // high surrogate cut by the length stays itself
  };
  for (auto const& c : cases) EXPECT_EQ(utf8From16(c.in), c.out);
  EXPECT_EQ(utf8From16(u"abc", 5), "ab");  // odd byte count: whole units only
  EXPECT_EQ(utf8From16(u"abc", 1), "");
}

// Values above 0x10FFFF are encoded, not rejected: four bytes reach 0x1FFFFF, five reach 0x3FFFFFF
// and six take the rest. The six-byte lead is 0xFC plus the top two bits, so 0x7FFFFFFF starts
// with 0xFD and 0xFFFFFFFF with 0xFF. Unlike the UTF-16 source, a zero unit ends the text here.
TEST(StringAlgorithmUTF, EncodeFromUTF32SixByteForms) {
  struct Case {
    U32 in;
    Bytes out;
  } const cases[] = {
      {U"A", "A"},
      {U32{0x7FF}, "\xDF\xBF"},
      {U32{0xD800}, "\xED\xA0\x80"},  // surrogate values encode like any other
      {U32{0x10FFFF}, "\xF4\x8F\xBF\xBF"},
      {U32{0x1FFFFF}, "\xF7\xBF\xBF\xBF"},
      {U32{0x200000}, "\xF8\x88\x80\x80\x80"},
      {U32{0x4000000}, "\xFC\x84\x80\x80\x80\x80"},
      {U32{0x7FFFFFFF}, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {U32{0xFFFFFFFF}, "\xFF\xBF\xBF\xBF\xBF\xBF"},
      {U32{U'A', 0, U'B'}, "A"},  // stops at a zero unit
  };
  for (auto const& c : cases) EXPECT_EQ(utf8From32(c.in), c.out);
  // 11 bytes hold two whole 4-byte units and 3 bytes hold none; the incomplete unit is ignored.
  EXPECT_EQ(utf8From32(U"ABC", 11), "AB");
  EXPECT_EQ(utf8From32(U"ABC", 3), "");
}

// The two decoders agree on well-formed text but differ on a bad continuation byte. The UTF-16
// answers equal (lead << 6) + next - 0x3080, kept to 16 bits: 0xC3 then 0x28 gives 0x30C0 + 0x28 -
// 0x3080 = 0x68. The UTF-32 answers mask each byte first: (3 << 6) | 0x28 = 0xE8. Sharing one rule
// between them would change one of the two columns.
TEST(StringAlgorithmUTF, DecodeKnownAnswers) {
  struct Case {
    Bytes in;
    U16 out16;
    U32 out32;
  } const cases[] = {
      {"", u"", U""},
      {"abc", u"abc", U"abc"},
      {"\xF0\x90\x80\x80", U16{0xD800, 0xDC00}, U32{0x10000}},
      {"\xC0\x80", U16{0}, U32{0}},                                // overlong pair
      {Bytes("a\0b", 3), U16{u'a', 0, u'b'}, U32{U'a', 0, U'b'}},  // zero byte gives a zero unit
      {"\xED\xA0\x80", U16{0xD800}, U32{0xD800}},
      {"\xC3\xA9\xE2\x82\xAC", U16{0xE9, 0x20AC}, U32{0xE9, 0x20AC}},
      {"\xC3(", U16{0x68}, U32{0xE8}},                               // continuation byte not checked
      {"\x80\x80", U16{static_cast<char16_t>(0xF000)}, U32{0}},      // stray continuation as a lead
  };
  for (auto const& c : cases) {
    EXPECT_EQ(utf16From8(c.in), c.out16) << c.in;
    EXPECT_EQ(utf32From8(c.in), c.out32) << c.in;
  }
  // Counts are bytes of output: one surrogate pair is 4, three 16-bit units are 6 and three
  // wchar_t are 12, which also fixes wchar_t at four bytes.
  EXPECT_EQ(StringAlgorithm::DecodeUTF8("\xF0\x90\x80\x80", 4, static_cast<unsigned short*>(nullptr), 0), 4u);
  EXPECT_EQ(StringAlgorithm::DecodeUTF8("abc", 3, static_cast<unsigned short*>(nullptr), 0), 6u);
  EXPECT_EQ(StringAlgorithm::DecodeUTF8("abc", 3, static_cast<wchar_t*>(nullptr), 0), 12u);
}

TEST(StringAlgorithmUTF, CutSequencesStayInsideTheLength) {
  // Missing continuation bytes carry no bits; run() places the source in an
  // exact-size block so a read past it shows under AddressSanitizer.
  EXPECT_EQ(utf32From8("a\xE2\x82"), (U32{U'a', 0x2080}));
  // The lead 0xF0 has no value bits of its own, so with nothing after it the unit is zero, yet a
  // unit is still produced.
  EXPECT_EQ(utf32From8("\xF0"), U32{0});
  EXPECT_EQ(utf16From8("a\xE2\x82"), (U16{u'a', 0x2080}));
  // 0xF4 gives 4 << 18 and 0x8F gives 0xF << 12, together 0x10F000. Less 0x10000 that is 0xFF000,
  // whose upper ten bits 0x3FC make 0xDBFC and whose lower ten are zero, hence 0xDC00.
  EXPECT_EQ(utf16From8("\xF4\x8F"), (U16{0xDBFC, 0xDC00}));
  // The continuation byte is present in memory but beyond the length, so it must not count: 3 << 6
  // = 0xC0 alone, not 0xE9.
  EXPECT_EQ(utf32From8("\xC3\xA9xyz", 1), U32{0xC0});
}

// In both directions a zero unit is carried over and does not end the text. A lone low surrogate
// and a high surrogate at the end come through as their own values.
TEST(StringAlgorithmUTF, UTF16AndUTF32BufferForms) {
  EXPECT_EQ(asU32(run<unsigned short, wchar_t>(units16(U16{u'a', 0xD83D, 0xDE00, 0, 0xDC00}), to32)),
            (U32{U'a', 0x1F600, 0, 0xDC00}));
  EXPECT_EQ(asU32(run<unsigned short, wchar_t>(units16(U16{u'a', 0xD83D}), to32)), (U32{U'a', 0xD83D}));
  EXPECT_EQ(asU16(run<wchar_t, unsigned short>(units32(U32{U'a', 0x1F600, 0, 0xFFFF, 0x10000}), to16)),
            (U16{u'a', 0xD83D, 0xDE00, 0, 0xFFFF, 0xD800, 0xDC00}));
  // Negative as a signed value: one unit, its low 16 bits.
  EXPECT_EQ(asU16(run<wchar_t, unsigned short>(units32(U32{0xFFFF0041u}), to16)), U16{0x41});
  // One byte is less than a 16-bit unit, so nothing comes out; 7 bytes hold one whole 32-bit unit.
  EXPECT_EQ(asU32(run<unsigned short, wchar_t>(units16(u"ab"), to32, 1)), U"");
  EXPECT_EQ(asU16(run<wchar_t, unsigned short>(units32(U"ab"), to16, 7)), u"a");
}

TEST(StringAlgorithmUTF, AgreesWithIconvOnValidText) {
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(20261227);
  for (int round = 0; round < 200; ++round) {
    U32 text = randomScalars(rng, 1 + round * 3);
    // iconvConvert takes the target encoding first, then the source. Naming the byte order also
    // keeps iconv from putting a byte order mark in front, which would break the comparisons.
    std::string utf8 = iconvConvert("UTF-8", "UTF-32LE", rawBytes(text));
    U16 utf16 = fromRaw<U16>(iconvConvert("UTF-16LE", "UTF-32LE", rawBytes(text)));

    // Each direction is compared with iconv's result instead of by a round trip, so an encoder and
    // a decoder that share the same mistake cannot cancel out.
    ASSERT_EQ(utf8From32(text), utf8);
    ASSERT_EQ(utf8From16(utf16), utf8);
    ASSERT_EQ(utf32From8(utf8), text);
    ASSERT_EQ(utf16From8(utf8), utf16);
    ASSERT_EQ(asU32(run<unsigned short, wchar_t>(units16(utf16), to32)), text);
    ASSERT_EQ(asU16(run<wchar_t, unsigned short>(units32(text), to16)), utf16);
  }
}

// ---------------------------------------------------------------- Base64

namespace {

// run() does not fit Base64, whose encoder writes no terminator, so the tests manage the
// destination themselves.
unsigned long encode64(Bytes const& in, char* d, unsigned long capacity) {
  auto src = exact(in.data(), in.size());
  return StringAlgorithm::EncodeBase64(src.get(), in.size(), d, capacity);
}

struct Decoded {
  unsigned long answer;
  Bytes bytes;  // the whole capacity, zero-filled tail included
};
// The buffer starts as 0x55, so a zero in the returned bytes was written by the decoder. Returning
// the whole capacity, not just the answered bytes, lets tests see partial bytes and what a failed
// call left behind.
Decoded decode64(Bytes const& in, unsigned long capacity) {
  auto src = exact(in.data(), in.size());
  std::vector<char> d(capacity + 1, '\x55');
  unsigned long answer = StringAlgorithm::DecodeBase64(src.get(), in.size(), d.data(), capacity);
  EXPECT_EQ(d[capacity], '\x55') << "wrote past the capacity";
  return {answer, Bytes(d.data(), capacity)};
}

std::string opensslEncode(Bytes const& in) {
  // Four characters for each started group of three bytes, plus one for the terminator
  // EVP_EncodeBlock adds. Four input bytes give 4 * 2 + 1 = 9; the returned size leaves the
  // terminator out, so the resize removes it.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<unsigned char const*>(in.data()), static_cast<int>(in.size()));
  out.resize(n);
  return out;
}

} // namespace

TEST(StringAlgorithmBase64, Rfc4648Vectors) {
  struct Case {
    Bytes plain, text;
  } const cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                     {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto const& c : cases) {
    EXPECT_EQ(encode64(c.plain, nullptr, 0), c.text.size());
    std::vector<char> d(c.text.size() + 1, '\x55');
    EXPECT_EQ(encode64(c.plain, d.data(), c.text.size()), c.text.size());
    EXPECT_EQ(Bytes(d.data(), c.text.size()), c.text);
    EXPECT_EQ(d[c.text.size()], '\x55') << "no terminator is written";

    // The spare byte is needed for padded text: in "Zg==" the second character already reaches
    // into byte 1, although only one byte is answered. It also shows that the tail is zeroed.
    Decoded r = decode64(c.text, c.plain.size() + 1);
    EXPECT_EQ(r.answer, c.plain.size()) << c.text;
    EXPECT_EQ(r.bytes, c.plain + Bytes(1, '\0'));
  }
}

// A capacity that is too small answers 0, but the groups that fit have already been written.
// Callers must therefore go by the answer and not by the buffer.
TEST(StringAlgorithmBase64, EncodeFitTests) {
  char d[8] = {};
  EXPECT_EQ(encode64("M", d, 4), 4u);
  EXPECT_EQ(Bytes(d, 4), "TQ==");
  EXPECT_EQ(encode64("M", d, 3), 0u);
  EXPECT_EQ(encode64("M", nullptr, 0), 4u);
  std::memset(d, '.', sizeof d);
  EXPECT_EQ(encode64("Man!", d, 7), 0u);  // tail does not fit
  EXPECT_EQ(Bytes(d, 8), "TWFu....");     // the whole group before it was written
  std::memset(d, '.', sizeof d);
  EXPECT_EQ(encode64("ManMan", d, 7), 0u);
  EXPECT_EQ(Bytes(d, 8), "TWFu....");
  char wide[20];
  std::memset(wide, '.', sizeof wide);
  // Twelve input bytes need 16 characters. With 15, three groups fill 12 and the last finds only
  // three places, so none of it is written.
  EXPECT_EQ(encode64("foobarfoobar", wide, 15), 0u);  // three of four groups fit
  EXPECT_EQ(Bytes(wide, 16), "Zm9vYmFyZm9v....");
}

// Each character adds six bits, and the answer is the number of whole bytes gathered up to the
// first character outside the alphabet. "TWF" holds 18 bits: two bytes, with F's last two bits 01
// left at the top of byte 2, which is 0x40.
TEST(StringAlgorithmBase64, DecodeAnswersWholeBytes) {
  struct Case {
    Bytes text;
    unsigned long capacity;
    unsigned long answer;
    // A character that would touch a byte past the capacity fails the call before any of its bits
    // are stored. "TQ==" with capacity 1 fails at Q, so byte 0 holds only T's bits, 010011 then
    // 00, which is 'L'.
    Bytes bytes;
  } const cases[] = {
      {"TWFu", 3, 3, "Man"},
      {Bytes("TWFu\0", 5), 4, 3, Bytes("Man\0", 4)},  // stops at the terminator
      {"TWFu\n", 4, 3, Bytes("Man\0", 4)},
      {"TWE=", 3, 2, Bytes("Ma\0", 3)},
      {"TWF", 3, 2, Bytes("Ma\x40", 3)},  // no pad: the partial byte holds F's low bits
      {"TQ==", 2, 1, Bytes("M\0", 2)},
      {"TQ==", 1, 0, "L"},               // its second character touches byte 1
      {"TWFu", 2, 0, "M`"},               // earlier characters stay written
      {"TWFuTWFu", 5, 0, "ManM`"},
      {"TWFuTW.u", 6, 4, Bytes("ManM`\0", 6)},
      {"", 2, 0, Bytes(2, '\0')},
      // Capacities around the end of three whole groups, and a stop inside them.
      {"TWFuTWFuTWFu", 9, 9, "ManManMan"},
      {"TWFuTWFuTWFu", 10, 9, Bytes("ManManMan\0", 10)},
      {"TWFuTWFuTWFu", 8, 0, "ManManM`"},
      {"TWFuTWFuTWFu=", 12, 9, Bytes("ManManMan\0\0\0", 12)},
      {"TWFuT.FuTWFu", 12, 3, Bytes("ManL\0\0\0\0\0\0\0\0", 12)},
  };
  for (auto const& c : cases) {
    Decoded r = decode64(c.text, c.capacity);
    EXPECT_EQ(r.answer, c.answer) << c.text;
    EXPECT_EQ(r.bytes, c.bytes) << c.text;
  }
  // A first character outside the alphabet answers ~0UL, which keeps it apart from empty text,
  // answered with 0, and from a stop further on, which answers the bytes so far.
  EXPECT_EQ(decode64("=AAA", 4).answer, ~0UL);
  EXPECT_EQ(decode64(" TWFu", 4).answer, ~0UL);
  // With a null destination the capacity of 0 is not held against the text; the call only counts.
  EXPECT_EQ(StringAlgorithm::DecodeBase64("TWFu", 4, nullptr, 0), 3u);
}

TEST(StringAlgorithmBase64, AgreesWithOpenSSL) {
  std::mt19937 rng(42);
  // The sizes run through every remainder modulo three many times, so both pad lengths and the
  // unpadded form are covered.
  for (size_t n = 0; n < 300; ++n) {
    Bytes plain(n, '\0');
    for (auto& c : plain) c = static_cast<char>(rng());
    std::string expected = opensslEncode(plain);
    std::vector<char> d(expected.size() + 1);
    ASSERT_EQ(encode64(plain, d.data(), expected.size()), expected.size());
    ASSERT_EQ(std::string(d.data(), expected.size()), expected);

    std::vector<unsigned char> back(expected.size() + 3);
    int ossl = EVP_DecodeBlock(back.data(), reinterpret_cast<unsigned char const*>(expected.data()),
                               static_cast<int>(expected.size()));
    // EVP_DecodeBlock counts three bytes for every four characters, pads included. For n = 1 it
    // answers 3, so only a lower bound and the first n bytes can be checked.
    ASSERT_GE(ossl, static_cast<int>(n));  // OpenSSL answers padded lengths
    ASSERT_EQ(std::memcmp(back.data(), plain.data(), n), 0);
    Decoded r = decode64(expected, n + 1);
    ASSERT_EQ(r.answer, n);
    ASSERT_EQ(r.bytes.substr(0, n), plain);
  }
}

// ---------------------------------------------------------------- XML

namespace {

// One overload of a same-unit buffer codec, picked by its unit.
template <typename Unit>
using SameUnitCodec = unsigned long (*)(Unit const*, unsigned long, Unit*, unsigned long);

// The explicit unit at the call settles the function-pointer type, and that type selects the
// overload whose address is taken.
template <typename Unit>
std::basic_string<Unit> runSame(SameUnitCodec<Unit> codec, std::basic_string<Unit> const& in, unsigned long length) {
  return run<Unit, Unit>(in, codec, length);
}

Bytes xml8(Bytes const& in, unsigned long length = ~0UL) {
  return runSame<char>(&StringAlgorithm::EncodeXML, in, length);
}
std::wstring xmlWide(std::wstring const& in, unsigned long length = ~0UL) {
  return runSame<wchar_t>(&StringAlgorithm::EncodeXML, in, length);
}

} // namespace

// The byte form escapes control characters and bytes from 0x80 up as uppercase hex without leading
// zeros, while 0x7F passes. 0xE9 must become "&#xE9;", so the byte has to be read as unsigned. A
// zero byte ends the text.
TEST(StringAlgorithmXML, ByteFormEscapes) {
  struct Case {
    Bytes in, out;
  } const cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"\t", "&#x9;"},
      {"\n\r", "&#xA;&#xD;"},
      {"\x1B", "&#x1B;"},
      {"\xE9", "&#xE9;"},
      {"\x7F~ ", "\x7F~ "},
      {Bytes("ab\0c", 4), "ab"},
  };
  for (auto const& c : cases) EXPECT_EQ(xml8(c.in), c.out);
  EXPECT_EQ(xml8("a<b", 2), "a&lt;");
}

// The pieces take 1, 6, 4 and 1 bytes, and the terminator must always fit behind them. Capacity 7
// stops after "a", because 1 + 6 + 1 = 8; the whole text needs 13.
TEST(StringAlgorithmXML, ByteFormShortCapacityWritesWholePieces) {
  struct Case {
    unsigned long capacity;
    unsigned long answer;
    Bytes written;
  } const cases[] = {
      {0, 0, ""}, {1, 0, ""}, {2, 1, "a"}, {7, 1, "a"}, {8, 7, "a&#xE9;"}, {12, 11, "a&#xE9;&lt;"}, {13, 12, "a&#xE9;&lt;b"},
  };
  for (auto const& c : cases) {
    std::vector<char> d(c.capacity + 1, '\x55');
    unsigned long answer = StringAlgorithm::EncodeXML("a\xE9<b", 4, d.data(), c.capacity);
    EXPECT_EQ(answer, c.answer) << c.capacity;
    EXPECT_EQ(Bytes(d.data(), answer), c.written);
    // With capacity 0 there is no place for a terminator, and d[0] is then the guard byte checked
    // below.
    if (c.capacity > 0) {
      EXPECT_EQ(d[answer], '\0');
    }
    EXPECT_EQ(d[c.capacity], '\x55') << "wrote past the capacity " << c.capacity;
  }
}

// The wide form has its own rules: a tab stays, line feed and carriage return become lowercase
// hex, and non-ASCII units pass through.
TEST(StringAlgorithmXML, WideFormEscapes) {
  EXPECT_EQ(xmlWide(L"a\tb\nc\rd"), L"a\tb&#xa;c&#xd;d");
  EXPECT_EQ(xmlWide(L"<&>\"'\u00E9"), L"&lt;&amp;&gt;&quot;&apos;\u00E9");
  EXPECT_EQ(xmlWide(std::wstring(L"a<\0b", 4)), L"a&lt;");
  // 8 bytes are two wchar_t, so the "b" and the second "<" are not read; the 3 bytes below do not
  // make up one unit.
  EXPECT_EQ(xmlWide(L"a<b<", 8), L"a&lt;");  // stops at the length
  EXPECT_EQ(xmlWide(L"a<b", 3), L"");
}

// ---------------------------------------------------------------- Percent

namespace {

Bytes pct8(Bytes const& in, unsigned long length = ~0UL) {
  return runSame<char>(&StringAlgorithm::PercentEncode, in, length);
}
std::wstring pctWide(std::wstring const& in, unsigned long length = ~0UL) {
  return runSame<wchar_t>(&StringAlgorithm::PercentEncode, in, length);
}
Bytes unpct(Bytes const& in) {
  auto src = exact(in.data(), in.size());
  // Decoding never makes text longer, so the input size plus a terminator is always enough.
  std::vector<char> d(in.size() + 2, '\x55');
  unsigned long n = StringAlgorithm::PercentDecode(src.get(), in.size(), d.data(), in.size() + 1);
  EXPECT_EQ(d[n], '\0');
  EXPECT_EQ(StringAlgorithm::PercentDecode(src.get(), in.size(), nullptr, 0), n);
  return Bytes(d.data(), n);
}

} // namespace

// Delimiters such as '/', '&' and '=' pass unchanged, so an '&' inside a single value is not
// protected by this encoder.
TEST(StringAlgorithmPercent, EncodeEscapesTheUnsafeBytes) {
  EXPECT_EQ(pct8("a \x05"), "a%20%05");
  EXPECT_EQ(pct8("~[]`"), "~[]`");
  EXPECT_EQ(pct8("\"%<>\\^{|}\x7F\xFF"), "%22%25%3C%3E%5C%5E%7B%7C%7D%7F%FF");
  EXPECT_EQ(pct8("/?#&=+:@!$'()*,;"), "/?#&=+:@!$'()*,;");
  EXPECT_EQ(pct8(Bytes("a b\0c", 5)), "a%20b");
  EXPECT_EQ(pct8("a b", 2), "a%20");
  EXPECT_EQ(pct8(Bytes("\0a", 2)), "");
  // The wide form escapes by unit value, not by UTF-8 bytes: 0xE9 becomes the one escape %E9,
  // while 0x20AC stays as it is.
  EXPECT_EQ(pctWide(L"a b\u00E9\u20AC%"), L"a%20b%E9\u20AC%25");
  EXPECT_EQ(pctWide(L"a b", 8), L"a%20");
  // The low byte of this unit is a blank, but the whole value is not. Testing only the low byte,
  // or treating a negative wchar_t as a small value, would escape it.
  EXPECT_EQ(pctWide(std::wstring(1, static_cast<wchar_t>(0x80000020))), std::wstring(1, static_cast<wchar_t>(0x80000020)));
}

// When the character after '%' is no hex digit, the '%' goes and that character stays. A digit
// right behind it is dropped, so "%G5" gives "G", while "%zz" keeps both letters.
TEST(StringAlgorithmPercent, DecodeReadsDigitsByHand) {
  struct Case {
    Bytes in, out;
  } const cases[] = {
      {"%41%42", "AB"},
      {"%zz", "zz"},
      {"%4a%4A", "JJ"},
      {"a%2", Bytes("a\x02", 2)},    // one digit before the end: its value
      {"%4", Bytes("\x04", 1)},
      {"%", "%"},                    // a lone % at the end stays
      {"%+5x", "+x"},                // no sign or blank is read as part of a number
      {"% 5x", " x"},
      {"%G5", "G"},
      {"%00a", Bytes("\0a", 2)},
      {"100%", "100%"},
      {"", ""},
  };
  for (auto const& c : cases) EXPECT_EQ(unpct(c.in), c.out) << c.in;
}

TEST(StringAlgorithmPercent, RoundTripsEveryByte) {
  Bytes all;
  // Starts at 1 because the encoder ends at a zero byte. '%' itself is in the range and must come
  // back from its own escape %25.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(unpct(pct8(all)), all);
}

// ---------------------------------------------------------------- Decimal separators

TEST(StringAlgorithmRepair, DecimalSeparators) {
  // One separator directly between two digits becomes a point. The digit behind it is not used
  // again as the digit before the next one: "1,2,3" becomes "1.2,3", while in "1,234,567" the 4
  // serves the second comma. Doubled separators, blanks and tabs stay.
  struct Case {
    Bytes in, out;
  } const cases[] = {
      {"1,5", "1.5"},       {"1,234,567", "1.234.567"}, {"12 34", "12 34"}, {"1,,2", "1,,2"},
      {"3'141", "3.141"},   {"1\t2", "1\t2"},           {"1,", "1,"},       {"a,b 1;2", "a,b 1.2"},
      {"1,2,3", "1.2,3"},   {"1~2\x7F" "3", "1.2\x7F" "3"}, {"", ""},
  };
  for (auto const& c : cases) {
    // The repair works in place and takes no length, so it needs a writable copy that ends in a
    // zero.
    std::vector<char> narrow(c.in.begin(), c.in.end());
    narrow.push_back('\0');
    StringAlgorithm::RepairDecimalSeparators(narrow.data());
    EXPECT_EQ(Bytes(narrow.data()), c.out) << c.in;

    std::wstring wide(c.in.begin(), c.in.end());
    StringAlgorithm::RepairDecimalSeparators(wide.data());
    // Each separator is replaced by one unit, so the length stays the same and the whole string
    // can be compared.
    EXPECT_EQ(wide, std::wstring(c.out.begin(), c.out.end())) << c.in;
  }
  std::wstring wide = L"1\u066B5 1\u00A05";  // non-ASCII separators qualify in the wide form
  StringAlgorithm::RepairDecimalSeparators(wide.data());
  EXPECT_EQ(wide, L"1.5 1.5");
  // In the narrow form a byte above 0x7F between digits does not qualify, since it may be part of
  // a multi-byte character.
  char narrow[] = "1\xC2" "5";
  StringAlgorithm::RepairDecimalSeparators(narrow);
  EXPECT_STREQ(narrow, "1\xC2" "5");
}

TEST(StringAlgorithmRandom, CountingAndWritingAgreeOnArbitraryInput) {
  // run() checks the agreement and the terminator; here only the inputs
  // matter: random bytes and units, valid or not, through every codec and
  // escaper that counts.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(0, 64);
  for (int round = 0; round < 2000; ++round) {
    Bytes b(len(rng), '\0');
    for (auto& c : b) c = static_cast<char>(rng());
    U16 u16(len(rng), 0);
    // About half of the units are forced into 0xD800 to 0xDFFF, so pairs, lone surrogates and
    // highs cut off at the end come up often. Evenly drawn units would fall there only once in 32.
    for (auto& u : u16) u = static_cast<char16_t>(rng() & 1 ? 0xD800 | (rng() & 0x7FF) : rng());
    U32 u32(len(rng), 0);
    // Setting the lowest bit keeps each unit nonzero; a zero would end the UTF-32 encoder early
    // and leave the rest of the input untested.
    for (auto& u : u32) u = rng() | 1;
    utf16From8(b);
    utf32From8(b);
    utf8From16(u16);
    run<unsigned short, wchar_t>(units16(u16), to32);
    utf8From32(u32);
    run<wchar_t, unsigned short>(units32(u32), to16);
    std::wstring w(u32.begin(), u32.end());
    xml8(b);
    xmlWide(w);
    pct8(b);
    pctWide(w);
    // The checks inside run() record a failure without stopping, so this ends the test after the
    // first bad round instead of repeating the report for up to 2000 rounds.
    if (HasFailure()) return;
  }
}
