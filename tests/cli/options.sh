#!/usr/bin/env bash
# vantor-cli's own options and texts, end to end: the one-line usage problem, chip names (case,
# short part names, suggestions), --version, `devices FILTER` and its DeviceNo column, images
# through standard input and output, -v / -vv / -q, the command line's hints, and its texts in
# Russian.
# usage: options.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

pass() { echo "ok   $1"; }
show() { sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"; }
run() { "$@" >"$work/out" 2>"$work/err" </dev/null; }  # run COMMAND...: sets $status
run_in() { local input=$1; shift; "$@" <"$input" >"$work/out" 2>"$work/err"; }  # run_in FILE COMMAND...
expect_out_line() {  # NAME LINE: stdout holds the line
  if grep -qxF -- "$2" "$work/out"; then pass "$1"; else fail "$1: no line '$2' on stdout"; show; fi
}
expect_no_err() {  # NAME TEXT: stderr lacks TEXT
  if grep -qF -- "$2" "$work/err"; then fail "$1: stderr has '$2'"; show; else pass "$1"; fi
}

# --- a usage problem: exit 2, nothing on stdout, exactly two lines on stderr ------------------------
# NAME | PROBLEM | ARGS (words, split on spaces)
usage_cases=(
  "no-command|no command given|"
  "unknown-option|unknown option --frobnicate|--frobnicate signature"
  "unknown-command|unknown command 'frob'|frob"
  "bad-baud-code|--baud-code takes 0..4|--baud-code 7 signature"
  "bad-format|--format takes hex, eep, srec, elf or bin|--format xml read flash -"
  "format-without-a-file|--format is the format of an image file: it belongs to program, verify, read and image|--format hex signature"
  "format-without-a-file-of-program|--format is the format of an image file: it belongs to program, verify, read and image|--format hex program flash"
  "quiet-and-verbose|--quiet and --verbose exclude each other|-q -v signature"
  "devices-two-filters|devices takes at most one FILTER|devices m8 t85"
  "names-with-a-filter|devices --names takes no FILTER|devices --names m8"
  "names-elsewhere|--names belongs to 'devices'|signature --names"
  "device-suggestions|unknown device 'atmega328x' (did you mean ATmega328, ATmega328P, ATmega328PB?)|--device atmega328x signature"
  "device-suggestions-short|unknown device 'm3288' (did you mean ATmega328, ATmega328P?)|--device m3288 erase"
  "device-transposed|unknown device 'ATmega382P' (did you mean ATmega328P, ATmega32, ATmega32A?)|--device ATmega382P signature"
  "device-nothing-near|unknown device 'xyzzy' (see 'vantor-cli devices')|--device xyzzy signature"
  "simulated-device-suggestions|unknown simulated device 'attiny85s' (did you mean ATtiny85, ATtiny828, ATtiny84?)|--port sim:attiny85s signature"
  "image-without-subcommand|image takes info or convert|image"
  "russian-unknown-option|неизвестный параметр --frobnicate|--lang ru --frobnicate signature"
  "russian-device-suggestions|неизвестная микросхема 'atmega328x' (может быть, ATmega328, ATmega328P, ATmega328PB?)|--device atmega328x --lang=ru signature"
  "russian-no-command|не указана команда|--lang ru"
)
for entry in "${usage_cases[@]}"; do
  IFS='|' read -r name problem words <<<"$entry"
  read -ra argv <<<"$words"
  run "$cli" "${argv[@]}"
  status=$?
  try="Try 'vantor-cli --help' for more information."
  [[ $name == russian-* ]] && try="Подробнее: 'vantor-cli --help'."
  printf 'vantor-cli: %s\n%s\n' "$problem" "$try" >"$work/expected-err"
  if [ "$status" -eq 2 ] && [ ! -s "$work/out" ] && cmp -s "$work/err" "$work/expected-err"; then
    pass "usage $name"
  else
    fail "usage $name: exit $status"; show; sed 's/^/  expected err: /' "$work/expected-err"
  fi
done
# A problem of the words of a board command is told the same way, before the board is started.
run "$cli" --port sim:ATmega8/8A fuses write low 0x1FF
status=$?
if [ "$status" -eq 2 ] && [ "$(tail -n 2 "$work/err")" = "vantor-cli: fuses write takes a byte, 0x00 .. 0xFF, not '0x1FF'
Try 'vantor-cli --help' for more information." ]; then pass "usage after the board started"; else
  fail "usage after the board started: exit $status"; show; fi

# --- --version: the project's version from CMakeLists.txt --------------------------------------------
version=$(sed -nE 's/^project\(Vantor VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
run "$cli" --version
status=$?
if [ -n "$version" ] && [ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "vantor-cli $version" ] && [ ! -s "$work/err" ]; then
  pass "--version prints vantor-cli $version"
else fail "--version: exit $status (project version '$version')"; show; fi

# --- help in both languages ---------------------------------------------------------------------------
run "$cli" --help
if head -n 1 "$work/out" | grep -q '^usage: vantor-cli ' && grep -q '^  -v, --verbose' "$work/out" &&
   grep -q '^  devices --names' "$work/out"; then pass "help in English"; else fail "help in English"; show; fi
run "$cli" --lang ru --help
if head -n 1 "$work/out" | grep -q '^использование: vantor-cli ' && grep -q '^Параметры:' "$work/out" &&
   grep -q '^Команды:' "$work/out" && ! grep -q '^Options:' "$work/out"; then pass "help in Russian"; else
  fail "help in Russian"; show; fi
# The stored language counts when --lang is not given.
mkdir -p "$XDG_CONFIG_HOME/Vantor"
printf '[Language]\nRussian=1\n' >"$XDG_CONFIG_HOME/Vantor/vantor.ini"
run "$cli" frob
if grep -qxF "vantor-cli: неизвестная команда 'frob'" "$work/err"; then pass "stored language"; else
  fail "stored language"; show; fi
rm -f "$XDG_CONFIG_HOME/Vantor/vantor.ini"
# The simulated board the desktop program's board settings stored is this program's port too.
printf '[Connect]\nCOM=0\nPort=sim:ATmega328P\n' >"$XDG_CONFIG_HOME/Vantor/vantor.ini"
run "$cli" signature
status=$?
if [ "$status" -eq 0 ] && grep -q "1E 95 0F" "$work/out"; then pass "stored simulated port"; else
  fail "stored simulated port: exit $status"; show; fi
rm -f "$XDG_CONFIG_HOME/Vantor/vantor.ini"

# --- devices FILTER and the DeviceNo column -----------------------------------------------------------
run "$cli" devices
if head -n 1 "$work/out" | grep -qE '^ +# +Name +DeviceNo +Group +Flash +EEPROM +Page +Signature$'; then
  pass "devices has a DeviceNo column"; else fail "devices heading"; show; fi
# FILTER | the rows it lists
filter_cases=(
  "m328|ATmega328/328P ATmega328PB"
  "TINY85|ATtiny85"
  "89s5|AT89S51 AT89S52"
  "m48|ATmega48A/48PA ATmega48PB"
  "m2561|ATmega2560/2561"
  "ATmega644RFR2|ATmega64xRFR2"
)
for entry in "${filter_cases[@]}"; do
  IFS='|' read -r filter rows <<<"$entry"
  run "$cli" devices "$filter"
  status=$?
  got=$(awk 'NR > 1 { print $2 }' "$work/out" | tr '\n' ' ' | sed 's/ $//')
  if [ "$status" -eq 0 ] && [ "$got" = "$rows" ]; then pass "devices $filter"; else
    fail "devices $filter: exit $status, rows '$got', expected '$rows'"; show; fi
done
run "$cli" devices qqq
status=$?
if [ "$status" -eq 1 ] && [ ! -s "$work/out" ] && grep -qxF "vantor-cli: no chip matches 'qqq'" "$work/err"; then
  pass "devices with a filter that takes nothing"; else fail "devices qqq: exit $status"; show; fi

# The DeviceNo shown is the number a project file stores: a project with that number programs the
# chip without a word about its signature; the demonstration project's ATmega8 number does not.
mkdir -p "$work/job"
cp "$root/examples/demo.vn2" "$root/examples/blink.hex" "$root/examples/blink.eep" "$work/job/"
for chip in t85 m328p m2560 t2313; do
  run "$cli" devices "$chip"
  number=$(awk 'NR == 2 { print $3 }' "$work/out")
  sed "s/^DeviceNo=.*/DeviceNo=$number/" "$work/job/demo.vn2" >"$work/job/$chip.vn2"
  run "$cli" --port "sim:$chip" --project "$work/job/$chip.vn2" program flash "$work/job/blink.hex"
  status=$?
  if [ -n "$number" ] && [ "$status" -eq 0 ] && grep -qxF "Flash program: Done (84 bytes programmed)" "$work/out"; then
    pass "DeviceNo $number of $chip opens as $chip"; else fail "DeviceNo of $chip ('$number'): exit $status"; show; fi
  run "$cli" --port "sim:$chip" --project "$work/job/demo.vn2" program flash "$work/job/blink.hex"
  status=$?
  if [ "$status" -eq 1 ] && grep -qxF "Programming cancelled" "$work/out"; then pass "ATmega8's DeviceNo refuses $chip"; else
    fail "ATmega8 project on $chip: exit $status"; show; fi
done

# --- devices --names: every name listed is taken by --device and lists its row -----------------------
run "$cli" devices --names
cp "$work/out" "$work/names"
for name in ATmega8/8A ATmega328P m8 m328p m2560 t13 t85 t2313 89s51 89s52 s52 90can128; do
  grep -qxF -- "$name" "$work/names" || fail "devices --names lacks $name"
done
pass "devices --names holds the row, chip and short names"
[ "$(sort "$work/names" | uniq -d | wc -l)" -eq 0 ] && pass "devices --names: each name once" || fail "names repeat"
bad=0
while IFS= read -r name; do
  if ! "$cli" --device "$name" image info "$root/examples/blink.hex" >/dev/null 2>&1; then
    fail "--device '$name' refused"; bad=1
  fi
done <"$work/names"
[ "$bad" -eq 0 ] && pass "--device takes every listed name ($(wc -l <"$work/names") names)"

# --- names against the simulated board ------------------------------------------------------------------
# DEVICE (of --port sim:DEVICE and --device) | the signature line
name_cases=(
  "m8|Signature: 1E 93 07 - ATmega8/8A"
  "M328P|Signature: 1E 95 0F - ATmega328/328P"
  "atmega328|Signature: 1E 95 14 - ATmega328/328P"
  "m2561|Signature: 1E 98 02 - ATmega2560/2561"
  "t85|Signature: 1E 93 0B - ATtiny85"
  "T2313A|Signature: 1E 91 0A - ATtiny2313/2313A"
  "m168p|Signature: 1E 94 0B - ATmega168A/168PA"
)
for entry in "${name_cases[@]}"; do
  IFS='|' read -r device line <<<"$entry"
  check "sim:$device" 0 "$line" -- "$cli" --port "sim:$device" --device "$device" signature
done
# A short name picks the row: the named chip must be the one that answers.
check "short-device-name-wrong-chip" 1 "" -- "$cli" --port sim:m8 --device t85 program flash "$root/examples/blink.hex"
expect_err short-device-name-wrong-chip-said "not as ATtiny85"
check "short-device-name-right-chip" 0 "Flash program: Done (84 bytes programmed)" -- \
  "$cli" --port sim:t85 --device T85 program flash "$root/examples/blink.hex"

# --- images through standard input and output -----------------------------------------------------------
# One board on its own pty keeps its chip between the runs.
"$cli" image convert "$root/examples/blink.hex" "$work/blink.bin" >/dev/null 2>&1
"$cli" image convert "$root/examples/blink.hex" "$work/blink.srec" >/dev/null 2>&1
{ printf '\0'; head -c 511 /dev/urandom; } >"$work/eeprom.bin"  # a zero first: never read as HEX or S-records
# the bytes of the whole Flash after FILE of 84 bytes: the file, then 0xFF
expected_flash() { cat "$1"; head -c $((8192 - $(stat -c %s "$1"))) /dev/zero | tr '\0' '\377'; }
expected_flash "$work/blink.bin" >"$work/flash-expected.bin"
if start_sim --device ATmega8/8A; then
  p=(--port "$pty" --device m8)
  # INPUT | FORMAT (empty: by content) | label
  stdin_cases=(
    "$root/examples/blink.hex||hex by content"
    "$work/blink.srec||S-records by content"
    "$work/blink.bin|bin|binary by --format"
    "$root/examples/blink.hex|hex|hex by --format"
  )
  for entry in "${stdin_cases[@]}"; do
    IFS='|' read -r input format label <<<"$entry"
    fmt=(); [ -n "$format" ] && fmt=(--format "$format")
    run "$cli" "${p[@]}" erase
    run_in "$input" "$cli" "${p[@]}" "${fmt[@]}" program flash -
    status=$?
    if [ "$status" -eq 0 ] && grep -qxF "Flash program: Done (84 bytes programmed)" "$work/out"; then
      pass "program flash - ($label)"; else fail "program flash - ($label): exit $status"; show; fi
    run "$cli" "${p[@]}" --format bin read flash -
    status=$?
    if [ "$status" -eq 0 ] && cmp -s "$work/out" "$work/flash-expected.bin"; then pass "read flash - gives the bytes ($label)"; else
      fail "read flash - after $label: exit $status"; cmp "$work/out" "$work/flash-expected.bin"; sed 's/^/  err: /' "$work/err"; fi
    if grep -qxF "Flash read: OK" "$work/err"; then pass "the read's report went to stderr"; else fail "report not on stderr"; show; fi
  done
  run_in "$root/examples/blink.hex" "$cli" "${p[@]}" verify flash -
  status=$?
  if [ "$status" -eq 0 ] && grep -q "^Flash verify: OK" "$work/out"; then pass "verify flash -"; else fail "verify flash -: exit $status"; show; fi
  # Intel HEX (the default) and S-records on stdout hold the same bytes, and nothing else.
  run "$cli" "${p[@]}" read flash -
  cp "$work/out" "$work/out.hex"
  if [ "$(head -c 1 "$work/out.hex")" = ":" ] && "$cli" image convert "$work/out.hex" "$work/out-hex.bin" >/dev/null 2>&1 &&
     cmp -s "$work/out-hex.bin" "$work/flash-expected.bin"; then pass "read flash - writes Intel HEX by default"; else
    fail "read flash - as hex"; head -n 3 "$work/out.hex"; fi
  run "$cli" "${p[@]}" --format srec read flash -
  cp "$work/out" "$work/out.srec"
  if [ "$(head -c 2 "$work/out.srec")" = "S0" ] && "$cli" image convert "$work/out.srec" "$work/out-srec.bin" >/dev/null 2>&1 &&
     cmp -s "$work/out-srec.bin" "$work/flash-expected.bin"; then pass "read flash - --format srec"; else
    fail "read flash - as srec"; head -n 3 "$work/out.srec"; fi
  # The EEPROM, binary both ways.
  run_in "$work/eeprom.bin" "$cli" "${p[@]}" --format bin program eeprom -
  status=$?
  run "$cli" "${p[@]}" --format bin read eeprom -
  if [ "$status" -eq 0 ] && cmp -s "$work/out" "$work/eeprom.bin"; then pass "eeprom through stdin and stdout"; else
    fail "eeprom through stdin and stdout: exit $status"; show; fi
  run "$cli" "${p[@]}" --format eep read eeprom -
  if [ "$(head -c 1 "$work/out")" = ":" ] && cp "$work/out" "$work/out.eep" &&
     "$cli" image convert "$work/out.eep" "$work/out-eep.bin" --eeprom >/dev/null 2>&1 && cmp -s "$work/out-eep.bin" "$work/eeprom.bin"; then
    pass "read eeprom - --format eep"; else fail "read eeprom - --format eep"; show; fi
  # What is not an image is refused before the board is written.
  : >"$work/empty"
  printf 'not a hex file\n' >"$work/text"
  # INPUT | FORMAT | the problem on stderr
  refused_cases=(
    "$work/empty||vantor-cli: standard input holds no image"
    "$work/text|hex|vantor-cli: standard input is not Intel HEX (it does not begin with ':')"
    "$work/text|srec|vantor-cli: standard input is not S-records (it does not begin with an S-record)"
  )
  for entry in "${refused_cases[@]}"; do
    IFS='|' read -r input format problem <<<"$entry"
    fmt=(); [ -n "$format" ] && fmt=(--format "$format")
    run_in "$input" "$cli" "${p[@]}" "${fmt[@]}" program flash -
    status=$?
    if [ "$status" -eq 1 ] && grep -qxF -- "$problem" "$work/err" && ! grep -q "Flash program: Done" "$work/out"; then
      pass "refused: $problem"; else fail "stdin refused '$problem': exit $status"; show; fi
  done
fi

# --- -v, -vv and -q -------------------------------------------------------------------------------------
# The host's frames of a signature read begin with the connection the integration test expects byte
# for byte (its frames end with the release, which comes here after the signature's own frames).
expected=$(awk '/Atmega8ExampleExchangeByteForByte/ { on = 1 } on && /Hex\(sent\)/ { grab = 1 }
                grab { print } grab && /\)\)\);/ { exit }' "$root/tests/integration/ConnectionTest.cpp" |
  grep -oE '0x[0-9A-F]{2}' | sed 's/0x//' | tr '\n' ' ' | sed 's/ $//')
