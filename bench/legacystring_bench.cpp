// The legacy string's codecs beside StringAlgorithm on the same input, its
// UTF-8 decoder also beside glibc iconv, and its appends beside
// std::wstring.
#include <znk/string/String.h>
#include <znk/string/StringAlgorithm.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "DecodeUTF8Bench.h"

using quembral::platform::core::string::StringAlgorithm;
using quembral::platform::core::ZNKCore::String;

namespace {

constexpr size_t kSmallBytes = 256 * 1024;

// The first 256 KiB of the large texts (0 ASCII, 1 mixed).
std::string const& smallText(int which) {
  static std::string const texts[2] = {bench_utf8::largeText(0).substr(0, kSmallBytes),
                                       [] {
                                         std::string t = bench_utf8::largeText(1).substr(0, kSmallBytes);
                                         // Drops trailing continuation bytes and lead bytes until
                                         // an ASCII byte is last. A cut after E4 B8 loses both
                                         // bytes; a complete character at the end goes too. A run
                                         // holds at most three characters of four bytes, so no
                                         // more than 12 bytes are lost.
                                         while ((static_cast<unsigned char>(t.back()) & 0xC0) == 0x80 ||
                                                static_cast<unsigned char>(t.back()) >= 0xC0)
                                           t.pop_back();
                                         return t;
                                       }()};
  return texts[which];
}

// The UTF-32 form of smallText, decoded once with StringAlgorithm, so both encoders under test
// receive identical input.
std::wstring const& wideText(int which) {
  static std::array<std::wstring, 2> const texts = [] {
    std::wstring w[2];
    for (int k = 0; k < 2; ++k) {
      std::string const& t = smallText(k);
      // A UTF-8 byte yields at most one wide character, so the byte count plus one spare element
      // is enough room.
      w[k].resize(t.size() + 1);
      // Capacity and result are in bytes, with four to a wchar_t. The decode runs as the argument
      // of resize, so it has finished writing before the string shrinks to the decoded length.
      w[k].resize(StringAlgorithm::DecodeUTF8(t.data(), t.size(), w[k].data(), w[k].size() * 4) / 4);
    }
    return std::array<std::wstring, 2>{w[0], w[1]};
  }();
  return texts[which];
}

// The bytes are those of the input: UTF-8 for decoding, four per character for encoding, so the
// two directions' rates are not directly comparable. It reads range(0), so it serves only cases
// registered with an Arg; the Base64 cases set their byte count themselves.
void label(benchmark::State& state, size_t bytes) {
  state.SetLabel(state.range(0) == 0 ? "ascii" : "mixed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// kLegacy is a compile-time constant, so choosing the side adds no branch to the timed loop. Both
// calls share input, buffer and capacity.
template <bool kLegacy>
void BM_DecodeUTF8(benchmark::State& state) {
  std::string const& t = smallText(static_cast<int>(state.range(0)));
  std::vector<wchar_t> out(t.size() + 1);
  unsigned long capacity = out.size() * sizeof(wchar_t);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kLegacy ? String::DecodeUTF8(t.data(), t.size(), out.data(), capacity)
                                     : StringAlgorithm::DecodeUTF8(t.data(), t.size(), out.data(), capacity));
  }
  label(state, t.size());
}

template <bool kLegacy>
void BM_EncodeUTF8(benchmark::State& state) {
  std::wstring const& w = wideText(static_cast<int>(state.range(0)));
  // UTF-8 needs at most four bytes for a character, so six leave room to spare.
  std::vector<char> out(w.size() * 6 + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kLegacy ? String::EncodeUTF8(w.data(), w.size() * 4, out.data(), out.size())
                                     : StringAlgorithm::EncodeUTF8(w.data(), w.size() * 4, out.data(), out.size()));
  }
  label(state, w.size() * 4);
}

template <bool kLegacy>
void BM_EncodeXML(benchmark::State& state) {
  std::wstring const& w = wideText(static_cast<int>(state.range(0)));
  // Six wide characters are the length of the entity for a double quote, the longest of the five
  // predefined ones. Quotes and angle brackets occur in the ASCII text only; the mixed text has
  // none.
  std::vector<wchar_t> out(w.size() * 6 + 1);
  // In bytes, and one element less than the buffer really has.
  unsigned long capacity = (out.size() - 1) * sizeof(wchar_t);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kLegacy ? String::EncodeXML(w.data(), w.size() * 4, out.data(), capacity, false)
                                     : StringAlgorithm::EncodeXML(w.data(), w.size() * 4, out.data(), capacity));
  }
  label(state, w.size() * 4);
}

