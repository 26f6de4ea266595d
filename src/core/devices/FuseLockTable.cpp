#include "core/devices/FuseLockTable.h"

#include "core/devices/DeviceCatalogue.h"

namespace vantor {

namespace {

using Code4 = std::array<std::uint8_t, 4>;
using Code3 = std::array<std::uint8_t, 3>;

// How the bits of a description sit in its instructions.
enum class Kind {
  Avr,        // fuse bit i: byte i/8 (low, high, extended), bit i%8 of the fourth instruction byte;
              // LB1/LB2 at bits 0 and 1 of the fourth byte; boot-lock bits at 2..5
  At86Rf401,  // as Avr, but LB1/LB2 sit at bits 1 and 2 of the second instruction byte
  At89S,      // AT89S2051/4051/51/52: no fuse bits; the lock write uses its code only
  At89S8253,  // four fuse bits in the second byte of the low write; LB3, LB2, LB1 at bits 2, 1, 0
};

// A write instruction with its read instruction, or nothing ("present" off).
struct Instruction {
  bool present = false;
  Code4 write{};
  Code3 read{};
};

struct LockRead {
  bool present = false;
  Code3 code{};
};

constexpr Instruction Instr(Code4 write, Code3 read) { return {true, write, read}; }
constexpr LockRead Read(Code3 code) { return {true, code}; }
constexpr Instruction kNone{};
constexpr LockRead kNoRead{};

using Names = std::array<std::string_view, 32>;
using RuleNames = std::array<std::string_view, 10>;

// One description as written down: instructions, names, and the names of the bits that must
// stay programmed / unprogrammed. Positions and flags are derived from it by Build().
struct Row {
  Kind kind;
  int fuseCount;
  Code4 lockWrite;
  LockRead lockRead;
  Instruction low;
  Instruction high;
  Instruction ext;
  bool bootLock;
  Names names;
  RuleNames mustBeProgrammed;
  RuleNames mustBeUnprogrammed;
  std::array<int, 3> lockReadPos{0, 1, -1};
};

// Index of the one fuse named `name`; a name that is missing or given twice stops the build.
constexpr int FuseIndexOf(const Row& row, std::string_view name) {
  int found = -1;
  for (int i = 0; i < row.fuseCount; ++i) {
    if (row.names[i] == name) {
      if (found >= 0) throw "fuse name given twice in a safety rule's description";
      found = i;
    }
  }
  if (found < 0) throw "safety rule names a fuse the description does not have";
  return found;
}

// A description with nothing present and every position and bit number -1. Written out rather
// than left to the members' defaults: GCC 12 emits some of those defaults as 0 in a
// constant-evaluated table.
constexpr FuseLockInfo Blank() {
  FuseLockInfo f;
  for (BitInstruction* instruction : {&f.lockWrite, &f.lowWrite, &f.highWrite, &f.extWrite}) {
    for (BitPosition& p : instruction->pos) p = BitPosition{-1, -1};
  }
  f.lockReadPos.fill(-1);
  f.lowReadPos.fill(-1);
  f.highReadPos.fill(-1);
  f.extReadPos.fill(-1);
  f.bootLockPos.fill(-1);
  return f;
}

constexpr FuseLockInfo Build(const Row& row) {
  FuseLockInfo f = Blank();
  f.fuseCount = row.fuseCount;

  int named = 0;
  while (named < 32 && !row.names[named].empty()) ++named;
  if (named != row.fuseCount) throw "fuse count and fuse names disagree";
  if (row.fuseCount > 8 && !row.high.present && row.kind != Kind::At89S8253) throw "bits without a high byte";
  if (row.fuseCount > 16 && !row.ext.present) throw "bits without an extended byte";

  f.lockWrite.code = row.lockWrite;
  f.lockReadPresent = row.lockRead.present;
  f.lockReadCode = row.lockRead.code;
  f.lockReadPos = row.lockReadPos;

  f.lowWrite.code = row.low.write;
  f.lowReadPresent = row.low.present;
  f.lowReadCode = row.low.read;
  f.highPresent = row.high.present;
  f.highWrite.code = row.high.write;
  f.highReadCode = row.high.read;
  f.extPresent = row.ext.present;
  f.extWrite.code = row.ext.write;
  f.extReadCode = row.ext.read;

  for (int i = 0; i < row.fuseCount; ++i) f.fuseNames[i] = row.names[i];

  switch (row.kind) {
    case Kind::Avr:
    case Kind::At86Rf401:
      for (int i = 0; i < row.fuseCount; ++i) {
        const int bit = i % 8;
        switch (i / 8) {
          case 0:
            f.lowWrite.pos[i] = {3, bit};
            f.lowReadPos[i] = bit;
            break;
          case 1:
            f.highWrite.pos[i] = {3, bit};
            f.highReadPos[i] = bit;
            break;
          default:
            f.extWrite.pos[i] = {3, bit};
            f.extReadPos[i] = bit;
            break;
        }
      }
      if (row.kind == Kind::At86Rf401) {
        f.lockWrite.pos[0] = {1, 1};
        f.lockWrite.pos[1] = {1, 2};
      } else {
        f.lockWrite.pos[0] = {3, 0};
        f.lockWrite.pos[1] = {3, 1};
      }
      break;
    case Kind::At89S8253:
      for (int i = 0; i < row.fuseCount; ++i) {
        f.lowWrite.pos[i] = {1, i};
        f.lowReadPos[i] = i;
      }
      f.lockWrite.pos[0] = {1, 2};  // LB3
      f.lockWrite.pos[1] = {1, 1};  // LB2
      f.lockWrite.pos[2] = {1, 0};  // LB1
      break;
    case Kind::At89S:
      break;
  }

  if (row.bootLock) {
    f.bootLockCount = 4;
    f.bootLockPos = {2, 3, 4, 5};
    f.bootLockNames = {"BLB01", "BLB02", "BLB11", "BLB12"};
  }

  for (std::string_view name : row.mustBeProgrammed) {
    if (!name.empty()) f.fuseSafety[FuseIndexOf(row, name)] = 1;
  }
  for (std::string_view name : row.mustBeUnprogrammed) {
    if (!name.empty()) f.fuseSafety[FuseIndexOf(row, name)] = -1;
  }
  return f;
}

// The descriptions in index order. Columns: kind, fuse bits, lock write, lock read, low write /
// read, high write / read, extended write / read, boot-lock bits, fuse names (bit 0 first),
// bits that must stay programmed, bits that must stay unprogrammed[, lock read bit numbers].
constexpr std::array<FuseLockInfo, kFuseDescriptionCount> BuildTable() {
  const Row rows[kFuseDescriptionCount] = {
      // 0: ATtiny13/13A
      {Kind::Avr, 13, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), kNone, false,
       {"CKSEL0", "CKSEL1", "SUT0", "SUT1", "CKDIV8", "WDTON", "EESAVE", "SPIEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "DWEN", "SPMEN"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 1: ATtiny2313/2313A, ATtiny4313
      {Kind::Avr, 17, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "WDTON", "SPIEN", "EESAVE", "DWEN", "SPMEN"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 2: ATtiny24/24A, ATtiny43U, ATtiny44/44A, ATtiny84/84A, ATtiny87, ATtiny167
      {Kind::Avr, 17, {0xAC, 0xFF, 0x00, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0x00, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0x00, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0x00, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 3: ATtiny441, ATtiny841
      {Kind::Avr, 24, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0x00, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0x00, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0x00, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT", "_EMPTY_", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN", "BODACT0", "BODACT1", "BODPD0", "BODPD1", "ULPOSCSEL0", "ULPOSCSEL1", "ULPOSCSEL2"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 4: ATtiny828
      {Kind::Avr, 24, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0x00, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0x00, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0x00, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "_EMPTY_", "_EMPTY_", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "_EMPTY_", "BODACT0", "BODACT1", "BODPD0", "BODPD1"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 5: ATtiny1634
      {Kind::Avr, 21, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0x00, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0x00, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0x00, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT", "_EMPTY_", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN", "BODACT0", "BODACT1", "BODPD0", "BODPD1"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 6: ATtiny25, ATtiny45, ATtiny85
      {Kind::Avr, 17, {0xAC, 0xE0, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 7: AT86RF401
      {Kind::At86Rf401, 0, {0xAC, 0xE0, 0x00, 0x00}, kNoRead, kNone, kNone, kNone, false,
       {},
       {}, {}},
      // 8: ATtiny26
      {Kind::Avr, 13, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), kNone, false,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOPT", "PLLCK", "BODEN", "BODLEVEL", "EESAVE", "SPIEN", "RSTDISBL"},
       {}, {}},
      // 9: ATtiny261A, ATtiny461/461A, ATtiny48, ATtiny861/861A, ATtiny88
      {Kind::Avr, 17, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 10: ATmega48A/48PA, ATmega48PB
      {Kind::Avr, 17, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0x00, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 11: AT90USB64x, AT90USB128x
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "HWBE"},
       {"SPIEN"}, {}},
      // 12: ATmega8/8A
      {Kind::Avr, 16, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), kNone, true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN", "WDTON", "RSTDISBL"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 13: ATmega8U2, ATmega16/16A
      {Kind::Avr, 16, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), kNone, true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN", "JTAGEN", "OCDEN"},
       {"SPIEN"}, {}},
      // 14: ATmega16M1, ATmega32C1/32M1, ATmega64C1/64M1
      {Kind::Avr, 22, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "PSCRVB", "PSCRVA", "PSCRB"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 15: ATmega16U2/16U4, ATmega32U2/32U4
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "HWBE"},
       // Bit 14 is JTAGEN on the U4 chips but RSTDISBL on the U2 chips that share these rows:
       // forcing it programmed would disable the reset pin of a U2 and end serial programming for
       // good, so it carries no rule here. A U2 chip recognised by its signature gets description 39.
       {"CKSEL0", "SUT1", "CKDIV8", "BOOTSZ0", "BOOTSZ1", "SPIEN", "BODLEVEL2", "HWBE"}, {}},
      // 16: ATmega32/32A
      {Kind::Avr, 16, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), kNone, true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN", "JTAGEN", "OCDEN"},
       {"SPIEN"}, {}},
      // 17: ATmega8515
      {Kind::Avr, 16, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), kNone, true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN", "WDTON", "S8515C"},
       {"SPIEN"}, {}},
      // 18: ATmega8535
      {Kind::Avr, 16, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), kNone, true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN", "WDTON", "S8535C"},
       {"SPIEN"}, {}},
      // 19: ATmega162
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "_EMPTY_", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
       {"SPIEN"}, {}},
      // 20: ATmega64/64A
      {Kind::Avr, 18, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN", "JTAGEN", "OCDEN", "WDTON", "M103C"},
       {"SPIEN"}, {}},
      // 21: ATmega165A/165PA, ATmega169A/169PA
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
       {"SPIEN", "JTAGEN"}, {"RSTDISBL"}},
      // 22: ATmega128/128A
      {Kind::Avr, 18, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN", "JTAGEN", "OCDEN", "WDTON", "M103C"},
       {"SPIEN"}, {}},
      // 23: AT89S2051, AT89S4051 (the AT89S reading takes the low three bits of the lock byte, so
      // the lock read bit numbers are not used)
      {Kind::At89S, 0, {0xAC, 0xE7, 0x00, 0x00}, Read({0x24, 0xFF, 0xFF}), kNone, kNone, kNone, false,
       {},
       {}, {}, {-1, -1, -1}},
      // 24: AT89S51, AT89S52 (lock bits listed at 2, 3, 4 of the byte read back; not used either)
      {Kind::At89S, 0, {0xAC, 0xE0, 0x00, 0x00}, Read({0x24, 0x00, 0x00}), kNone, kNone, kNone, false,
       {},
       {}, {}, {2, 3, 4}},
      // 25: ATmega88A/88PA, ATmega88PB, ATmega168A/168PA, ATmega168PB, ATA6602/6612, ATA6603/6613
      {Kind::Avr, 19, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0x00, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "BOOTRST", "BOOTSZ0", "BOOTSZ1"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 26: ATmega328/328P
      {Kind::Avr, 19, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 27: ATmega328PB
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "CFD"},
       {"SPIEN", "CFD"}, {"RSTDISBL"}},
      // 28: AT89S8253
      {Kind::At89S8253, 4, {0xAC, 0xE7, 0xFF, 0xFF}, Read({0x24, 0xFF, 0xFF}), Instr({0xAC, 0x1F, 0xFF, 0xFF}, {0x21, 0xFF, 0xFF}), kNone, kNone, false,
       {"SerialPrgEn", "x2 Clock En", "UsrRowPrgEn", "Extern Clock En"},
       {"SerialPrgEn"}, {}, {-1, -1, -1}},
      // 29: AT90CAN32, AT90CAN64, AT90CAN128
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "TA0SEL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
       {"SPIEN"}, {}},
      // 30: ATmega325A/325PA, ATmega3250A/3250PA, ATmega645A/6450A, ATmega645P/6450P
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
       {"SPIEN", "JTAGEN"}, {"RSTDISBL"}},
      // 31: AT90PWM2/3, AT90PWM2B/3B
      {Kind::Avr, 24, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "_EMPTY_", "PSCRV", "PSC0RB", "PSC1RB", "PSC2RB"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 32: ATmega164A/164PA, ATmega324P, ATmega324A/324PA, ATmega644A/644PA
      {Kind::Avr, 19, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
       {"SPIEN", "JTAGEN"}, {}},
      // 33: ATmega329A/329PA, ATmega3290A/3290PA, ATmega649A/6490A, ATmega649P/6490P
      {Kind::Avr, 19, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1"},
       {"SPIEN", "JTAGEN"}, {"RSTDISBL"}},
      // 34: ATmega324PB
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "CFD"},
       {"SPIEN", "JTAGEN", "CFD"}, {}},
      // 35: ATmega640, ATmega64xRFR2, ATmega1280/1281, ATmega128RFA1, ATmega128xRFR2, ATmega1284/1284P, ATmega2560/2561, ATmega256xRFR2
      {Kind::Avr, 19, {0xAC, 0xE0, 0x00, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0x00, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0x00, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0x00, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
       {"SPIEN", "JTAGEN"}, {}},
      // 36: no catalogue row; kept so that the others keep their indices
      {Kind::Avr, 19, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "JTAGEN", "OCDEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
       {"SPIEN", "JTAGEN"}, {}},
      // 37: AT90USB82, AT90USB162
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "RSTDISBL", "DWEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "HWBE"},
       {"SPIEN"}, {"RSTDISBL"}},
      // 38: AT90PWM81, AT90PWM216/316
      {Kind::Avr, 24, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "_EMPTY_", "PSCRV", "PSC0RB", "PSC1RB", "PSC2RB"},
       {"CKDIV8", "SPIEN"}, {"RSTDISBL"}},
      // 39: ATmega8U2, ATmega16U2, ATmega32U2
      {Kind::Avr, 20, {0xAC, 0xFF, 0xFF, 0xFF}, Read({0x58, 0x00, 0x00}), Instr({0xAC, 0xA0, 0xFF, 0xFF}, {0x50, 0x00, 0x00}), Instr({0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}), Instr({0xAC, 0xA4, 0xFF, 0xFF}, {0x50, 0x08, 0x00}), true,
       {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "RSTDISBL", "DWEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "HWBE"},
       {"SPIEN"}, {"RSTDISBL"}},
  };
  std::array<FuseLockInfo, kFuseDescriptionCount> table{};
  for (int i = 0; i < kFuseDescriptionCount; ++i) table[i] = Build(rows[i]);
  return table;
}

