#include "cli/Cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ConsoleHost.h"
#include "cli/ImageCommands.h"
#include "cli/Options.h"
#include "cli/Ports.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/images/ImageFiles.h"
#include "core/link/ProgrammerInfo.h"
#include "core/operations/AutoProgram.h"
#include "core/operations/FuseSafetyWarning.h"
#include "core/operations/LockFuse.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/SignatureErase.h"
#include "core/project/RecentProjects.h"
#include "core/project/SettingsStore.h"
#include "frontend/SimulatedPort.h"

namespace vantor::cli {

namespace {

constexpr const char* kUsage =
    "usage: vantor-cli [--port PATH] [--baud-code N] [--device NAME] [--project FILE] [--yes|--no]\n"
    "                  [--lang en|ru] COMMAND [ARGS]\n"
    "       vantor-cli [--port PATH] [--baud-code N] [--yes|--no] [--lang en|ru] PROJECT -autoprogram|-quietautoprogram\n"
    "\n"
    "Options:\n"
    "  --port PATH      serial device of the board (e.g. /dev/ttyUSB0); sim:DEVICE runs a simulated\n"
    "                   board with that chip in this process (e.g. sim:ATmega8/8A)\n"
    "  --baud-code N    0 = 19200, 1 = 115200, 2 = 230400, 3 = 460800, 4 = 921600 for bulk transfers\n"
    "  --device NAME    target chip: a row of 'devices' or a chip it covers (ATmega328P)\n"
    "  --project FILE   project file (.vn2 / .vantor)\n"
    "  --yes, --no      answer every question; without them questions are asked on a terminal,\n"
    "                   and answered No when there is none\n"
    "  --lang en|ru     language of the texts\n"
    "\n"
    "Commands:\n"
    "  signature                     read the chip's signature and name it\n"
    "  erase                         chip erase, with the lock check for AVR chips\n"
    "  blank-check                   check that the Flash is erased\n"
    "  program flash|eeprom [FILE]   program FILE (or the project's image)\n"
    "  verify flash|eeprom [FILE]    compare the chip with FILE (or the project's image)\n"
    "  read flash|eeprom FILE        read the memory and save it to FILE (.hex, .eep, .bin)\n"
    "  fuses read                    show the lock and fuse bits of the chip\n"
    "  fuses program|verify          program / verify the project's auto-program lock and fuse bits\n"
    "  calibration                   read the oscillator calibration bytes\n"
    "  info                          show the board's identification, serial number, voltage\n"
    "  update-firmware [FILE]        load the built-in board firmware (or FILE, 12288 bytes)\n"
    "  autoprogram                   run the project's auto-program sequence\n"
    "  image info FILE [--eeprom]    length and checksum of an image file\n"
    "  image convert IN OUT [--eeprom]  convert between .hex, .eep and .bin\n"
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

int ListPorts() {
  const auto ports = FindSerialPorts();
  if (ports.empty()) {
    std::fputs("No serial devices found. A USB adapter appears as /dev/ttyUSB* or /dev/ttyACM*; "
               "try --port sim:ATmega8/8A for the simulated board.\n",
               stderr);
    return 1;
  }
  for (const auto& p : ports) std::printf("%s\t%s\n", p.path.c_str(), p.description.c_str());
  return 0;
}

// "flash" or "eeprom"; nullopt otherwise.
std::optional<bool> MemoryWord(const std::string& word) {
  if (word == "flash") return false;
  if (word == "eeprom") return true;
  return std::nullopt;
}

// The image a program / verify command works on: FILE when given, else the project's image.
bool PrepareImage(CommandContext& c, bool eeprom, const std::vector<std::string>& args, std::size_t fileArg) {
  MemoryImage& image = c.workspace.Image(eeprom);
  if (args.size() > fileArg) {
    if (!c.workspace.LoadFile(c, image, args[fileArg])) return false;
    c.Report(ImageStatusText(image, c.language()));
    return true;
  }
  if (image.length() == 0) {
    std::fprintf(stderr, "vantor-cli: no %s image: name a FILE, or a --project whose %s file is set\n",
                 eeprom ? "EEPROM" : "Flash", eeprom ? "Eeprom" : "Flash");
    return false;
  }
  return true;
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
  if (args.size() != 2) return Usage("fuses takes read, program or verify");
  const std::string& what = args[1];
  if (what == "read") {
    LockFuseState state;
    int descIndex = -1;
    if (!ReadLockFuse(c, state, &descIndex)) return 1;
    if (!state.valid) return 1;  // the chip has no lock read instruction; the notice said so
    PrintLockFuseState(c, state, descIndex);
    return 0;
  }
  if (what != "program" && what != "verify") return Usage("fuses takes read, program or verify");
  if (!haveProject) {
    std::fputs("vantor-cli: fuses program/verify use the project's auto-program lock and fuse bits: give --project FILE\n",
               stderr);
    return 1;
  }
  const LockFuseState state = c.project.AutoProgramLockFuse();
  if (what == "verify") return VerifyLockFuse(c, state) ? 0 : 1;
  bool allWritten = false;
  return ProgramLockFuse(c, state, true, false, &allWritten) && allWritten ? 0 : 1;
}

int UpdateFirmwareCommand(CommandContext& c, const std::vector<std::string>& args) {
  if (args.size() > 2) return Usage("update-firmware takes at most one FILE");
  if (args.size() == 1) return OnUpdateFirmware(c) ? 0 : 1;
  std::FILE* f = std::fopen(args[1].c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "vantor-cli: cannot read '%s': %s\n", args[1].c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<std::uint8_t> image(kFirmwareImageSize + 1);
  const std::size_t got = std::fread(image.data(), 1, image.size(), f);
  std::fclose(f);
  if (got != kFirmwareImageSize) {
    std::fprintf(stderr, "vantor-cli: '%s' is not a board firmware image: it must be exactly %zu bytes\n",
                 args[1].c_str(), kFirmwareImageSize);
    return 1;
  }
  image.resize(kFirmwareImageSize);
  const std::string base = args[1].substr(args[1].find_last_of('/') + 1);
  return OnUpdateFirmware(c, image, base) ? 0 : 1;
}

// The unattended run of a project: as the program's start with a project and a switch.
int UnattendedRun(Workspace& workspace, Board& board, ConsoleHost& host, Language language, SettingsStore& settings,
                  const std::string& projectPath, bool quiet) {
  RecentProjects recent(settings);
  recent.Load();
  recent.AddToTop(projectPath);
  UnattendedLog log;
  Reporter reporter(host, language, &workspace, &log);
  workspace.LoadProject(reporter, projectPath);  // a failed load has shown its message; the run goes on
  if (quiet) {
    log.Open("log.txt");
    log.Write("Vantor started in quietautoprogram mode.\n");
  }
  CommandContext c(workspace, board, host, workspace.project.deviceIndex, language, &log);
  const AutoProgramResult result = RunAutoProgram(c, quiet);
  if (result.succeeded) {
    if (quiet) {
      log.Write(std::string(c.Text(MessageId::kAutoProgramResultOk)) + "\n");
    } else {
      c.ShowPlainNotice(c.Text(MessageId::kAutoProgramResultOk));
    }
  }
  return result.succeeded ? 0 : 1;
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
  if (command == "ports") return args.size() == 1 ? ListPorts() : Usage("ports takes no arguments");

  // PROJECT -autoprogram | -quietautoprogram (the switch is recognised only after a project).
  const bool unattended = args.size() == 2 && (args[1] == "-autoprogram" || args[1] == "-quietautoprogram");
  static const char* const kCommands[] = {"signature", "erase", "blank-check", "program", "verify", "read", "fuses",
                                          "calibration", "info", "update-firmware", "autoprogram", "image"};
  bool known = unattended;
  for (const char* name : kCommands) known = known || command == name;
  if (!known) return Usage("unknown command '" + command + "'");
  if (unattended && (o.device || o.project)) return Usage("an unattended run takes its device from the project");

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

  if (unattended) return UnattendedRun(workspace, board, host, language, settings, args[0], args[1] == "-quietautoprogram");

  const Reporter reporter(host, language, &workspace);
  if (o.project && !workspace.LoadProject(reporter, *o.project)) return 1;
  int deviceIndex = workspace.project.deviceIndex;
  if (o.device) {
    deviceIndex = FindDeviceByName(*o.device);
    if (deviceIndex < 0) return Usage("unknown device '" + *o.device + "' (see 'vantor-cli devices')");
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
    const AutoProgramResult result = RunAutoProgram(c, false);
    if (result.succeeded) c.ShowPlainNotice(c.Text(MessageId::kAutoProgramResultOk));
    return result.succeeded ? 0 : 1;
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
  if (command == "program") return (eeprom ? OnProgramEeprom(c) : OnProgramFlash(c)).ok() ? 0 : 1;
  return (eeprom ? OnVerifyEeprom(c) : OnVerifyFlash(c)).ok() ? 0 : 1;
}

}  // namespace vantor::cli
