#!/usr/bin/env bash
# Remakes examples/blink.hex and examples/blink.eep from examples/src/blink.c with the AVR
# toolchain (Debian packages gcc-avr, binutils-avr, avr-libc).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
avr-gcc -mmcu=atmega8 -DF_CPU=1000000UL -Os -o "$work/blink.elf" "$here/examples/src/blink.c"
avr-objcopy -O ihex -R .eeprom "$work/blink.elf" "$here/examples/blink.hex"
avr-objcopy -O ihex -j .eeprom --change-section-lma .eeprom=0 "$work/blink.elf" "$here/examples/blink.eep"
echo "made examples/blink.hex and examples/blink.eep"
