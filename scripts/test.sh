#!/usr/bin/env bash
# Builds everything and runs every suite: the normal build's tests, the
# ASan+UBSan build's tests, the stress tests under ThreadSanitizer, the fuzz
# targets briefly, the benchmarks' build, and a host built against the
# installed package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
jobs="$(nproc)"
b="$root/build"

step() { echo; echo "=== $* ==="; }

step "normal build and tests"
cmake -S "$root" -B "$b/normal" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZNK_BUILD_BENCH=ON \
      -DCMAKE_INSTALL_PREFIX="$b/normal-install"
cmake --build "$b/normal" -j "$jobs"
ctest --test-dir "$b/normal" --output-on-failure -j "$jobs"

step "installed package: example host built with find_package"
cmake --install "$b/normal" >/dev/null
cmake -S "$root/examples" -B "$b/example-check" -G Ninja -DCMAKE_PREFIX_PATH="$b/normal-install"
cmake --build "$b/example-check"
# It also reads a small file from a throw-away nginx into its cache.
web="$b/example-web"; rm -rf "$web"; mkdir -p "$web/root"
printf 'bytes the example host downloads\n' >"$web/root/small.txt"
port="$(bash "$root/scripts/test-nginx.sh" start "$web/server" "$web/root")"
trap 'bash "$root/scripts/test-nginx.sh" stop "$web/server"' EXIT
out="$(cd "$b" && no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 LD_LIBRARY_PATH="$b/normal-install/lib" \
       "$b/example-check/znk_example_host" "$b/example-cache" 123456789 "http://127.0.0.1:$port/small.txt")"
echo "$out"; grep -q 'cache store 0, bytes 33, valid 0' <<<"$out"
# The same host through pkg-config alone.
export PKG_CONFIG_PATH="$b/normal-install/lib/pkgconfig"
g++ -std=c++20 "$root/examples/host.cpp" -o "$b/example-pkgconfig" $(pkg-config --cflags --libs znk_core)
( cd "$b" && LD_LIBRARY_PATH="$b/normal-install/lib" "$b/example-pkgconfig" "$b/example-cache" >/dev/null )

step "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$b/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DZNK_SANITIZE=address,undefined -DZNK_HEAP_PASSTHROUGH=ON
cmake --build "$b/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$b/asan" --output-on-failure -j "$jobs"

step "ThreadSanitizer stress tests"
cmake -S "$root" -B "$b/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZNK_SANITIZE=thread
cmake --build "$b/tsan" -j "$jobs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$b/tsan" --output-on-failure -j "$jobs" -L stress

step "fuzz targets (clang, libFuzzer), a few seconds each"
CC=clang CXX=clang++ cmake -S "$root" -B "$b/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZNK_BUILD_FUZZ=ON -DZNK_BUILD_TESTS=OFF -DZNK_HEAP_PASSTHROUGH=ON
cmake --build "$b/fuzz" -j "$jobs"
shopt -s nullglob
for f in "$b"/fuzz/fuzz/*_fuzz; do
  name="$(basename "$f")"
  corpus="$b/fuzz/corpus/$name"; mkdir -p "$corpus"
  seeds=(); [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  echo "-- $name"
  "$f" -max_total_time="${ZNK_FUZZ_SECONDS:-5}" -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -n 2
done
echo; echo "all suites passed"
