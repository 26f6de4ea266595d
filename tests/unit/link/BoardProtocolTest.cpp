// The board's frames byte for byte: what each typed call puts on the wire, what it makes of the
// board's answer (acknowledged, ESC, another byte, nothing), and what it gives when the request
// cannot even be sent.
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "WireFixture.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;
using tamko::sim::PtyBoard;

// ---- the calls' results in words ---------------------------------------------------------------

std::string Said(Reply reply) {
  // Each reply value maps to the word the table's result strings use. The case list and these
  // words must stay in step with those strings.
  switch (reply) {
    case Reply::kAck: return "ack";
    case Reply::kEsc: return "esc";
    case Reply::kOther: return "other";
    case Reply::kNone: return "none";
    case Reply::kNotSent: return "not sent";
  }
  // Reached only for a value that matches no listed enumerator, so an unexpected reply shows up as
  // a mismatch rather than going unnoticed.
  return "?";
}

// An answer byte, or the -1 (nothing came) and -2 (not sent) of the calls that give an int.
std::string SaidByte(int value) {
  // Negative values are printed as plain numbers, so nothing heard reads "-1" and not sent reads
  // "-2". They are never taken for a byte.
  if (value < 0) return std::to_string(value);
  // A non-negative answer is narrowed to one byte and shown in hex. For example, 43 gives "byte
  // 2B".
  const auto byte = static_cast<std::uint8_t>(value);
  return "byte " + HexOf(&byte, 1);
}

// The count is only used when a buffer came back. A null result from a block, voltage or serial
// read becomes "nothing", whatever count was asked for.
std::string SaidBytes(const std::uint8_t* bytes, std::size_t count) {
  return bytes != nullptr ? HexOf(bytes, count) : "nothing";
}

// An empty optional means no three-byte version arrived or nothing was sent. Both read "nothing".
std::string SaidVersion(const std::optional<std::array<std::uint8_t, 3>>& version) {
  return version ? HexOf(version->data(), 3) : "nothing";
}

// A '4' frame: how its reply maps, and the byte itself.
std::string SaidExecute(const BoardProtocol::InstructionResult& r) {
  // If the frame was never sent, only the mapped reply word is shown. Any stored reply byte is
  // ignored here.
  if (!r.sent) return Said(r.AsReply());
  // The reply byte follows the word when one arrived. For example, an ESC answer reads "esc 1B"
  // and a zero answer reads "other 00". A silent board has no byte, so it reads just "none".
  return Said(r.AsReply()) + (r.reply ? " " + HexOf(&*r.reply, 1) : "");
}

// A '5' frame: the target's byte.
std::string SaidRead(const BoardProtocol::InstructionResult& r) {
  // This check comes before the reply check. A frame that was never sent reads "not sent", not
  // "nothing".
  if (!r.sent) return "not sent";
  // The '5' reply is the target's data byte, so it is shown as a byte rather than mapped to ack,
  // esc or other.
  return r.reply ? SaidByte(*r.reply) : "nothing";
}

std::string SaidSent(bool sent) { return sent ? "sent" : "not sent"; }
std::string SaidAnswered(bool answered) { return answered ? "answered" : "no answer"; }

// The target in programming mode: held in reset, Programming Enable taken.
bool EnableProgramming(BoardProtocol& p, PtyBoard&) {
  // The && short-circuits, so Programming Enable is only sent once the reset line was
  // acknowledged. The unused board parameter lets this function fill a case's before slot
  // directly.
  return p.ResetLine('L') == Reply::kAck && p.Execute(ProgrammingEnableInstruction()).AsReply() == Reply::kAck;
}

