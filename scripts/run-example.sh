#!/usr/bin/env bash
# Builds and installs the library, builds the example host against the
# installed package only, and runs it. Arguments go to the example host.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
build="$root/build/release"
prefix="$root/build/install"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZNK_BUILD_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build "$build"
cmake --install "$build" >/dev/null
cmake -S "$root/examples" -B "$root/build/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$root/build/example"
LD_LIBRARY_PATH="$prefix/lib" "$root/build/example/znk_example_host" "$@"
