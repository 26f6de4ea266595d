#!/usr/bin/env bash
# What vantor-cli says of the chip in the socket when it cannot be read for what it holds: a
# locked chip answers every read with 0xFF, so a blank check, read or verify of it says "Device is
# locked" and fails (exit 1) instead of finding an erased chip, saving 0xFF bytes or naming byte 0;
# an empty socket answers FF FF FF, and erase, blank-check, read and verify of it say that no chip
# answered and fail instead of reporting it erased, blank or read.
# usage: chips.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

pass() { echo "ok   $1"; }
show() { sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"; }
fixtures="$root/tests/fixtures"

# --- a locked chip that holds a program ---------------------------------------------------------------
# NAME | ARGS (split on spaces) | what would be said of its 0xFF bytes | a file that must not be written
locked_cases=(
  "blank-check|blank-check|Blank check: Flash is blank|"
  "read-flash|read flash $work/flash.hex|Flash read: OK|$work/flash.hex"
  "read-eeprom|read eeprom $work/eeprom.bin|Read Eeprom: OK|$work/eeprom.bin"
  "read-flash-to-stdout|read flash -|Flash read: OK|"
  "verify-flash|verify flash $fixtures/mega8.hex|Flash verify: ERROR at byte 0 (0x0)|"
  "verify-eeprom|verify eeprom $fixtures/mega8.eep|Eeprom verify: ERROR at byte 0 (0x0)|"
)
if start_sim --device ATmega8/8A --locked --flash-file "$fixtures/mega8.bin" --eeprom-file "$fixtures/mega8-eep.bin"; then
  for entry in "${locked_cases[@]}"; do
    IFS='|' read -r name words not_said file <<<"$entry"
    read -ra argv <<<"$words"
    "$cli" --port "$pty" --device m8 "${argv[@]}" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    # The reports go to stderr while an image goes to stdout.
    cat "$work/out" "$work/err" >"$work/all"
    if [ "$status" -eq 1 ] && grep -qxF "Device is locked" "$work/all" && ! grep -qxF -- "$not_said" "$work/all"; then
      pass "locked chip: $name says so and fails"
    else
      fail "locked chip: $name: exit $status"; show
    fi
    if [ -n "$file" ]; then
      [ ! -e "$file" ] && pass "locked chip: $name wrote no file" || fail "locked chip: $name wrote $file"
    fi
  done
  # The chip is still locked and still holds its program: nothing above erased it.
  check "locked chip: signature still says so" 1 "Device is locked" -- "$cli" --port "$pty" --device m8 signature
fi

# --- an empty socket ---------------------------------------------------------------------------------
# NAME | ARGS | what stdout says | what would be said of it as done | a file that must not be written
empty_cases=(
  "erase|erase|Chip not erased - no chip answered (signature FF FF FF)|Device erased|"
  "blank-check|blank-check|No chip answered (signature FF FF FF)|Blank check: Flash is blank|"
  "read-flash|read flash $work/empty.hex|No chip answered (signature FF FF FF)|Flash read: OK|$work/empty.hex"
  "verify-flash|verify flash $fixtures/mega8.hex|No chip answered (signature FF FF FF)|Flash verify: ERROR at byte 0 (0x0)|"
  "signature|signature|No chip answered (signature FF FF FF)|Signature: FF FF FF - Unknown device|"
  "program-flash|program flash $fixtures/mega8.hex|No chip answered (signature FF FF FF)|Flash program: Done (158 bytes programmed)|"
)
if start_sim --device ATmega8/8A --no-chip; then
  for entry in "${empty_cases[@]}"; do
    IFS='|' read -r name words says not_said file <<<"$entry"
    read -ra argv <<<"$words"
    "$cli" --port "$pty" --device m8 "${argv[@]}" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    if [ "$status" -eq 1 ] && grep -qxF -- "$says" "$work/out" && ! grep -qxF -- "$not_said" "$work/out" &&
       grep -qF "No chip answered: is there a chip in the socket" "$work/err"; then
      pass "empty socket: $name says so and fails"
    else
      fail "empty socket: $name: exit $status"; show
    fi
    if [ -n "$file" ]; then
      [ ! -e "$file" ] && pass "empty socket: $name wrote no file" || fail "empty socket: $name wrote $file"
    fi
  done
fi

echo "chips.sh: sim runs $sim_runs"
[ "$failures" -eq 0 ]
