#!/usr/bin/env bash
# Remakes the image-file fixtures under tests/fixtures with the real AVR toolchain:
#   mega2560.hex / .bin      a program for the ATmega2560 whose tables reach past 64 KiB
#                            (avr-objcopy -O ihex writes type 02 records above 64 KiB)
#   mega2560-linear.hex      the same bytes written by srec_cat with type 04 records
#   mega8.hex / .bin         a program for the ATmega8 with an .eeprom section
#   mega8.eep / mega8-eep.bin  that EEPROM section as Intel HEX and as avr-objcopy -O binary
#   mega2560-merged.hex/.bin mega2560.hex (type 02 records) with boot2560 appended as srec_cat
#                            writes it (type 04 records), and the two programs' bytes in one image
#   *.elf                    the programs as avr-gcc links them: mega2560 (initialised .data),
#                            mega8 (.eeprom), fuses328 (.fuse, .lock, .signature, .eeprom, .data,
#                            a routine at 0x7000, debugging information), boot2560 (linked at
#                            0x3E000)
#   *-flash.bin, *-eeprom.bin, *-fuse.bin, *-lock.bin
#                            what avr-objcopy -O binary takes out of those ELF files
#   mega2560.srec, mega8.srec, mega8-s3.srec
#                            Motorola S-records by avr-objcopy (S2, S1 and forced S3 addresses)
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

# ELF files. Debugging information names the source folder as "." so that the file is the same
# wherever the checkout lies.
cp "$work/mega2560.elf" "$work/mega8.elf" "$out/"
(cd "$src" && avr-gcc -mmcu=atmega328p "${cflags[@]}" -g -fdebug-prefix-map="$src"=. \
  -Wl,--section-start=.bootloader=0x7000 -o "$out/fuses328.elf" fuses328.c)
avr-gcc -mmcu=atmega2560 "${cflags[@]}" -Wl,--section-start=.text=0x3E000 -o "$out/boot2560.elf" "$src/boot2560.c"
# The Flash: every loaded section but EEPROM, fuses and lock bits (and the signature, which
# fuses328 has), its gap before 0x7000 as 0xFF. The output starts at the lowest address, 0x3E000
# for boot2560. The EEPROM moved to 0.
elf_flash=(-O binary -R .eeprom -R .fuse -R .lock)
avr-objcopy "${elf_flash[@]}" -R .signature --gap-fill 0xff "$out/fuses328.elf" "$out/fuses328-flash.bin"
avr-objcopy -O binary -j .eeprom --change-section-lma .eeprom=0 "$out/fuses328.elf" "$out/fuses328-eeprom.bin"
avr-objcopy -O binary -j .fuse --change-section-lma .fuse=0 "$out/fuses328.elf" "$out/fuses328-fuse.bin"
avr-objcopy -O binary -j .lock --change-section-lma .lock=0 "$out/fuses328.elf" "$out/fuses328-lock.bin"
avr-objcopy "${elf_flash[@]}" "$out/boot2560.elf" "$out/boot2560-flash.bin"

# An application and a boot loader merged by appending one HEX file to the other: the first
# ends under a type 02 record (segment 0x1000), the second starts with a type 04 record.
srec_cat "$out/boot2560-flash.bin" -binary -offset 0x3E000 -o "$work/boot2560.hex" -intel -output_block_size=16
{ sed '$d' "$out/mega2560.hex"; cat "$work/boot2560.hex"; } > "$out/mega2560-merged.hex"
boot_end=$((0x3E000 + $(stat -c %s "$out/boot2560-flash.bin")))
srec_cat '(' "$out/mega2560.bin" -binary "$out/boot2560-flash.bin" -binary -offset 0x3E000 ')' \
  -fill 0xFF 0 "$boot_end" -o "$out/mega2560-merged.bin" -binary

# Motorola S-records (written from inside the fixture folder: the S0 header names the file).
(cd "$out" && avr-objcopy "${flash_only[@]}" -O srec "$work/mega2560.elf" mega2560.srec)
(cd "$out" && avr-objcopy "${flash_only[@]}" -O srec "$work/mega8.elf" mega8.srec)
(cd "$out" && avr-objcopy "${flash_only[@]}" -O srec --srec-forceS3 "$work/mega8.elf" mega8-s3.srec)

for f in mega2560.hex mega2560.bin mega2560-linear.hex mega8.hex mega8.bin mega8.eep mega8-eep.bin \
  mega2560-merged.hex mega2560-merged.bin mega2560.elf mega8.elf fuses328.elf boot2560.elf fuses328-flash.bin \
  fuses328-eeprom.bin fuses328-fuse.bin fuses328-lock.bin boot2560-flash.bin mega2560.srec mega8.srec \
  mega8-s3.srec; do
  printf '%-22s %8d bytes\n' "$f" "$(stat -c %s "$out/$f")"
done
