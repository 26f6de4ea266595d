#!/usr/bin/env bash
# The command line under faults of its surroundings: an unattended run whose log.txt cannot be
# opened or written goes on as before and says once, on stderr, which file and why; a damaged HEX
# file is refused with its line and what is wrong, and nothing of it is programmed.
# usage: faults.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

mkdir -p "$work/examples"
cp "$root/examples/demo.vn2" "$root/examples/blink.hex" "$root/examples/blink.eep" "$work/examples/"
demo="$work/examples/demo.vn2"
: >"$work/plain-file"

# Each case makes log.txt unusable in a folder of its own. Permissions cannot be relied on (the
# checks may run as root, whom a read-only folder does not stop), so the faults are ones every
# user meets: log.txt is a folder; a link through a plain file; a device that is always full.
#   NAME        SETUP (run in the folder)                           REASON on stderr
cases=(
  "is-a-folder|mkdir log.txt|Is a directory"
  "not-a-folder|ln -s '$work/plain-file/log.txt' log.txt|Not a directory"
  "disk-full|ln -s /dev/full log.txt|No space left on device"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name setup reason <<<"$entry"
  dir="$work/run-$name"
  mkdir -p "$dir" && cd "$dir" && eval "$setup"
  check "log-$name-run-goes-on" 0 "" -- "$cli" --port sim:ATmega8/8A "$demo" -quietautoprogram
  expect_err "log-$name-says-why" "cannot write the log $dir/log.txt: $reason"
  count=$(grep -c 'cannot write the log' "$work/err")
  [ "$count" -eq 1 ] && echo "ok   log-$name-said-once" || fail "log-$name said $count times"
  grep -qxF "$demo" <(sed -n 's/^Project1=//p' "$XDG_CONFIG_HOME/Vantor/vantor.ini") &&
    echo "ok   log-$name-project-on-recent-list" || fail "log-$name recent list"
done

# A log that can be written gets no such line.
mkdir -p "$work/run-writable" && cd "$work/run-writable"
check log-writable-run 0 "" -- "$cli" --port sim:ATmega8/8A "$demo" -quietautoprogram
grep -q 'cannot write the log' "$work/err" && fail "log-writable: a failure was reported" || echo "ok   log-writable-silent"
grep -qx 'AUTOPROGRAM: OK' log.txt && echo "ok   log-writable-has-the-result" || fail "log-writable: log.txt lacks the result"

# read checks that it can write its file before it reads a whole chip: nothing goes to the board.
touch "$work/protected.hex" && chmod 0444 "$work/protected.hex"
touch "$work/plain-file"
for target in "$work/protected.hex" "$work/no-such-dir/x.hex" "$work/plain-file/x.hex"; do
  name=$(basename "$(dirname "$target")")-$(basename "$target")
  check "read-refused-$name" 1 "" -- "$cli" -v --port sim:ATmega8/8A --device ATmega8 read flash "$target"
  expect_err "read-refused-$name-names-it" "'$target'"
  grep -q 'opened ' "$work/err" && fail "read-refused-$name: the port was opened" || echo "ok   read-refused-$name-no-traffic"
done

# A read whose file cannot be written (here: larger than the process may write, as on a full disk)
# says so and never "read: OK"; no partial file is left.
( trap '' XFSZ; ulimit -f 1; exec "$cli" --port sim:ATmega8/8A --device ATmega8 read flash "$work/too-big.hex" ) \
  >"$work/out" 2>"$work/err" </dev/null
[ $? -eq 1 ] && echo "ok   read-not-written-fails" || fail "read-not-written: not exit 1"
expect_err read-not-written-says-so "the chip was read, but '$work/too-big.hex' was not written"
grep -q 'Flash read: OK' "$work/out" && fail "read-not-written: said OK" || echo "ok   read-not-written-no-ok"
[ -e "$work/too-big.hex" ] && fail "read-not-written: a partial file was left" || echo "ok   read-not-written-no-file"

# The serial-number file's lock is taken before the first frame: a lock that cannot be made (here
# a folder in its place; a read-only folder does the same for anyone but root) ends the run with
# the reason before the board is asked anything.
mkdir -p "$work/locked-out" && cp "$root/examples/demo.vn2" "$root/examples/blink.hex" "$root/examples/blink.eep" "$work/locked-out/"
mkdir "$work/locked-out/blink.eep.lock"
check serial-lock-first 1 "" -- "$cli" -v --port sim:ATmega8/8A "$work/locked-out/demo.vn2" -quietautoprogram
expect_err serial-lock-first-says-why "blink.eep.lock: Is a directory"
grep -q 'opened ' "$work/err" && fail "serial-lock-first: the port was opened" || echo "ok   serial-lock-first-no-traffic"

# A damaged HEX file is refused, naming the line and what is wrong with it; nothing of it reaches
# the chip, whether it comes as a file or on standard input.
good1=':10000000000102030405060708090A0B0C0D0E0F78'
good2=':10001000101112131415161718191A1B1C1D1E1F68'
flipped=':10002001202122232425262728292A2B2C2D2E2F58'  # a data record's type went from 00 to 01
#   NAME          LINES (\n between)                               WHAT stderr says
hex_cases=(
  "not-a-digit|$good1\n:010010000G00\n:00000001FF|Error in HEX file, line 2: 'G' is not a hex digit"
  "unknown-type|$good1\n$good2\n:020020060102D5\n:00000001FF|Error in HEX file, line 3: unknown record type 06"
  "type-flipped-to-end|$good1\n$good2\n$flipped\n$good1\n:00000001FF|Error in HEX file, line 3: the end record's checksum does not match"
  "end-checksum|$good1\n:00000001FE|Error in HEX file, line 2: the end record's checksum does not match"
  "no-end-record|$good1\n$good2|Error in HEX file, line 2: the file ends after this line without an end record"
)
for entry in "${hex_cases[@]}"; do
  IFS='|' read -r name lines says <<<"$entry"
  printf "${lines}\n" >"$work/$name.hex"
  check "hex-$name-info" 1 "" -- "$cli" image info "$work/$name.hex"
  expect_err "hex-$name-info-says-where" "$says"
  check "hex-$name-program" 1 "" -- "$cli" --port sim:ATmega8/8A program flash "$work/$name.hex"
  expect_err "hex-$name-program-says-where" "$says"
  grep -q 'Flash program' "$work/out" && fail "hex-$name-program: the chip was programmed" || echo "ok   hex-$name-program-nothing-written"
  "$cli" --port sim:ATmega8/8A program flash - <"$work/$name.hex" >"$work/out" 2>"$work/err"
  [ $? -eq 1 ] && echo "ok   hex-$name-stdin-refused" || fail "hex-$name-stdin: not refused"
  expect_err "hex-$name-stdin-says-where" "$says"
done

# Paths the system refuses say why: a loop of symbolic links, a name longer than the system allows.
ln -s "$work/loop-b" "$work/loop-a"
ln -s "$work/loop-a" "$work/loop-b"
long="$work/$(printf 'x%.0s' $(seq 300)).hex"
#   NAME               COMMAND (after the port)          WHAT stderr says
path_cases=(
  "program-loop|program flash $work/loop-a|Cannot read file '$work/loop-a': Too many levels of symbolic links"
  "program-long|program flash $long|: File name too long"
  "read-into-loop|read flash $work/loop-a/x.hex|Too many levels of symbolic links"
  "read-long|read flash $long|File name too long"
  "project-loop|--project $work/loop-a program flash|Error reading project file '$work/loop-a': Too many levels of symbolic links"
)
for entry in "${path_cases[@]}"; do
  IFS='|' read -r name words says <<<"$entry"
  # shellcheck disable=SC2086  # the words are split on purpose
  check "path-$name" 1 "" -- "$cli" --port sim:ATmega8/8A --device ATmega8 $words
  expect_err "path-$name-says-why" "$says"
  grep -q 'Connection accepted' "$work/out" && fail "path-$name: the board was asked" || echo "ok   path-$name-board-untouched"
done
check path-image-info-loop 1 "" -- "$cli" image info "$work/loop-a"
expect_err path-image-info-loop-says-why "Too many levels of symbolic links"

# A record file that cannot be written is refused before the chip is touched.
check record-unwritable 1 "" -- "$cli" --port sim:ATmega8/8A --record "$work/loop-a/records.csv" "$demo" -quietautoprogram
expect_err record-unwritable-says-why "Too many levels of symbolic links"
grep -q 'Connection accepted' "$work/out" && fail "record-unwritable: the chip was touched" || echo "ok   record-unwritable-chip-untouched"

[ "$failures" -eq 0 ] && echo "all fault checks passed" || echo "$failures fault checks failed"
exit $((failures > 0))
