// What a station keeps of each chip in the production record, shared by the command line's
// station and the window's: the record line of one chip, the serial numbers it was given as the
// record and the station's views write them, and the board's own serial number.
#pragma once

#include <string>

#include "core/host/Outcome.h"
#include "core/link/Board.h"
#include "production/ChipRecord.h"

namespace vantor {

// The production record's line for one chip.
ChipRecord MakeChipRecord(const Outcome& result, const std::string& port, const std::string& boardSerial,
                          double seconds);
// "EEPROM 0x000001FF Flash 0x0010": the numbers the chip was programmed with; empty when none.
std::string SerialNumbersText(const Outcome& result);
// The board's serial number as ten hex digits, asked without a word on the terminal or in any
// log; empty when the board does not give it.
std::string BoardSerialNumber(Board& board);

}  // namespace vantor
