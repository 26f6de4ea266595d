// The board's firmware (and its boot loader): takes the bytes the host sends one at a time,
// runs the board commands, drives the target chip and says what to answer. It knows nothing of
// the line; PtyBoard moves the bytes and keeps the time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "sim/TargetChip.h"

namespace tamko::sim {

// True when the image's last four bytes hold the little-endian sum of the bytes before them.
bool ImageChecksumHolds(const std::vector<std::uint8_t>& image);

struct Reply {
  std::vector<std::uint8_t> bytes;
  int delayMs = 0;         // the board answers once the chip has finished this long a write
  unsigned rateAfter = 0;  // nonzero: the board runs at this rate once the reply has left
};

class BoardFirmware {
 public:
  // `chip`: what sits in the target socket; nullptr when it is empty.
  BoardFirmware(const BoardConfig& config, TargetChip* chip);

  // A chip is put in (or, with nullptr, the socket emptied). A new chip finds the reset line as
  // the board drives it.
  void SetChip(TargetChip* chip);

  // One byte that reached the board intact. True when the board answers (into `reply`).
  bool Receive(std::uint8_t byte, Reply& reply);

  unsigned BaudRate() const { return baud_; }
  // The board sends unasked bytes without end (the flood fault has struck).
  long BytesReceived() const { return bytesReceived_; }
  bool Flooding() const { return config_.floodAfterByte >= 0 && bytesReceived_ >= config_.floodAfterByte; }
  BoardStatus Status() const;
  const std::vector<std::uint8_t>& FirmwareReceived() const { return firmware_; }

  static constexpr int kFirmwareGroups = 3072;  // 4-byte groups of a firmware image

 private:
  int OperandCount(std::uint8_t command) const;
  bool Execute(std::uint8_t command, const std::vector<std::uint8_t>& operands, Reply& reply);
  bool ExecuteLoader(std::uint8_t command, Reply& reply);
  void WriteBlock(bool flash, const std::vector<std::uint8_t>& operands, Reply& reply);
  void ReadBlock(bool flash, int count, Reply& reply);
  bool ByteAddressing() const;  // AT89S device classes address Flash in bytes
  // Shifts an instruction out to the socket; an empty socket leaves the data line high.
  TargetChip::Result Target(const std::array<std::uint8_t, 4>& instruction);
  void DriveReset(bool held);

  const BoardConfig& config_;
  TargetChip* chip_ = nullptr;
  bool resetHeld_ = false;  // the board holds the target in its programming reset

  // Firmware state
  bool loader_ = false;            // the boot loader runs
  bool receivingFirmware_ = false; // the loader takes image groups
  std::vector<std::uint8_t> firmware_;
  std::array<char, 3> version_{};
  int identifyAnswer_ = '+';
  std::string identificationText_;
  bool prefixSent_ = false;
  unsigned baud_ = 19200;
  int deviceClass_ = -1;
  int spiCode_ = -1;
  int polling_ = -1;
  int timingCode_ = -1;
  std::uint32_t counter_ = 0;  // the address counter (see BoardFirmware.cpp)

  // Command being received
  bool inCommand_ = false;
  std::uint8_t command_ = 0;
  std::size_t need_ = 0;
  std::vector<std::uint8_t> operands_;
  bool wrongReplyPending_ = false;

  // Faults
  bool silent_ = false;
  bool strayPending_ = false;
  long bytesReceived_ = 0;
  int writeBlocks_ = 0;
  std::map<int, int> occurrences_;
};

}  // namespace tamko::sim
