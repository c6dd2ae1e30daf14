// StringAlgorithm codecs beside their well-known peers on the same input:
// UTF-8 <-> UTF-32 against glibc iconv, Base64 against OpenSSL.
#include <znk/string/StringAlgorithm.h>

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "DecodeUTF8Bench.h"

using quembral::platform::core::string::StringAlgorithm;

namespace {

constexpr size_t kTextBytes = 256 * 1024;
// Not a multiple of three: 1048576 leaves a remainder of 1, so the encoded text ends in two
// padding characters and the decoders meet padding too.
constexpr size_t kBase64Bytes = 1024 * 1024;

std::string asciiText() {
  std::string unit = "The quick brown fox jumps over the lazy dog; 0123456789 <tag attr=\"value\"/>\n";
  // Whole units are appended until the target is reached, so the text may run a little past
  // kTextBytes but never stops inside a unit.
  std::string s;
  while (s.size() < kTextBytes) s += unit;
  return s;
}

// Latin with accents, Greek, Cyrillic, CJK and emoji: one to four bytes.
std::string mixedText() {
  // The literal is broken after the 9F escape because a hex escape takes in every hex digit that
  // follows, and the next letter, e, is one. Joining the pieces would change the bytes.
  std::string unit =
      "Gr\xC3\xBC\xC3\x9F" "e, \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5 \xD0\xBC\xD0\xB8\xD1\x80 "
      "\xE4\xB8\x96\xE7\x95\x8C \xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF "
      "\xF0\x9F\x99\x82 caf\xC3\xA9 na\xC3\xAFve\n";
  std::string s;
  while (s.size() < kTextBytes) s += unit;
  return s;
}

// Both texts are built on the first call and live until the process ends, so callers may keep the
// reference. Zero selects the ASCII text, any other value the mixed one.
std::string const& text(int which) {
  static std::string const ascii = asciiText();
  static std::string const mixed = mixedText();
  return which == 0 ? ascii : mixed;
}

std::wstring wideText(int which) {
  std::string const& t = text(which);
  // A UTF-8 byte never yields more than one code point, so one unit per input byte is enough, with
  // one to spare. Sizes are passed in bytes, at 4 per wchar_t, and the result is divided by 4 to
  // get back to units.
  std::wstring w(t.size() + 1, L'\0');
  unsigned long n = StringAlgorithm::DecodeUTF8(t.data(), t.size(), w.data(), w.size() * 4);
  w.resize(n / 4);
  return w;
}

// Both directions pass the size of the UTF-8 text here, even when the input is UTF-32, so their
// byte rates share one scale.
void label(benchmark::State& state, int which, size_t bytes) {
  state.SetLabel(which == 0 ? "ascii" : "mixed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void iconvRun(benchmark::State& state, iconv_t cd, char const* in, size_t inBytes, char* out, size_t outBytes) {
  for (auto _ : state) {
    // iconv moves these pointers and lowers these counts as it converts, so each pass needs fresh
    // copies; with the old ones a second pass would find no input left.
    char* ip = const_cast<char*>(in);
    size_t il = inBytes;
    char* op = out;
    size_t ol = outBytes;
    // A call without input puts the descriptor back into its initial state, so no pass depends on
    // the one before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &ip, &il, &op, &ol);
    benchmark::DoNotOptimize(op);
  }
}

void BM_UTF8ToUTF32_StringAlgorithm(benchmark::State& state) {
  int which = static_cast<int>(state.range(0));
  std::string const& t = text(which);
  std::vector<wchar_t> out(t.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(StringAlgorithm::DecodeUTF8(t.data(), t.size(), out.data(), out.size() * 4));
  }
  label(state, which, t.size());
}

void BM_UTF8ToUTF32_iconv(benchmark::State& state) {
  int which = static_cast<int>(state.range(0));
  std::string const& t = text(which);
  std::vector<wchar_t> out(t.size() + 1);
  // Naming the byte order keeps iconv from writing a byte order mark, which would take an extra
  // unit in the output.
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  iconvRun(state, cd, t.data(), t.size(), reinterpret_cast<char*>(out.data()), out.size() * 4);
  iconv_close(cd);
  label(state, which, t.size());
}

void BM_UTF32ToUTF8_StringAlgorithm(benchmark::State& state) {
  int which = static_cast<int>(state.range(0));
  std::wstring w = wideText(which);
  // UTF-8 needs at most four bytes for a code point, so six per unit leaves room to spare.
  std::vector<char> out(w.size() * 6 + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(StringAlgorithm::EncodeUTF8(w.data(), w.size() * 4, out.data(), out.size()));
  }
  label(state, which, text(which).size());
}

void BM_UTF32ToUTF8_iconv(benchmark::State& state) {
  int which = static_cast<int>(state.range(0));
  std::wstring w = wideText(which);
  std::vector<char> out(w.size() * 6 + 1);
  iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
  iconvRun(state, cd, reinterpret_cast<char const*>(w.data()), w.size() * 4, out.data(), out.size());
  iconv_close(cd);
  label(state, which, text(which).size());
}

std::vector<unsigned char> const& base64Input() {
  static std::vector<unsigned char> const bytes = [] {
    std::vector<unsigned char> b(kBase64Bytes);
    // A fixed seed gives the same input bytes on each run; the cast keeps the low eight bits of
    // each number drawn.
    std::mt19937 rng(1);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
  }();
  return bytes;
}

std::string const& base64Text() {
  static std::string const t = [] {
    auto const& in = base64Input();
    // Four characters for each started group of three bytes: 1048576 bytes make 349526 groups and
    // 1398104 characters. The extra one is for the null that EVP_EncodeBlock writes but leaves out
    // of its result, so the resize drops it.
    std::string s(4 * ((in.size() + 2) / 3) + 1, '\0');
    s.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(s.data()), in.data(), static_cast<int>(in.size())));
    return s;
  }();
  return t;
}

