#!/usr/bin/env bash
# A production line on one database: four programs of two simulated boards each, all drawing serial
# numbers from one project at once, and a board whose chips fail; against SQLite and against a
# PostgreSQL server of the test's own. A database that cannot be reached stops a run before a chip.
# usage: line.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"
unset VANTOR_RECORD
pg="$root/tests/support/pg-server.sh"

# The project: Flash only, the serial number in its last four bytes (00 00 10 00 to begin with),
# erased and checked blank first, programmed and verified.
job="$work/job"
mkdir -p "$job"
cd "$job" || exit 1
{ for i in $(seq 0 59); do printf "\\x$(printf %02x $((i + 1)))"; done; printf '\x00\x00\x10\x00'; } >flash.bin
"$cli" image convert flash.bin flash.hex >/dev/null 2>&1 || fail "flash.hex not made"
cat >line.vn2 <<'EOF'
[Files]
Flash=flash.hex
Eeprom=[Unspecified]
[Settings]
CheckSign=1
ResetStrobeLength=0
[AutoProgram]
AutoErase=1
AutoEmptyCheck=1
AutoFlashProgram=1
AutoFlashVerify=1
AutoIncrementFlash=1
AutoIncAddressFlash=63
[Device]
DeviceNo=17
EOF
first=$((16#1000))

flash_serial() {  # the number flash.hex holds now
  "$cli" image convert flash.hex now.bin >/dev/null 2>&1
  echo $((16#$(od -An -tx1 -j60 -N4 now.bin | tr -d ' \n')))
}

# line TARGET NAME: the whole line against one database.
line() {
  local target=$1 name=$2
  cp flash.bin now.bin && "$cli" image convert flash.bin flash.hex >/dev/null 2>&1
  rm -f log.txt
  start_sim --device ATmega8/8A --stuck-flash-byte 0x10 && local stuck=$pty
  local pids=() i
  for i in 1 2 3 4; do
    printf '\n\n\n\n' | "$cli" --repeat --port sim:ATmega8/8A --port sim:ATmega8/8A --record "$target" line.vn2 \
      -quietautoprogram >"$work/$name-$i.out" 2>"$work/$name-$i.err" &
    pids+=($!)
  done
  # A board whose chips fail, beside them: two chips, both at their Flash verify.
  printf '\n' | "$cli" --repeat --port "$stuck" --record "$target" line.vn2 -quietautoprogram \
    >"$work/$name-stuck.out" 2>"$work/$name-stuck.err" &
  local stuck_run=$!
  local statuses=""
  for i in "${pids[@]}"; do wait "$i"; statuses+="$? "; done
  wait "$stuck_run"; local stuck_status=$?
  [ "$statuses" = "0 0 0 0 " ] && echo "ok   $name: four programs, every chip good" \
    || { fail "$name: exit statuses $statuses"; cat "$work/$name-"[1-4].err; }
  [ "$stuck_status" -eq 1 ] && echo "ok   $name: the failing board's program exits 1" || fail "$name: failing board exit $stuck_status"

  "$cli" --record "$target" records --csv >"$work/$name.csv" 2>"$work/$name.err" || { fail "$name: records"; cat "$work/$name.err"; }
  # time,station,port,board,signature,chip,project,serial,result,step,seconds
  local done_numbers failed_numbers
  done_numbers=$(awk -F, 'NR > 1 && $9 == "DONE" { sub(/^Flash 0x/, "", $8); print $8 }' "$work/$name.csv" |
    while read -r n; do echo $((16#$n)); done | sort -n)
  failed_numbers=$(awk -F, 'NR > 1 && $9 == "FAILED" && $10 == "flash verify" { sub(/^Flash 0x/, "", $8); print $8 }' "$work/$name.csv" |
    while read -r n; do echo $((16#$n)); done | sort -n)
  [ "$(echo "$done_numbers" | wc -l)" -eq 40 ] && echo "ok   $name: 40 good chips, a row each" \
    || { fail "$name: $(echo "$done_numbers" | wc -l) good rows"; cat "$work/$name.csv"; }
  [ "$done_numbers" = "$(seq "$first" $((first + 39)))" ] && echo "ok   $name: 40 distinct consecutive numbers" \
    || { fail "$name: numbers of the good chips"; echo "$done_numbers" | tr '\n' ' '; echo; }
  [ "$(echo "$failed_numbers" | grep -c .)" -eq 2 ] && echo "ok   $name: the failing board's two rows say flash verify" \
    || { fail "$name: failed rows"; grep FAILED "$work/$name.csv"; }
  local n missing=0
  for n in $failed_numbers; do grep -qx "$n" <<<"$done_numbers" || missing=1; done
  [ "$missing" -eq 0 ] && echo "ok   $name: the failed chips' numbers went to good chips later" || fail "$name: a failed number was not reused"
  [ "$(flash_serial)" -eq $((first + 40)) ] && echo "ok   $name: the image file holds the next number" \
    || fail "$name: the file holds $(flash_serial), expected $((first + 40))"
  "$cli" --record "$target" records --failed --csv >"$work/$name-failed.csv" 2>&1
  [ "$(tail -n +2 "$work/$name-failed.csv" | wc -l)" -eq 2 ] && echo "ok   $name: records --failed" || { fail "$name: --failed"; cat "$work/$name-failed.csv"; }
  "$cli" --record "$target" records --summary --csv >"$work/$name-summary.csv" 2>&1
  local counted
  counted=$(awk -F, 'NR > 1 && $4 == "DONE" { s += $5 } END { print s + 0 }' "$work/$name-summary.csv")
  [ "$counted" -eq 40 ] && echo "ok   $name: the summary counts 40 good chips" || { fail "$name: summary"; cat "$work/$name-summary.csv"; }
  local one
  one=$(awk -F, 'NR > 1 && $9 == "DONE" { sub(/^Flash /, "", $8); print $8; exit }' "$work/$name.csv")
  "$cli" --record "$target" records --serial "$one" --csv >"$work/$name-one.csv" 2>&1
  [ "$(tail -n +2 "$work/$name-one.csv" | grep -c ',DONE,')" -eq 1 ] && echo "ok   $name: records --serial finds one good chip" \
    || { fail "$name: --serial $one"; cat "$work/$name-one.csv"; }
}

line "sqlite:$work/line.db" sqlite

if bash "$pg" start "$work/pg" >"$work/pg.out" 2>&1; then
  url=$(bash "$pg" url "$work/pg")
  line "$url" postgresql
  # The server goes away: a run refuses before anything reaches a chip, and says why.
  bash "$pg" halt "$work/pg" >/dev/null 2>&1
  check server-stopped 1 "" -- "$cli" --port sim:ATmega8/8A --record "$url" line.vn2 -quietautoprogram
  expect_err server-stopped-says "cannot be opened, nothing was written to a chip"
  grep -q "Autoprogram" "$work/out" && fail "server-stopped: the run started" || echo "ok   server-stopped: no step ran"
  grep -qF "$(bash "$pg" url "$work/pg" | sed -E 's|.*://[^:]*:([^@]*)@.*|\1|')" "$work/err" \
    && fail "server-stopped: the password is shown" || echo "ok   server-stopped: no password in the message"
  bash "$pg" stop "$work/pg" >/dev/null 2>&1
else
  fail "the PostgreSQL server did not start"; cat "$work/pg.out"
fi

[ "$failures" -eq 0 ]
