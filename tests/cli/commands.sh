#!/usr/bin/env bash
# End-to-end checks of vantor-cli: the texts on stdout, notices on stderr, and the exit status,
# against the in-process simulated board and against tamko-sim on its own pseudo-terminal.
# usage: commands.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"


# --- no board needed ---------------------------------------------------------------------------
check devices 0 "" -- "$cli" devices
[ "$(grep -c '^ *[0-9]' "$work/out")" -eq 86 ] && echo "ok   devices lists 86 rows" || { echo "FAIL devices rows"; failures=$((failures + 1)); }
grep -q ' 22  ATmega48A/48PA .*1E 92 05 / 1E 92 0A' "$work/out" && echo "ok   devices shows both signatures" || { echo "FAIL devices signatures"; failures=$((failures + 1)); }
check help 0 "" -- "$cli" --help
grep -q "update-firmware" "$work/out" && echo "ok   help lists the commands" || { echo "FAIL help"; failures=$((failures + 1)); }
check usage-no-command 2 "" -- "$cli"
check usage-bad-option 2 "" -- "$cli" --frobnicate signature
check usage-bad-device 2 "" -- "$cli" --device ATmega999 signature
check usage-bad-baud 2 "" -- "$cli" --baud-code 7 signature
check image-info 0 "Flash length: 84 (0x54) bytes, Checksum = 0x2C98" -- "$cli" image info "$root/examples/blink.hex"

# --- in-process simulated board ------------------------------------------------------------------
check signature 0 "Signature: 1E 93 07 - ATmega8/8A" -- "$cli" --port sim:ATmega8/8A --device ATmega8 signature
check signature-switches 0 "Signature: 1E 95 0F - ATmega328/328P" -- "$cli" --port sim:ATmega328P --device ATmega8 signature
check erase 0 "Device erased" -- "$cli" --port sim:ATmega8/8A erase
check blank-check 0 "Blank check: Flash is blank" -- "$cli" --port sim:ATmega8/8A blank-check
check program 0 "Flash program: Done (84 bytes programmed)" -- "$cli" --port sim:ATmega8/8A program flash "$root/examples/blink.hex"
check russian 0 "Чтение сигнатуры" -- "$cli" --lang ru --port sim:ATmega8/8A signature
check calibration 0 "" -- "$cli" --port sim:ATmega8/8A calibration
grep -q '^Calibration bytes: [0-9A-F][0-9A-F] [0-9A-F][0-9A-F] [0-9A-F][0-9A-F] [0-9A-F][0-9A-F]$' "$work/out" && echo "ok   calibration line" || { echo "FAIL calibration line"; failures=$((failures + 1)); }
check read-flash 0 "Flash read: OK" -- "$cli" --port sim:ATmega8/8A read flash "$work/read.bin"
[ "$(stat -c %s "$work/read.bin")" -eq 8192 ] && echo "ok   read writes 8192 bytes" || { echo "FAIL read size"; failures=$((failures + 1)); }
check verify-erased 1 "Flash verify: ERROR at byte 0 (0x0)" -- "$cli" --port sim:ATmega8/8A verify flash "$root/examples/blink.hex"
check no-image 1 "" -- "$cli" --port sim:ATmega8/8A program flash
check info 0 "Tamko ISP programmer v1.0c rev16 (Serial number 12 34 56 78 9A)" -- "$cli" --port sim:ATmega8/8A info
check fuses-read 0 "Lock mode: 0 (No)" -- "$cli" --port sim:ATmega8/8A fuses read
grep -q 'SPIEN' "$work/out" && echo "ok   fuses read names the bits" || { echo "FAIL fuses read names"; failures=$((failures + 1)); }
check fuses-program-needs-project 1 "" -- "$cli" --port sim:ATmega8/8A fuses program
check update-firmware-bad-file 1 "" -- "$cli" --port sim:ATmega8/8A update-firmware "$root/examples/blink.hex"
expect_err update-firmware-size "exactly 12288 bytes"
check no-port 1 "No port chosen" -- "$cli" signature
expect_err no-port-notice "No board specified"