// Produces a non-trivial byte pattern that depends only on the index. A shorter call therefore
// gives exactly the prefix of a longer one: Counting(255) matches the first 255 bytes of
// Counting(300).
std::vector<std::uint8_t> Counting(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // The product wraps when narrowed to a byte. For example, i = 37 gives 260, which is stored as
  // 04.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// A block of 300 bytes goes out as its first 255 with the count FF.
std::string LongBlockFrame() {
  // The frame starts with '{' and a count of FF. Only 255 payload bytes follow, even though the
  // call below is handed 300.
  std::vector<std::uint8_t> frame{0x7B, 0xFF};
  const auto bytes = Counting(255);
  frame.insert(frame.end(), bytes.begin(), bytes.end());
  // Built as a hex string in the same format as the other expected frames, so the test can compare
  // it and derive its byte count the same way.
  return HexOf(frame);
}

// ---- the table ---------------------------------------------------------------------------------

struct FrameCase {
  const char* name;
  void (*fault)(BoardConfig&);            // nullptr: the board answers as it should
  bool linkOpen;                          // false: the call meets a link that is not open
  bool (*before)(BoardProtocol&, PtyBoard&);  // exchanges that are not the call's; nullptr: none
  std::string (*call)(BoardProtocol&);    // the call, and what it gave, in words
  // Space-separated two-digit hex. The test works out how many bytes to take from this string's
  // length alone.
  std::string sent;                       // what reached the board for the call
  // The exact words the call lambda returns, built with the Said helpers above.
  std::string result;
  // Only explicit wait arguments appear here. Cases that use a call's default argument, such as
  // Identify(), expect an empty list.
  std::vector<int> waits;                 // what the call asked the clock for
};

// Lets the test framework show a failing parameter by its name instead of dumping the struct's
// bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

const std::vector<FrameCase>& FrameCases() {
  // Built once on first use and kept for the whole run. LongBlockFrame() runs during that
  // initialisation.
  static const std::vector<FrameCase> cases{
      // '%'
      {"identify", nullptr, true, nullptr, [](BoardProtocol& p) { return SaidByte(p.Identify()); }, "25", "byte 2B",
       {}},
      {"identify_alternative_answer", [](BoardConfig& c) { c.identifyAnswer = '*'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidByte(p.Identify(50)); }, "25", "byte 2A", {50}},
      {"identify_no_firmware", [](BoardConfig& c) { c.identifyAnswer = '-'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidByte(p.Identify()); }, "25", "byte 2D", {}},
      {"identify_silent", [](BoardConfig& c) { c.silentAtCommand = '%'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidByte(p.Identify()); }, "25", "-1", {}},
      {"identify_not_sent", nullptr, false, nullptr, [](BoardProtocol& p) { return SaidByte(p.Identify(50)); }, "",
       "-2", {}},
      {"identify_taking_the_last_of_stray_bytes", [](BoardConfig& c) { c.identifyPrefix = {0x00, 0x55}; }, true,
       nullptr, [](BoardProtocol& p) { return SaidByte(p.IdentifyTakingLast()); }, "25", "byte 2B", {}},
      {"identify_taking_the_last_silent", [](BoardConfig& c) { c.silentAtCommand = '%'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidByte(p.IdentifyTakingLast()); }, "25", "-1", {}},
      // '@'
      {"version", nullptr, true, nullptr, [](BoardProtocol& p) { return SaidVersion(p.Version(50)); }, "40",
       "31 30 63", {50}},
      {"version_of_the_boot_loader", [](BoardConfig& c) { c.firmwareVersion = {'l', 'd', 'r'}; }, true, nullptr,
       [](BoardProtocol& p) { return SaidVersion(p.Version()); }, "40", "6C 64 72", {}},
      {"version_silent", [](BoardConfig& c) { c.silentAtCommand = '@'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidVersion(p.Version()); }, "40", "nothing", {}},
      {"version_not_sent", nullptr, false, nullptr, [](BoardProtocol& p) { return SaidVersion(p.Version(50)); }, "",
       "nothing", {}},
      // '&'
      {"device_class", nullptr, true, nullptr, [](BoardProtocol& p) { return Said(p.SetDeviceClass(0x02)); },
       "26 02", "ack", {}},
      {"device_class_other_reply", [](BoardConfig& c) { c.wrongReplyCommand = '&'; }, true, nullptr,
       [](BoardProtocol& p) { return Said(p.SetDeviceClass(0x0C)); }, "26 0C", "other", {}},
      {"device_class_silent", [](BoardConfig& c) { c.silentAtCommand = '&'; }, true, nullptr,
       [](BoardProtocol& p) { return Said(p.SetDeviceClass(0x02)); }, "26 02", "none", {}},
      {"device_class_not_sent", nullptr, false, nullptr, [](BoardProtocol& p) { return Said(p.SetDeviceClass(0x02)); },
       "", "not sent", {}},
      // ':'
      {"reset_address", nullptr, true, nullptr, [](BoardProtocol& p) { return Said(p.ResetAddress()); }, "3A 00 00",
       "ack", {}},
      {"reset_address_answered_with_esc",
       [](BoardConfig& c) {
         // Setting a reply byte of 1B turns the wrong reply into ESC, so ResetAddress reports
         // "esc" rather than "other".
         c.wrongReplyCommand = ':';
         c.wrongReplyByte = 0x1B;
       },
       true, nullptr, [](BoardProtocol& p) { return Said(p.ResetAddress()); }, "3A 00 00", "esc", {}},
      // '#'
      {"configure", nullptr, true, nullptr,
       [](BoardProtocol& p) { return Said(p.Configure(MakeConfigurationBlock(0, 0x82, true), 50)); }, "23 00 82 01",
       "ack", {50}},
      {"configure_silent", [](BoardConfig& c) { c.silentAtCommand = '#'; }, true, nullptr,
       [](BoardProtocol& p) { return Said(p.Configure(MakeConfigurationBlock(0, 0x86, false))); }, "23 00 86 00",
       "none", {}},
      // 'Q', 'L', 'U'
      {"reset_strobe", nullptr, true, nullptr, [](BoardProtocol& p) { return Said(p.ResetLine('Q')); }, "51", "ack",
       {}},
      {"reset_low_other_reply", [](BoardConfig& c) { c.wrongReplyCommand = 'L'; }, true, nullptr,
       [](BoardProtocol& p) { return Said(p.ResetLine('L')); }, "4C", "other", {}},
      {"reset_high_silent", [](BoardConfig& c) { c.silentAtCommand = 'U'; }, true, nullptr,
       [](BoardProtocol& p) { return Said(p.ResetLine('U')); }, "55", "none", {}},
      {"reset_line_not_sent", nullptr, false, nullptr, [](BoardProtocol& p) { return Said(p.ResetLine('Q')); }, "",
       "not sent", {}},
      // '+', '-', ESC
      {"at89s_prepare", nullptr, true, nullptr, [](BoardProtocol& p) { return SaidAnswered(p.At89SPrepare()); },
       "2B", "answered", {}},
      {"at89s_prepare_silent", [](BoardConfig& c) { c.silentAtCommand = '+'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidAnswered(p.At89SPrepare()); }, "2B", "no answer", {}},
      {"release", nullptr, true, nullptr, [](BoardProtocol& p) { return Said(p.Release()); }, "2D", "ack", {}},
      {"esc", nullptr, true, nullptr, [](BoardProtocol& p) { return SaidSent(p.SendEsc()); }, "1B", "sent", {}},
      {"esc_not_sent", nullptr, false, nullptr, [](BoardProtocol& p) { return SaidSent(p.SendEsc()); }, "",
       "not sent", {}},
      // '4'
      {"execute", nullptr, true, nullptr,
       [](BoardProtocol& p) { return SaidExecute(p.Execute(ProgrammingEnableInstruction())); }, "34 AC 53 00 00",
       "ack 0D", {}},
      {"execute_waits_before_the_reply", nullptr, true, EnableProgramming,
       [](BoardProtocol& p) { return SaidExecute(p.Execute(ChipEraseInstruction(), 10)); }, "34 AC 80 04 00",
       "ack 0D", {10}},
      {"execute_answered_with_esc",
       [](BoardConfig& c) {
         // With the wrong reply set to 1B for '4', Execute reports ESC and keeps the byte, giving
         // "esc 1B".
         c.wrongReplyCommand = '4';
         c.wrongReplyByte = 0x1B;
       },
       true, nullptr, [](BoardProtocol& p) { return SaidExecute(p.Execute(ProgrammingEnableInstruction())); },
       "34 AC 53 00 00", "esc 1B", {}},
      {"execute_other_reply",
       [](BoardConfig& c) {
         // The same fault with byte 00 shows that any byte other than the acknowledgement and ESC
         // counts as "other".
         c.wrongReplyCommand = '4';
         c.wrongReplyByte = 0x00;
       },
       true, nullptr, [](BoardProtocol& p) { return SaidExecute(p.Execute(ProgrammingEnableInstruction())); },
       "34 AC 53 00 00", "other 00", {}},
      {"execute_silent", [](BoardConfig& c) { c.silentAtCommand = '4'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidExecute(p.Execute(ProgrammingEnableInstruction())); }, "34 AC 53 00 00",
       "none", {}},
      {"execute_not_sent", nullptr, false, nullptr,
       [](BoardProtocol& p) { return SaidExecute(p.Execute(ProgrammingEnableInstruction(), 10)); }, "", "not sent",
       {}},
      // '5'
      {"read_signature_byte", nullptr, true, EnableProgramming,
       [](BoardProtocol& p) { return SaidRead(p.Read(SignatureInstruction(1))); }, "35 30 00 01", "byte 93", {}},
      {"read_before_programming_mode", nullptr, true, nullptr,
       [](BoardProtocol& p) { return SaidRead(p.Read(SignatureInstruction(0))); }, "35 30 00 00", "byte FF", {}},
      {"read_silent", [](BoardConfig& c) { c.silentAtCommand = '5'; }, true, EnableProgramming,
       [](BoardProtocol& p) { return SaidRead(p.Read(SignatureInstruction(0))); }, "35 30 00 00", "nothing", {}},
      {"read_not_sent", nullptr, false, nullptr,
       [](BoardProtocol& p) { return SaidRead(p.Read(CalibrationInstruction(2))); }, "", "not sent", {}},
      // '3'
      {"at89s_erase", nullptr, true, nullptr, [](BoardProtocol& p) { return Said(p.At89SErase()); },
       "33 AC 04 00 00", "ack", {}},
      {"at89s_erase_silent", [](BoardConfig& c) { c.silentAtCommand = '3'; }, true, nullptr,
       [](BoardProtocol& p) { return Said(p.At89SErase()); }, "33 AC 04 00 00", "none", {}},
      // 'W'
      {"timing", nullptr, true, nullptr, [](BoardProtocol& p) { return Said(p.SetTiming(0x57)); }, "57 57", "ack",
       {}},
      {"timing_other_reply", [](BoardConfig& c) { c.wrongReplyCommand = 'W'; }, true, nullptr,
       [](BoardProtocol& p) { return Said(p.SetTiming(0xDC)); }, "57 DC", "other", {}},
      // '{', '>'
      {"write_flash_block", nullptr, true, nullptr,
       [](BoardProtocol& p) {
         // Three bytes give a count byte of 03, placed between the '{' and the data on the wire.
         const std::vector<std::uint8_t> bytes{0x01, 0x02, 0x03};
         return Said(p.WriteBlock('{', bytes));
       },
       "7B 03 01 02 03", "ack", {}},
      {"write_eeprom_block", nullptr, true, nullptr,
       [](BoardProtocol& p) {
         const std::vector<std::uint8_t> bytes{0xAA};
         return Said(p.WriteBlock('>', bytes));
       },
       "3E 01 AA", "ack", {}},
      {"write_block_of_more_than_255_bytes", nullptr, true, nullptr,
       [](BoardProtocol& p) { return Said(p.WriteBlock('{', Counting(300))); }, LongBlockFrame(), "ack", {}},
      {"write_block_polling_error", [](BoardConfig& c) { c.escOnWriteBlock = 0; }, true, nullptr,
       [](BoardProtocol& p) {
         const std::vector<std::uint8_t> bytes{0x10, 0x20};
         return Said(p.WriteBlock('{', bytes));
       },
       "7B 02 10 20", "esc", {}},
      {"write_block_silent", [](BoardConfig& c) { c.silentAtCommand = '>'; }, true, nullptr,
       [](BoardProtocol& p) {
         const std::vector<std::uint8_t> bytes{0x10};
         return Said(p.WriteBlock('>', bytes));
       },
       "3E 01 10", "none", {}},
      {"write_block_not_sent", nullptr, false, nullptr,
       [](BoardProtocol& p) {
         const std::vector<std::uint8_t> bytes{0x10};
         return Said(p.WriteBlock('{', bytes));
       },
       "", "not sent", {}},
      // '}', '<'
      {"read_flash_block",
       nullptr, true,
       [](BoardProtocol& p, PtyBoard& b) {
         // Five bytes are stored but only four are requested. The expected "11 22 33 44" shows the
         // read stops at the count it asked for.
         b.SetFlash({0x11, 0x22, 0x33, 0x44, 0x55});
         return EnableProgramming(p, b);
       },
       [](BoardProtocol& p) { return SaidBytes(p.ReadBlock('}', 4), 4); }, "7D 04", "11 22 33 44", {}},
      {"read_eeprom_block",
       nullptr, true,
       [](BoardProtocol& p, PtyBoard& b) {
         // The board's EEPROM is loaded before programming mode is entered. The setup is done in
         // before, so neither step shows in the compared transcript.
         b.SetEeprom({0xA5, 0x5A});
         return EnableProgramming(p, b);
       },
       [](BoardProtocol& p) { return SaidBytes(p.ReadBlock('<', 2), 2); }, "3C 02", "A5 5A", {}},
      {"read_block_silent", [](BoardConfig& c) { c.silentAtCommand = '}'; }, true, EnableProgramming,
       [](BoardProtocol& p) { return SaidBytes(p.ReadBlock('}', 64), 64); }, "7D 40", "nothing", {}},
      {"read_block_not_sent", nullptr, false, nullptr,
       [](BoardProtocol& p) { return SaidBytes(p.ReadBlock('<', 8), 8); }, "", "nothing", {}},
      // Load Extended Address
      {"load_extended_address", nullptr, true, nullptr,
       [](BoardProtocol& p) { return SaidSent(p.LoadExtendedAddress(0x20000)); }, "34 4D 00 01 00", "sent", {}},
      {"load_extended_address_upper", nullptr, true, nullptr,
       [](BoardProtocol& p) { return SaidSent(p.LoadExtendedAddress(0x5FFFF)); }, "34 4D 00 02 00", "sent", {}},
      // Its reply does not matter.
      {"load_extended_address_unanswered", [](BoardConfig& c) { c.silentAtCommand = '4'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidSent(p.LoadExtendedAddress(0)); }, "34 4D 00 00 00", "sent", {}},
      {"load_extended_address_not_sent", nullptr, false, nullptr,
       [](BoardProtocol& p) { return SaidSent(p.LoadExtendedAddress(0)); }, "", "not sent", {}},
      // '?'
      {"identification_length", nullptr, true, nullptr,
       [](BoardProtocol& p) { return SaidByte(p.RequestIdentification(50)); }, "3F", "byte 20", {50}},
      {"identification_text", nullptr, true, nullptr,
       [](BoardProtocol& p) {
         // A length of zero or less is reported as a number. That covers -1 for silence, -2 for
         // not sent, and zero. The text is only read for a positive length.
         const int length = p.RequestIdentification();
         if (length <= 0) return SaidByte(length);
         // Reading the text sends nothing further, which is why this case expects only "3F" on the
         // wire. The expected text is 32 characters long, matching the length byte 20 of the
         // identification_length case.
         const std::uint8_t* text = p.ReceiveIdentificationText(static_cast<std::size_t>(length));
         // The text is not NUL-terminated, so the string is built from an explicit length.
         return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
                                : std::string("nothing");
       },
       "3F", "Tamko ISP programmer v1.0c rev16", {}},
      {"identification_silent", [](BoardConfig& c) { c.silentAtCommand = '?'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidByte(p.RequestIdentification()); }, "3F", "-1", {}},
      {"identification_not_sent", nullptr, false, nullptr,
       [](BoardProtocol& p) { return SaidByte(p.RequestIdentification(50)); }, "", "-2", {}},
      // 'N'
      {"serial_number", nullptr, true, nullptr,
       [](BoardProtocol& p) {
         // SerialNumber reports through this out-parameter whether the 'N' went out, separately
         // from whether six bytes came back.
         bool sent = false;
         const std::uint8_t* serial = p.SerialNumber(sent);
         return SaidSent(sent) + ", " + SaidBytes(serial, 6);
       },
       "4E", "sent, 12 34 56 78 9A 0D", {}},
      {"serial_number_silent", [](BoardConfig& c) { c.silentAtCommand = 'N'; }, true, nullptr,
       [](BoardProtocol& p) {
         bool sent = false;
         const std::uint8_t* serial = p.SerialNumber(sent);
         return SaidSent(sent) + ", " + SaidBytes(serial, 6);
       },
       "4E", "sent, nothing", {}},
      {"serial_number_not_sent", nullptr, false, nullptr,
       [](BoardProtocol& p) {
         // Starting at true shows that the call itself sets sent to false on a closed link, rather
         // than leaving the caller's value in place.
         bool sent = true;
         const std::uint8_t* serial = p.SerialNumber(sent);
         return SaidSent(sent) + ", " + SaidBytes(serial, 6);
       },
       "", "not sent, nothing", {}},
      // 'v'
      {"voltage", [](BoardConfig& c) { c.voltage = {0x01, 0x07}; }, true, nullptr,
       [](BoardProtocol& p) { return SaidBytes(p.Voltage(), 2); }, "76", "01 07", {}},
      {"voltage_silent", [](BoardConfig& c) { c.silentAtCommand = 'v'; }, true, nullptr,
       [](BoardProtocol& p) { return SaidBytes(p.Voltage(), 2); }, "76", "nothing", {}},
      // '^' and the firmware image
      {"boot_loader_ready", [](BoardConfig& c) { c.bootLoader = true; }, true, nullptr,
       [](BoardProtocol& p) { return SaidByte(p.StartBootLoader(100, 100)); }, "5E", "byte 2B", {100, 100}},
      {"boot_loader_refused_by_running_firmware", nullptr, true, nullptr,
       [](BoardProtocol& p) { return SaidByte(p.StartBootLoader(100, 100)); }, "5E", "byte 2D", {100, 100}},
      {"firmware_group",
       [](BoardConfig& c) { c.bootLoader = true; }, true,
       [](BoardProtocol& p, PtyBoard&) { return p.StartBootLoader(0, 0) == '+'; },
       [](BoardProtocol& p) {
         // A firmware group goes out as raw bytes with no command byte ahead of it. The expected
         // wire is just "01 02 03 04", and the 15 shows up as a wait.
         const std::array<std::uint8_t, 4> group{0x01, 0x02, 0x03, 0x04};
         return SaidAnswered(p.SendFirmwareGroup(group, 15));
       },
       "01 02 03 04", "answered", {15}},
  };
  // A reference to the static table is returned, so instantiating the suite does not copy the
  // cases.
  return cases;
}

// Combines the wire fixture, which provides the simulated board, link and recording clock, with
// one FrameCase per instance.
class FrameTest : public WireTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, PutsItsFrameOnTheWireAndTakesTheReply) {
  const FrameCase& k = GetParam();
  BoardConfig config = Atmega8Board();
  // The fault must change the configuration before Start, because the board is built from the
  // config at that point.
  if (k.fault != nullptr) k.fault(config);
  Start(config);
  // When linkOpen is false the link is never opened. The call then meets a closed link and must
  // send nothing.
  if (k.linkOpen) OpenLink();
  BoardProtocol protocol(link, clock);
  if (k.before != nullptr) {
    ASSERT_TRUE(k.before(protocol, *board));
    // Clearing the transcript and the clock after the setup exchanges means the checks below see
    // only the call's own bytes and waits.
    board->ClearTranscript();
    clock.Clear();
  }
  EXPECT_EQ(k.call(protocol), k.result);
  // Each byte takes three characters including its separator, and the last has none. For example,
  // "34 AC 53 00 00" is 14 characters, so (14 + 1) / 3 = 5 bytes. An empty string gives 0.
  EXPECT_EQ(ReceivedHex((k.sent.size() + 1) / 3), k.sent);
  EXPECT_EQ(clock.Waits(), k.waits);
}

