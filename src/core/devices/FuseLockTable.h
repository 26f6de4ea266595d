// Per-chip descriptions of the lock byte and the fuse bytes: the serial-programming instructions
// that read and write them, where every bit sits, the bits' names and the safety rules.
// "Programmed" is 0 in the chip and 1 in every state record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantor {

struct BitPosition {
  int byte = -1;  // 0..3 within the instruction, -1 = not part of it
  int bit = -1;   // 0..7
};

struct BitInstruction {
  std::array<std::uint8_t, 4> code{};
  std::array<BitPosition, 32> pos{};
};

struct FuseLockInfo {
  BitInstruction lockWrite;
  int fuseCount = 0;
  BitInstruction lowWrite;
  bool lockReadPresent = false;
  std::array<std::uint8_t, 3> lockReadCode{};
  std::array<int, 3> lockReadPos{-1, -1, -1};
  bool lowReadPresent = false;
  std::array<std::uint8_t, 3> lowReadCode{};
  std::array<int, 32> lowReadPos{};
  std::array<std::string_view, 32> fuseNames{};
  std::array<int, 32> fuseSafety{};  // 0 none, 1 must stay programmed, -1 must stay unprogrammed
  bool highPresent = false;
  BitInstruction highWrite;
  std::array<std::uint8_t, 3> highReadCode{};
  std::array<int, 32> highReadPos{};
  int bootLockCount = 0;
  std::array<int, 4> bootLockPos{-1, -1, -1, -1};
  std::array<std::string_view, 4> bootLockNames{};
  bool extPresent = false;
  BitInstruction extWrite;
  std::array<std::uint8_t, 3> extReadCode{};
  std::array<int, 32> extReadPos{};
};

inline constexpr std::string_view kEmptyFuseName = "_EMPTY_";

// The descriptions, indexed by DeviceInfo::fuseTableIndex.
std::span<const FuseLockInfo> FuseLockTable();
const FuseLockInfo& FuseLockDescription(int index);

// The lock and fuse values of one chip as read, edited, stored in a project and programmed.
struct LockFuseState {
  bool valid = false;  // read from a chip that has a lock read instruction
  int lockMode = 0;    // 0..3
  std::array<std::uint8_t, 32> fuse{};      // 1 = programmed
  std::array<std::uint8_t, 16> bootLock{};  // 1 = programmed

  // Lock mode, fuses and boot-lock bits; `valid` is not compared.
  friend bool operator==(const LockFuseState& a, const LockFuseState& b) {
    return a.lockMode == b.lockMode && a.fuse == b.fuse && a.bootLock == b.bootLock;
  }
};

}  // namespace vantor