# --- unattended runs ---------------------------------------------------------------------------
# A copy of the demonstration project: each good chip writes the next serial number back into
# its EEPROM file.
mkdir -p "$work/run" "$work/examples"
cp "$root/examples/demo.vn2" "$root/examples/blink.hex" "$root/examples/blink.eep" "$work/examples/"
demo="$work/examples/demo.vn2"
cd "$work/run"
check autoprogram 0 "Autoprogram: DONE (84 Flash and 16 Eeprom bytes programmed), serial number 0x00000001" -- "$cli" --port sim:ATmega8/8A "$demo" -autoprogram
expect_err autoprogram-ok-notice "AUTOPROGRAM: OK"
rm -f log.txt
check quiet-autoprogram 0 "" -- "$cli" --port sim:ATmega8/8A "$demo" -quietautoprogram
printf 'Vantor started in quietautoprogram mode.\nAUTOPROGRAM: OK\n' >"$work/expected-log"
cmp -s log.txt "$work/expected-log" && echo "ok   log.txt holds exactly the two lines" || { echo "FAIL log.txt"; cat log.txt; failures=$((failures + 1)); }
grep -q 'AUTOPROGRAM: OK' "$work/err" && { echo "FAIL quiet run showed the success notice"; failures=$((failures + 1)); } || echo "ok   quiet run shows no success notice"
grep -qxF "$demo" <(sed -n 's/^Project1=//p' "$XDG_CONFIG_HOME/Vantor/vantor.ini") && echo "ok   project on top of the recent list" || { echo "FAIL recent list"; failures=$((failures + 1)); }
sed -e "s#^Flash=.*#Flash=$work/missing.hex#" -e "s#^Eeprom=.*#Eeprom=$work/examples/blink.eep#" "$demo" >"$work/broken.vn2"
rm -f log.txt
check quiet-failure 1 "Autoprogram: ERROR reloading Flash" -- "$cli" --port sim:ATmega8/8A "$work/broken.vn2" -quietautoprogram
printf 'Vantor started in quietautoprogram mode.\n' >"$work/expected-log"
cmp -s log.txt "$work/expected-log" && echo "ok   failed run leaves only the start line" || { echo "FAIL failed log.txt"; cat log.txt; failures=$((failures + 1)); }
check autoprogram-command 0 "Autoprogram: DONE (84 Flash and 16 Eeprom bytes programmed), serial number 0x00000003" -- "$cli" --port sim:ATmega8/8A --project "$demo" autoprogram
check switch-other-case 2 "" -- "$cli" --port sim:ATmega8/8A "$demo" -AutoProgram
cd "$root"

# --- tamko-sim on its own pty ------------------------------------------------------------------
if start_sim --device ATmega8/8A; then
  check external-sim 0 "Signature: 1E 93 07 - ATmega8/8A" -- "$cli" --port "$pty" signature
  # A second program holding the port: flock it from this shell while vantor-cli tries.
  exec 9<>"$pty"; flock -n 9
  check busy-port 1 "Connection error" -- "$cli" --port "$pty" signature
  expect_err busy-port-notice "vantor-cli: Connection error: cannot open $pty. Check for other programs using it."
  flock -u 9; exec 9>&-
fi
if start_sim --device ATmega8/8A --identify-answer -; then
  check no-firmware 1 "Connection error" -- "$cli" --port "$pty" signature
  expect_err no-firmware-notice "Programmer has no firmware and should be updated."
fi
if start_sim --device ATmega8/8A --firmware ldr; then
  check boot-loader 1 "Version conflict. You need to update firmware version." -- "$cli" --port "$pty" signature
fi
if start_sim --device ATmega8/8A --firmware 10b; then
  check wrong-version 1 "Version conflict. You need to update firmware version." -- "$cli" --port "$pty" erase
  expect_err wrong-version-notice "FW version: 1.0b"
fi
if start_sim --device ATmega8/8A --bootloader; then
  check update-firmware 0 "Version successfully updated" -- "$cli" --yes --port "$pty" update-firmware
fi
head -c 12288 /dev/urandom >"$work/foreign.bin"
if start_sim --device ATmega8/8A --bootloader; then
  check update-firmware-foreign-image 1 "Update firmware version failed." -- "$cli" --yes --port "$pty" update-firmware "$work/foreign.bin"
  check update-firmware-answered-no 1 "" -- "$cli" --no --port "$pty" update-firmware
fi

# Ctrl-C: the first cancels after the current step, a second one aborts at once. Each comes once the
# program says it is there (its progress line; its "Cancelling"), never after a fixed time.
wait_err() {  # wait_err TEXT: until the last command's stderr holds TEXT (30 s at most)
  for _ in $(seq 1 600); do grep -qF -- "$1" "$work/err" && return 0; sleep 0.05; done
  return 1
}
# Random bytes after a zero byte: content that starts with ':' (1 in 256 of random files) or 'S'
# would be read as Intel HEX or S-records.
{ printf '\0'; head -c 8191 /dev/urandom; } >"$work/full.bin"
if start_sim --device ATmega8/8A --pace; then
  "$cli" --port "$pty" program flash "$work/full.bin" >"$work/out" 2>"$work/err" &
  pid=$!
  wait_err "Programming Flash:"; kill -INT "$pid"; wait "$pid"; status=$?
  if [ "$status" -eq 1 ] && grep -qxF "Programming cancelled" "$work/out"; then echo "ok   ctrl-c cancels"; else
    echo "FAIL ctrl-c: exit $status"; sed 's/^/  out: /' "$work/out"; failures=$((failures + 1)); fi
fi
# The second Ctrl-C comes well within one block write (20 s), so the abort always comes first.
if start_sim --device ATmega8/8A --pace --page-write-ms 20000; then
  "$cli" --port "$pty" program flash "$work/full.bin" >"$work/out" 2>"$work/err" &
  pid=$!
  wait_err "Programming Flash:"; kill -INT "$pid"; wait_err "Cancelling"; kill -INT "$pid"; wait "$pid"; status=$?
  if [ "$status" -eq 130 ] && grep -qF "Aborted." "$work/err"; then echo "ok   second ctrl-c aborts"; else
    echo "FAIL second ctrl-c: exit $status"; sed 's/^/  err: /' "$work/err"; failures=$((failures + 1)); fi
fi

[ "$failures" -eq 0 ] && echo "all command-line checks passed" || echo "$failures command-line checks failed"
exit $((failures > 0))