run "$cli" -vv --baud-code 1 --port sim:ATmega8/8A signature
status=$?
frames=$(grep -E '^ +[0-9]+\.[0-9]{6} >' "$work/err" | sed -E 's/^ +[0-9.]+ > //' | tr '\n' ' ' | sed 's/ $//')
connect=${expected% 2D 23 00 82 00}
if [ "$status" -eq 0 ] && [ -n "$expected" ] && [ "$connect" != "$expected" ] &&
   [[ "$frames" == "$connect "* ]] && [[ "$frames" == *" 2D 23 00 82 00" ]]; then
  pass "-vv: the host's frames are the integration test's"; else
  fail "-vv frames: exit $status"; echo "  expected: $expected"; echo "  got:      $frames"; fi
replies=$(grep -E '^ +[0-9]+\.[0-9]{6} <' "$work/err" | sed -E 's/^ +[0-9.]+ < //' | tr '\n' ' ')
[[ "$replies" == "2B 31 30 63 0D "* ]] && pass "-vv: the board's replies" || fail "-vv replies: $replies"
bad_lines=$(grep -E '^ +[0-9]' "$work/err" | grep -vcE '^ +[0-9]+\.[0-9]{6} [<>]( [0-9A-F]{2}){1,16}$')
times=$(grep -E '^ +[0-9]+\.[0-9]{6} [<>]' "$work/err" | awk '{ print $1 }')
if [ "$bad_lines" -eq 0 ] && [ "$times" = "$(sort -g <<<"$times")" ]; then pass "-vv: lines of at most 16 bytes, in time order"; else
  fail "-vv line form"; sed 's/^/  err: /' "$work/err"; fi
