#!/usr/bin/env bash
# Remakes the image-file fixtures under tests/fixtures with the real AVR toolchain:
#   mega2560.hex / .bin      a program for the ATmega2560 whose tables reach past 64 KiB
#                            (avr-objcopy -O ihex writes type 02 records above 64 KiB)
#   mega2560-linear.hex      the same bytes written by srec_cat with type 04 records
#   mega8.hex / .bin         a program for the ATmega8 with an .eeprom section
#   mega8.eep / mega8-eep.bin  that EEPROM section as Intel HEX and as avr-objcopy -O binary
# Needs the Debian packages gcc-avr, binutils-avr, avr-libc and srecord.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/tests/fixtures"
src="$out/src"
for tool in avr-gcc avr-objcopy srec_cat; do
  command -v "$tool" >/dev/null || { echo "make-fixtures: $tool is missing (apt-get install gcc-avr binutils-avr avr-libc srecord)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Three tables of 30000 bytes (an AVR object may not exceed 32 KiB), filled from a fixed
# pseudo-random sequence so the bytes are the same on every run.
awk 'BEGIN {
  x = 12345;
  for (t = 0; t < 3; ++t) {
    printf "__attribute__((used)) const uint8_t table%d[30000] PROGMEM = {", t;
    for (i = 0; i < 30000; ++i) {
      x = (x * 1103515245 + 12345) % 2147483648;
      printf "%s%d", (i % 24 ? "," : ",\n  "), int(x / 65536) % 256;
    }
    printf "\n};\n";
  }
}' | sed '0,/{,/s//{/' > "$work/tables.body"
{
  echo '#include <avr/pgmspace.h>'
  echo '#include <stdint.h>'
  sed 's/{,$/{/' "$work/tables.body"
} > "$work/tables.h"

cflags=(-Os -std=gnu99 -Wall -ffunction-sections -fdata-sections -Wl,--gc-sections)
avr-gcc -mmcu=atmega2560 "${cflags[@]}" -I"$work" -o "$work/mega2560.elf" "$src/mega2560.c"
avr-gcc -mmcu=atmega8 "${cflags[@]}" -o "$work/mega8.elf" "$src/mega8_eeprom.c"

flash_only=(-R .eeprom -R .fuse -R .lock -R .signature -R .user_signatures)
eeprom_only=(-j .eeprom --set-section-flags=.eeprom=alloc,load --change-section-lma .eeprom=0 --no-change-warnings)

avr-objcopy "${flash_only[@]}" -O ihex "$work/mega2560.elf" "$out/mega2560.hex"
avr-objcopy "${flash_only[@]}" -O binary "$work/mega2560.elf" "$out/mega2560.bin"
srec_cat "$out/mega2560.bin" -binary -o "$out/mega2560-linear.hex" -intel -output_block_size=16
avr-objcopy "${flash_only[@]}" -O ihex "$work/mega8.elf" "$out/mega8.hex"
avr-objcopy "${flash_only[@]}" -O binary "$work/mega8.elf" "$out/mega8.bin"
avr-objcopy "${eeprom_only[@]}" -O ihex "$work/mega8.elf" "$out/mega8.eep"
avr-objcopy "${eeprom_only[@]}" -O binary "$work/mega8.elf" "$out/mega8-eep.bin"

for f in mega2560.hex mega2560.bin mega2560-linear.hex mega8.hex mega8.bin mega8.eep mega8-eep.bin; do
  printf '%-22s %8d bytes\n' "$f" "$(stat -c %s "$out/$f")"
done
