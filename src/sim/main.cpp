// tamko-sim: a simulated Tamko board with a target chip on a fresh pseudo-terminal. Prints the
// path to open as the first line of its output and serves until SIGINT or SIGTERM; SIGUSR1 takes
// the chip out of the socket, SIGUSR2 puts a new one in.

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/OptionParser.h"
#include "core/devices/DeviceCatalogue.h"
#include "sim/Simulator.h"

namespace {

using tamko::sim::BoardConfig;

// Printed to standard output only for --help or -h, with exit status 0; the option names here must
// match those registered in ParseArguments.
constexpr const char* kUsage =
    "usage: tamko-sim --device NAME [options]\n"
    "Serves a simulated Tamko board on a new pseudo-terminal; the first line of output is the\n"
    "path to open. Stops on SIGINT or SIGTERM. SIGUSR1 takes the chip out of the socket,\n"
    "SIGUSR2 puts a new one in (erased, fuses at the part's defaults, unlocked).\n"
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
    "  --no-chip                start with an empty socket: the chip answers nothing (FF)\n"
    "\n"
    "Faults:\n"
    "  --silent-after N         answer nothing once N bytes have been received\n"
    "  --silent-at CMD[:N]      answer nothing from the N-th (default 1st) arrival of command CMD on\n"
    "  --wrong-reply CMD[:N]=B  answer the N-th CMD with byte B as its reply's first byte\n"
    "  --esc-on-block N         answer ESC to the N-th (0-based) '{' / '>' write block\n"
    "  --flood-after N          once N bytes have been received, keep sending 0x55 unasked, without\n"
    "                           end, between the answers\n"
    "  --hangup-after N         once N bytes have been received, go away: the line hangs up\n"
    "  --stray-after CMD[:N]    send one byte (0x55) more after the answer to the N-th CMD\n"
    "  --stuck-flash-byte ADDR  the Flash byte at ADDR (decimal or 0xHEX) never programs and keeps\n"
    "                           reading FF, in every chip put in\n"
    "\n"
    "Timing:\n"
    "  --pace                   bytes take 10 bits each at the baud rate in force, both ways\n"
    "  --page-write-ms N        chip write time per page / EEPROM block / byte write\n"
    "\n"
    "  --transcript             on exit, print the bytes exchanged to standard error\n"
    "  --events                 after the path, a line on standard output for each look of the host\n"
    "                           (\"identify\": the board answered '%') and each chip taken out or put\n"
    "                           in (\"chip out\", \"chip in\"), for scripts that wait for them\n"
    "  --help                   this text\n"
    "\n"
    "CMD and C are a single character ('{') or a byte written 0xNN; B is a character or 0xNN.\n";

// Exit status 2 marks a bad command line or unreadable input, unlike the status 1 main returns
// when the board cannot start.
[[noreturn]] void Fail(const std::string& reason) {
  std::cerr << "tamko-sim: " << reason << "\n";
  std::exit(2);
}

// Base 0 lets strtol take decimal, 0x hexadecimal and leading-0 octal, so "010" gives 8. Any
// trailing character, as in "12abc", makes end point at it and rejects the text.
std::optional<long> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

// Takes one or two hex digits, with or without 0x: "A", "0A" and "0x0A" all give 10. The prefix is
// stripped only when digits follow it, so a bare "0x" stays two characters and fails on the 'x'.
std::optional<int> ParseHexByte(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  if (text.empty() || text.size() > 2) return std::nullopt;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
  }
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
}

// A whole number, decimal or 0x hexadecimal (a leading 0 is not octal).
std::optional<long> ParseAddress(const std::string& text) {
  // Unlike ParseNumber, a leading 0 stays decimal, so "010" gives 10. No sign is accepted, so the
  // result is never negative and "-1" is rejected.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if ((hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))) == 0) {
      return std::nullopt;
    }
  }
  // strtol sets errno only on overflow, so it is cleared first; an out-of-range value such as
  // twenty hex digits then shows as ERANGE and is rejected.
  errno = 0;
  const long value = std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

// A character or a byte written 0xNN.
std::optional<int> ParseByteOrChar(const std::string& text) {
  // One character is taken literally, so "0" is the byte 0x30, not zero. A two-character text like
  // "41" is neither form and is rejected.
  if (text.size() == 1) return static_cast<unsigned char>(text[0]);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseHexByte(text);
  return std::nullopt;
}