expect_err "-vv: the board's version" "vantor-cli: board answered 10c"
expect_err "-vv: the port at the bulk rate" "now at 115200"
run "$cli" -v --port sim:ATmega8/8A signature
if grep -qxF "vantor-cli: board answered 10c" "$work/err" && grep -q "^vantor-cli: opened .* at 19200$" "$work/err" &&
   ! grep -qE '^ +[0-9]+\.[0-9]{6} [<>]' "$work/err"; then pass "-v: steps without frames"; else fail "-v"; show; fi
# A 16-byte line holds a full 16 bytes: a Flash read sends and takes blocks.
run "$cli" --verbose --verbose --port sim:ATmega8/8A --device m8 read eeprom "$work/eeprom-read.bin"
grep -qE '^ +[0-9]+\.[0-9]{6} < ([0-9A-F]{2} ){15}[0-9A-F]{2}$' "$work/err" && pass "--verbose --verbose: 16 bytes a line" ||
  { fail "--verbose --verbose: no full line"; }

run "$cli" -q --port sim:ATmega8/8A program flash "$root/examples/blink.hex"
status=$?
if [ "$status" -eq 0 ] && [ ! -s "$work/err" ] && grep -qxF "Flash program: Done (84 bytes programmed)" "$work/out"; then
  pass "-q: nothing on stderr"; else fail "-q: exit $status"; show; fi
