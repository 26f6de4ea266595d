#!/usr/bin/env bash
# program reads back what it wrote: a byte the chip did not take fails the command with its
# address, the byte expected and the byte read; --no-verify skips the read; a chip that takes its
# bytes, a project's serial number and a locked chip written with --force are judged by the read.
# usage: readback.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

mkdir -p "$work/job" && cd "$work/job"
cp "$root/examples/demo.vn2" "$root/examples/blink.hex" "$root/examples/blink.eep" .

#   NAME               SIMULATOR              OPTIONS         COMMAND                      STATUS  A LINE ON STDOUT
cases=(
  "stuck-byte|--stuck-flash-byte 0x10||program flash blink.hex|1|  at 0x10 the image holds 0x12, the chip 0xFF"
  "stuck-byte-no-verify|--stuck-flash-byte 0x10|--no-verify|program flash blink.hex|0|Flash program: Done (84 bytes programmed)"
  "good-chip||--device ATmega8|program flash blink.hex|0|Flash verify: OK (84 bytes verified)"
  "locked-chip-forced|--locked|--force --device ATmega8|program flash blink.hex|1|Device is locked"
  "project-serial-number||--project demo.vn2|program eeprom|0|Eeprom verify: OK (16 bytes verified)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name simargs options command status last <<<"$entry"
  # shellcheck disable=SC2086  # the fields are word lists
  start_sim $simargs || continue
  # shellcheck disable=SC2086
  check "$name" "$status" "$last" -- "$cli" --port "$pty" $options $command
  if [ "$name" = stuck-byte-no-verify ]; then
    grep -q 'Verifying' "$work/out" && fail "$name: the chip was read back" || echo "ok   $name-not-read-back"
  fi
  kill "${sims[-1]}" 2>/dev/null
done

[ "$failures" -eq 0 ] && echo "all read-back checks passed" || echo "$failures read-back checks failed"
exit $((failures > 0))
