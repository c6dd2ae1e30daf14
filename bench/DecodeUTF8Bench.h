#pragma once

// The large UTF-8 to UTF-32 case shared by the string benchmarks: 16 MiB of
// text beyond the caches, one 64 MiB output buffer written once before
// timing and reused by every side, glibc iconv to "WCHAR_T" opened per run,
// and the best of several interleaved rounds per side.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace bench_utf8 {

constexpr size_t kLargeBytes = 16u << 20;
constexpr int kRounds = 7;

// 0: ASCII prose. 1: ASCII words between runs of 2-, 3- and 4-byte
// characters, about half the bytes ASCII.
inline std::string const& largeText(int which) {
  static std::array<std::string, 2> const texts = [] {
    std::string ascii, mixed;
    std::string unit = "The quick brown fox jumps over the lazy dog; 0123456789 <tag attr=\"value\"/>\n";
    while (ascii.size() < kLargeBytes) ascii += unit;
    ascii.resize(kLargeBytes);
    static char const* const kChars[] = {"\xC3\xA9", "\xCE\xBA", "\xD0\xBC", "\xE4\xB8\x96", "\xE3\x81\x93",
                                         "\xE2\x82\xAC", "\xF0\x9F\x99\x82", "\xF0\x9F\x98\x80"};
    std::mt19937 rng(42);
    while (mixed.size() < kLargeBytes) {
      for (unsigned k = 2 + rng() % 6; k > 0; --k) mixed += static_cast<char>('a' + rng() % 26);
      mixed += ' ';
      for (unsigned k = 1 + rng() % 3; k > 0; --k) mixed += kChars[rng() % 8];
    }
    // Cut at a character boundary.
    while ((static_cast<unsigned char>(mixed[kLargeBytes]) & 0xC0) == 0x80) mixed.pop_back();
    mixed.resize(std::min(mixed.size(), kLargeBytes));
    return std::array<std::string, 2>{ascii, mixed};
  }();
  return texts[which];
}

inline std::vector<wchar_t>& outputBuffer() {
  static std::vector<wchar_t> buffer(kLargeBytes + 16, L'x');  // 64 MiB, written once
  return buffer;
}

inline double seconds(std::function<void()> const& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void iconvDecode(std::string const& text, wchar_t* out) {
  iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
  char* ip = const_cast<char*>(text.data());
  size_t il = text.size();
  char* op = reinterpret_cast<char*>(out);
  size_t ol = (kLargeBytes + 16) * sizeof(wchar_t);
  iconv(cd, &ip, &il, &op, &ol);
  benchmark::DoNotOptimize(op);
  iconv_close(cd);
}

// Times decode against iconv, interleaved, and reports the best of each and
// their ratio (iconv time / decode time).
template <typename Decode>
void compareWithIconv(benchmark::State& state, Decode decode) {
  int which = static_cast<int>(state.range(0));
  std::string const& text = largeText(which);
  wchar_t* out = outputBuffer().data();
  double best = 1e9, bestIconv = 1e9;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      best = std::min(best, seconds([&] { benchmark::DoNotOptimize(decode(text, out)); }));
      bestIconv = std::min(bestIconv, seconds([&] { iconvDecode(text, out); }));
    }
  }
  state.SetLabel(which == 0 ? "ascii" : "mixed");
  state.counters["ms"] = best * 1e3;
  state.counters["iconv_ms"] = bestIconv * 1e3;
  state.counters["ratio_vs_iconv"] = bestIconv / best;
  state.counters["MiB_per_s"] = static_cast<double>(text.size()) / best / (1 << 20);
}

}  // namespace bench_utf8
