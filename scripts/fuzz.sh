#!/usr/bin/env bash
# Builds one fuzz target of tests/fuzz with Clang and libFuzzer and runs it for a set time.
#   scripts/fuzz.sh NAME SECONDS      NAME: intelhex, srecord, ini, project or optionparser
# The build is in build-fuzz/ (BUILD_DIR to change it). The run starts from the seed corpus
# tests/fuzz/corpus/NAME and keeps what it finds new in build-fuzz/corpus/NAME (the seeds in the
# tree are not changed); an input that breaks the target is written to build-fuzz/findings/NAME/
# and the script exits non-zero. Replay one with: build-fuzz/fuzz-NAME FILE
set -euo pipefail
cd "$(dirname "$0")/.."

names="intelhex srecord ini project optionparser"
if [ $# -ne 2 ] || [[ " $names " != *" $1 "* ]] || ! [[ $2 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh NAME SECONDS   (NAME: ${names// /, })" >&2
  exit 2
fi
name=$1
seconds=$2
build=${BUILD_DIR:-build-fuzz}

if [ ! -f "$build/CMakeCache.txt" ]; then
  CXX=${CXX:-clang++} cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOR_FUZZ=ON -DVANTOR_BUILD_GUI=OFF -DVANTOR_BUILD_TESTS=OFF
fi
cmake --build "$build" -j "$(nproc)" --target "fuzz-$name"

mkdir -p "$build/corpus/$name" "$build/findings/$name"
# One process: the time is the whole run's, and a finding stops it.
"$build/fuzz-$name" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
  -artifact_prefix="$build/findings/$name/" "$build/corpus/$name" "tests/fuzz/corpus/$name"
