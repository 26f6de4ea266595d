// The simulated Tamko board: a board firmware that answers the board's one-byte commands, with a
// target chip behind it that executes the serial-programming instructions the board shifts out,
// served on a fresh pseudo-terminal by a thread of its own. Programs open the pty's slave side as
// if it were the serial port of a real board.
#pragma once

#include <array>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamko::sim {

struct BoardConfig {
  std::string device = "ATmega8/8A";         // catalogue row name or a covered chip name
  std::array<char, 3> firmwareVersion{'1', '0', 'c'};  // answer to '@' ('l','d','r' = boot loader, 'e','r','r')
  int identifyAnswer = '+';                  // answer to '%': '+', '*', '-' or any byte
  std::vector<std::uint8_t> identifyPrefix;  // stray bytes sent before the first answer to '%'
  bool locked = false;                       // chip locked: signature reads 00 01 02 until erased
  // The chip's signature when given (any three bytes, 00 00 00 too); else the row's.
  std::optional<std::array<std::uint8_t, 3>> signature;
  bool altSignature = false;                 // the chip answers with the row's second signature
  std::string identificationText = "Tamko ISP programmer v1.0c rev16";  // '?' text; last 2 chars = revision
  std::array<std::uint8_t, 5> serialNumber{0x12, 0x34, 0x56, 0x78, 0x9A};
  std::array<std::uint8_t, 2> voltage{0x01, 0x00};  // 'v' reply
  bool bootLoader = false;                   // board starts in its boot loader
  bool rejectFirmware = false;               // after a firmware upload the board answers '%' with '-' (as it
                                             // does for an image whose checksum does not hold)
  bool chipPresent = true;                   // false: the socket starts empty (PtyBoard::InsertChip)
  // Faults
  long silentAfterByte = -1;     // stop answering anything after this many bytes received (total;
                                 //   bytes dropped for a wrong line speed do not count)
  int silentAtCommand = -1;      // stop answering from the first time this command byte arrives
  int silentAtOccurrence = 1;    //   ... its n-th occurrence
  int wrongReplyCommand = -1;    // answer this command (n-th occurrence) with wrongReplyByte
  int wrongReplyOccurrence = 1;  //   (the reply's first byte is replaced, its length kept)
  std::uint8_t wrongReplyByte = '?';
  int escOnWriteBlock = -1;      // answer ESC to the n-th (0-based) '{' / '>' write block
  long floodAfterByte = -1;      // once this many bytes are received (0: from the start) the board keeps
                                 //   sending floodByte, unasked and without end, between its answers
  std::uint8_t floodByte = 0x55;
  long hangupAfterByte = -1;     // once this many bytes are received the board goes away: its end of the
                                 //   line closes (the program's reads and writes then fail)
  int strayAfterCommand = -1;    // one byte (floodByte) more after the answer to this command's n-th
  int strayAfterOccurrence = 1;  //   occurrence
  long stuckFlashByte = -1;      // Flash byte address that never programs: it keeps reading 0xFF while
                                 //   the board acknowledges the write. A fault of the board's socket:
                                 //   every chip put in has it. -1 = none; outside the Flash: no effect
  // Timing
  bool paceAtWireSpeed = false;  // bytes take 10 bits each at the baud rate in force, both ways
  int pageWriteMs = 0;           // time the chip takes per page / EEPROM block / byte write
  // Record keeping: once this many bytes (both directions) are recorded, the older half goes.
  std::size_t transcriptLimit = 16u << 20;
  // Told (on the board's thread) each time the board answers '%': one look of the host at the
  // board, which a test can wait for.
  std::function<void()> onIdentify;
};

// One run of bytes in one direction, at the rate the board ran at. `garbled` marks bytes that
// crossed the line while the host's line speed differed from the board's: the board dropped
// what it received that way, and what it sent reached the host as garbage.
struct TranscriptEntry {
  bool fromHost = false;
  std::vector<std::uint8_t> bytes;
  unsigned baud = 19200;
  bool garbled = false;
};

