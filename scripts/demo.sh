#!/usr/bin/env bash
# Sets up and shows the main job: programming a chip. With no board attached it runs on the
# simulated board; VANTOR_PORT=/dev/ttyUSB0 (for example) points it at a real one.
#   1. identify the chip      2. run the demonstration project's production sequence:
#   erase, blank check, program and verify Flash and EEPROM, increment the serial number.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$(nproc)" --target vantor-cli tamko-sim >/dev/null

port=${VANTOR_PORT:-sim:ATmega8/8A}
echo "== Board on $port"
echo "== vantor-cli --port $port --device ATmega8 signature"
build/vantor-cli --port "$port" --device ATmega8 signature
echo
# The project runs from a copy in build/demo/: every good chip writes the next serial number back
# into the EEPROM image's file, so each run of this script programs the next number.
mkdir -p build/demo
for f in demo.vn2 blink.hex blink.eep; do
  [ -f "build/demo/$f" ] || cp "examples/$f" "build/demo/$f"
done
echo "== vantor-cli --port $port build/demo/demo.vn2 -autoprogram"
build/vantor-cli --port "$port" build/demo/demo.vn2 -autoprogram
