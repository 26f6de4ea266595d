#include "cli/Cli.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ConsoleHost.h"
#include "cli/ImageCommands.h"
#include "cli/Options.h"
#include "cli/PortsCommand.h"
#include "cli/ProductionRecord.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseSafety.h"
#include "core/images/ImageFiles.h"
#include "core/localisation/MessageFormat.h"
#include "core/link/ProgrammerInfo.h"
#include "core/operations/AutoProgram.h"
#include "core/operations/FuseSafetyWarning.h"
#include "core/operations/LockFuse.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/SignatureErase.h"
#include "core/project/RecentProjects.h"
#include "core/project/SettingsStore.h"
#include "frontend/FirmwareFile.h"
#include "frontend/Ports.h"
#include "frontend/SimulatedPort.h"

namespace vantor::cli {

namespace {

constexpr const char* kUsage =
    "usage: vantor-cli [--port PATH] [--baud-code N] [--device NAME] [--project FILE] [--yes|--no]\n"
    "                  [--force] [--record FILE] [--lang en|ru] COMMAND [ARGS]\n"
    "       vantor-cli [--port PATH] [--baud-code N] [--yes|--no] [--record FILE] [--lang en|ru]\n"
    "                  PROJECT -autoprogram|-quietautoprogram\n"
    "\n"
    "Options:\n"
    "  --port PATH      serial device of the board (e.g. /dev/ttyUSB0); sim:DEVICE runs a simulated\n"
    "                   board with that chip in this process (e.g. sim:ATmega8/8A)\n"
    "  --baud-code N    0 = 19200, 1 = 115200, 2 = 230400, 3 = 460800, 4 = 921600 for bulk transfers\n"
    "  --device NAME    target chip: a row of 'devices' or a chip it covers (ATmega328P); without it\n"
    "                   and without --project the chip that answers is taken\n"
    "  --project FILE   project file (.vn2 / .vantor)\n"
    "  --yes, --no      answer every question; without them questions are asked on a terminal,\n"
    "                   and answered No when there is none\n"
    "  --force          program whatever chip answers (without a project the chip's signature must\n"
    "                   match --device before anything is written)\n"
    "  --record FILE    add a line per chip of an unattended run to FILE (CSV, or JSON lines for .jsonl)\n"
    "  --lang en|ru     language of the texts\n"
    "\n"
    "Commands:\n"
    "  signature                     read the chip's signature and name it\n"
    "  erase                         chip erase, with the lock check for AVR chips\n"
    "  blank-check                   check that the Flash is erased\n"
    "  program flash|eeprom [FILE]   program FILE (or the project's image)\n"
    "  verify flash|eeprom [FILE]    compare the chip with FILE (or the project's image)\n"
    "  read flash|eeprom FILE        read the memory and save it to FILE (.hex, .eep, .srec, .bin)\n"
    "  fuses read                    show the lock and fuse bits of the chip\n"
    "  fuses program|verify          program / verify the project's auto-program lock and fuse bits\n"
    "  fuses write low|high|ext|lock 0xNN  change one byte of the chip (the others keep theirs)\n"
    "  calibration                   read the oscillator calibration bytes\n"
    "  info                          show the board's identification, serial number, voltage\n"
    "  update-firmware [FILE]        load the built-in board firmware (or FILE, 12288 bytes)\n"
    "  autoprogram                   run the project's auto-program sequence\n"
    "  image info FILE [--eeprom]    length and checksum of an image file\n"
    "  image convert IN OUT [--eeprom]  convert between .hex, .eep, .srec, .bin (and from .elf)\n"
    "  devices                       list the supported chips\n"
    "  ports                         list the serial devices found\n"
    "\n"
    "Reported texts go to stdout, one per line; notices and questions to stderr.\n"
    "Exit status: 0 success, 1 failure or refusal, 2 usage.\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "vantor-cli: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

std::string SignatureText(const std::array<std::uint8_t, 3>& s) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02X %02X %02X", s[0], s[1], s[2]);
  return buffer;
}

int ListDevices() {
  std::printf("%3s  %-20s %-15s %7s %7s %5s  %s\n", "#", "Name", "Group", "Flash", "EEPROM", "Page", "Signature");
  for (int i = 0; i < kDeviceCount; ++i) {
    const DeviceInfo& d = Device(i);
    std::string sig = SignatureText(d.signature);
    if (d.altSignature != d.signature) sig += " / " + SignatureText(d.altSignature);
    const std::string group(DeviceGroups()[static_cast<std::size_t>(d.group)]);
    std::printf("%3d  %-20.*s %-15s %7d %7d %5d  %s\n", i, static_cast<int>(d.name.size()), d.name.data(),
                group.c_str(), d.flashSize, d.eepromSize, d.FlashPageBytes(), sig.c_str());
  }
  return 0;
}

// "flash" or "eeprom"; nullopt otherwise.
std::optional<bool> MemoryWord(const std::string& word) {
  if (word == "flash") return false;
  if (word == "eeprom") return true;
  return std::nullopt;
}

void PrintLockFuseState(const CommandContext& c, const LockFuseState& state, int descIndex);

// Says on stderr when an image holds more than the chip's memory (nobody is there to answer the
// question that follows, so the write will be refused).
void NoteOversize(const MemoryImage& image, const DeviceInfo& device) {
  const int size = image.isEeprom() ? device.eepromSize : device.flashSize;
  if (image.length() <= size) return;
  std::string file = image.fileName();
  file = file.substr(file.find_last_of('/') + 1);
  std::fprintf(stderr, "vantor-cli: %s is %d bytes larger than the %s of %s (%d bytes)\n", file.c_str(),
               image.length() - size, image.isEeprom() ? "EEPROM" : "Flash", std::string(device.name).c_str(), size);
}

// The image a program / verify command works on: FILE when given, else the project's image.
bool PrepareImage(CommandContext& c, bool eeprom, const std::vector<std::string>& args, std::size_t fileArg) {
  MemoryImage& image = c.workspace.Image(eeprom);
  if (args.size() > fileArg) {
    if (!c.workspace.LoadFile(c, image, args[fileArg])) return false;
    c.Report(ImageStatusText(image, c.language()));
  } else if (image.length() == 0) {
    std::fprintf(stderr, "vantor-cli: no %s image: name a FILE, or a --project whose %s file is set\n",
                 eeprom ? "EEPROM" : "Flash", eeprom ? "Eeprom" : "Flash");
    return false;
  }
  NoteOversize(image, c.device());
  return true;
}

// Before fuse bits are written from the command line: the safety check of the chip's fuse
// description, and its question when a choice would lose the chip to serial programming (with
// nobody to answer, or --no, the answer is No). True when the bits may be written.
bool ConfirmFuseSafety(CommandContext& c, const LockFuseState& state, int descIndex) {
  const FuseLockInfo& info = FuseLockDescription(descIndex);
  const FuseSafetyFinding finding = CheckFuseSafety(info, state);
  if (!finding.Any()) return true;
  const std::string warning = FuseSafetyWarningText(info, finding, c.language());
  if (c.ShowMessage(warning, MessageIcon::Warning, MessageButtons::YesNo, MessageAnswer::No,
                    MessageId::kWarningCaption) == MessageAnswer::Yes) {
    return true;
  }
  std::fputs("vantor-cli: the fuse bits were not written (give --yes to write them all the same)\n", stderr);
  return false;
}

// The AVR lock byte `value` as a lock mode and boot-lock bits.
void SetLockByte(const FuseLockInfo& info, std::uint8_t value, LockFuseState& state) {
  const auto programmed = [&](BitPosition pos) { return pos.bit >= 0 && ((value >> pos.bit) & 1) == 0; };
  const bool lb1 = programmed(info.lockWrite.pos[0]);
  const bool lb2 = programmed(info.lockWrite.pos[1]);
  state.lockMode = lb2 ? 2 : lb1 ? 1 : 0;
  for (int i = 0; i < info.bootLockCount && i < 4; ++i) {
    state.bootLock[static_cast<std::size_t>(i)] = programmed(BitPosition{3, info.bootLockPos[static_cast<std::size_t>(i)]});
  }
}

// The byte as the chip would be written with it: the bits the description places.
std::uint8_t WrittenByte(const FuseLockInfo& info, int byteIndex, const LockFuseState& state) {
  return byteIndex == 3 ? AvrLockWriteInstruction(info, state)[3] : FuseWriteInstruction(info, byteIndex, state)[3];
}

// "fuses write low|high|ext|lock 0xNN": read the chip, change that byte, check, write, read back.
int FusesWrite(CommandContext& c, const std::vector<std::string>& args) {
  static const char* const kBytes[] = {"low", "high", "ext", "lock"};
  if (args.size() != 4) return Usage("fuses write takes low, high, ext or lock and a byte (0xNN)");
  int byteIndex = -1;
  for (int i = 0; i < 4; ++i) {
    if (args[2] == kBytes[i]) byteIndex = i;
  }
  if (byteIndex < 0) return Usage("fuses write takes low, high, ext or lock, not '" + args[2] + "'");
  char* end = nullptr;
  const long value = std::strtol(args[3].c_str(), &end, 0);
  if (args[3].empty() || *end != '\0' || value < 0 || value > 0xFF) {
    return Usage("fuses write takes a byte, 0x00 .. 0xFF, not '" + args[3] + "'");
  }
  if (c.device().algorithm != kAlgorithmAvr) {
    std::fprintf(stderr, "vantor-cli: fuses write works on AVR chips; %s takes its lock mode from a project\n",
                 std::string(c.device().name).c_str());
    return 1;
  }
  LockFuseState state;
  int descIndex = -1;
  if (!ReadLockFuse(c, state, &descIndex) || !state.valid) return 1;
  const FuseLockInfo& info = FuseLockDescription(descIndex);
  const bool present = byteIndex == 3 || (byteIndex == 0 && info.fuseCount > 0) ||
                       (byteIndex == 1 && info.highPresent) || (byteIndex == 2 && info.extPresent);
  if (!present) {
    std::fprintf(stderr, "vantor-cli: %s has no %s fuse byte\n", std::string(c.device().name).c_str(),
                 kBytes[byteIndex]);
    return 1;
  }
  const auto wanted = static_cast<std::uint8_t>(value);
  if (byteIndex == 3) {
    SetLockByte(info, wanted, state);
  } else {
    SetFuseByte(info, byteIndex, wanted, state);
  }
  if (WrittenByte(info, byteIndex, state) != wanted) {
    std::fprintf(stderr, "vantor-cli: bits of 0x%02X that are no %s bits of this chip are written as 0x%02X\n",
                 wanted, kBytes[byteIndex], WrittenByte(info, byteIndex, state));
  }
  if (byteIndex != 3 && !ConfirmFuseSafety(c, state, descIndex)) return 1;
  bool allWritten = false;
  if (!ProgramLockFuse(c, state, /*programFuses=*/byteIndex != 3, /*quiet=*/false, &allWritten) || !allWritten) {
    return 1;
  }
  if (byteIndex == 3 && (state.lockMode != 0)) {
    // A locked chip answers its signature as 00 01 02: it cannot be named, so it is not read back.
    std::fputs("vantor-cli: the lock bits were written and acknowledged; a locked chip is not read back\n", stderr);
    return 0;
  }
  LockFuseState read;
  if (!ReadLockFuse(c, read, &descIndex) || !read.valid) return 1;
  PrintLockFuseState(c, read, descIndex);
  if (WrittenByte(info, byteIndex, read) != WrittenByte(info, byteIndex, state)) {
    std::fprintf(stderr, "vantor-cli: the %s byte reads back as 0x%02X, not 0x%02X\n", kBytes[byteIndex],
                 WrittenByte(info, byteIndex, read), WrittenByte(info, byteIndex, state));
    return 1;
  }
  return 0;
}

void PrintLockFuseState(const CommandContext& c, const LockFuseState& state, int descIndex) {
  const FuseLockInfo& info = FuseLockDescription(descIndex);
  const DeviceInfo& device = c.device();
  const bool avr = device.algorithm == kAlgorithmAvr;
  const std::string mode(LockModeCaption(state.lockMode, avr, c.language()));
  std::printf("Lock mode: %d (%s)\n", state.lockMode, mode.c_str());
  if (avr && info.lockReadPresent) {
    std::printf("Lock byte: 0x%02X\n", AvrLockWriteInstruction(info, state)[3]);
    if (info.fuseCount > 0) std::printf("Low fuse: 0x%02X\n", FuseWriteInstruction(info, 0, state)[3]);
    if (info.fuseCount > 8 && info.highPresent) std::printf("High fuse: 0x%02X\n", FuseWriteInstruction(info, 1, state)[3]);
    if (info.fuseCount > 16 && info.extPresent) std::printf("Extended fuse: 0x%02X\n", FuseWriteInstruction(info, 2, state)[3]);
  } else if (info.fuseCount > 0) {
    std::printf("Fuse byte: 0x%02X\n", FuseWriteInstruction(info, 0, state)[1]);
  }
  const char* byteNames[3] = {"low", "high", "extended"};
  for (int i = 0; i < info.fuseCount; ++i) {
    const std::string_view name = info.fuseNames[static_cast<std::size_t>(i)];
    if (name == kEmptyFuseName) continue;
    std::printf("  %-16.*s %-8s %s\n", static_cast<int>(name.size()), name.data(), avr ? byteNames[i / 8] : "",
                state.fuse[static_cast<std::size_t>(i)] ? "programmed (0)" : "unprogrammed (1)");
  }
  for (int i = 0; i < info.bootLockCount && i < 4; ++i) {
    const std::string_view name = info.bootLockNames[static_cast<std::size_t>(i)];
    std::printf("  %-16.*s %-8s %s\n", static_cast<int>(name.size()), name.data(), "lock",
                state.bootLock[static_cast<std::size_t>(i)] ? "programmed (0)" : "unprogrammed (1)");
  }
}

int FusesCommand(CommandContext& c, const std::vector<std::string>& args, bool haveProject) {
  if (args.size() >= 2 && args[1] == "write") return FusesWrite(c, args);
  if (args.size() != 2) return Usage("fuses takes read, program, verify or write");
  const std::string& what = args[1];
  if (what == "read") {
    LockFuseState state;
    int descIndex = -1;
    if (!ReadLockFuse(c, state, &descIndex)) return 1;
    if (!state.valid) return 1;  // the chip has no lock read instruction; the notice said so
    PrintLockFuseState(c, state, descIndex);
    return 0;
  }
  if (what != "program" && what != "verify") return Usage("fuses takes read, program, verify or write");
  if (!haveProject) {
    std::fputs("vantor-cli: fuses program/verify use the project's auto-program lock and fuse bits: give --project FILE\n",
               stderr);
    return 1;
  }
  if (!c.project.programFuse) {
    std::fprintf(stderr,
                 "vantor-cli: %s has no lock and fuse bits to program (ProgramFuse is off): set them in the "
                 "project, or change one byte with 'fuses write'\n",
                 c.project.projectPath.c_str());
    return 1;
  }
  const LockFuseState state = c.project.AutoProgramLockFuse();
  if (what == "verify") return VerifyLockFuse(c, state) ? 0 : 1;
  if (!ConfirmFuseSafety(c, state, FuseDescriptionIndex(c.deviceIndex, nullptr))) return 1;
  bool allWritten = false;
  return ProgramLockFuse(c, state, true, false, &allWritten) && allWritten ? 0 : 1;
}

int UpdateFirmwareCommand(CommandContext& c, const std::vector<std::string>& args) {
  if (args.size() > 2) return Usage("update-firmware takes at most one FILE");
  if (args.size() == 1) return OnUpdateFirmware(c) ? 0 : 1;
  // A wrong file is refused before the board is touched.
  const FirmwareFile file = ReadFirmwareFile(args[1]);
  if (file.problem != FirmwareFile::Problem::kNone) {
    std::fprintf(stderr, "vantor-cli: %s\n", file.ErrorText(args[1]).c_str());
    return 1;
  }
  return OnUpdateFirmware(c, file.image, file.version) ? 0 : 1;
}

// A host that shows nothing and answers No: for the quiet queries a record needs.
class SilentHost final : public Host {
 public:
  void SetStatusText(std::string_view) override {}
  MessageAnswer ShowMessage(const MessageBoxRequest& box) override {
    return box.buttons == MessageButtons::YesNo ? MessageAnswer::No
           : box.buttons == MessageButtons::OkCancel ? MessageAnswer::Cancel
                                                     : MessageAnswer::Ok;
  }
  int RunOperation(Operation&) override { return kResultNotStarted; }
  std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<LoadAddressInput> AskLoadAddress(const std::string&) override { return std::nullopt; }
};

// The board's serial number as ten hex digits, asked without a word on the terminal or in any
// log; empty when the board does not give it.
std::string BoardSerialNumber(Board& board) {
  SilentHost silent;
  Workspace none;  // no project: no project log
  CommandContext c(none, board, silent, kDefaultDeviceIndex, Language::English);
  ProgrammerInfo info;
  if (!ReadProgrammerInfo(c, info, false, false) || !info.serial) return {};
  std::string text;
  for (std::uint8_t b : *info.serial) text += FormatText("%02X", b);
  return text;
}

std::string SerialText(const AutoProgramResult& r) {
  std::string text;
  const auto add = [&](const char* memory, const std::optional<SerialTicket>& t) {
    if (!t) return;
    if (!text.empty()) text += ' ';
    text += FormatText("%s 0x%0*llX", memory, 2 * t->field.width, static_cast<unsigned long long>(t->number));
  };
  add("EEPROM", r.eepromSerial);
  add("Flash", r.flashSerial);
  return text;
}

// One auto-program run of the project on the board, with what an unattended line needs around
// it: the fuse safety check first, a note for an image larger than the chip, and the record's
// line afterwards. Exit status 0 only for a chip that ended DONE.
int RunSequence(CommandContext& c, bool quiet, const Options& o) {
  const ProjectSettings& p = c.project;
  if (p.programFuse) {
    LockFuseState state = p.AutoProgramLockFuse();
    if (!ConfirmFuseSafety(c, state, FuseDescriptionIndex(c.deviceIndex, nullptr))) return 1;
  }
  for (const MemoryImage* image : {&c.workspace.eeprom, &c.workspace.flash}) {
    const bool used = image->isEeprom() ? p.autoEepromProgram : p.autoFlashProgram;
    if (used) NoteOversize(*image, c.device());
  }
  std::optional<ProductionRecord> record;
  std::string boardSerial;
  if (o.record) {
    record.emplace(*o.record);
    if (c.connection.PortChosen()) boardSerial = BoardSerialNumber(c.board);
  }
  const auto start = std::chrono::steady_clock::now();
  // Nobody watches a run from the command line: a wrong chip is refused, not asked about.
  const AutoProgramResult result = RunAutoProgram(c, quiet, /*strictSignature=*/true);
  if (record) {
    ChipRecord line;
    line.time = RecordTime();
    line.port = o.port ? *o.port : c.connection.DevicePath();
    line.board = boardSerial;
    if (result.signature) {
      const Signature& sig = *result.signature;
      line.signature = FormatText("%02X %02X %02X", sig[0], sig[1], sig[2]);
    }
    line.chip = std::string(c.device().name);
    line.serial = SerialText(result);
    line.result = result.succeeded ? "DONE" : "FAILED";
    line.step = result.failedStep;
    line.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string error;
    if (!record->Append(line, error)) {
      std::fprintf(stderr, "vantor-cli: the production record was not written: %s\n", error.c_str());
      return 1;
    }
  }
  return result.succeeded ? 0 : 1;
}

// The unattended run of a project: as the program's start with a project and a switch.
int UnattendedRun(Workspace& workspace, Board& board, ConsoleHost& host, Language language, SettingsStore& settings,
                  const std::string& projectPath, bool quiet, const Options& o) {
  RecentProjects recent(settings);
  recent.Load();
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(projectPath, ec);
  recent.AddToTop(ec ? projectPath : absolute.lexically_normal().string());
  UnattendedLog log;
  Reporter reporter(host, language, &workspace, &log);
  workspace.LoadProject(reporter, projectPath);  // a failed load has shown its message; the run goes on
  if (quiet) {
    log.Open("log.txt");
    log.Write("Vantor started in quietautoprogram mode.\n");
  }
  CommandContext c(workspace, board, host, workspace.project.deviceIndex, language, &log);
  const int status = RunSequence(c, quiet, o);
  if (status == 0) {
    if (quiet) {
      log.Write(std::string(c.Text(MessageId::kAutoProgramResultOk)) + "\n");
    } else {
      c.ShowPlainNotice(c.Text(MessageId::kAutoProgramResultOk));
    }
  }
  return status;
}

// Commands that write or read the chip's memories or bits; without --device or --project they
// take the chip that answers.
bool NeedsChip(const std::string& command) {
  for (const char* name : {"erase", "blank-check", "program", "verify", "read", "fuses", "calibration"}) {
    if (command == name) return true;
  }
  return false;
}

// The chip that answers on the board: its catalogue row, or -1 (after saying why).
int ChipThatAnswers(Workspace& workspace, Board& board, Host& host, Language language) {
  CommandContext probe(workspace, board, host, kDefaultDeviceIndex, language);
  const CommandResult r = OnReadSignature(probe);
  if (!r.complete) {
    std::fputs("vantor-cli: no catalogue chip answered: name the chip with --device NAME\n", stderr);
    return -1;
  }
  const int row = r.identifiedDevice >= 0 ? r.identifiedDevice : kDefaultDeviceIndex;
  std::fprintf(stderr, "vantor-cli: no --device or --project: the chip that answers is taken, %s\n",
               std::string(Device(row).name).c_str());
  return row;
}

}  // namespace

