#!/usr/bin/env bash
# Makes the screenshots of docs/screenshots/ under a private Xvfb display (1280x800), with the
# scenes of tools/screenshot_scene.cpp. Needs the build in build/ (scripts/demo.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j "$(nproc)" --target screenshot-scene >/dev/null
shot=../shared/tools/screenshot.sh
[ -x "$shot" ] || shot=/work/shared/tools/screenshot.sh
mkdir -p docs/screenshots
export XDG_CONFIG_HOME="$(mktemp -d)"
"$shot" docs/screenshots/main-window.png --size 1280x800 -- build/screenshot-scene --lang en --scene main
"$shot" docs/screenshots/main-window-ru.png --size 1280x800 -- build/screenshot-scene --lang ru --scene main
"$shot" docs/screenshots/programming.png --size 1280x800 --wait 4 -- build/screenshot-scene --scene progress
QT_SCALE_FACTOR=2 "$shot" docs/screenshots/main-window-200.png --size 2560x1600 -- build/screenshot-scene --lang en --scene main
# The dialogs, each over the window.
"$shot" docs/screenshots/project-settings.png --size 1280x800 -- build/screenshot-scene --lang en --scene options
"$shot" docs/screenshots/project-settings-ru.png --size 1280x800 -- build/screenshot-scene --lang ru --scene options
"$shot" docs/screenshots/lock-fuse-bits.png --size 1280x800 -- build/screenshot-scene --lang en --scene lockfuse
"$shot" docs/screenshots/lock-fuse-bits-ru.png --size 1280x800 -- build/screenshot-scene --lang ru --scene lockfuse
"$shot" docs/screenshots/lock-fuse-bits-at89s51.png --size 1280x800 -- build/screenshot-scene --lang en --scene lockfuse-at89
"$shot" docs/screenshots/lock-fuse-bits-autoprogram.png --size 1280x800 -- build/screenshot-scene --lang en --scene lockfuse-auto
"$shot" docs/screenshots/language.png --size 1280x800 -- build/screenshot-scene --lang en --scene language
"$shot" docs/screenshots/language-ru.png --size 1280x800 -- build/screenshot-scene --lang ru --scene language
"$shot" docs/screenshots/firmware-update.png --size 1280x800 -- build/screenshot-scene --lang en --scene firmware
"$shot" docs/screenshots/firmware-update-ru.png --size 1280x800 -- build/screenshot-scene --lang ru --scene firmware
"$shot" docs/screenshots/lock-fuse-bits-autoprogram-ru.png --size 1280x800 -- build/screenshot-scene --lang ru --scene lockfuse-auto
QT_SCALE_FACTOR=2 "$shot" docs/screenshots/lock-fuse-bits-200.png --size 2560x1600 -- build/screenshot-scene --lang en --scene lockfuse
# The production station (five simulated boards) and the records view over what it recorded.
"$shot" docs/screenshots/station.png --size 1280x800 --wait 12 -- build/screenshot-scene --lang en --scene station
"$shot" docs/screenshots/station-ru.png --size 1280x800 --wait 12 -- build/screenshot-scene --lang ru --scene station
QT_SCALE_FACTOR=2 "$shot" docs/screenshots/station-200.png --size 2560x1600 --wait 14 -- build/screenshot-scene --lang en --scene station
"$shot" docs/screenshots/records.png --size 1280x800 --wait 4 -- build/screenshot-scene --lang en --scene records
"$shot" docs/screenshots/records-ru.png --size 1280x800 --wait 4 -- build/screenshot-scene --lang ru --scene records