// Test names come from each case's name, so every name in the table must be unique and valid as an
// identifier.
INSTANTIATE_TEST_SUITE_P(Calls, FrameTest, ::testing::ValuesIn(FrameCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The instruction builders: the bytes that follow '4' and '5'.
template <std::size_t N>
std::string HexOfArray(const std::array<std::uint8_t, N>& bytes) {
  // N is deduced from the array type, so one helper prints the three- and four-byte instructions
  // alike.
  return HexOf(bytes.data(), N);
}

TEST(InstructionBytes, AddressTheChipAsItsInstructionsDo) {
  // The byte address is halved into a word address. 0x1FF80 / 2 = 0xFFC0, which goes out high byte
  // first as FF C0.
  EXPECT_EQ(HexOfArray(WritePageInstruction(0x1FF80)), "4C FF C0 00");  // word address FFC0
  // 0x20100 / 2 = 0x10080. Only the low 16 bits, 00 80, go into the instruction. Bit 16 is carried
  // by the extended address instead.
  EXPECT_EQ(HexOfArray(WritePageInstruction(0x20100)), "4C 00 80 00");  // the extended address holds bit 16
  // 0x3FFFE / 2 = 0x1FFFF, whose bit 16 is 1, hence the 01. In the same way, the table's 0x20000
  // gives 01 and 0x5FFFF gives 02.
  EXPECT_EQ(HexOfArray(LoadExtendedAddressInstruction(0x3FFFE)), "4D 00 01 00");
  // The 16-bit address goes high byte then low byte, and the data byte comes last.
  EXPECT_EQ(HexOfArray(At89SWriteByteInstruction(0x12AB, 0x5C)), "40 12 AB 5C");
  EXPECT_EQ(HexOfArray(At89SReadByteInstruction(0x0FFF)), "20 0F FF");
  EXPECT_EQ(HexOfArray(At89SSignatureInstruction(0x31)), "28 00 31");
  EXPECT_EQ(HexOfArray(CalibrationInstruction(3)), "38 00 03");
  // The boolean becomes the last byte: true gives 01, and false gives 00 as in the
  // configure_silent case.
  EXPECT_EQ(HexOfArray(MakeConfigurationBlock(4, 0x86, true)), "23 04 86 01");
}

}  // namespace
}  // namespace vantor::test
