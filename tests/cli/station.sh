#!/usr/bin/env bash
# Several boards at once: one vantor-cli, one project, a simulated board per --port.
# usage: station.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

job="$work/job"
mkdir -p "$job"
cp "$root/examples/demo.vn2" "$root/examples/blink.hex" "$root/examples/blink.eep" "$job/"
project="$job/demo.vn2"
cd "$job" || exit 1

# The EEPROM serial number the image file holds now (its last byte at address 15).
eeprom_serial() {
  "$cli" image convert "$job/blink.eep" "$job/blink.eep.bin" --eeprom >/dev/null 2>&1
  od -An -tx1 -j12 -N4 "$job/blink.eep.bin" | tr -d ' \n'
}
# Field $1 of the record's data lines (1 time, 2 port, 6 serial, 7 result, 8 step).
record_field() { tail -n +2 "$job/records.csv" | cut -d, -f"$1"; }

# A simulator started with --events writes a line for each look of the host ("identify") and each
# chip taken out or put in: the checks below wait for those, never for a fixed time.
sim_out() { echo "$work/sim-$sim_runs.out"; }  # the output of the simulator started last
looks() { grep -c '^identify$' "$1"; }
wait_for() {  # wait_for DESCRIPTION COMMAND...: until COMMAND succeeds (60 s at most)
  local what=$1
  shift
  for _ in $(seq 1 1200); do "$@" && return 0; sleep 0.05; done
  fail "waited in vain for $what"
  return 1
}
at_least_looks() { [ "$(looks "$1")" -ge "$2" ]; }

# --- three boards, the second with a Flash cell that does not program -----------------------
first=$(eeprom_serial)
start_sim --device ATmega8/8A --events && a=$pty && a_out=$(sim_out)
start_sim --device ATmega8/8A --stuck-flash-byte 0x10 && b=$pty
start_sim --device ATmega8/8A && c=$pty
rm -f log.txt
check one-board-fails 1 "" -- "$cli" --port "$a" --port "$b" --port "$c" --record "$job/records.csv" "$project" -quietautoprogram
[ "$(record_field 7 | wc -l)" -eq 3 ] && echo "ok   three record lines" || { fail "record lines"; cat "$job/records.csv"; }
[ "$(record_field 7 | grep -c '^DONE$')" -eq 2 ] && echo "ok   two chips DONE" || { fail "DONE lines"; cat "$job/records.csv"; }
grep -q "^[^,]*,$b,.*,FAILED,flash verify," "$job/records.csv" && echo "ok   the stuck board failed its Flash verify" \
  || { fail "failed line"; cat "$job/records.csv"; }
