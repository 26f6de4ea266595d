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

// Number of descriptions. Index 36 belongs to no catalogue row but keeps its place; index 39 is
// the layout of ATmega8U2/16U2/32U2 (see FuseDescriptionIndex).
inline constexpr int kFuseDescriptionCount = 40;
inline constexpr int kUsbU4FuseDescription = 15;  // ATmega16U4/32U4 (rows shared with the U2 chips)
inline constexpr int kUsbU2FuseDescription = 39;  // ATmega8U2/16U2/32U2

// The descriptions, indexed by DeviceInfo::fuseTableIndex.
std::span<const FuseLockInfo> FuseLockTable();
// The description at `index`; an index outside the table yields a description with no
// instruction present and no bits (nothing is read, written or shown for it).
const FuseLockInfo& FuseLockDescription(int index);

// The description to use for catalogue row `deviceIndex`, or -1 for an index outside the
// catalogue. The rows "ATmega16U2/16U4" and "ATmega32U2/32U4" cover two chips whose high fuse
// bytes differ (bits 14 and 15 are JTAGEN/OCDEN on the U4, RSTDISBL/DWEN on the U2): with the
// signature read from the chip they get the U2 layout (39) for the U2's signature and the U4
// layout (15) otherwise; with no signature (nullptr) they get 15, which forces nothing on those
// two bits. Every other row gets its fuseTableIndex whatever the signature.
int FuseDescriptionIndex(int deviceIndex, const std::array<std::uint8_t, 3>* signature);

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
