#!/usr/bin/env bash
# Makes the screenshots of docs/screenshots/ under a private Xvfb display, with the scenes of
# tools/screenshot_scene.cpp: the main window and every dialog in English, in Russian and at
# 200 % (QT_SCALE_FACTOR=2 on a screen twice as large), each cropped to its window. The
# demonstration project is copied to a neutral folder first (DEMO_DIR, /tmp/Vantor-demo unless
# given), so that no build machine's path shows in a title or a label.
# Needs the build in build/ (scripts/demo.sh makes it), Xvfb and ImageMagick.
#   scripts/screenshots.sh [NAME...]   only the pictures NAME (main-window, about ...) and their -ru, -200
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j 2 --target screenshot-scene >/dev/null
shot=../shared/tools/screenshot.sh
[ -x "$shot" ] || shot=/work/shared/tools/screenshot.sh
out=docs/screenshots
demo=${DEMO_DIR:-/tmp/Vantor-demo}
mkdir -p "$out"
export XDG_CONFIG_HOME="$(mktemp -d)"

# take NAME SCENE LANG SCALE [WAIT]: docs/screenshots/NAME.png of SCENE, cropped to what was shown
# (the screen around it is black: -trim takes it away).
take() {
  local name=$1 scene=$2 lang=$3 scale=$4 wait=${5:-3} size=1280x900
  [ "$scale" = 2 ] && size=2560x1800
  rm -rf "$demo"
  QT_SCALE_FACTOR=$scale "$shot" "$out/$name.png" --size "$size" --wait "$wait" -- \
    build/screenshot-scene --lang "$lang" --scene "$scene" --dir "$demo" >/dev/null
  convert "$out/$name.png" -trim +repage "$out/$name.png"
  echo "$out/$name.png $(identify -format '%wx%h' "$out/$name.png")"
}

# NAME (the English picture; -ru and -200 beside it) | SCENE | seconds to wait | languages
scenes=(
  "main-window|main|3|en ru"
  "programming|progress|4|en ru"
  "project-settings|options|3|en ru"
  "lock-fuse-bits|lockfuse|3|en ru"
  "lock-fuse-bits-at89s51|lockfuse-at89|3|en ru"
  "lock-fuse-bits-autoprogram|lockfuse-auto|3|en ru"
  "board-settings|board|3|en ru"
  "board-settings-advanced|board-advanced|3|en"  # the dialog has English texts only
  "language|language|3|en ru"
  "firmware-update|firmware|3|en ru"
  "load-address|load-address|3|en ru"
  "about|about|3|en ru"
  "station|station|12|en ru"
  "records|records|4|en ru"
)
for entry in "${scenes[@]}"; do
  IFS='|' read -r name scene wait languages <<<"$entry"
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qxF -- "$name"; then continue; fi
  for lang in $languages; do
    suffix=""; [ "$lang" = ru ] && suffix="-ru"
    take "$name$suffix" "$scene" "$lang" 1 "$wait"
  done
  take "$name-200" "$scene" en 2 $((wait + 2))
done
rm -rf "$demo"
