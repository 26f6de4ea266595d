#!/usr/bin/env bash
# Production safety, end to end: a wrong chip, a failed write or a bad file never ends as a good
# chip; serial numbers never repeat across runs and processes; fuses are never written unasked.
# usage: production.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

expect_out() { grep -qF -- "$2" "$work/out" && echo "ok   $1" || { fail "$1: stdout lacks '$2'"; sed 's/^/  out: /' "$work/out"; }; }
expect_no_out() { grep -qF -- "$2" "$work/out" && { fail "$1: stdout has '$2'"; sed 's/^/  out: /' "$work/out"; } || echo "ok   $1"; }

# The demonstration project, copied: runs write the next serial number back into its EEPROM file.
mkdir -p "$work/job"
cp "$root/examples/demo.vn2" "$root/examples/blink.hex" "$root/examples/blink.eep" "$work/job/"
project="$work/job/demo.vn2"
eeprom_serial() { od -An -tx1 -j12 -N4 "$work/job/blink.eep.bin" | tr -d ' \n'; }
cd "$work/job"

# --- a failed write never ends as done -----------------------------------------------------------
# CheckSign on, Flash programmed and not verified, an image larger than the chip: nobody answers the
# "only the first bytes" question, so the write is cancelled, and the run must fail.
{ printf '\0'; head -c 8999 /dev/urandom; } >"$work/job/big.bin"  # a zero first: never read as HEX or S-records
sed -e "s#^Flash=.*#Flash=$work/job/big.bin#" -e 's/^AutoFlashVerify=.*/AutoFlashVerify=0/' \
    -e 's/^AutoEepromProgram=.*/AutoEepromProgram=0/' -e 's/^AutoEepromVerify=.*/AutoEepromVerify=0/' \
    -e 's/^AutoIncrement=.*/AutoIncrement=0/' "$project" >"$work/job/big.vn2"
check cancelled-write-fails 1 "Programming cancelled" -- "$cli" --port sim:ATmega8/8A "$work/job/big.vn2" -quietautoprogram
expect_no_out cancelled-write-not-done "Autoprogram: DONE"
expect_err oversize-names-the-file "big.bin is 808 bytes larger than the Flash of ATmega8/8A (8192 bytes)"
grep -q "AUTOPROGRAM: OK" log.txt && fail "cancelled write logged OK" || echo "ok   cancelled write not logged OK"
rm -f log.txt

# --- a wrong chip in the socket never passes -------------------------------------------------------
# Nobody watches a run from the command line: the chip is checked before anything on it changes
# (before the erase) and refused without a question, also with --yes.
check wrong-chip-autoprogram 1 "Wrong chip: ATmega328/328P (1E 95 0F) answered, ATmega8/8A is selected - nothing was written" -- "$cli" --port sim:ATmega328P "$project" -quietautoprogram
expect_out wrong-chip-erase-reports-the-chip "ATmega328/328P"
expect_no_out wrong-chip-not-done "Autoprogram: DONE"
expect_no_out wrong-chip-eeprom-not-written "Eeprom program: Done"
expect_no_out wrong-chip-not-erased "Erasing"
check wrong-chip-autoprogram-yes 1 "Wrong chip: ATmega328/328P (1E 95 0F) answered, ATmega8/8A is selected - nothing was written" -- "$cli" --yes --port sim:ATmega328P "$project" -quietautoprogram
expect_no_out wrong-chip-yes-not-done "Autoprogram: DONE"
check wrong-chip-program 1 "" -- "$cli" --port sim:ATmega8/8A --device ATmega328P program flash "$root/examples/blink.hex"
expect_err wrong-chip-named "ATmega8/8A"
expect_err wrong-chip-named-wanted "not as ATmega328/328P"
expect_no_out wrong-chip-not-programmed "Flash program: Done"
check wrong-chip-eeprom 1 "" -- "$cli" --port sim:ATmega8/8A --device ATmega328P program eeprom "$root/examples/blink.eep"
expect_no_out wrong-chip-eeprom-not-programmed "Eeprom program: Done"
# --force writes the other chip (its pages are laid out otherwise); the read back judges the result.
check wrong-chip-forced 1 "Flash program: Done (84 bytes programmed)" -- "$cli" --port sim:ATmega8/8A --device ATmega328P --force program flash "$root/examples/blink.hex"
check chip-that-answers 0 "Flash program: Done (84 bytes programmed)" -- "$cli" --port sim:ATmega328P program flash "$root/examples/blink.hex"
expect_err chip-that-answers-said "ATmega328/328P"

