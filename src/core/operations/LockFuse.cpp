/*
 * Reads, writes and verifies the lock and fuse bits of AVR, AT89S8253 and the remaining AT89S
 * chips over the board's serial frames. A FuseLockInfo description places each bit at a position
 * inside an instruction byte. In LockFuseState a 1 means programmed, which is a 0 bit on the wire,
 * so reading inverts each bit and writing clears it. ReadLockFuse connects, checks the signature
 * on AVR and decodes the replies, and ProgramLockFuse builds write frames from a state.
 * VerifyLockFuse reads and compares, and FactoryLockFuseState turns factory byte values into a
 * state with the same decoding.
 */
#include "core/operations/LockFuse.h"

#include <string>

#include "core/devices/FactoryFuses.h"
#include "core/devices/FuseSafety.h"
#include "core/link/BoardCommands.h"
#include "core/operations/CommandSupport.h"
#include "core/operations/FuseSafetyWarning.h"
#include "core/operations/SignatureErase.h"

namespace vantor {

namespace {

// An absent bit, given as a negative position, reads as 0.
bool Bit(std::uint8_t value, int bit) { return bit >= 0 && ((value >> bit) & 1) != 0; }

// Programmed clears the bit and unprogrammed sets it; a negative byte or bit leaves the code as it
// is. Example: bit 3 programmed turns 0xFF into 0xF7.
void PlaceBit(std::array<std::uint8_t, 4>& code, BitPosition pos, bool programmed) {
  if (pos.byte < 0 || pos.bit < 0) return;
  const auto mask = static_cast<std::uint8_t>(1u << pos.bit);
  if (programmed) {
    code[static_cast<std::size_t>(pos.byte)] &= static_cast<std::uint8_t>(~mask);
  } else {
    code[static_cast<std::size_t>(pos.byte)] |= mask;
  }
}

// '5' + three instruction bytes; the chip's answer, or -1.
int ReadFrame(CommandContext& c, const std::array<std::uint8_t, 3>& code) {
  // A missing reply maps to -1, so callers test for a negative value before narrowing to a byte.
  const auto value = c.protocol.Read(code).reply;
  return value ? *value : -1;
}

enum class WriteOutcome { Acknowledged, SendFailed, NotAcknowledged };

// '4' + four instruction bytes, an optional wait, then the reply, which must be '\r'.
WriteOutcome WriteFrame(CommandContext& c, const std::array<std::uint8_t, 4>& code, int waitMs = 0) {
  // Any reply other than kNotSent or kAck counts as not acknowledged.
  switch (c.protocol.Execute(code, waitMs).AsReply()) {
    case Reply::kNotSent: return WriteOutcome::SendFailed;
    case Reply::kAck: return WriteOutcome::Acknowledged;
    default: return WriteOutcome::NotAcknowledged;
  }
}

std::array<std::uint8_t, 3> SignatureBytes(const Signature& sig) {
  return {static_cast<std::uint8_t>(sig[0]), static_cast<std::uint8_t>(sig[1]), static_cast<std::uint8_t>(sig[2])};
}

// The AT89S51/52 lock byte read back carries LB1..LB3 at the positions its description lists, a 1
// meaning programmed; the modes are set one after the other, so the highest programmed bit tells
// the mode. The AT89S2051/4051 and AT89S8253 give the mode in their low three bits instead.
int At89SLockMode(const FuseLockInfo& info, std::uint8_t value) {
  if (info.lockReadPos[0] >= 0) {
    for (int mode = 3; mode >= 1; --mode) {
      if (Bit(value, info.lockReadPos[static_cast<std::size_t>(mode - 1)])) return mode;
    }
    return 0;
  }
  // Example for the low-three-bits form: 6 (binary 110) gives mode 1 and 0 gives mode 3, while a
  // pattern outside the four listed falls back to mode 0.
  switch (value & 0x07) {
    case 7: return 0;
    case 6: return 1;
    case 4: return 2;
    case 0: return 3;
    default: return 0;
  }
}

// The rows ATmega16U2/16U4 and ATmega32U2/32U4 cover two chips whose fuse bit 14 differs.
bool SharesU2Row(int deviceIndex) {
  // Both the signature-free description lookup and the device row's own table index must give the
  // U4 description.
  return FuseDescriptionIndex(deviceIndex, nullptr) == kUsbU4FuseDescription &&
         Device(deviceIndex).fuseTableIndex == kUsbU4FuseDescription;
}

}  // namespace

// Starts from the byte's write template and places every fuse the description lists; fuses with a
// negative position in this instruction leave the template untouched. byteIndex 0 is low, 1 is
// high, and any other value is the extended instruction.
std::array<std::uint8_t, 4> FuseWriteInstruction(const FuseLockInfo& info, int byteIndex, const LockFuseState& state) {
  const BitInstruction& instr = byteIndex == 0 ? info.lowWrite : byteIndex == 1 ? info.highWrite : info.extWrite;
  std::array<std::uint8_t, 4> code = instr.code;
  for (int i = 0; i < info.fuseCount; ++i) {
    PlaceBit(code, instr.pos[static_cast<std::size_t>(i)], state.fuse[static_cast<std::size_t>(i)] != 0);
  }
  return code;
}

// Reverses FuseWriteInstruction for one byte: only positions in the fourth instruction byte count,
// and a 0 bit becomes fuse value 1. Example: value 0xFE with a fuse at bit 0 sets that fuse to 1.
void SetFuseByte(const FuseLockInfo& info, int byteIndex, std::uint8_t value, LockFuseState& state) {
  const BitInstruction& instr = byteIndex == 0 ? info.lowWrite : byteIndex == 1 ? info.highWrite : info.extWrite;
  for (int i = 0; i < info.fuseCount; ++i) {
    const BitPosition pos = instr.pos[static_cast<std::size_t>(i)];
    if (pos.byte != 3 || pos.bit < 0) continue;
    state.fuse[static_cast<std::size_t>(i)] = ((value >> pos.bit) & 1) != 0 ? 0 : 1;
  }
}

// True when at least one fuse has a position in this instruction's data byte, which lets callers
// skip bytes the chip lacks.
bool HasFuseByte(const FuseLockInfo& info, int byteIndex) {
  const BitInstruction& instr = byteIndex == 0 ? info.lowWrite : byteIndex == 1 ? info.highWrite : info.extWrite;
  for (int i = 0; i < info.fuseCount; ++i) {
    const BitPosition pos = instr.pos[static_cast<std::size_t>(i)];
    if (pos.byte == 3 && pos.bit >= 0) return true;
  }
  return false;
}

// A nullptr from the factory table gives no state. Lock mode and boot lock bits keep the state's
// defaults, and valid follows whether the description can read the bits back.
std::optional<LockFuseState> FactoryLockFuseState(int deviceIndex, int descriptionIndex) {
  const FactoryFuseBytes* factory = FactoryFusesFor(deviceIndex, descriptionIndex);
  if (factory == nullptr) return std::nullopt;
  const FuseLockInfo& info = FuseLockDescription(descriptionIndex);
  LockFuseState state;
  state.valid = info.lockReadPresent;
  const std::uint8_t bytes[3] = {factory->low, factory->high, factory->ext};
  for (int b = 0; b < 3; ++b) {
    if (HasFuseByte(info, b)) SetFuseByte(info, b, bytes[b], state);
  }
  return state;
}

// Boot lock bits always sit in byte 3, and at most four are placed whatever bootLockCount says.
std::array<std::uint8_t, 4> AvrLockWriteInstruction(const FuseLockInfo& info, const LockFuseState& state) {
  std::array<std::uint8_t, 4> code = info.lockWrite.code;
  PlaceBit(code, info.lockWrite.pos[0], state.lockMode != 0);                         // LB1
  PlaceBit(code, info.lockWrite.pos[1], state.lockMode != 0 && state.lockMode != 1);  // LB2; mode 3 acts as 2
  for (int i = 0; i < info.bootLockCount && i < 4; ++i) {
    PlaceBit(code, BitPosition{3, info.bootLockPos[static_cast<std::size_t>(i)]},
             state.bootLock[static_cast<std::size_t>(i)] != 0);
  }
  return code;
}

// Takes the description from the device row first and, on AVR, again from the signature. The state
// is attached to the outcome both on success and when the chip has no read function.
Outcome ReadLockFuse(CommandContext& s) {
  if (NoPortChosen(s)) return OutcomeFor(s, Outcome::Refused(Reason::kNoPort));
  LockFuseState state;
  const DeviceInfo& device = s.device();
  int descIndex = FuseDescriptionIndex(s.deviceIndex, nullptr);
  const FuseLockInfo* info = &FuseLockDescription(descIndex);
  TargetConnection board(s);
  const auto failed = [&](Reason reason, Step step = Step::kNone) { return OutcomeFor(s, Outcome::Failed(reason, step)); };
  const auto read = [&](Outcome outcome) {
    outcome.lockFuse = LockFuseReading{state, descIndex};
    return outcome;
  };

  // Another chip than the one chosen answered: go on only when the user (or the policy) says so.
  const auto signatureMismatch = [&]() {
    // The answering chip's row is looked up from the signature just read; a matching row, or a yes
    // from Decide, lets the read go on.
    const int row = FindDeviceBySignature(s.board.lastSignature);
    if (row == s.deviceIndex) return false;
    if (s.Decide(Topic::kSignatureMismatch, s.Text(MessageId::kAskContinueDespiteSignatureMismatch))) return false;
    board.Disconnect();
    s.Report(MessageId::kOperationCancelled);
    return true;
  };

  // Without a read function the AVR path still connects and checks the signature so a wrong chip
  // is caught, then the invalid state is returned with kNoReadFunction.
  if (!info->lockReadPresent) {
    if (device.algorithm == kAlgorithmAvr) {
      s.Report(MessageId::kVerifyingSignature);
      if (!board.ConnectWithoutRelease(0)) return failed(board.failure(), Step::kConnect);
      if (!ReadSignatureBytes(s, s.board.lastSignature)) {
        board.Disconnect();
        s.ShowNotice(MessageId::kConnectionError);
        return failed(Reason::kConnection, Step::kSignatureCheck);
      }
      if (signatureMismatch()) return OutcomeFor(s, Outcome::Cancelled(Reason::kDeclined, Step::kSignatureCheck));
      board.DisconnectOrWarn();
    }
    s.ShowNotice(MessageId::kNoReadLockFuseFunction);
    return read(failed(Reason::kNoReadFunction));
  }

  state.valid = true;
  if (!board.ConnectWithoutRelease(0)) return failed(board.failure(), Step::kConnect);
  // Each later frame failure disconnects and reports a connection error under kLockFuse.
  const auto frameFailed = [&] {
    board.Disconnect();
    s.ShowNotice(MessageId::kConnectionError);
    return failed(Reason::kConnection, Step::kLockFuse);
  };

  if (device.algorithm == kAlgorithmAvr) {
    if (!ReadSignatureBytes(s, s.board.lastSignature)) {
      board.Disconnect();
      s.ShowNotice(MessageId::kConnectionErrorReadingSignature);
      return failed(Reason::kConnection, Step::kSignatureCheck);
    }
    if (signatureMismatch()) return OutcomeFor(s, Outcome::Cancelled(Reason::kDeclined, Step::kSignatureCheck));
    // A chip of a row shared by two layouts is read with the layout of the chip that answered.
    const auto sig = SignatureBytes(s.board.lastSignature);
    // Recomputed with the signature bytes, so the positions below come from the layout of the chip
    // that answered.
    descIndex = FuseDescriptionIndex(s.deviceIndex, &sig);
    info = &FuseLockDescription(descIndex);

    const int lock = ReadFrame(s, info->lockReadCode);
    if (lock < 0) return frameFailed();
    const auto value = static_cast<std::uint8_t>(lock);
    const bool l1 = Bit(value, info->lockReadPos[0]);
    const bool l2 = Bit(value, info->lockReadPos[1]);
    // Both lock bits reading 1 means no lock. LB1 at 1 with LB2 at 0 is shown as mode 0 with a
    // notice, LB1 at 0 alone gives mode 1, and both at 0 give mode 2.
    if (l1 && l2) {
      state.lockMode = 0;
    } else if (l1 && !l2) {
      state.lockMode = 0;
      s.ShowNotice(MessageId::kUnrecognizedLockBits);
    } else if (!l1 && l2) {
      state.lockMode = 1;
    } else {
      state.lockMode = 2;
    }
    for (int i = 0; i < info->bootLockCount && i < 4; ++i) {
      // Boot lock bits are inverted like fuses: a 0 read back stores 1.
      state.bootLock[static_cast<std::size_t>(i)] = Bit(value, info->bootLockPos[static_cast<std::size_t>(i)]) ? 0 : 1;
    }
    // Fuse indexes are shared across bytes, and a fuse absent from this byte has position -1. Only
    // the low pass (allBits) clears such fuses, so the high and extended passes keep what the low
    // pass stored.
    const auto readFuseByte = [&](const std::array<std::uint8_t, 3>& code, const std::array<int, 32>& positions,
                                  bool allBits) {
      const int byte = ReadFrame(s, code);
      if (byte < 0) return false;
      for (int i = 0; i < info->fuseCount; ++i) {
        const int pos = positions[static_cast<std::size_t>(i)];
        if (pos == -1) {
          if (allBits) state.fuse[static_cast<std::size_t>(i)] = 0;
          continue;
        }
        state.fuse[static_cast<std::size_t>(i)] = Bit(static_cast<std::uint8_t>(byte), pos) ? 0 : 1;
      }
      return true;
    };
    // The extended byte is read only when a high byte exists too; without a low read function no
    // fuse is read at all.
    if (info->lowReadPresent) {
      if (!readFuseByte(info->lowReadCode, info->lowReadPos, true)) return frameFailed();
      if (info->highPresent) {
        if (!readFuseByte(info->highReadCode, info->highReadPos, false)) return frameFailed();
        if (info->extPresent && !readFuseByte(info->extReadCode, info->extReadPos, false)) return frameFailed();
      }
    }
  } else {
    // Non-AVR chips skip the signature check, read the lock byte, then read the low byte with
    // every fuse inverted from its position.
    const int lock = ReadFrame(s, info->lockReadCode);
    if (lock < 0) return frameFailed();
    state.lockMode = At89SLockMode(*info, static_cast<std::uint8_t>(lock));
    if (info->lowReadPresent) {
      const int byte = ReadFrame(s, info->lowReadCode);
      if (byte < 0) return frameFailed();
      for (int i = 0; i < info->fuseCount; ++i) {
        state.fuse[static_cast<std::size_t>(i)] =
            Bit(static_cast<std::uint8_t>(byte), info->lowReadPos[static_cast<std::size_t>(i)]) ? 0 : 1;
      }
    }
  }
  board.DisconnectOrWarn();
  return read(OutcomeFor(s, Outcome::Done()));
}

Outcome ProgramLockFuse(CommandContext& s, const LockFuseState& state, bool programFuses, bool quiet) {
  // A quiet run logs a missing port instead of showing a notice, and it also skips the final
  // success notice.
  if (NoPortChosen(s, quiet)) return OutcomeFor(s, Outcome::Refused(Reason::kNoPort));
  TargetConnection board(s);
  if (!board.ConnectWithoutRelease(0)) return OutcomeFor(s, Outcome::Failed(board.failure(), Step::kConnect));

  const DeviceInfo& device = s.device();
  // The first thing that went wrong; the bits were all written while it stays kNone.
  Reason failure = Reason::kNone;
  const auto notice = [&](MessageId id, Reason why) {
    s.ShowNotice(id);
    if (failure == Reason::kNone) failure = why;
  };
  // An acknowledged write gives no notice; a send failure maps to a connection error and a missing
  // acknowledgement to a lock/fuse write error.
  const auto noticeFor = [&](WriteOutcome outcome) {
    if (outcome == WriteOutcome::SendFailed) notice(MessageId::kConnectionError, Reason::kConnection);
    if (outcome == WriteOutcome::NotAcknowledged) notice(MessageId::kErrorProgrammingLockFuseBits, Reason::kLockFuseNotWritten);
  };

  if (device.algorithm == kAlgorithmAvr) {
    int descIndex = FuseDescriptionIndex(s.deviceIndex, nullptr);
    bool fusesDone = true;
    if (programFuses && FuseLockDescription(descIndex).fuseCount > 0) {
      // On ATmega8U2/16U2/32U2 fuse bit 14 is RSTDISBL: programming it (or leaving SPIEN
      // unprogrammed) ends serial programming for good. Those bytes are never written from here.
      bool refuse = false;
      // When the signature cannot be read, the U2 layout is assumed, so a chip of a shared row is
      // then checked against U2 rules. A nonempty safety finding on that layout sets refuse, and
      // no fuse byte is sent.
      if (descIndex == kUsbU2FuseDescription || SharesU2Row(s.deviceIndex)) {
        Signature sig{};
        const bool known = ReadSignatureBytes(s, sig);
        const auto bytes = SignatureBytes(sig);
        if (known) descIndex = FuseDescriptionIndex(s.deviceIndex, &bytes);
        const bool u2Layout = descIndex == kUsbU2FuseDescription || !known;
        const FuseLockInfo& u2 = FuseLockDescription(kUsbU2FuseDescription);
        refuse = u2Layout && !CheckFuseSafety(u2, state, s.deviceIndex).bits.empty();
      }
      const FuseLockInfo& info = FuseLockDescription(descIndex);
      if (refuse) {
        s.ShowNotice(std::string(s.Text(MessageId::kErrorProgrammingLockFuseBits)) +
                     "\n\nThe fuse settings program RSTDISBL (or leave SPIEN unprogrammed). On ATmega8U2, "
                     "ATmega16U2 and ATmega32U2 that ends serial programming for good, so the fuse bytes were "
                     "not written. Correct the fuse settings and program again.");
        if (failure == Reason::kNone) failure = Reason::kUnsafeFuses;
        fusesDone = false;
      } else {
        // Low byte, then the high byte if there is one, then the extended byte if there is one.
        const int last = info.highPresent ? (info.extPresent ? 2 : 1) : 0;
        for (int b = 0; b <= last && fusesDone; ++b) {
          const WriteOutcome outcome = WriteFrame(s, FuseWriteInstruction(info, b, state));
          if (outcome == WriteOutcome::Acknowledged) {
            if (b == 0 || b == last) s.Report(MessageId::kLockFuseBitsProgrammed);
          } else {
            noticeFor(outcome);
            fusesDone = false;
          }
        }
      }
    }
    bool anyBootLock = false;
    for (std::uint8_t b : state.bootLock) anyBootLock = anyBootLock || b != 0;
    // The lock frame is sent only after every fuse write succeeded and only when something is to
    // be locked. It uses descIndex, which the signature may have changed, and a 40 ms wait.
    if (fusesDone && (state.lockMode != 0 || anyBootLock)) {
      const WriteOutcome outcome = WriteFrame(s, AvrLockWriteInstruction(FuseLockDescription(descIndex), state), 40);
      if (outcome == WriteOutcome::Acknowledged) {
        s.Report(MessageId::kLockFuseBitsProgrammed);
      } else {
        noticeFor(outcome);
      }
    }
    board.DisconnectOrWarn();
  } else if (device.algorithm == kAlgorithmAt89S8253) {
    const FuseLockInfo& info = FuseLockDescription(device.fuseTableIndex);
    std::array<std::uint8_t, 4> lock = info.lockWrite.code;
    // Mode n programs the first n of LB1..LB3: mode 1 programs LB1, mode 2 LB1 and LB2, mode 3 all
    // three.
    PlaceBit(lock, info.lockWrite.pos[0], state.lockMode == 3);                          // LB3
    PlaceBit(lock, info.lockWrite.pos[1], state.lockMode == 2 || state.lockMode == 3);   // LB2
    PlaceBit(lock, info.lockWrite.pos[2], state.lockMode >= 1 && state.lockMode <= 3);   // LB1
    const WriteOutcome lockOutcome = WriteFrame(s, lock, 40);
    if (lockOutcome != WriteOutcome::Acknowledged) {
      noticeFor(lockOutcome);
    } else {
      s.Report(MessageId::kLockFuseBitsProgrammed);
      // The fuse byte is written only after the lock frame was acknowledged.
      const WriteOutcome fuseOutcome = WriteFrame(s, FuseWriteInstruction(info, 0, state), 40);
      if (fuseOutcome == WriteOutcome::Acknowledged) {
        s.Report(MessageId::kLockFuseBitsProgrammed);
      } else {
        noticeFor(fuseOutcome);
      }
    }
    board.DisconnectOrWarn();
  } else {
    // AT89S2051/4051 take the step in the low bits of an all-ones code byte (E7 -> E6, E5, E4);
    // AT89S51/52 take it as the mode bits B1 B2 of a zero code byte (E0 -> E1, E2, E3).
    const FuseLockInfo& info = FuseLockDescription(device.fuseTableIndex);
    const std::array<std::uint8_t, 4>& code = info.lockWrite.code;
    // A code byte with both low bits clear gets the step OR'd in; otherwise the step's bits are
    // cleared. Example: step 3 clears both low bits, step 1 only bit 0.
    const bool stepAsModeBits = (code[1] & 0x03) == 0;
    bool failed = false;
    // One frame per mode step up to the requested mode, each followed by Sleep(250); mode 0 sends
    // nothing and is reported as programmed.
    for (int step = 1; step <= state.lockMode && step <= 3; ++step) {
      const auto second = static_cast<std::uint8_t>(stepAsModeBits ? (code[1] | step) : (code[1] & ~step));
      switch (WriteFrame(s, {code[0], second, code[2], 0xFF})) {
        case WriteOutcome::SendFailed: notice(MessageId::kConnectionError, Reason::kConnection); break;
        case WriteOutcome::NotAcknowledged: failed = true; break;
        case WriteOutcome::Acknowledged: break;
      }
      s.clock().Sleep(250);
    }
    board.DisconnectOrWarn();
    if (failed) {
      notice(MessageId::kErrorProgrammingLockFuseBits, Reason::kLockFuseNotWritten);
    } else {
      s.Report(MessageId::kLockFuseBitsProgrammed);
    }
  }
  // Unsafe fuses end as Refused and any other recorded failure as Failed, both under kLockFuse.
  if (failure == Reason::kNone) {
    if (!quiet) s.ShowNotice(MessageId::kLockFuseBitsProgrammed);
    return OutcomeFor(s, Outcome::Done());
  }
  if (failure == Reason::kUnsafeFuses) return OutcomeFor(s, Outcome::Refused(failure, Step::kLockFuse));
  return OutcomeFor(s, Outcome::Failed(failure, Step::kLockFuse));
}

// The heading comes first, then a line with both captions when the lock mode differs, then one
// line per differing fuse and boot lock bit.
std::string LockFuseDifferenceText(CommandContext& s, const FuseLockInfo& info, const LockFuseState& expected,
                                   const LockFuseState& read) {
  std::string text(s.Text(MessageId::kLockFuseVerifyFailed));
  const bool avr = s.device().algorithm == kAlgorithmAvr;
  if (expected.lockMode != read.lockMode) {
    const std::string want(LockModeCaption(expected.lockMode, avr, s.language()));
    const std::string is(LockModeCaption(read.lockMode, avr, s.language()));
    text += s.Format(MessageId::kLockModeMismatch, want, is);
  }
  const auto differ = [&](std::string_view name, std::uint8_t want, std::uint8_t is) {
    if (want == is) return;
    // The value read decides the wording: nonzero (programmed) gives 'should be unprogrammed', and
    // 0 gives 'should be programmed'.
    text += is != 0 ? s.Format(MessageId::kFuseShouldBeUnprogrammed, name)
                    : s.Format(MessageId::kFuseShouldBeProgrammed, name);
  };
  for (int i = 0; i < info.fuseCount; ++i) {
    differ(info.fuseNames[static_cast<std::size_t>(i)], expected.fuse[static_cast<std::size_t>(i)],
           read.fuse[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < info.bootLockCount && i < 4; ++i) {
    differ(info.bootLockNames[static_cast<std::size_t>(i)], expected.bootLock[static_cast<std::size_t>(i)],
           read.bootLock[static_cast<std::size_t>(i)]);
  }
  return text;
}

Outcome VerifyLockFuse(CommandContext& s, const LockFuseState& expected) {
  // A chip whose bits cannot be read cannot be verified either (its notice said so).
  Outcome outcome = ReadLockFuse(s);
  // A failed or refused read is returned unchanged, so no comparison runs on an invalid state.
  if (!outcome.ok()) return outcome;
  const LockFuseReading& read = *outcome.lockFuse;
  // The whole states are compared, lock mode included. On a mismatch the text uses the description
  // the read resolved, which on AVR follows the signature.
  if (read.state == expected) {
    s.ShowInformation(s.Text(MessageId::kLockFuseVerifyOk));
    return OutcomeFor(s, Outcome::Done());
  }
  s.ShowError(LockFuseDifferenceText(s, FuseLockDescription(read.descriptionIndex), expected, read.state));
  Outcome differs = OutcomeFor(s, Outcome::Failed(Reason::kLockFuseMismatch, Step::kLockFuse));
  differs.lockFuse = read;
  return differs;
}

Outcome OnLockFuseBits(CommandContext& s) {
  // Chips with no fuse table entry are refused before any connection is made.
  if (s.device().fuseTableIndex < 0) return OutcomeFor(s, Outcome::Refused(Reason::kNotOnChip));
  return ReadLockFuse(s);
}

bool ConfirmFuseSafety(CommandContext& c, const LockFuseState& state, int descriptionIndex) {
  const FuseLockInfo& info = FuseLockDescription(descriptionIndex);
  const FuseSafetyFinding finding = CheckFuseSafety(info, state, c.deviceIndex);
  // An empty finding passes without a question; otherwise the answer to the warning decides, and
  // the default answer is no.
  if (!finding.Any()) return true;
  return c.Decide(Topic::kFuseWarning, FuseSafetyWarningText(info, finding, c.language()), /*defaultYes=*/false,
                  MessageId::kWarningCaption);
}

}  // namespace vantor