constexpr std::array<FuseLockInfo, kFuseDescriptionCount> kTable = BuildTable();

// What an index outside the table gets: nothing present, no bits.
constexpr FuseLockInfo kNoDescription = Blank();

// The signatures of the U2 chips that share a catalogue row with a U4 chip.
constexpr Code3 kUsbU2Signatures[] = {
    {0x1E, 0x94, 0x89},  // ATmega16U2
    {0x1E, 0x95, 0x8A},  // ATmega32U2
};

}  // namespace

std::span<const FuseLockInfo> FuseLockTable() { return kTable; }

const FuseLockInfo& FuseLockDescription(int index) {
  if (index < 0 || index >= kFuseDescriptionCount) return kNoDescription;
  return kTable[static_cast<std::size_t>(index)];
}

int FuseDescriptionIndex(int deviceIndex, const std::array<std::uint8_t, 3>* signature) {
  if (deviceIndex < 0 || deviceIndex >= kDeviceCount) return -1;
  const int index = Device(deviceIndex).fuseTableIndex;
  if (index != kUsbU4FuseDescription || signature == nullptr) return index;
  for (const Code3& u2 : kUsbU2Signatures) {
    if (*signature == u2) return kUsbU2FuseDescription;
  }
  return index;
}

}  // namespace vantor
