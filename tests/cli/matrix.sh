#!/usr/bin/env bash
# Every command against a board that misbehaves: one that floods the line with bytes nobody asked
# for, one that falls silent, one whose line hangs up, one that answers ESC. Each ends with exit
# status 1 and the words for what went wrong, and none of them hangs (a guard of 60 s, far above
# the two time-outs the slowest of them waits; what they took is printed).
# usage: matrix.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

mkdir -p "$work/job" && cd "$work/job"
cp "$root/examples/demo.vn2" "$root/examples/blink.hex" "$root/examples/blink.eep" .
"$cli" image convert blink.hex blink.bin >/dev/null || fail "blink.bin not made"

# What each fault says, on stdout or stderr.
declare -A says=(
  [flood]="nobody asked for|keeps sending without being asked"
  [stall]="Connection error"
  [close]="closed: the board or its adapter went away"
  [esc]="Connection error|Error during polling|Error programming lock/fuse bits|not ready to update"
)

#   NAME        FAULT  SIMULATOR'S FAULT                 COMMAND (after --port)
cases=(
  "signature|flood|--flood-after 3|signature"
  "signature|stall|--silent-at %|signature"
  "signature|close|--hangup-after 3|signature"
  "signature|esc|--wrong-reply &=0x1B|signature"
  "read|flood|--flood-after 480|--device ATmega8 read flash r.hex"
  "read|stall|--silent-at }:3|--device ATmega8 read flash r.hex"
  "read|close|--hangup-after 480|--device ATmega8 read flash r.hex"
  "read|esc|--wrong-reply W=0x1B|--device ATmega8 read flash r.hex"
  "program|flood|--flood-after 60|--device ATmega8 program flash blink.hex"
  "program|stall|--silent-after 60|--device ATmega8 program flash blink.hex"
  "program|close|--hangup-after 60|--device ATmega8 program flash blink.hex"
  "program|esc|--esc-on-block 0|--device ATmega8 program flash blink.hex"
  "verify|flood|--flood-after 34 --flash-file blink.bin|--device ATmega8 verify flash blink.hex"
  "verify|stall|--silent-at } --flash-file blink.bin|--device ATmega8 verify flash blink.hex"
  "verify|close|--hangup-after 34 --flash-file blink.bin|--device ATmega8 verify flash blink.hex"
  "verify|esc|--wrong-reply W=0x1B --flash-file blink.bin|--device ATmega8 verify flash blink.hex"
  "fuse-write|flood|--flood-after 40|--device ATmega8 fuses write high 0xD9"
  "fuse-write|stall|--silent-after 40|--device ATmega8 fuses write high 0xD9"
  "fuse-write|close|--hangup-after 40|--device ATmega8 fuses write high 0xD9"
  "fuse-write|esc|--wrong-reply 4:3=0x1B|--device ATmega8 fuses write high 0xD9"
  "firmware|flood|--bootloader --flood-after 6000|--yes update-firmware"
  "firmware|stall|--bootloader --silent-after 6000|--yes update-firmware"
  "firmware|close|--bootloader --hangup-after 6000|--yes update-firmware"
  "firmware|esc|--bootloader --wrong-reply ^=0x1B|--yes update-firmware"
  "autoprogram|flood|--flood-after 200|demo.vn2 -quietautoprogram"
  "autoprogram|stall|--silent-after 200|demo.vn2 -quietautoprogram"
  "autoprogram|close|--hangup-after 200|demo.vn2 -quietautoprogram"
  "autoprogram|esc|--esc-on-block 0|demo.vn2 -quietautoprogram"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r command fault simargs args <<<"$entry"
  name="$command-$fault"
  # shellcheck disable=SC2086  # the fields are word lists
  start_sim $simargs || continue
  started=$(date +%s%N)
  # shellcheck disable=SC2086
  timeout 60 "$cli" --port "$pty" $args >"$work/out" 2>"$work/err" </dev/null
  status=$?
  took=$(( ($(date +%s%N) - started) / 1000000 ))
  kill "${sims[-1]}" 2>/dev/null
  if [ "$status" -ne 1 ]; then
    fail "$name: exit $status after $took ms, expected 1"; sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"
    continue
  fi
  if ! cat "$work/out" "$work/err" | grep -qE -- "${says[$fault]}"; then
    fail "$name: neither stdout nor stderr says /${says[$fault]}/"; sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"
    continue
  fi
  if tail -n 1 "$work/out" | grep -qE ': (OK|Done)|DONE'; then
    fail "$name: ends saying it was done"; continue
  fi
  if [ "$command" = read ] && [ -e r.hex ]; then
    fail "$name: the read's file was written"; rm -f r.hex; continue
  fi
  echo "ok   $name ($took ms)"
done

[ "$failures" -eq 0 ] && echo "all fault-matrix checks passed" || echo "$failures fault-matrix checks failed"
exit $((failures > 0))
