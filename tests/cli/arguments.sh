#!/usr/bin/env bash
# vantor-cli's arguments taken as arguments: only "--help" (and "help" or "-h" standing as the
# command) asks for the usage text, "--" ends the options; and commands that have nothing to work
# on say so instead of reporting work they did not do.
# usage: arguments.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; s=${s%"${s##*[![:space:]]}"}; printf '%s' "$s"; }

# Files the cases work on, in a folder of their own (the commands run there).
mkdir -p "$work/files/a-folder"
cd "$work/files"
cp "$root/examples/blink.hex" help
cp "$root/examples/blink.hex" ./-h
: >empty.bin
mkfifo a-fifo

# NAME | STATUS | LINE ON STDOUT | TEXT ON STDERR | LINE NOT ON STDOUT | ARGUMENTS (after --port sim:ATmega8/8A)
# A word in ARGUMENTS is one argument; every case runs in $work/files.
while IFS='|' read -r name want line err absent args; do
  name=$(trim "$name")
  [[ -z $name || $name == \#* ]] && continue
  read -ra words <<<"$args"
  check "$name" "$(trim "$want")" "$(trim "$line")" -- timeout 60 "$cli" --port sim:ATmega8/8A "${words[@]}"
  err=$(trim "$err")
  [ -n "$err" ] && expect_err "$name: stderr" "$err"
  absent=$(trim "$absent")
  if [ -n "$absent" ]; then
    if grep -qF -- "$absent" "$work/out"; then fail "$name: stdout has '$absent'"; else echo "ok   $name: no '$absent'"; fi
  fi
done <<'EOF_CASES'
# "help" and "-h" after the command are arguments (the files hold blink.hex until the reads
# at the end of the table replace them)
program-file-named-help      | 0 | Flash program: Done (84 bytes programmed) |                       | Options:         | program flash help
image-info-of-help           | 0 | Flash length: 84 (0x54) bytes, Checksum = 0x2C98 |                | Options:         | image info help
devices-filter-help          | 1 |                                           | no chip matches 'help' | Options:        | devices help
# after "--" nothing is an option
dash-h-after-double-dash     | 2 |                                           | unknown command '-h'  | Options:         | -- -h
program-dash-h-after-marker  | 0 | Flash program: Done (84 bytes programmed) |                       | Options:         | program flash -- -h
# a file with nothing in it has nothing to program
program-empty-flash          | 1 | No Flash file selected                    |                       | program: Done    | program flash empty.bin
program-empty-eeprom         | 1 | No Eeprom file selected                   |                       | program: Done    | program eeprom empty.bin
verify-empty-flash           | 1 | No Flash file selected                    |                       |                  | verify flash empty.bin
# a firmware file that is no regular file is said to be what it is, before the board is touched
update-firmware-folder       | 1 |                                           | 'a-folder': is a directory |           | update-firmware a-folder
update-firmware-fifo         | 1 |                                           | 'a-fifo': not a regular file |         | update-firmware a-fifo
# the usage text is still there where it is asked for
help-option-after-command    | 0 | Options:                                  |                       |                  | read flash --help
dash-h-before-command        | 0 | Options:                                  |                       |                  | -h read flash x.hex
help-as-command              | 0 | Options:                                  |                       |                  | help
# (last: these replace the files named help and -h; their names say no format, so it is given)
read-to-file-named-help      | 0 | Flash read: OK                            |                       | Options:         | --format bin read flash help
read-to-file-named-dash-h    | 0 | Flash read: OK                            |                       | Options:         | --format bin read flash -h
EOF_CASES

# What the reads wrote: the chip's 8 KiB under the names given.
for f in help -h; do
  if [ -f "$work/files/$f" ] && [ "$(stat -c %s -- "$work/files/$f")" -eq 8192 ]; then echo "ok   read saved '$f'"; else
    fail "read did not save '$f' with 8192 bytes"; fi
done

# --- reads that did not complete: no length and checksum of bytes never read -------------------------
no_image_line() {  # NAME: the last run's stdout has no "Flash length:" line
  if grep -q '^Flash length:' "$work/out"; then fail "$1: stdout has the image's length"; sed 's/^/  out: /' "$work/out"
  else echo "ok   $1: no length and checksum"; fi
}
# The board stops answering at the third block read.
if start_sim --device ATmega8/8A --silent-at '}:3'; then
  check read-fails 1 "Flash read: ERROR" -- "$cli" --port "$pty" --device ATmega8 read flash "$work/failed.hex"
  no_image_line read-fails
  [ ! -e "$work/failed.hex" ] && echo "ok   read-fails: nothing saved" || fail "read-fails: a file was saved"
fi
# Ctrl-C while the read runs (a paced board: a large chip takes a minute to read).
if start_sim --device ATmega128 --pace; then
  "$cli" --port "$pty" --device ATmega128 read flash "$work/cancelled.hex" >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  for _ in $(seq 1 200); do grep -q 'Reading Flash:' "$work/err" && break; sleep 0.05; done
  kill -INT "$pid"; wait "$pid"; status=$?
  if [ "$status" -eq 1 ] && grep -qxF "Flash read cancelled" "$work/out"; then echo "ok   read-cancelled"; else
    fail "read-cancelled: exit $status"; sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"; fi
  no_image_line read-cancelled
fi

[ "$failures" -eq 0 ] && echo "all argument checks passed" || echo "$failures argument checks failed"
exit $((failures > 0))
