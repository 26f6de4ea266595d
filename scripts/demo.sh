#!/usr/bin/env bash
# Sets up and shows the main job on the simulated board: identify a chip, erase it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
if [ ! -x build/vantor-cli ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$(nproc)" --target vantor-cli >/dev/null

port=${VANTOR_PORT:-sim:ATmega8/8A}
set -x
build/vantor-cli --port "$port" --device ATmega8 signature
build/vantor-cli --port "$port" --device ATmega8 erase