# -q keeps what the steps came to and leaves out the lines that announce them.
for words in "--device ATmega8/8A signature" "erase" "--device m8 read eeprom $work/quiet.eep"; do
  read -ra argv <<<"$words"
  run "$cli" -q --port sim:ATmega8/8A "${argv[@]}"
  status=$?
  if [ "$status" -eq 0 ] && [ -s "$work/out" ] && [ ! -s "$work/err" ] &&
     ! grep -qE '^(Reading signature|Reset strobe|Connection accepted|Erasing device|Checking signature|Reading Eeprom)' \
       "$work/out"; then
    pass "-q $words: results only"
  else fail "-q $words: exit $status"; show; fi
done
run "$cli" --quiet --port sim:ATmega8/8A --device ATmega328P program flash "$root/examples/blink.hex"
status=$?
if [ "$status" -eq 1 ] && grep -qF "give --force" "$work/err"; then pass "--quiet keeps the errors"; else fail "--quiet errors"; show; fi

# --- read into a name that does not say the format ----------------------------------------------------
# Nobody at a terminal to ask: refused before the board is touched, and no file; with --format, or
# an answer given beforehand, it is written.
rm -f "$work/out.txt"
run "$cli" --port sim:ATmega8/8A read flash "$work/out.txt"
status=$?
if [ "$status" -eq 2 ] && [ ! -e "$work/out.txt" ] && ! grep -q 'Reading Flash' "$work/out" &&
   grep -qxF "vantor-cli: '$work/out.txt' does not say which format to write, and there is no terminal to ask: name it .hex, .eep, .srec or .bin, or give --format hex, srec or bin" "$work/err"; then
  pass "read into .txt without a terminal: refused, nothing written"
