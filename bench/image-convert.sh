#!/usr/bin/env bash
# Intel HEX decoding, whole process against whole process: the time of
#   vantor-cli image convert big.hex big.bin
# divided by the time of
#   avr-objcopy -I ihex -O binary big.hex big.bin      and of
#   srec_cat big.hex -intel -o big.bin -binary
# on the same HEX file of several MiB (made here: random bytes written by srec_cat with type 04
# records, 16 bytes a line). Each command runs several times; the medians count. Prints the
# ratios measured in this one run, of wall time and of CPU time (user + system: on a busy machine
# the wall time also counts the waits for a processor). Aim: at most 0.2.
#
# usage: bench/image-convert.sh [path/to/vantor-cli] [MiB]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-${VANTOR_CLI:-$here/build/vantor-cli}}"
mib="${2:-6}"
runs="${RUNS:-7}"
[[ -x "$cli" ]] || { echo "image-convert: no vantor-cli at $cli (build it, or name it)" >&2; exit 1; }
for tool in avr-objcopy srec_cat; do
  command -v "$tool" >/dev/null || { echo "image-convert: $tool is missing (apt-get install binutils-avr srecord)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Settings of the person running this stay untouched.
export XDG_CONFIG_HOME="$work/config"

head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/source.bin"
srec_cat "$work/source.bin" -binary -o "$work/big.hex" -intel -output_block_size=16

# Runs a command `runs` times after one warm-up run and prints the median wall time and the
# median CPU time (user + system) in milliseconds.
measure() {
  local walls=() cpus=() t
  "$@" >/dev/null 2>&1
  for ((i = 0; i < runs; ++i)); do
    t=$( { TIMEFORMAT='%3R %3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    read -r real user sys <<<"$t"
    walls+=("$(awk -v r="$real" 'BEGIN { printf "%.3f", r * 1000 }')")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", (u + s) * 1000 }')")
  done
  echo "$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")" \
       "$(printf '%s\n' "${cpus[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")"
}

read -r ours_wall ours_cpu <<<"$(measure "$cli" image convert "$work/big.hex" "$work/ours.bin")"
read -r objcopy_wall objcopy_cpu <<<"$(measure avr-objcopy -I ihex -O binary "$work/big.hex" "$work/objcopy.bin")"
read -r srec_wall srec_cpu <<<"$(measure srec_cat "$work/big.hex" -intel -o "$work/srec.bin" -binary)"

# All three must have produced the same bytes, or the timing means nothing.
cmp -s "$work/ours.bin" "$work/source.bin" || { echo "image-convert: vantor-cli output differs" >&2; exit 1; }
cmp -s "$work/objcopy.bin" "$work/source.bin" || { echo "image-convert: avr-objcopy output differs" >&2; exit 1; }
cmp -s "$work/srec.bin" "$work/source.bin" || { echo "image-convert: srec_cat output differs" >&2; exit 1; }

hex_bytes=$(stat -c %s "$work/big.hex")
awk -v ow="$ours_wall" -v oc="$ours_cpu" -v aw="$objcopy_wall" -v ac="$objcopy_cpu" -v sw="$srec_wall" -v sc="$srec_cpu" \
    -v h="$hex_bytes" -v m="$mib" -v n="$runs" 'BEGIN {
  printf "HEX file: %.1f MiB of text for %d MiB of data; medians of %d runs each (wall time, CPU time)\n", h / 1048576, m, n;
  printf "vantor-cli image convert / avr-objcopy -I ihex -O binary: wall %.3f  cpu %.3f\n", ow / aw, oc / ac;
  printf "vantor-cli image convert / srec_cat -intel -o -binary:    wall %.3f  cpu %.3f\n", ow / sw, oc / sc;
  printf "(milliseconds, wall / cpu: vantor-cli %.0f / %.0f, avr-objcopy %.0f / %.0f, srec_cat %.0f / %.0f)\n",
         ow, oc, aw, ac, sw, sc;
}'
