// The built-in table of target chips: sizes, signatures, programming algorithm, the codes the
// board receives for each chip, and the stable number a project file stores.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Programming algorithm classes.
inline constexpr int kAlgorithmAvr = 0;
inline constexpr int kAlgorithmAt89S = 4;      // AT89S2051/4051/51/52: byte-wise
inline constexpr int kAlgorithmAt89S8253 = 12;

struct DeviceInfo {
  int group;                          // index into DeviceGroups()
  std::string_view name;              // "ATmega8/8A"
  int pageWords;                      // Flash page in 16-bit words; 0 = no pages
  int flashSize;                      // bytes
  int eepromSize;                     // bytes; 0 = none
  std::array<std::uint8_t, 3> signature;
  std::array<std::uint8_t, 3> altSignature;  // equals signature where the chip has only one
  int algorithm;                      // kAlgorithm*
  int flashWriteDelay;                // board byte-delay codes (low 8 bits are sent)
  int flashReadDelay;
  int eepromWriteDelay;
  int eepromReadDelay;
  int pageWaitMs;                     // wait after each Flash page write
  int boardDeviceCode;                // operand of the board's '&' command
  int fuseTableIndex;                 // index into FuseLockTable()
  int calibrationCount;               // oscillator calibration bytes; 0 = none
  int deviceNo;                       // number stored in project files

  bool IsAvr() const { return algorithm == kAlgorithmAvr; }
  int FlashPageBytes() const { return 2 * pageWords; }
};

inline constexpr int kDeviceCount = 86;
inline constexpr int kGroupCount = 7;
inline constexpr int kDefaultDeviceIndex = 24;  // "ATmega8/8A", the device of a new project
inline constexpr int kSpiPeriodCount = 8;
inline constexpr int kDefaultSpiPeriod = 4;

// All rows in catalogue order; the row index is "the device" everywhere in the program.
std::span<const DeviceInfo> DeviceCatalogue();
const DeviceInfo& Device(int index);  // index must be in 0..kDeviceCount-1

// Group captions, in group order ("AT86...", "AT89S...", ...).
std::span<const std::string_view> DeviceGroups();

// SPI clock choices: caption and the code sent in the board's configuration block.
std::string_view SpiPeriodCaption(int index);
std::uint8_t SpiPeriodCode(int spiPeriodIndex, const DeviceInfo& device);

// First row whose signature or alternative signature matches; -1 unless b0 is 0x1E or 0x1F,
// or when no row matches.
int FindDeviceBySignature(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);

// A chip's signature as read: three bytes, 0xFF where a byte was not read.
using Signature = std::array<std::uint32_t, 3>;
inline constexpr Signature kNoSignature{0xFF, 0xFF, 0xFF};
inline int FindDeviceBySignature(const Signature& s) {
  return FindDeviceBySignature(static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]),
                               static_cast<std::uint8_t>(s[2]));
}
// A locked AVR chip answers its signature as 00 01 02.
inline bool IsLockedSignature(const Signature& s) { return s[0] == 0x00 && s[1] == 0x01 && s[2] == 0x02; }
// Nothing answered: an empty socket reads FF FF FF, a data line held low 00 00 00.
inline bool IsNoChipSignature(const Signature& s) {
  return (s[0] == 0xFF && s[1] == 0xFF && s[2] == 0xFF) || (s[0] == 0x00 && s[1] == 0x00 && s[2] == 0x00);
}

// First row (catalogue order) carrying deviceNo, or -1.
int FindDeviceByNumber(int deviceNo);

// The chip names one row covers: "ATmega328/328P" covers ATmega328 and ATmega328P,
// "AT90PWM2B/3B" AT90PWM2B and AT90PWM3B, "ATmega16U2/16U4" ATmega16U2 and ATmega16U4.
std::vector<std::string> CoveredChipNames(std::string_view rowName);

// A row by name: the row's own name (case-insensitive), or one chip name that a row covers
// ("ATmega328P" selects "ATmega328/328P", "atmega2561" selects "ATmega2560/2561"). -1 if none.
int FindDeviceByName(std::string_view name);

// The internal RC oscillator frequency that calibration byte `index` (0-based, below the row's
// calibrationCount) is for, as the datasheets give it: "1", "2", "4", "8" for the four bytes of
// ATmega8/16/32/64/128 and their kin, "8" for the one byte of the newer chips ("16" for
// ATmega128RFA1 and the ATmega64x/128x/256xRFR2 chips, whose RC oscillator runs at 16 MHz),
// "9.6" and "4.8" for ATtiny13, "4" and "8" for ATtiny2313/4313. Empty for an index the row has
// no byte for.
std::string CalibrationFrequencyMHz(const DeviceInfo& device, int index);

}  // namespace vantor