else fail "read into .txt without a terminal: exit $status"; show; ls -l "$work/out.txt" 2>&1; fi
run "$cli" --port sim:ATmega8/8A --format hex read flash "$work/out.txt"
status=$?
if [ "$status" -eq 0 ] && [ "$(head -c 1 "$work/out.txt")" = ":" ]; then pass "read into .txt with --format hex"; else
  fail "read into .txt with --format hex: exit $status"; show; fi

# --- another programmer's options: a hint at this one's words -----------------------------------------
# NAME | WORDS | THE HINTED LINE
other_tool_cases=(
  "write|-p m328p -U flash:w:x.hex|--device m328p program flash x.hex"
  "read-with-format-and-port|-c stk500v1 -p m8 -P /dev/ttyUSB0 -U eeprom:r:e.hex:i|--port /dev/ttyUSB0 --device m8 read eeprom e.hex"
  "verify|-p t85 -U flash:v:/tmp/a.hex|--device t85 verify flash /tmp/a.hex"
  "no-memory|-p m8|--device m8 program flash FILE"
)
for entry in "${other_tool_cases[@]}"; do
  IFS='|' read -r name words line <<<"$entry"
  read -ra argv <<<"$words"
  run "$cli" "${argv[@]}"
  status=$?
  if [ "$status" -eq 2 ] && [ ! -s "$work/out" ] &&
     grep -qxF "vantor-cli: -p, -P and -U are another programmer's options; here: vantor-cli $line" "$work/err"; then
    pass "other tool's options: $name"
  else fail "other tool's options: $name: exit $status"; show; fi