# --- files that are not what they claim -----------------------------------------------------------
sed '3s/..$/00/' "$root/examples/blink.hex" >"$work/job/badsum.hex"
check bad-checksum-refused 1 "" -- "$cli" --port sim:ATmega8/8A program flash "$work/job/badsum.hex"
expect_err bad-checksum-names-the-line "line 3"
expect_no_out bad-checksum-not-programmed "Flash program: Done"
printf 'this is not a HEX file\n' >"$work/job/text.hex"
check text-named-hex-refused 1 "" -- "$cli" --port sim:ATmega8/8A program flash "$work/job/text.hex"
expect_no_out text-named-hex-not-programmed "Flash program: Done"
check hex-from-a-pipe 0 "Flash program: Done (84 bytes programmed)" -- bash -c "cat '$root/examples/blink.hex' | '$cli' --port sim:ATmega8/8A program flash /dev/stdin"
check hex-from-process-substitution 0 "Flash program: Done (84 bytes programmed)" -- bash -c "'$cli' --port sim:ATmega8/8A program flash <(cat '$root/examples/blink.hex')"

# --- serial numbers -------------------------------------------------------------------------------
# Two runs started at the same moment on two boards with the same project, then a third run.
"$cli" image convert "$work/job/blink.eep" "$work/job/blink.eep.bin" --eeprom >/dev/null 2>&1
first=$(eeprom_serial)
start_sim --device ATmega8/8A && pty_a=$pty
start_sim --device ATmega8/8A && pty_b=$pty
"$cli" --port "$pty_a" --record "$work/job/records.csv" "$project" -quietautoprogram >"$work/a.out" 2>"$work/a.err" </dev/null &
run_a=$!
"$cli" --port "$pty_b" --record "$work/job/records.csv" "$project" -quietautoprogram >"$work/b.out" 2>"$work/b.err" </dev/null &
run_b=$!
wait "$run_a"; status_a=$?
wait "$run_b"; status_b=$?
[ "$status_a" -eq 0 ] && [ "$status_b" -eq 0 ] && echo "ok   two runs at once succeed" || { fail "two runs at once: $status_a $status_b"; cat "$work/a.out" "$work/a.err" "$work/b.out" "$work/b.err"; }
check third-run 0 "" -- "$cli" --port "$pty_a" --record "$work/job/records.csv" "$project" -quietautoprogram
numbers=$(tail -n +2 "$work/job/records.csv" | cut -d, -f6 | sort)
[ "$(echo "$numbers" | wc -l)" -eq 3 ] && echo "ok   three records" || { fail "records"; cat "$work/job/records.csv"; }
[ "$(echo "$numbers" | sort -u | wc -l)" -eq 3 ] && echo "ok   three different serial numbers" || { fail "serial numbers repeat: $numbers"; cat "$work/job/records.csv"; }
"$cli" image convert "$work/job/blink.eep" "$work/job/blink.eep.bin" --eeprom >/dev/null 2>&1
last=$(eeprom_serial)
[ $((16#$last)) -eq $((16#$first + 3)) ] && echo "ok   the file holds the next number ($first -> $last)" || fail "file holds $last, started at $first"
head -n 1 "$work/job/records.csv" | grep -q '^time,port,board,signature,' && echo "ok   record header" || { fail "record header"; head -n 1 "$work/job/records.csv"; }
grep -q ',DONE,' "$work/job/records.csv" && echo "ok   records say DONE" || fail "records result"
# A chip whose EEPROM does not verify (the board falls silent at the first EEPROM read).
start_sim --device ATmega8/8A --silent-at '<'
check failed-chip-recorded 1 "Autoprogram: ERROR verifying Eeprom" -- "$cli" --port "$pty" --record "$work/job/records.csv" "$project" -quietautoprogram
tail -n 1 "$work/job/records.csv" | grep -q ',FAILED,eeprom verify,' && echo "ok   failed chip recorded with its step" || { fail "failed record"; tail -n 1 "$work/job/records.csv"; }
"$cli" image convert "$work/job/blink.eep" "$work/job/blink.eep.bin" --eeprom >/dev/null 2>&1
[ "$(eeprom_serial)" = "$last" ] && echo "ok   a failed chip leaves the number" || fail "failed chip moved the number"

# --- lock and fuse bits -----------------------------------------------------------------------------
check fuses-without-settings 1 "" -- "$cli" --port sim:ATmega8/8A --project "$project" fuses program
expect_err fuses-without-settings-said "ProgramFuse"
# RSTDISBL programmed (and SPIEN, bit 13, not): the chip would be lost to serial programming.
sed -e 's/^ProgramFuse=.*/ProgramFuse=1/' -e 's/^LockMode=.*/LockMode=0\nFuse15=1/' "$project" >"$work/job/fuses.vn2"
check fuses-unsafe-unanswered 1 "" -- "$cli" --port sim:ATmega8/8A --project "$work/job/fuses.vn2" fuses program
expect_err fuses-unsafe-warned "RSTDISBL"
check fuses-write-low 0 "" -- "$cli" --port sim:ATmega8/8A fuses write low 0xE4
expect_out fuses-write-low-read-back "Low fuse: 0xE4"
check fuses-write-high-unsafe 1 "" -- "$cli" --port sim:ATmega8/8A fuses write high 0xF9
expect_err fuses-write-high-warned "SPIEN"
# The warning begins with its caption's word: said once, in either language.
for lang in en ru; do
  check "fuses-write-high-unsafe-$lang" 1 "" -- "$cli" --lang "$lang" --port sim:ATmega8/8A fuses write high 0xF9
  if grep -qE '(Warning|Предупреждение)[^:]*: (Warning|Предупреждение):' "$work/err"; then
    fail "fuses-warning-caption-once-$lang"; sed 's/^/  err: /' "$work/err"
  else echo "ok   fuses-warning-caption-once-$lang"; fi
done
expect_err fuses-warning-in-russian "Предупреждение: некоторые fuse-биты"
check fuses-write-high-yes 0 "" -- "$cli" --yes --port sim:ATmega8/8A fuses write high 0xD8
expect_out fuses-write-high-read-back "High fuse: 0xD8"
check fuses-write-bad-byte 2 "" -- "$cli" --port sim:ATmega8/8A fuses write low 0x1FF
# debugWIRE (DWEN, bit 6 of the high byte) and the 128 kHz oscillator divided by 8 leave an ATmega328P
# out of a serial programmer's reach: asked, unanswered, nothing written; the chip keeps its bytes.
check fuses-write-dwen 1 "" -- "$cli" --port sim:ATmega328/328P fuses write high 0x99
expect_err fuses-write-dwen-warned "DWEN: debugWIRE would take over the RESET pin"
expect_err fuses-write-dwen-not-written "not written"
check fuses-write-slow-clock 1 "" -- "$cli" --port sim:ATmega328/328P fuses write low 0x63
expect_err fuses-write-slow-clock-warned "its 128 kHz oscillator divided by 8 (16 kHz)"
check fuses-write-128k-undivided 0 "" -- "$cli" --port sim:ATmega328/328P fuses write low 0xE3
check fuses-write-dwen-refused-unattended 1 "" -- "$cli" --no --port sim:ATmega328/328P fuses write high 0x99
expect_err fuses-write-dwen-refused-said "DWEN should be unprogrammed"

echo
if [ "$failures" -eq 0 ]; then echo "all production checks passed"; else echo "$failures production checks failed"; fi
[ "$failures" -eq 0 ]
