#!/usr/bin/env bash
# Builds and runs the program/verify benchmark: measured time against the protocol's own minimum
# on the simulated board pacing at the wire speed, and CPU time against wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bench-program-verify >/dev/null
exec build/bench-program-verify "$@"
