// tamko-sim: a simulated Tamko board with a target chip on a fresh pseudo-terminal. Prints the
// path to open as the first line of its output and serves until SIGINT or SIGTERM.

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sim/Simulator.h"

namespace {

using tamko::sim::BoardConfig;

constexpr const char* kUsage =
    "usage: tamko-sim --device NAME [options]\n"
    "Serves a simulated Tamko board on a new pseudo-terminal; the first line of output is the\n"
    "path to open. Stops on SIGINT or SIGTERM.\n"
    "\n"
    "Board and chip:\n"
    "  --device NAME            catalogue row or chip name (default ATmega8/8A)\n"
    "  --firmware VER           answer to '@', three characters: 10c (default), 10b, ldr, ld2, err\n"
    "  --identify-answer C      answer to '%': a character or 0xNN (default +)\n"
    "  --identify-prefix B,...  stray bytes (hex) sent before the first answer to '%'\n"
    "  --locked                 chip locked: signature reads 00 01 02 until erased\n"
    "  --signature B0,B1,B2     chip signature (hex) instead of the row's\n"
    "  --alt-signature          chip answers with the row's second signature\n"
    "  --id-text TEXT           identification text for '?' (last two characters: revision)\n"
    "  --serial HEX             five serial-number bytes, e.g. 123456789A or 12,34,56,78,9A\n"
    "  --voltage B0,B1          the two bytes of the 'v' reply (hex)\n"
    "  --bootloader             board starts in its boot loader\n"
    "  --reject-firmware        after a firmware upload the board answers '%' with '-'\n"
    "  --flash-file F.bin       preload the chip's Flash from a binary file\n"
    "  --eeprom-file F.bin      preload the chip's EEPROM from a binary file\n"
    "  --fuses L,H,E            fuse bytes (hex)\n"
    "  --lock-byte B            lock byte (hex)\n"
    "\n"
    "Faults:\n"
    "  --silent-after N         answer nothing once N bytes have been received\n"
    "  --silent-at CMD[:N]      answer nothing from the N-th (default 1st) arrival of command CMD on\n"
    "  --wrong-reply CMD[:N]=B  answer the N-th CMD with byte B as its reply's first byte\n"
    "  --esc-on-block N         answer ESC to the N-th (0-based) '{' / '>' write block\n"
    "\n"
    "Timing:\n"
    "  --pace                   bytes take 10 bits each at the baud rate in force, both ways\n"
    "  --page-write-ms N        chip write time per page / EEPROM block / byte write\n"
    "\n"
    "  --transcript             on exit, print the bytes exchanged to standard error\n"
    "  --help                   this text\n"
    "\n"
    "CMD and C are a single character ('{') or a byte written 0xNN; B is a character or 0xNN.\n";

[[noreturn]] void Fail(const std::string& reason) {
  std::cerr << "tamko-sim: " << reason << "\n";
  std::exit(2);
}

std::optional<long> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

std::optional<int> ParseHexByte(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  if (text.empty() || text.size() > 2) return std::nullopt;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
  }
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
}

// A character or a byte written 0xNN.
std::optional<int> ParseByteOrChar(const std::string& text) {
  if (text.size() == 1) return static_cast<unsigned char>(text[0]);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseHexByte(text);
  return std::nullopt;
}

