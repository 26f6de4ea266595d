// A small ATmega8 program for the demonstration project: blinks an LED on PB0 and keeps a
// four-byte serial number in EEPROM that the production run increments for every chip.
#include <avr/eeprom.h>
#include <avr/io.h>
#include <util/delay.h>

uint8_t serial_number[4] EEMEM = {0x00, 0x00, 0x00, 0x01};
char banner[] EEMEM = "Vantor demo";

int main(void) {
  DDRB |= _BV(PB0);
  for (;;) {
    PORTB ^= _BV(PB0);
    _delay_ms(250);
  }
}