good=$(grep ',DONE,' "$job/records.csv" | cut -d, -f6 | sort -u | wc -l)
[ "$good" -eq 2 ] && echo "ok   the good chips hold two different numbers" || { fail "good numbers"; cat "$job/records.csv"; }
# The failing chip's EEPROM was verified before its Flash failed: its EEPROM number counts as used
# (the increment follows each memory's verify), so no later chip gets it either.
[ "$(record_field 6 | sort -u | wc -l)" -eq 3 ] && echo "ok   three different numbers in all" || { fail "numbers"; cat "$job/records.csv"; }
last=$(eeprom_serial)
[ $((16#$last)) -eq $((16#$first + 3)) ] && echo "ok   the file holds the next number ($first -> $last)" || fail "file holds $last, started at $first"
grep -qxF "3 of 3 chips DONE" "$work/out" && fail "summary says all done" || true
grep -qxF "2 of 3 chips DONE" "$work/out" && echo "ok   summary line" || { fail "summary"; cat "$work/out"; }
grep -q "^$b: *Autoprogram: ERROR verifying Flash$" "$work/out" && echo "ok   the failing board's lines carry its port" \
  || { fail "prefixed error line"; cat "$work/out"; }
unprefixed=$(sed -n '1,/^Port /p' "$work/out" | grep -v -e "^$a: " -e "^$b: " -e "^$c: " -e '^Port ' | wc -l)
[ "$unprefixed" -eq 0 ] && echo "ok   every report line carries its port" || { fail "unprefixed lines"; cat "$work/out"; }
grep -E "^$b +ATmega8/8A +EEPROM 0x[0-9A-F]{8} +FAILED +flash verify +[0-9.]+ s$" "$work/out" >/dev/null \
  && echo "ok   table row of the failed chip" || { fail "table row"; cat "$work/out"; }
[ "$(grep -c '^Vantor started in quietautoprogram mode.$' log.txt)" -eq 3 ] && [ "$(grep -c '^AUTOPROGRAM: OK$' log.txt)" -eq 2 ] \
  && echo "ok   log.txt: a start line per board, OK for the two good ones" || { fail "log.txt"; cat log.txt; }

# --- all good: exit 0 --------------------------------------------------------------------------
rm -f "$job/records.csv"
check all-good 0 "3 of 3 chips DONE" -- "$cli" --port "$a" --port "$c" --port sim:ATmega8/8A --record "$job/records.csv" "$project" -quietautoprogram
[ "$(record_field 7 | grep -c '^DONE$')" -eq 3 ] && echo "ok   three DONE lines" || { fail "all-good records"; cat "$job/records.csv"; }
[ "$(record_field 6 | sort -u | wc -l)" -eq 3 ] && echo "ok   three different numbers" || { fail "all-good numbers"; cat "$job/records.csv"; }

# --- several simulated boards in the process -------------------------------------------------
check simulated-twice 0 "2 of 2 chips DONE" -- "$cli" --port sim:ATmega8/8A --port sim:ATmega8/8A --project "$project" autoprogram
grep -q '^sim:ATmega8/8A#2: Autoprogram: DONE' "$work/out" && echo "ok   simulated boards are numbered" || { fail "sim names"; cat "$work/out"; }

# --- --repeat: a round per Enter, the end of the input ends ----------------------------------
rm -f "$job/records.csv"
printf '\n' | "$cli" --repeat --port "$a" --port "$c" --record "$job/records.csv" "$project" -quietautoprogram >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] && echo "ok   --repeat ends with the input" || { fail "--repeat exit $status"; cat "$work/out" "$work/err"; }
[ "$(record_field 7 | wc -l)" -eq 4 ] && echo "ok   two rounds of two chips" || { fail "--repeat records"; cat "$job/records.csv"; }
grep -q "Round 2 ended" "$work/err" && echo "ok   the operator is asked after each round" || { fail "--repeat prompt"; cat "$work/err"; }

# --- --repeat=auto: a board runs again once its chip was replaced -------------------------------
rm -f "$job/records.csv"
start_sim --device ATmega8/8A --events && d=$pty && d_out=$(sim_out)
d_pid=${sims[-1]}
"$cli" --repeat=auto --port "$a" --port "$d" --record "$job/records.csv" "$project" -quietautoprogram >"$work/auto.out" 2>"$work/auto.err" </dev/null &
run=$!
wait_lines() {  # wait_lines N: until the record holds N chips (30 s at most)
  for _ in $(seq 1 300); do
    [ -f "$job/records.csv" ] && [ "$(record_field 7 | wc -l)" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
wait_lines 2 && echo "ok   --repeat=auto programs the chips in the sockets" || fail "--repeat=auto first chips"
# The socket stays empty for two of the board's looks (the second begins once the first has ended).
kill -USR1 "$d_pid"
wait_for "the chip taken out" grep -qx 'chip out' "$d_out"
n=$(looks "$d_out")
wait_for "two looks at the empty socket" at_least_looks "$d_out" $((n + 2))
kill -USR2 "$d_pid"
wait_lines 3 && echo "ok   a replaced chip is programmed" || fail "--repeat=auto replaced chip"
# The other board's chip stayed in its socket: looked at twice more, it did not run again.
n=$(looks "$a_out")
wait_for "two more looks at the unchanged socket" at_least_looks "$a_out" $((n + 2))
[ "$(record_field 2 | grep -c "^$d$")" -eq 2 ] && [ "$(record_field 2 | grep -c "^$a$")" -eq 1 ] \
  && echo "ok   only the board whose chip changed ran again" || { fail "--repeat=auto boards"; cat "$job/records.csv"; }
kill -INT "$run"
wait "$run"
status=$?
[ "$status" -eq 0 ] && echo "ok   Ctrl-C ends a waiting station, every chip good: exit 0" || { fail "--repeat=auto exit $status"; cat "$work/auto.out" "$work/auto.err"; }
grep -qxF "3 of 3 chips DONE" "$work/auto.out" && echo "ok   the table after Ctrl-C" || { fail "--repeat=auto table"; cat "$work/auto.out"; }

# --- Ctrl-C during a run: every board stops after its step; twice: abort --------------------
start_sim --device ATmega8/8A --pace --events && p1=$pty && p1_out=$(sim_out)
start_sim --device ATmega8/8A --pace --events && p2=$pty && p2_out=$(sim_out)
# Both boards are in the middle of their sequence: past the erase and its signature check (two looks).
under_way() { at_least_looks "$p1_out" $(($1 + 2)) && at_least_looks "$p2_out" $(($2 + 2)); }
rm -f "$job/records.csv"
before=$(eeprom_serial)
n1=$(looks "$p1_out") n2=$(looks "$p2_out")
"$cli" --port "$p1" --port "$p2" --record "$job/records.csv" "$project" -quietautoprogram >"$work/int.out" 2>"$work/int.err" </dev/null &
run=$!
wait_for "both boards under way" under_way "$n1" "$n2"
kill -INT "$run"
wait "$run"
status=$?
[ "$status" -eq 1 ] && echo "ok   stopped run: exit 1" || { fail "stopped run exit $status"; cat "$work/int.out" "$work/int.err"; }
grep -q "Stopping every board after its current step" "$work/int.err" && echo "ok   says it stops" || { fail "stop notice"; cat "$work/int.err"; }
[ "$(record_field 8 | grep -c '^stopped$')" -eq 2 ] && echo "ok   both chips recorded as stopped" || { fail "stopped records"; cat "$job/records.csv"; }
[ "$(eeprom_serial)" = "$before" ] && echo "ok   no number used by a stopped chip" || fail "serial moved on a stopped run"
n1=$(looks "$p1_out") n2=$(looks "$p2_out")
"$cli" --port "$p1" --port "$p2" "$project" -quietautoprogram >"$work/int.out" 2>"$work/int.err" </dev/null &
run=$!
wait_for "both boards under way" under_way "$n1" "$n2"
kill -INT "$run"
# The second Ctrl-C once the first was taken (two at once could arrive as one).
wait_for "the stop notice" grep -q "Stopping every board after its current step" "$work/int.err"
kill -INT "$run"
wait "$run"
status=$?
[ "$status" -eq 130 ] && echo "ok   a second Ctrl-C aborts: exit 130" || { fail "abort exit $status"; cat "$work/int.out" "$work/int.err"; }
# The ports were given back: a board answers the next program at once.
check port-free-after-abort 0 "" -- "$cli" --port "$p1" --device ATmega8 signature

# --- what the command line refuses ---------------------------------------------------------------
check port-twice 2 "" -- "$cli" --port "$a" --port "$a" "$project" -quietautoprogram
expect_err port-twice-says "port $a is given twice"
check several-ports-other-command 2 "" -- "$cli" --port "$a" --port "$c" signature
expect_err several-ports-says "several --port are for an unattended run"
check repeat-other-command 2 "" -- "$cli" --repeat --port "$a" signature
check repeat-bad-value 2 "" -- "$cli" --repeat=yes --port "$a" "$project" -quietautoprogram
check verbose-several 2 "" -- "$cli" -v --port "$a" --port "$c" "$project" -quietautoprogram

[ "$failures" -eq 0 ]