// Hex bytes separated by commas, blanks or colons, or written together ("123456789A").
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == ':') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  if (parts.size() == 1 && parts[0].size() > 2 && parts[0].rfind("0x", 0) != 0 && parts[0].size() % 2 == 0) {
    const std::string all = parts[0];
    parts.clear();
    for (std::size_t i = 0; i < all.size(); i += 2) parts.push_back(all.substr(i, 2));
  }
  std::vector<std::uint8_t> bytes;
  for (const std::string& p : parts) {
    const auto b = ParseHexByte(p);
    if (!b) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*b));
  }
  return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> HexArray(const std::string& option, const std::string& text) {
  const auto bytes = ParseHexBytes(text);
  if (!bytes || bytes->size() != N) Fail(option + " needs " + std::to_string(N) + " hex bytes, got \"" + text + "\"");
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// CMD[:N]
void ParseCommandOccurrence(const std::string& option, const std::string& text, int& command, int& occurrence) {
  std::string cmd = text;
  occurrence = 1;
  // A ':' that is the command itself is the first character; a count follows a later ':'.
  const std::size_t colon = text.find(':', 1);
  if (colon != std::string::npos) {
    cmd = text.substr(0, colon);
    const auto n = ParseNumber(text.substr(colon + 1));
    if (!n || *n < 1) Fail(option + ": bad occurrence in \"" + text + "\"");
    occurrence = static_cast<int>(*n);
  }
  const auto c = ParseByteOrChar(cmd);
  if (!c) Fail(option + ": bad command \"" + cmd + "\" (a character or 0xNN)");
  command = *c;
}

std::vector<std::uint8_t> ReadFile(const std::string& option, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(option + ": cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PrintTranscript(const tamko::sim::PtyBoard& board) {
  for (const tamko::sim::TranscriptEntry& e : board.Transcript()) {
    std::fprintf(stderr, "%s %6u%s", e.fromHost ? "host ->" : "board <-", e.baud, e.garbled ? " garbled" : "");
    for (std::uint8_t b : e.bytes) std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  BoardConfig config;
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> eeprom;
  std::optional<std::array<std::uint8_t, 3>> fuses;
  std::optional<int> lockByte;
  bool transcript = false;

  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) Fail(a + " needs a value");
      return args[++i];
    };
    auto number = [&](long min) -> long {
      const std::string v = value();
      const auto n = ParseNumber(v);
      if (!n || *n < min) Fail(a + ": bad number \"" + v + "\"");
      return *n;
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--device") {
      config.device = value();
    } else if (a == "--firmware") {
      const std::string v = value();
      if (v.size() != 3) Fail("--firmware needs three characters, e.g. 10c or ldr");
      config.firmwareVersion = {v[0], v[1], v[2]};
    } else if (a == "--identify-answer") {
      const std::string v = value();
      const auto c = ParseByteOrChar(v);
      if (!c) Fail("--identify-answer: bad byte \"" + v + "\" (a character or 0xNN)");
      config.identifyAnswer = *c;
    } else if (a == "--identify-prefix") {
      const std::string v = value();
      const auto bytes = ParseHexBytes(v);
      if (!bytes) Fail("--identify-prefix: bad hex bytes \"" + v + "\"");
      config.identifyPrefix = *bytes;
    } else if (a == "--locked") {
      config.locked = true;
    } else if (a == "--signature") {
      config.signature = HexArray<3>(a, value());
    } else if (a == "--alt-signature") {
      config.altSignature = true;
    } else if (a == "--id-text") {
      config.identificationText = value();
    } else if (a == "--serial") {
      config.serialNumber = HexArray<5>(a, value());
    } else if (a == "--voltage") {
      config.voltage = HexArray<2>(a, value());
    } else if (a == "--bootloader") {
      config.bootLoader = true;
    } else if (a == "--reject-firmware") {
      config.rejectFirmware = true;
    } else if (a == "--flash-file") {
      flash = ReadFile(a, value());
    } else if (a == "--eeprom-file") {
      eeprom = ReadFile(a, value());
    } else if (a == "--fuses") {
      fuses = HexArray<3>(a, value());
    } else if (a == "--lock-byte") {
      const std::string v = value();
      const auto b = ParseHexByte(v);
      if (!b) Fail("--lock-byte: bad hex byte \"" + v + "\"");
      lockByte = *b;
    } else if (a == "--silent-after") {
      config.silentAfterByte = number(0);
    } else if (a == "--silent-at") {
      ParseCommandOccurrence(a, value(), config.silentAtCommand, config.silentAtOccurrence);
    } else if (a == "--wrong-reply") {
      const std::string v = value();
      const std::size_t eq = v.rfind('=');
      if (eq == std::string::npos || eq == 0) Fail("--wrong-reply needs CMD[:N]=BYTE, got \"" + v + "\"");
      ParseCommandOccurrence(a, v.substr(0, eq), config.wrongReplyCommand, config.wrongReplyOccurrence);
      const auto b = ParseByteOrChar(v.substr(eq + 1));
      if (!b) Fail("--wrong-reply: bad byte \"" + v.substr(eq + 1) + "\" (a character or 0xNN)");
      config.wrongReplyByte = static_cast<std::uint8_t>(*b);
    } else if (a == "--esc-on-block") {
      config.escOnWriteBlock = static_cast<int>(number(0));
    } else if (a == "--pace") {
      config.paceAtWireSpeed = true;
    } else if (a == "--page-write-ms") {
      config.pageWriteMs = static_cast<int>(number(0));
    } else if (a == "--transcript") {
      transcript = true;
    } else {
      Fail("unknown option " + a + " (see --help)");
    }
  }

  // The signals are taken by sigwait below; block them before the board's thread starts so that
  // it inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  tamko::sim::PtyBoard board(config);
  if (board.DeviceIndex() < 0) Fail("unknown device \"" + config.device + "\"");
  if (!flash.empty()) board.SetFlash(flash);
  if (!eeprom.empty()) board.SetEeprom(eeprom);
  if (fuses) board.SetFuses((*fuses)[0], (*fuses)[1], (*fuses)[2]);
  if (lockByte) board.SetLockByte(static_cast<std::uint8_t>(*lockByte));
  if (!board.Start()) {
    std::cerr << "tamko-sim: " << board.LastError() << "\n";
    return 1;
  }
  std::cout << board.SlavePath() << std::endl;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  board.Stop();
  if (transcript) PrintTranscript(board);
  return 0;
}