// Hex bytes separated by commas, blanks or colons, or written together ("123456789A").
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text) {
  // Runs of separators produce no empty parts, and an empty or all-separator text gives an empty
  // vector rather than a failure.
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
  // A lone run longer than two characters and of even length is cut into pairs: "123456789A"
  // becomes 12 34 56 78 9A. Only a lowercase 0x prefix keeps the run whole, and an odd length such
  // as "123" stays one part and fails in ParseHexByte.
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

// Exactly N hex bytes into `out`; returns a problem, or empty.
template <std::size_t N>
std::string HexArray(const std::string& option, const std::string& text, std::array<std::uint8_t, N>& out) {
  // The count must match exactly, so "12,34" for a 3-byte array fails. On failure `out` is left as
  // it was, keeping the configuration's default.
  const auto bytes = ParseHexBytes(text);
  if (!bytes || bytes->size() != N) return option + " needs " + std::to_string(N) + " hex bytes, got \"" + text + "\"";
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return {};
}

// CMD[:N]; returns a problem, or empty.
std::string ParseCommandOccurrence(const std::string& option, const std::string& text, int& command, int& occurrence) {
  // The occurrence is reset to 1 first, so an option without ":N" never keeps an earlier count.
  std::string cmd = text;
  occurrence = 1;
  // A ':' that is the command itself is the first character; a count follows a later ':'.
  const std::size_t colon = text.find(':', 1);
  // Examples: "{:3" gives '{' and 3, ":" gives ':' and 1, "::2" gives ':' and 2. A count below 1
  // or one that is not a number is rejected.
  if (colon != std::string::npos) {
    cmd = text.substr(0, colon);
    const auto n = ParseNumber(text.substr(colon + 1));
    if (!n || *n < 1) return option + ": bad occurrence in \"" + text + "\"";
    occurrence = static_cast<int>(*n);
  }
  const auto c = ParseByteOrChar(cmd);
  if (!c) return option + ": bad command \"" + cmd + "\" (a character or 0xNN)";
  command = *c;
  return {};
}

// An empty file gives an empty vector, which main treats as nothing to preload.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything the command line asks for.
struct SimOptions {
  // The fuses, the lock byte and the preload files stay out of BoardConfig because main applies
  // them through the board's setters once the board is built.
  BoardConfig config;
  std::optional<std::string> flashFile;
  std::optional<std::string> eepromFile;
  std::optional<std::array<std::uint8_t, 3>> fuses;
  std::optional<int> lockByte;
  bool transcript = false;
  bool events = false;
  bool help = false;
};

// `args` without the program's name. Returns a problem, or empty.
std::string ParseArguments(const std::vector<std::string>& args, SimOptions& o) {
  using Take = vantor::common::OptionParser::ValueHandler;
  BoardConfig& config = o.config;
  vantor::common::OptionParser parser;
  parser.AddHelp("--help");
  parser.AddHelp("-h");
  // The handlers capture `parser`, `o` and `config` by reference; all live until ParseArguments
  // returns, which is after Parse has run every handler.
  const auto value = [&](const char* name, Take take) { parser.AddValue(name, std::move(take)); };
  const auto flag = [&](const char* name, bool& target) { parser.AddFlag(name, [&target] { target = true; }); };
  // A whole number of at least `min`.
  const auto number = [&](const char* name, long min, auto store) {
    value(name, [name, min, store](const std::string& v) -> std::string {
      const auto n = ParseNumber(v);
      if (!n || *n < min) return std::string(name) + ": bad number \"" + v + "\"";
      store(*n);
      return {};
    });
  };

  value("--device", [&](const std::string& v) {
    config.device = v;
    return std::string();
  });
  // Only the length is checked; any three characters become the answer to '@'.
  value("--firmware", [&](const std::string& v) -> std::string {
    if (v.size() != 3) return "--firmware needs three characters, e.g. 10c or ldr";
    config.firmwareVersion = {v[0], v[1], v[2]};
    return {};
  });
  value("--identify-answer", [&](const std::string& v) -> std::string {
    const auto c = ParseByteOrChar(v);
    if (!c) return "--identify-answer: bad byte \"" + v + "\" (a character or 0xNN)";
    config.identifyAnswer = *c;
    return {};
  });
  value("--identify-prefix", [&](const std::string& v) -> std::string {
    const auto bytes = ParseHexBytes(v);
    if (!bytes) return "--identify-prefix: bad hex bytes \"" + v + "\"";
    config.identifyPrefix = *bytes;
    return {};
  });
  flag("--locked", config.locked);
  // config.signature is set only on success, so a malformed value leaves the row's signature in
  // use.
  value("--signature", [&](const std::string& v) {
    std::array<std::uint8_t, 3> bytes{};
    std::string problem = HexArray("--signature", v, bytes);
    if (problem.empty()) config.signature = bytes;
    return problem;
  });
  flag("--alt-signature", config.altSignature);
  value("--id-text", [&](const std::string& v) {
    config.identificationText = v;
    return std::string();
  });
  value("--serial", [&](const std::string& v) { return HexArray("--serial", v, config.serialNumber); });
  value("--voltage", [&](const std::string& v) { return HexArray("--voltage", v, config.voltage); });
  flag("--bootloader", config.bootLoader);
  flag("--reject-firmware", config.rejectFirmware);
  value("--flash-file", [&](const std::string& v) {
    o.flashFile = v;
    return std::string();
  });
  value("--eeprom-file", [&](const std::string& v) {
    o.eepromFile = v;
    return std::string();
  });
  value("--fuses", [&](const std::string& v) {
    std::array<std::uint8_t, 3> bytes{};
    std::string problem = HexArray("--fuses", v, bytes);
    if (problem.empty()) o.fuses = bytes;
    return problem;
  });
  value("--lock-byte", [&](const std::string& v) -> std::string {
    const auto b = ParseHexByte(v);
    if (!b) return "--lock-byte: bad hex byte \"" + v + "\"";
    o.lockByte = *b;
    return {};
  });
  number("--silent-after", 0, [&](long n) { config.silentAfterByte = n; });
  value("--silent-at", [&](const std::string& v) {
    return ParseCommandOccurrence("--silent-at", v, config.silentAtCommand, config.silentAtOccurrence);
  });
  // The last '=' splits the value, so '=' itself can be the command: "==0x41" makes '=' answer
  // 0x41. An '=' at position 0 leaves no command and is rejected.
  value("--wrong-reply", [&](const std::string& v) -> std::string {
    const std::size_t eq = v.rfind('=');
    if (eq == std::string::npos || eq == 0) return "--wrong-reply needs CMD[:N]=BYTE, got \"" + v + "\"";
    if (std::string problem = ParseCommandOccurrence("--wrong-reply", v.substr(0, eq), config.wrongReplyCommand,
                                                     config.wrongReplyOccurrence);
        !problem.empty()) {
      return problem;
    }
    const auto b = ParseByteOrChar(v.substr(eq + 1));
    if (!b) return "--wrong-reply: bad byte \"" + v.substr(eq + 1) + "\" (a character or 0xNN)";
    config.wrongReplyByte = static_cast<std::uint8_t>(*b);
    return {};
  });
  number("--hangup-after", 0, [&](long n) { config.hangupAfterByte = n; });
  number("--flood-after", 0, [&](long n) { config.floodAfterByte = n; });
  value("--stray-after", [&](const std::string& v) {
    return ParseCommandOccurrence("--stray-after", v, config.strayAfterCommand, config.strayAfterOccurrence);
  });
  number("--esc-on-block", 0, [&](long n) { config.escOnWriteBlock = static_cast<int>(n); });
  // Registered directly because this flag clears a field, while the `flag` helper can only set one
  // to true.
  parser.AddFlag("--no-chip", [&config] { config.chipPresent = false; });
  // Only the form is checked here; whether the address lies inside the chip's Flash is checked in
  // main once the device is known.
  value("--stuck-flash-byte", [&](const std::string& v) -> std::string {
    const auto address = ParseAddress(v);
    if (!address) return "--stuck-flash-byte: bad address \"" + v + "\" (decimal or 0xHEX)";
    config.stuckFlashByte = *address;
    return {};
  });
  flag("--pace", config.paceAtWireSpeed);
  number("--page-write-ms", 0, [&](long n) { config.pageWriteMs = static_cast<int>(n); });
  flag("--transcript", o.transcript);
  flag("--events", o.events);

  const vantor::common::OptionParser::Result result = parser.Parse(args);
  // When help is asked for, the error and the positional arguments are not looked at.
  if (result.help) {
    o.help = true;
    return {};
  }
  if (!result.error.empty()) return result.error;
  if (!result.positional.empty()) return "unexpected argument \"" + result.positional.front() + "\"";
  if (!config.chipPresent) {
    // These describe the chip in the socket; a chip put in later comes fresh from the reel.
    const std::pair<bool, const char*> chipOptions[] = {{o.flashFile.has_value(), "--flash-file"},
                                                        {o.eepromFile.has_value(), "--eeprom-file"},
                                                        {o.fuses.has_value(), "--fuses"},
                                                        {o.lockByte.has_value(), "--lock-byte"},
                                                        {config.locked, "--locked"}};
    for (const auto& [given, name] : chipOptions) {
      if (given) return std::string(name) + " describes the chip in the socket, which --no-chip leaves empty";
    }
  }
  return {};
}

// One line per entry, for example "host ->  19200 40 41" or "board <-  19200 garbled 0D", with the
// rate right-aligned in six columns.
void PrintTranscript(const tamko::sim::PtyBoard& board) {
  for (const tamko::sim::TranscriptEntry& e : board.Transcript()) {
    std::fprintf(stderr, "%s %6u%s", e.fromHost ? "host ->" : "board <-", e.baud, e.garbled ? " garbled" : "");
    for (std::uint8_t b : e.bytes) std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  // argv[0] is skipped, so ParseArguments sees only the options.
  if (const std::string problem = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options);
      !problem.empty()) {
    Fail(problem + " (see --help)");
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  // The files are read before the board exists, so an unreadable file ends the program before any
  // pty is created.
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> eeprom;
  if (options.flashFile) {
    auto bytes = ReadFile(*options.flashFile);
    if (!bytes) Fail("--flash-file: cannot read " + *options.flashFile);
    flash = std::move(*bytes);
  }
  if (options.eepromFile) {
    auto bytes = ReadFile(*options.eepromFile);
    if (!bytes) Fail("--eeprom-file: cannot read " + *options.eepromFile);
    eeprom = std::move(*bytes);
  }
  BoardConfig& config = options.config;
  // The board's thread and this one write whole lines; stdio keeps each call's line together.
  const auto event = [](const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
  };
  // onIdentify runs on the board's thread, which is why `event` flushes each line itself.
  if (options.events) config.onIdentify = [event] { event("identify"); };

  // The signals are taken by sigwait below, in this thread's own time: no handler runs, so the
  // board is changed by ordinary code. Block them before the board's thread starts so that it
  // inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The board gets its own copy of the configuration; changes to `config` after this line do not
  // reach it.
  tamko::sim::PtyBoard board(config);
  // An unknown device ends the program here with status 2, before Start could fail with status 1.
  if (board.DeviceIndex() < 0) Fail("unknown device \"" + config.device + "\"");
  const long flashBytes = vantor::Device(board.DeviceIndex()).flashSize;
  // Only the upper bound needs checking, since ParseAddress never yields a negative value and the
  // default -1 means no stuck cell. With an 8192-byte Flash, for example, 0x2000 is rejected and
  // 0x1FFF is accepted.
  if (config.stuckFlashByte >= flashBytes) {
    Fail("--stuck-flash-byte: " + std::to_string(config.stuckFlashByte) + " is outside the Flash of " +
         config.device + " (" + std::to_string(flashBytes) + " bytes)");
  }
  // The preloads go into the chip before Start, so the host sees them from its first command.
  // ParseArguments has already refused them together with --no-chip, when the setters would do
  // nothing.
  if (!flash.empty()) board.SetFlash(flash);
  if (!eeprom.empty()) board.SetEeprom(eeprom);
  if (options.fuses) board.SetFuses((*options.fuses)[0], (*options.fuses)[1], (*options.fuses)[2]);
  if (options.lockByte) board.SetLockByte(static_cast<std::uint8_t>(*options.lockByte));
  // Start reports failure through LastError, which is printed with the program's prefix.
  if (!board.Start()) {
    std::cerr << "tamko-sim: " << board.LastError() << "\n";
    return 1;
  }
  // A script reading this through a pipe would otherwise wait, since stdout is fully buffered when
  // it is not a terminal.
  std::printf("%s\n", board.SlavePath().c_str());
  std::fflush(stdout);

  for (;;) {
    int signal = 0;
    // A failed sigwait is simply retried.
    if (sigwait(&signals, &signal) != 0) continue;
    // SIGUSR1 and SIGUSR2 can arrive any number of times; each RemoveChip or InsertChip is
    // followed by its event line only when --events was given.
    if (signal == SIGUSR1) {
      board.RemoveChip();
      if (options.events) event("chip out");
    } else if (signal == SIGUSR2) {
      board.InsertChip();
      if (options.events) event("chip in");
    } else {
      // Only SIGINT and SIGTERM remain, and either one ends serving.
      break;
    }
  }
  board.Stop();
  // The transcript is printed only after Stop, once serving has ended.
  if (options.transcript) PrintTranscript(board);
  return 0;
}
