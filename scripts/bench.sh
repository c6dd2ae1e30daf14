#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all (or those named).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" libspdlog-dev
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZNK_BUILD_TESTS=OFF -DZNK_BUILD_BENCH=ON
cmake --build "$root/build/bench"
for b in "$root"/build/bench/bench/*_bench; do
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$(basename "$b")"; then
    echo "=== $(basename "$b")"; "$b" --benchmark_min_time=0.2
  fi
done
