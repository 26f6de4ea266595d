// The target chip behind the simulated board: it executes the 4-byte serial-programming
// instructions that the board shifts out and answers with the byte it drives during the fourth
// instruction byte, as AVR and AT89S chips do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/Simulator.h"

namespace vantor {
struct DeviceInfo;
struct FuseLockInfo;
}  // namespace vantor

namespace tamko::sim {

class TargetChip {
 public:
  // deviceIndex: a catalogue row. The configuration supplies the signature override, the
  // alternative signature, whether the chip starts locked and the Flash cell that does not program.
  TargetChip(int deviceIndex, const BoardConfig& config);

  struct Result {
    std::uint8_t out = 0xFF;  // what the chip drove during the fourth byte
    bool timedWrite = false;  // the instruction started a Flash page, Flash byte or EEPROM write
  };
  Result Execute(const std::array<std::uint8_t, 4>& instruction);

  // The board holds the chip in its programming reset (RESET low on an AVR, RST high on an 8051)
  // or lets it run. Letting go ends programming mode.
  void HoldInReset(bool held);
  bool ProgrammingMode() const { return programming_; }

  // The whole chip erase (Flash, EEPROM unless EESAVE keeps it, lock bits).
  void Erase();

  bool IsAt89S() const { return family_ != Family::Avr; }

  const ChipMemory& Memory() const { return mem_; }
  void SetFlash(const std::vector<std::uint8_t>& bytes);
  void SetEeprom(const std::vector<std::uint8_t>& bytes);
  void SetFuses(std::uint8_t low, std::uint8_t high, std::uint8_t ext);
  void SetLockByte(std::uint8_t lockByte);

 private:
  enum class Family { Avr, At89S, At89S8253 };

  Result ExecuteAvr(const std::array<std::uint8_t, 4>& in);
  Result ExecuteAt89S(const std::array<std::uint8_t, 4>& in);
  void WriteAvrLock(const std::array<std::uint8_t, 4>& in);
  void ProgramAt89SLockBit(int number);  // 1..3
  bool WriteProtected() const;           // LB1 programmed
  bool ReadProtected() const;            // LB2 programmed
  bool Locked() const;                   // any lock bit programmed
  std::uint8_t SignatureByte(int index) const;
  std::uint8_t& FuseByte(int which);
  void DefaultFuses();
  void ProgramFlashByte(std::size_t address, std::uint8_t value);  // address within the Flash

  const vantor::DeviceInfo& device_;
  const vantor::FuseLockInfo* description_ = nullptr;
  long stuckFlashByte_ = -1;  // Flash byte address whose cell keeps 0xFF; -1: none
  Family family_ = Family::Avr;
  bool at89s51Lock_ = false;  // AT89S51/52 lock layout (see TargetChip.cpp)
  ChipMemory mem_;
  std::array<std::uint8_t, 3> fuseMask_{};  // implemented bits of low, high, extended
  std::uint8_t lockMask_ = 0x03;            // implemented bits of the lock byte
  int eesaveFuse_ = -1;                     // fuse bit index of EESAVE, -1 if none
  std::vector<std::uint8_t> pageBuffer_;
  std::uint8_t extendedAddress_ = 0;
  bool held_ = false;
  bool programming_ = false;
};

}  // namespace tamko::sim