done

# --- the command line's own words: no window captions, no COM ports -------------------------------------
printf ':10000000ZZ\n' >"$work/broken.hex"
: >"$work/all-err"
for words in "signature" "--port sim:ATmega8/8A program flash $work/broken.hex" \
             "--port sim:ATmega8/8A --device ATmega328P program flash $root/examples/blink.hex" \
             "--no --port sim:ATmega8/8A fuses write high 0xF9" "--port /dev/null signature" "--lang ru signature"; do
  read -ra argv <<<"$words"
  run "$cli" "${argv[@]}"
  cat "$work/out" "$work/err" >>"$work/all-err"
done
if grep -qE 'Vantor Program|Programmer Tamko|COM[ -]?port|COM-порт|Tamkoxx' "$work/all-err"; then
  fail "window captions or COM ports on the command line"; sed 's/^/  /' "$work/all-err"
elif grep -qxF "vantor-cli: error: Error in HEX file, line 1: 'Z' is not a hex digit" "$work/all-err" &&
     grep -qxF "vantor-cli: error: The chip in the socket answers as ATmega8/8A (1E 93 07), not as ATmega328/328P: nothing was written." "$work/all-err" &&
     grep -qF "vantor-cli: Warning: some of fuse bits" "$work/all-err"; then
  pass "errors, warnings and questions say vantor-cli"