std::vector<unsigned char> const& randomBytes() {
  static std::vector<unsigned char> const bytes = [] {
    std::vector<unsigned char> b(1 << 20);
    std::mt19937 rng(1);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
  }();
  return bytes;
}

template <bool kLegacy>
void BM_Base64Encode(benchmark::State& state) {
  auto const& in = randomBytes();
  // Four characters for each started group of three bytes: 1048576 bytes make 349526 groups and
  // 1398104 characters, with no room for a terminator.
  std::vector<char> out(4 * ((in.size() + 2) / 3));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kLegacy ? String::EncodeBase64(in.data(), in.size(), out.data(), out.size(), true)
                                     : StringAlgorithm::EncodeBase64(in.data(), in.size(), out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

template <bool kLegacy>
void BM_Base64Decode(benchmark::State& state) {
  auto const& in = randomBytes();
  std::vector<char> text(4 * ((in.size() + 2) / 3));
  // Encoded once, outside the loop, by StringAlgorithm for both sides, so the two decoders read
  // the same text.
  StringAlgorithm::EncodeBase64(in.data(), in.size(), text.data(), text.size());
  std::vector<unsigned char> out(in.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kLegacy ? String::DecodeBase64(text.data(), text.size(), out.data(), out.size(), true)
                                     : StringAlgorithm::DecodeBase64(text.data(), text.size(), out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// 10000 appends of a short word, then one read of the whole text.
template <bool kLegacy>
void BM_Append(benchmark::State& state) {
  // Each iteration starts from an empty string, so the growth to 50000 characters and the release
  // are part of the measured time.
  for (auto _ : state) {
    if constexpr (kLegacy) {
      String s;
      for (int i = 0; i < 10000; ++i) s.append(L"word ");
      benchmark::DoNotOptimize(static_cast<wchar_t const*>(s));
    } else {
      std::wstring s;
      for (int i = 0; i < 10000; ++i) s.append(L"word ");
      benchmark::DoNotOptimize(s.c_str());
    }
  }
}

void BM_LegacyDecodeUTF8_16MiB_vs_iconv(benchmark::State& state) {
  bench_utf8::compareWithIconv(state, [](std::string const& t, wchar_t* out) {
    // The capacity stays within the shared output buffer, which has 16 elements more than the
    // largest text has bytes.
    return String::DecodeUTF8(t.data(), t.size(), out, (t.size() + 1) * sizeof(wchar_t));
  });
}

}  // namespace

BENCHMARK(BM_DecodeUTF8<true>)->Name("BM_DecodeUTF8_Legacy")->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeUTF8<false>)->Name("BM_DecodeUTF8_StringAlgorithm")->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeUTF8<true>)->Name("BM_EncodeUTF8_Legacy")->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeUTF8<false>)->Name("BM_EncodeUTF8_StringAlgorithm")->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeXML<true>)->Name("BM_EncodeXML_Legacy")->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeXML<false>)->Name("BM_EncodeXML_StringAlgorithm")->Arg(0)->Arg(1);
BENCHMARK(BM_Base64Encode<true>)->Name("BM_Base64Encode_Legacy");
BENCHMARK(BM_Base64Encode<false>)->Name("BM_Base64Encode_StringAlgorithm");
BENCHMARK(BM_Base64Decode<true>)->Name("BM_Base64Decode_Legacy");
BENCHMARK(BM_Base64Decode<false>)->Name("BM_Base64Decode_StringAlgorithm");
BENCHMARK(BM_Append<true>)->Name("BM_Append_Legacy");
BENCHMARK(BM_Append<false>)->Name("BM_Append_wstring");
// One iteration is enough, since compareWithIconv runs its own rounds inside it. The time column
// covers both decoders over all rounds; the counters hold the comparison.
BENCHMARK(BM_LegacyDecodeUTF8_16MiB_vs_iconv)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