int RunCli(int argc, char** argv) {
  Options o;
  if (const std::string problem = ParseOptions(argc, argv, o); !problem.empty()) return Usage(problem);
  for (const auto& p : o.positional) {
    if (p == "-h" || p == "help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (o.positional.empty()) return Usage("no command given");
  const std::vector<std::string>& args = o.positional;
  const std::string& command = args[0];

  // Commands that need no board and no project.
  if (command == "devices") return args.size() == 1 ? ListDevices() : Usage("devices takes no arguments");
  if (command == "ports") return RunPortsCommand({args.begin() + 1, args.end()}, o.language.value_or(Language::English));

  // PROJECT -autoprogram | -quietautoprogram (the switch is recognised only after a project).
  const bool unattended = args.size() == 2 && (args[1] == "-autoprogram" || args[1] == "-quietautoprogram");
  static const char* const kCommands[] = {"signature", "erase", "blank-check", "program", "verify", "read", "fuses",
                                          "calibration", "info", "update-firmware", "autoprogram", "image"};
  bool known = unattended;
  for (const char* name : kCommands) known = known || command == name;
  if (!known) return Usage("unknown command '" + command + "'");
  if (unattended && (o.device || o.project)) return Usage("an unattended run takes its device from the project");
  if (o.record && !unattended && command != "autoprogram") return Usage("--record belongs to an unattended run");

  ConsoleHost host(o.answers);
  Workspace workspace;
  Board board;
  SettingsStore settings;
  settings.LoadConnection(board.connection);
  const Language language = o.language ? *o.language : settings.LoadLanguage();
  if (o.baudCode) board.connection.baudCode = *o.baudCode;

  // The simulated board, in this process, on a fresh pseudo-terminal.
  SimulatedPort simulated;
  if (o.port && IsSimulatedPort(*o.port)) {
    if (FindDeviceByName(o.port->substr(4)) < 0) return Usage("unknown simulated device '" + o.port->substr(4) + "'");
    if (const std::string problem = simulated.Start(*o.port); !problem.empty()) {
      std::fprintf(stderr, "vantor-cli: %s\n", problem.c_str());
      return 1;
    }
    board.connection.portPath = simulated.path();
  } else if (o.port) {
    board.connection.portPath = *o.port;
  }
  host.onAbort = [&board] { board.link.Close(); };

  if (unattended) {
    return UnattendedRun(workspace, board, host, language, settings, args[0], args[1] == "-quietautoprogram", o);
  }

  const Reporter reporter(host, language, &workspace);
  if (o.project && !workspace.LoadProject(reporter, *o.project)) return 1;
  int deviceIndex = workspace.project.deviceIndex;
  if (o.device) {
    deviceIndex = FindDeviceByName(*o.device);
    if (deviceIndex < 0) return Usage("unknown device '" + *o.device + "' (see 'vantor-cli devices')");
    workspace.project.deviceIndex = deviceIndex;
  } else if (!o.project && NeedsChip(command) && board.connection.PortChosen()) {
    deviceIndex = ChipThatAnswers(workspace, board, host, language);
    if (deviceIndex < 0) return 1;
    workspace.project.deviceIndex = deviceIndex;
  }
  CommandContext c(workspace, board, host, deviceIndex, language);

  const std::size_t argCount = args.size() - 1;
  const auto noArgs = [&](const char* name) { return argCount == 0 ? 0 : Usage(std::string(name) + " takes no arguments"); };
  if (command == "image") return RunImageCommand(workspace, reporter, std::vector<std::string>(args.begin() + 1, args.end()));
  if (command == "signature") {
    if (noArgs("signature") != 0) return 2;
    return OnReadSignature(c).complete ? 0 : 1;
  }
  if (command == "erase") {
    if (noArgs("erase") != 0) return 2;
    return OnChipErase(c).ok() ? 0 : 1;
  }
  if (command == "blank-check") {
    if (noArgs("blank-check") != 0) return 2;
    return OnBlankCheck(c).ok() ? 0 : 1;
  }
  if (command == "calibration") {
    if (noArgs("calibration") != 0) return 2;
    if (c.device().calibrationCount == 0) {
      std::fprintf(stderr, "vantor-cli: %s has no calibration bytes\n", std::string(c.device().name).c_str());
      return 1;
    }
    return OnReadCalibration(c).complete ? 0 : 1;
  }
  if (command == "info") {
    if (noArgs("info") != 0) return 2;
    return OnProgrammerInfo(c) ? 0 : 1;
  }
  if (command == "autoprogram") {
    if (noArgs("autoprogram") != 0) return 2;
    if (!o.project) {
      std::fputs("vantor-cli: autoprogram runs a project's sequence: give --project FILE\n", stderr);
      return 1;
    }
    const int status = RunSequence(c, false, o);
    if (status == 0) c.ShowPlainNotice(c.Text(MessageId::kAutoProgramResultOk));
    return status;
  }
  if (command == "fuses") return FusesCommand(c, args, o.project.has_value());
  if (command == "update-firmware") return UpdateFirmwareCommand(c, args);

  // program / verify / read
  if (argCount < 1) return Usage(command + " takes flash or eeprom");
  const auto memory = MemoryWord(args[1]);
  if (!memory) return Usage(command + " takes flash or eeprom, not '" + args[1] + "'");
  const bool eeprom = *memory;
  if (command == "read") {
    if (argCount != 2) return Usage("read takes flash|eeprom FILE");
    const CommandResult read = eeprom ? OnReadEeprom(c) : OnReadFlash(c);
    if (!read.complete) return 1;
    MemoryImage& image = workspace.Image(eeprom);
    image.SetFileName(args[2]);
    return workspace.SaveFile(reporter, image, args[2]) ? 0 : 1;
  }
  if (argCount > 2) return Usage(command + " takes flash|eeprom [FILE]");
  if (!PrepareImage(c, eeprom, args, 2)) return 1;
  if (command == "program") {
    // Without a project nothing is written to a chip other than the one named, unless --force;
    // with a project, its "Auto check signature" decides, as in the window.
    MemoryRequest request;
    request.signatureCheck = o.force ? SignatureCheck::kOff
                             : o.project ? SignatureCheck::kProject
                                         : SignatureCheck::kRequired;
    const CommandResult r = eeprom ? OnProgramEeprom(c, request) : OnProgramFlash(c, request);
    if (r.wrongChip && request.signatureCheck == SignatureCheck::kRequired) {
      std::fputs("vantor-cli: give --force to write it all the same\n", stderr);
    }
    return r.ok() ? 0 : 1;
  }
  return (eeprom ? OnVerifyEeprom(c) : OnVerifyFlash(c)).ok() ? 0 : 1;
}

}  // namespace vantor::cli