else fail "errors and questions"; sed 's/^/  /' "$work/all-err"; fi

# --- hints beside the catalogue's texts -----------------------------------------------------------------
check no-port 1 "No port chosen" -- "$cli" signature
expect_err no-port-hint "vantor-cli: give --port PATH; \`vantor-cli ports\` lists the serial devices"
check no-port-quiet 1 "No port chosen" -- "$cli" -q signature
expect_no_err no-port-quiet-no-hint "give --port"
check missing-port 1 "Connection error" -- "$cli" --port "$work/ttyUSB9" signature
expect_err missing-port-said "vantor-cli: $work/ttyUSB9 does not exist"
expect_no_err missing-port-no-applications "other applications"
touch "$work/not-a-tty"
check not-a-tty 1 "Connection error" -- "$cli" --port "$work/not-a-tty" signature
expect_err not-a-tty-notice "$work/not-a-tty is not a serial device."
expect_no_err not-a-tty-no-applications "other applications"
if start_sim --device ATmega8/8A --firmware ldr; then
  check boot-loader 1 "Version conflict. You need to update firmware version." -- "$cli" --port "$pty" signature
  expect_err boot-loader-hint "vantor-cli: load the board firmware with \`vantor-cli --port PATH update-firmware\`"
  [ "$(grep -c 'update-firmware`' "$work/err")" -eq 1 ] && pass "the hint comes once" || { fail "hint count"; show; }
fi
if start_sim --device ATmega8/8A --identify-answer -; then
  check no-firmware 1 "Connection error" -- "$cli" --port "$pty" signature
  expect_err no-firmware-hint "vantor-cli: load the board firmware with"
fi

# --- the command line's texts in Russian ----------------------------------------------------------------
check russian-hint 1 "Порт не выбран" -- "$cli" --lang ru signature
expect_err russian-hint-text "vantor-cli: укажите --port ПУТЬ; \`vantor-cli ports\` перечисляет последовательные порты"
check russian-devices 0 "" -- "$cli" --lang ru devices t85
if head -n 1 "$work/out" | grep -qE '^ +# +Имя +DeviceNo +Группа +Flash +EEPROM +Стр\. +Сигнатура$' &&
   [ "$(awk 'NR == 2 { print $2 }' "$work/out")" = "ATtiny85" ]; then pass "russian devices heading"; else
  fail "russian devices heading"; show; fi
check russian-no-match 1 "" -- "$cli" --lang ru devices qqq
expect_err russian-no-match-text "vantor-cli: ни одна микросхема не подходит под 'qqq'"
check russian-missing-port 1 "Ошибка связи" -- "$cli" --lang ru --port "$work/ttyUSB9" signature
expect_err russian-missing-port-text "vantor-cli: $work/ttyUSB9 не существует"
check russian-question 1 "" -- "$cli" --lang ru --no --port sim:ATmega8/8A fuses write high 0xF9
expect_err russian-answer "-> Нет"
check russian-fuses 0 "" -- "$cli" --lang ru --port sim:ATmega8/8A fuses read
if grep -q '^Режим защиты: 0 (' "$work/out" && grep -qE '^Fuse Low: 0x[0-9A-F]{2}$' "$work/out" &&
   grep -qE '^  SPIEN +high +запрограммирован \(0\)$' "$work/out"; then pass "russian fuses read"; else
  fail "russian fuses read"; show; fi
check russian-trace 0 "" -- "$cli" --lang ru -v --port sim:ATmega8/8A signature
expect_err russian-trace-text "vantor-cli: плата ответила 10c"

echo
if [ "$failures" -eq 0 ]; then echo "all option checks passed"; else echo "$failures option checks failed"; fi
[ "$failures" -eq 0 ]
