#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test.
#   scripts/test.sh              normal build in build-test/, and a Clang build (no tests) in build-clang/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-test
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags+=(-DVANTOR_SANITIZE=ON)
fi

bash scripts/deps.sh
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}"
cmake --build "$build" -j "$(nproc)"
# The code builds with Clang as well: the programs without the desktop one and without the tests,
# unoptimised and without debug information to keep it short (built, not run; the GCC build above
# is the one tested).
if [ "$build" = build-test ]; then
  rm -rf build-clang
  CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DVANTOR_BUILD_GUI=OFF -DVANTOR_BUILD_TESTS=OFF
  cmake --build build-clang -j "$(nproc)"
fi
export QT_QPA_PLATFORM=offscreen
# Twice as many tests at once as there are processors: the longest ones (the command-line scripts,
# the board tests) spend most of their time waiting for the simulated board, not computing.
ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) * 2))"
