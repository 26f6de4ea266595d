// The board's one-byte commands. Every exchange is request / reply; '\r' acknowledges.
#pragma once

#include <cstdint>

namespace vantor::board {

inline constexpr std::uint8_t kAck = 0x0D;             // '\r'
inline constexpr std::uint8_t kEsc = 0x1B;             // end of an information exchange; polling error reply

inline constexpr std::uint8_t kIdentify = '%';         // -> '+' or '*' firmware running, '-' none
inline constexpr std::uint8_t kVersion = '@';          // -> 3 version characters
inline constexpr std::uint8_t kDeviceClass = '&';      // + boardDeviceCode -> '\r'
inline constexpr std::uint8_t kAddressReset = ':';     // + 0x00 0x00 -> '\r'
inline constexpr std::uint8_t kConfigure = '#';        // + baud code, SPI code, polling -> '\r'
inline constexpr std::uint8_t kResetStrobe = 'Q';      // -> '\r'
inline constexpr std::uint8_t kResetLow = 'L';         // -> '\r'
inline constexpr std::uint8_t kResetHigh = 'U';        // -> '\r'
inline constexpr std::uint8_t kAt89SPrepare = '+';     // -> 1 byte, not examined
inline constexpr std::uint8_t kRelease = '-';          // -> '\r'
inline constexpr std::uint8_t kInstruction = '4';      // + 4 instruction bytes -> '\r'
inline constexpr std::uint8_t kReadInstruction = '5';  // + 3 instruction bytes -> 1 byte
inline constexpr std::uint8_t kAt89SErase = '3';       // + AC 04 00 00 -> '\r'
inline constexpr std::uint8_t kTiming = 'W';           // + timing code -> '\r'
inline constexpr std::uint8_t kWriteFlashBlock = '{';  // + n + n bytes -> '\r' or ESC
inline constexpr std::uint8_t kWriteEepromBlock = '>'; // + n + n bytes -> '\r' or ESC
inline constexpr std::uint8_t kReadFlashBlock = '}';   // + n -> n bytes
inline constexpr std::uint8_t kReadEepromBlock = '<';  // + n -> n bytes
inline constexpr std::uint8_t kIdentification = '?';  // -> L, L text bytes, '\r'
inline constexpr std::uint8_t kSerialNumber = 'N';     // -> 5 bytes, '\r'
inline constexpr std::uint8_t kVoltage = 'v';          // -> 2 bytes
inline constexpr std::uint8_t kBootLoader = '^';       // -> '+' ready to receive the firmware

// Replies to '%'.
inline constexpr std::uint8_t kFirmwareRunning = '+';
inline constexpr std::uint8_t kFirmwareRunningAlt = '*';
inline constexpr std::uint8_t kNoFirmware = '-';

// The firmware version the program needs, shown as "1.0c".
inline constexpr char kRequiredVersion[3] = {'1', '0', 'c'};

// Serial-programming instructions the host builds (sent after '4').
inline constexpr std::uint8_t kProgrammingEnable[4] = {0xAC, 0x53, 0x00, 0x00};
inline constexpr std::uint8_t kChipErase[4] = {0xAC, 0x80, 0x04, 0x00};
inline constexpr std::uint8_t kLoadExtendedAddress = 0x4D;  // 4D 00 x 00
inline constexpr std::uint8_t kWritePage = 0x4C;            // 4C aH aL 00
inline constexpr std::uint8_t kAt89SWriteByte = 0x40;       // 40 aH aL d
inline constexpr std::uint8_t kAt89SReadByte = 0x20;        // (after '5') 20 aH aL
inline constexpr std::uint8_t kReadSignature = 0x30;        // (after '5') 30 00 i
inline constexpr std::uint8_t kAt89SReadSignature = 0x28;   // (after '5') 28 00 a
inline constexpr std::uint8_t kReadCalibration = 0x38;      // (after '5') 38 00 i

}  // namespace vantor::board
