#!/usr/bin/env bash
# The desktop program's start-up with a project and a switch: -quietautoprogram runs with no
# window, no box and no display and ends with the status vantor-cli would give; log.txt gets its
# lines. Usage errors need no display either.
# usage: start.sh VANTOR
set -u
vantor=$(realpath "$1")
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

cp "$root/examples/demo.vn2" "$root/examples/blink.hex" "$root/examples/blink.eep" "$work/"
cd "$work"
# What runs with no window runs below with no display at all (no X, no Wayland, no Qt platform).

timeout 60 env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$vantor" --port sim:ATmega8/8A "$work/demo.vn2" -quietautoprogram >out 2>err </dev/null
status=$?
[ "$status" -eq 0 ] && echo "ok   quiet run of a good chip exits 0" || { fail "quiet run: exit $status"; cat out err; }
printf 'Vantor started in quietautoprogram mode.\nAUTOPROGRAM: OK\n' >expected
cmp -s log.txt expected && echo "ok   log.txt holds the two lines" || { fail "log.txt"; cat log.txt; }

rm -f log.txt
timeout 60 env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$vantor" --port sim:ATmega328P "$work/demo.vn2" -quietautoprogram >out 2>err </dev/null
status=$?
[ "$status" -eq 1 ] && echo "ok   quiet run on a wrong chip exits 1" || { fail "wrong chip: exit $status"; cat out err; }
grep -q "nothing was written" err && echo "ok   what a box would say went to stderr" || { fail "no box text on stderr"; cat err; }
printf 'Vantor started in quietautoprogram mode.\n' >expected
cmp -s log.txt expected && echo "ok   a failed run leaves only the start line" || { fail "failed log.txt"; cat log.txt; }

# Usage errors: exit 2 with the reason, no display needed.
while IFS='|' read -r words reason; do
  read -ra argv <<<"$words"
  timeout 60 env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$vantor" "${argv[@]}" >out 2>err </dev/null
  status=$?
  if [ "$status" -eq 2 ] && grep -qF "$reason" err; then echo "ok   '$words' is a usage error (exit 2)"
  else fail "'$words': exit $status"; cat out err; fi
done <<'EOF'
--bogus|unknown option --bogus
--device nosuch demo.vn2|unknown device 'nosuch'
--port sim:nosuch demo.vn2 -quietautoprogram|unknown simulated device 'nosuch'
EOF

timeout 60 "$vantor" --port sim:ATmega8/8A "$work/demo.vn2" -QuietAutoProgram >out 2>err </dev/null &
pid=$!
sleep 3
if kill -0 "$pid" 2>/dev/null; then echo "ok   a switch in another case runs nothing and keeps the window"; kill "$pid"; wait "$pid" 2>/dev/null
else fail "the window closed for a switch in another case"; fi

echo
if [ "$failures" -eq 0 ]; then echo "all start-up checks passed"; else echo "$failures start-up checks failed"; fi
[ "$failures" -eq 0 ]