// The target chip's memories and configuration bytes.
struct ChipMemory {
  std::vector<std::uint8_t> flash;     // erased = 0xFF
  std::vector<std::uint8_t> eeprom;
  std::uint8_t lockByte = 0xFF;        // 0 bits are programmed. AVR: the chip's lock byte;
                                       // AT89S: LB1..LB3 in bits 0..2, the other bits 1
                                       // (AT89S8253: user fuses in fuseLow bits 0..3)
  std::uint8_t fuseLow = 0xFF;
  std::uint8_t fuseHigh = 0xFF;
  std::uint8_t fuseExt = 0xFF;
  std::vector<std::uint8_t> calibration;
  std::array<std::uint8_t, 3> signature{};
};

// What the board's firmware holds between commands, for inspection.
struct BoardStatus {
  bool bootLoader = false;        // the boot loader runs (no firmware yet)
  bool silent = false;            // a silence fault has struck
  unsigned baud = 19200;          // rate the board runs at
  int deviceClass = -1;           // last '&' operand
  int spiCode = -1;               // '#' byte 2
  int polling = -1;               // '#' byte 3
  int timingCode = -1;            // last 'W' operand
  std::uint32_t addressCounter = 0;
  bool programmingMode = false;   // the target accepted Programming Enable
  long bytesReceived = 0;         // bytes that reached the board intact
  int writeBlocks = 0;            // '{' and '>' blocks taken
};

// Baud code of the '#' command (0..4) to bits per second; other codes give 19200.
unsigned BaudRateForBoardCode(int code);

class BoardEngine;  // the serving machinery (PtyBoard.cpp)

class PtyBoard {
 public:
  explicit PtyBoard(BoardConfig config);
  ~PtyBoard();  // stops and joins
  PtyBoard(const PtyBoard&) = delete;
  PtyBoard& operator=(const PtyBoard&) = delete;

  // Creates the pty and starts serving; false on failure (also when the device is unknown).
  bool Start();
  void Stop();
  bool Running() const;
  std::string SlavePath() const;  // what the program opens, e.g. /dev/pts/7
  std::string LastError() const;  // why Start failed

  // Thread-safe inspection and setup of the chip and the board.
  ChipMemory Chip() const;
  void SetFlash(std::vector<std::uint8_t> bytes);   // copied from address 0; the rest stays as it is
  void SetEeprom(std::vector<std::uint8_t> bytes);
  void SetFuses(std::uint8_t low, std::uint8_t high, std::uint8_t ext);
  void SetLockByte(std::uint8_t lockByte);
  BoardStatus Status() const;
  int DeviceIndex() const;  // catalogue row the chip belongs to; -1 if the name is unknown

  // The socket. With the chip out the target answers nothing: every byte it would drive reads
  // 0xFF (a signature reads FF FF FF), Programming Enable is not taken and writes change nothing;
  // Chip() is then empty and the setters above do nothing. InsertChip puts in a new chip of the
  // configured kind (replacing one that is there): Flash and EEPROM erased, fuses at the part's
  // defaults, unlocked, with the configuration's signature choice and stuck Flash byte. It sits
  // in whatever reset state the board drives, out of programming mode until Programming Enable.
  void RemoveChip();
  void InsertChip();
  bool ChipPresent() const;

  // Runs of bytes per direction, merged, with the board's rate (at most the latest
  // BoardConfig::transcriptLimit bytes).
  std::vector<TranscriptEntry> Transcript() const;
  void ClearTranscript();
  // Every byte the host sent / the board sent, in order, regardless of rate.
  std::vector<std::uint8_t> HostBytes() const;
  std::vector<std::uint8_t> BoardBytes() const;

  std::vector<std::uint8_t> FirmwareReceived() const;  // bytes taken by the boot loader

  // CPU time the serving thread has used so far (seconds); 0 when it is not running.
  double ServingCpuSeconds() const;

 private:
  std::unique_ptr<BoardEngine> engine_;
};

}  // namespace tamko::sim
