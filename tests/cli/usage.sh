#!/usr/bin/env bash
# Usage before hardware: the words of a board command, and the files it names, are judged before
# any port is opened. A wrong word is a usage problem (exit 2, nothing on stdout, the problem and
# where the help is on stderr), a file that cannot be read or written is refused (exit 1), and the
# board is never asked anything for them, not even the signature of the chip that answers when no
# --device is given.
# usage: usage.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

pass() { echo "ok   $1"; }
show() { sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"; }

# A board on its own pty that writes a line "identify" each time the host looks at it.
start_sim --device ATmega8/8A --events || exit 1
events="$work/sim-$sim_runs.out"
try="Try 'vantor-cli --help' for more information."

# --- words ---------------------------------------------------------------------------------------------
# NAME | ARGS (split on spaces; no --device: the chip that answers would be asked for first) | PROBLEM
usage_cases=(
  "program-without-memory|program|program takes flash or eeprom"
  "program-foo|program foo|program takes flash or eeprom, not 'foo'"
  "verify-foo|verify foo x.hex|verify takes flash or eeprom, not 'foo'"
  "read-without-file|read flash|read takes flash|eeprom FILE|-"
  "read-two-files|read eeprom a.bin b.bin|read takes flash|eeprom FILE|-"
  "program-two-files|program flash a.hex b.hex|program takes flash|eeprom [FILE|-]"
  "erase-with-a-word|erase now|erase takes no arguments"
  "blank-check-with-a-word|blank-check all|blank-check takes no arguments"
  "calibration-with-a-word|calibration 8MHz|calibration takes no arguments"
  "signature-with-a-word|signature x|signature takes no arguments"
  "info-with-a-word|info x|info takes no arguments"
  "fuses-alone|fuses|fuses takes read, program, verify or write"
  "fuses-foo|fuses foo|fuses takes read, program, verify or write"
  "fuses-read-with-a-word|fuses read all|fuses takes read, program, verify or write"
  "fuses-write-without-value|fuses write low|fuses write takes low, high, ext or lock and a byte (0xNN)"
  "fuses-write-mid|fuses write mid 0x00|fuses write takes low, high, ext or lock, not 'mid'"
  "fuses-write-too-big|fuses write low 0x1FF|fuses write takes a byte, 0x00 .. 0xFF, not '0x1FF'"
  "update-firmware-two-files|update-firmware a.bin b.bin|update-firmware takes at most one FILE"
  "autoprogram-with-a-word|autoprogram now|autoprogram takes no arguments"
)
for entry in "${usage_cases[@]}"; do
  # The problem may hold '|': it is everything after the second one.
  name=${entry%%|*}; rest=${entry#*|}; words=${rest%%|*}; problem=${rest#*|}
  read -ra argv <<<"$words"
  "$cli" --port "$pty" "${argv[@]}" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  printf 'vantor-cli: %s\n%s\n' "$problem" "$try" >"$work/expected-err"
  if [ "$status" -eq 2 ] && [ ! -s "$work/out" ] && cmp -s "$work/err" "$work/expected-err"; then
    pass "usage $name before the board"
  else
    fail "usage $name: exit $status"; show; sed 's/^/  expected err: /' "$work/expected-err"
  fi
done

# --- files -----------------------------------------------------------------------------------------------
# NAME | ARGS | what stderr says
printf 'not an image\n' >"$work/notes.hex"
mkdir -p "$work/a-folder"
file_cases=(
  "program-missing-file|program flash $work/missing.hex|Cannot read file '$work/missing.hex'"
  "verify-broken-file|verify flash $work/notes.hex|not an Intel HEX file"
  "read-into-a-folder|read flash $work/a-folder|cannot write '$work/a-folder'"
)
for entry in "${file_cases[@]}"; do
  IFS='|' read -r name words says <<<"$entry"
  read -ra argv <<<"$words"
  "$cli" --port "$pty" "${argv[@]}" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  if [ "$status" -eq 1 ] && grep -qF -- "$says" "$work/err" "$work/out" && ! grep -q 'Reading signature' "$work/out"; then
    pass "file $name refused before the board"
  else
    fail "file $name: exit $status"; show
  fi
done

# --- the board was never asked ------------------------------------------------------------------------
# One command that does ask: its look is the only one the board reports (the board writes its lines
# in the order it answers, so any look of the cases above would come before it).
check "a signature read afterwards" 0 "Signature: 1E 93 07 - ATmega8/8A" -- "$cli" --port "$pty" signature
for _ in $(seq 1 100); do grep -q '^identify$' "$events" && break; sleep 0.05; done
looks=$(grep -c '^identify$' "$events")
if [ "$looks" -eq 1 ]; then pass "the board saw only the signature read"; else
  fail "the board was looked at $looks times (1 expected: the signature read)"; fi

echo "usage.sh: sim runs $sim_runs"
[ "$failures" -eq 0 ]