void BM_Base64Encode_StringAlgorithm(benchmark::State& state) {
  auto const& in = base64Input();
  // Asking for the encoded text here also builds it before the loop, which keeps that work out of
  // the timing.
  std::vector<char> out(base64Text().size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(StringAlgorithm::EncodeBase64(in.data(), in.size(), out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Base64Encode_OpenSSL(benchmark::State& state) {
  auto const& in = base64Input();
  std::vector<unsigned char> out(base64Text().size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Base64Decode_StringAlgorithm(benchmark::State& state) {
  auto const& t = base64Text();
  std::vector<unsigned char> out(base64Input().size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(StringAlgorithm::DecodeBase64(t.data(), t.size(), out.data(), out.size()));
  }
  // Decoding is charged by the bytes it produces, not the characters it reads, so its rate
  // compares directly with encoding.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base64Input().size()));
}

void BM_Base64Decode_OpenSSL(benchmark::State& state) {
  auto const& t = base64Text();
  // EVP_DecodeBlock writes full groups of three and counts padding as zero bytes. Here that is
  // 349526 * 3 = 1048578 bytes, two more than the real data, so the buffer must be larger than the
  // input was.
  std::vector<unsigned char> out(base64Input().size() + 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<unsigned char const*>(t.data()),
                                             static_cast<int>(t.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base64Input().size()));
}

// 16 MiB, interleaved with iconv; see DecodeUTF8Bench.h.
void BM_DecodeUTF8_16MiB_vs_iconv(benchmark::State& state) {
  // The capacity passed on assumes that out has room for one unit per input byte plus one.
  bench_utf8::compareWithIconv(state, [](std::string const& t, wchar_t* out) {
    return StringAlgorithm::DecodeUTF8(t.data(), t.size(), out, (t.size() + 1) * sizeof(wchar_t));
  });
}

} // namespace

BENCHMARK(BM_DecodeUTF8_16MiB_vs_iconv)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
// The argument is the selector read by text() and label(): 0 for ASCII, 1 for mixed.
BENCHMARK(BM_UTF8ToUTF32_StringAlgorithm)->Arg(0)->Arg(1);
BENCHMARK(BM_UTF8ToUTF32_iconv)->Arg(0)->Arg(1);
BENCHMARK(BM_UTF32ToUTF8_StringAlgorithm)->Arg(0)->Arg(1);
BENCHMARK(BM_UTF32ToUTF8_iconv)->Arg(0)->Arg(1);
BENCHMARK(BM_Base64Encode_StringAlgorithm);
BENCHMARK(BM_Base64Encode_OpenSSL);
BENCHMARK(BM_Base64Decode_StringAlgorithm);
BENCHMARK(BM_Base64Decode_OpenSSL);

BENCHMARK_MAIN();
