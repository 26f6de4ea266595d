#include "cli/Cli.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/ConsoleHost.h"
#include "cli/ImageCommands.h"
#include "cli/Options.h"
#include "cli/PortsCommand.h"
#include "cli/ProtocolTrace.h"
#include "cli/RecordsCommand.h"
#include "cli/StationCommand.h"
#include "cli/StreamImages.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/images/FileIO.h"
#include "core/images/ImageFiles.h"
#include "core/localisation/MessageFormat.h"
#include "core/operations/BoardInformation.h"
#include "core/operations/Commands.h"
#include "core/operations/FuseSafetyWarning.h"
#include "core/operations/LockFuse.h"
#include "core/workspace/SerialNumbers.h"
#include "core/operations/ProductionRun.h"
#include "core/project/RecentProjects.h"
#include "core/project/SettingsStore.h"
#include "frontend/DeviceNames.h"
#include "frontend/FirmwareFile.h"
#include "frontend/Ports.h"
#include "frontend/SimulatedPort.h"
#include "production/RecordStore.h"

namespace vantor::cli {

namespace {

#ifndef VANTOR_VERSION
#error "VANTOR_VERSION (the project's version) is defined by the build"
#endif

// The command line's own way of speaking: the language of its texts and whether notices are wanted.
class Say {
 public:
  Say(Language language, bool quiet) : language_(language), quiet_(quiet) {}

  Language language() const { return language_; }
  std::string T(CliText id) const { return std::string(Text(id, language_)); }
  std::string T(CliText id, std::initializer_list<std::string> values) const { return Text(id, language_, values); }

  // A usage problem: one line, and where the help is.
  int Usage(const std::string& problem) const {
    std::fprintf(stderr, "vantor-cli: %s\n%s\n", problem.c_str(), T(CliText::kTryHelp).c_str());
    return 2;
  }
  // A failure or refusal of the command line's own (said also when quiet).
  void Error(const std::string& text) const { std::fprintf(stderr, "vantor-cli: %s\n", text.c_str()); }
  // A notice of the command line's own (not when quiet).
  void Notice(const std::string& text) const {
    if (!quiet_) std::fprintf(stderr, "vantor-cli: %s\n", text.c_str());
  }

  // "unknown device 'x' (did you mean A, B, C?)", or with the pointer to the list when nothing is near.
  std::string UnknownDevice(CliText id, const std::string& name) const {
    const std::vector<std::string> near = SuggestDeviceNames(name);
    if (near.empty()) return T(id, {name}) + T(CliText::kSeeDevices);
    return T(id, {name}) + T(CliText::kDidYouMean, {Joined(near)});
  }

  static std::string Joined(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    return list;
  }

 private:
  Language language_;
  bool quiet_;
};

std::string SignatureText(const std::array<std::uint8_t, 3>& s) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02X %02X %02X", s[0], s[1], s[2]);
  return buffer;
}

// "devices [FILTER]": the rows the filter takes, with the number a project file stores.
// "devices --names": every name a chip goes by, one per line.
int DevicesCommand(const Say& say, const std::vector<std::string>& args) {
  const bool names = std::find(args.begin(), args.end(), "--names") != args.end();
  if (names) {
    if (args.size() != 2) return say.Usage(say.T(CliText::kNamesTakesNoFilter));
    for (const DeviceName& n : DeviceNameList()) std::printf("%s\n", n.name.c_str());
    return 0;
  }
  if (args.size() > 2) return say.Usage(say.T(CliText::kDevicesTakes));
  const std::string filter = args.size() == 2 ? args[1] : std::string();
  std::vector<int> rows;
  for (int i = 0; i < kDeviceCount; ++i) {
    if (DeviceRowMatches(i, filter)) rows.push_back(i);
  }
  if (rows.empty()) {
    const std::vector<std::string> near = SuggestDeviceNames(filter);
    std::string text = say.T(CliText::kNoChipMatches, {filter});
    if (!near.empty()) text += say.T(CliText::kDidYouMean, {Say::Joined(near)});
    say.Error(text);
    return 1;
  }
  std::printf("%s  %s %s %s %s %s %s  %s\n", PadLeft("#", 3).c_str(), PadRight(say.T(CliText::kColumnName), 20).c_str(),
              PadLeft("DeviceNo", 8).c_str(), PadRight(say.T(CliText::kColumnGroup), 15).c_str(),
              PadLeft("Flash", 7).c_str(), PadLeft("EEPROM", 7).c_str(), PadLeft(say.T(CliText::kColumnPage), 5).c_str(),
              say.T(CliText::kColumnSignature).c_str());
  for (int i : rows) {
    const DeviceInfo& d = Device(i);
    std::string sig = SignatureText(d.signature);
    if (d.altSignature != d.signature) sig += " / " + SignatureText(d.altSignature);
    const std::string group(DeviceGroups()[static_cast<std::size_t>(d.group)]);
    std::printf("%3d  %-20.*s %8d %-15s %7d %7d %5d  %s\n", i, static_cast<int>(d.name.size()), d.name.data(), d.deviceNo,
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

// "fuses write low|high|ext|lock 0xNN" read word by word: the byte (0 low .. 3 lock) and its
// value, or the usage problem.
struct FusesWriteWords {
  int byteIndex = -1;
  std::uint8_t value = 0;
  std::string problem;
};

constexpr const char* kFuseByteWords[] = {"low", "high", "ext", "lock"};

FusesWriteWords ReadFusesWriteWords(const Say& say, const std::vector<std::string>& args) {
  FusesWriteWords w;
  if (args.size() != 4) {
    w.problem = say.T(CliText::kFusesWriteTakes);
    return w;
  }
  for (int i = 0; i < 4; ++i) {
    if (args[2] == kFuseByteWords[i]) w.byteIndex = i;
  }
  if (w.byteIndex < 0) {
    w.problem = say.T(CliText::kFusesWriteTakesNot, {args[2]});
    return w;
  }
  char* end = nullptr;
  const long value = std::strtol(args[3].c_str(), &end, 0);
  if (args[3].empty() || *end != '\0' || value < 0 || value > 0xFF) {
    w.problem = say.T(CliText::kFusesWriteTakesByte, {args[3]});
    return w;
  }
  w.value = static_cast<std::uint8_t>(value);
  return w;
}

// What is wrong with the words of a board command (ARGS from the command word on), as the usage
// problem to say; empty when nothing is. Everything that can be judged without the board is judged
// here, before any port is opened: a wrong word never waits for a chip's signature.
// Words of another programmer's command line (-p PART -P PORT -U MEMORY:OP:FILE[:FORMAT]) told as
// this one's: "--device m328p program flash x.hex". Nullopt when the words are not such a line.
std::optional<std::string> OtherToolLine(const std::vector<std::string>& args) {
  const auto takesValue = [](const std::string& word) {
    return word == "-p" || word == "-P" || word == "-U" || word == "-c" || word == "-b";
  };
  if (args.empty() || !takesValue(args[0])) return std::nullopt;
  std::string device = "CHIP", port, command = "program flash FILE";
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    const std::string& value = args[i + 1];
    if (args[i] == "-p") device = value;
    if (args[i] == "-P") port = value;
    if (args[i] != "-U") continue;
    // MEMORY:OP:FILE[:FORMAT]; the file may hold ':' itself only where a format follows.
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string::npos ? first : value.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string memory = value.substr(0, first), op = value.substr(first + 1, second - first - 1);
    std::string file = value.substr(second + 1);
    if (const std::size_t last = file.rfind(':'); last != std::string::npos && file.size() - last == 2) {
      file.resize(last);
    }
    const char* verb = op == "w" ? "program" : op == "v" ? "verify" : op == "r" ? "read" : nullptr;
    if ((memory == "flash" || memory == "eeprom") && verb != nullptr) {
      command = std::string(verb) + " " + memory + " " + file;
    }
  }
  return (port.empty() ? "" : "--port " + port + " ") + "--device " + device + " " + command;
}

std::string WordsProblem(const Say& say, const std::vector<std::string>& args) {
  const std::string& command = args[0];
  const std::size_t argCount = args.size() - 1;
  if (command == "image") return {};  // no board: its own command says
  if (command == "fuses") {
    if (argCount >= 1 && args[1] == "write") return ReadFusesWriteWords(say, args).problem;
    if (argCount != 1 || FindCommand("fuses", args[1]) == nullptr) return say.T(CliText::kFusesTakes);
    return {};
  }
  if (command == "update-firmware") return argCount > 1 ? say.T(CliText::kUpdateFirmwareTakes) : std::string();
  if (command == "autoprogram" || FindCommand(command) != nullptr) {
    return argCount != 0 ? say.T(CliText::kTakesNoArguments, {command}) : std::string();
  }
  // program / verify / read MEMORY [FILE]
  if (argCount < 1) return say.T(CliText::kTakesFlashOrEeprom, {command});
  if (!MemoryWord(args[1])) return say.T(CliText::kTakesFlashOrEepromNot, {command, args[1]});
  if (command == "read") return argCount != 2 ? say.T(CliText::kReadTakes) : std::string();
  return argCount > 2 ? say.T(CliText::kTakesFlashEepromFile, {command}) : std::string();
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

// The name a line knows the project by, the same on every station: its file's name.
std::string ProjectKey(const std::string& projectPath) {
  return std::filesystem::path(projectPath).filename().string();
}

// An unattended start puts its project at the top of the recent projects.
void AddToRecentProjects(SettingsStore& settings, const std::string& projectPath) {
  RecentProjects recent(settings);
  recent.Load();
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(projectPath, ec);
  recent.AddToTop(ec ? projectPath : absolute.lexically_normal().string());
}

// Commands that write or read the chip's memories or bits; without --device or --project they
// take the chip that answers.
bool NeedsChip(const std::string& command) {
  for (const CommandSpec& spec : Commands()) {
    if (spec.word == command && spec.needs.chip) return true;
  }
  return false;
}

// The language a command line asks for with --lang, read word by word (for a line the option
// parser refused before it took any value).
std::optional<Language> LanguageAsked(int argc, char** argv) {
  std::optional<Language> asked;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    std::string value;
    if (word == "--lang" && i + 1 < argc) {
      value = argv[i + 1];
    } else if (word.rfind("--lang=", 0) == 0) {
      value = word.substr(7);
    }
    if (value == "en") asked = Language::English;
    if (value == "ru") asked = Language::Russian;
  }
  return asked;
}

// What --yes and --no answer before anyone is asked.
Policies AnswerPolicies(const Options& o) {
  switch (o.answers) {
    case AnswerPolicy::Yes: return Policies::All(Policy::kGoOn);
    case AnswerPolicy::No: return Policies::All(Policy::kRefuse);
    case AnswerPolicy::Ask: break;
  }
  return {};
}

// One run of vantor-cli with a board: the options, the host, the workspace and the board, and the
// commands that need them.
class BoardRun {
 public:
  BoardRun(const Options& o, const Say& say, ConsoleHost& host, SettingsStore& settings, Workspace& workspace,
           Board& board)
      : o_(o), say_(say), host_(host), settings_(settings), workspace_(workspace), board_(board) {}

  // The board commands of the table, and the command line's own words around them.
  int Dispatch(const std::vector<std::string>& args, int deviceIndex, bool imageToStdout,
               std::optional<ImageFormat> format);
  // PROJECT -autoprogram | -quietautoprogram, and `autoprogram --project PROJECT`.
  int Unattended(const std::string& projectPath, bool quiet);
  // Several boards (or --repeat).
  int Station(const std::vector<std::string>& ports, const std::string& projectPath, bool unattendedForm,
              bool quietMode);
  // The chip that answers on the board: its catalogue row, or -1 (after saying why).
  int ChipThatAnswers();
  // The files a command names, read or checked before the board is asked anything: the image of
  // program / verify (FILE, '-' or the project's), the target of read. False after saying why.
  bool PrepareFiles(const Reporter& r, const std::vector<std::string>& args, std::optional<ImageFormat> format) const;

 private:
  // A context for the chip. Set its policies (WithAnswers) before a command runs on it.
  CommandContext Context(int deviceIndex, UnattendedLog* log = nullptr) const {
    return CommandContext(workspace_, board_, host_, deviceIndex, say_.language(), log);
  }
  // The policies --yes and --no set (without either, the terminal is asked, or nobody answers No).
  CommandContext& WithAnswers(CommandContext& c) const {
    c.policies = AnswerPolicies(o_);
    return c;
  }
  int Status(const Outcome& outcome) const { return ExitStatus(outcome); }

  void NoteOversize(const MemoryImage& image, const DeviceInfo& device) const;
  void PrintLockFuseState(const CommandContext& c, const LockFuseReading& read) const;
  int Fuses(CommandContext& c, const std::vector<std::string>& args);
  int FusesWrite(CommandContext& c, const std::vector<std::string>& args);
  int UpdateFirmware(CommandContext& c, const std::vector<std::string>& args);
  int Read(CommandContext& c, bool eeprom, const std::string& target, bool imageToStdout,
           std::optional<ImageFormat> format);
  // After `program`: the memory read back and compared with what was written.
  Outcome VerifyWritten(CommandContext& c, bool eeprom, const Outcome& written) const;
  std::unique_ptr<RecordStore> OpenRecord(const std::string& target) const;
  bool BeforeUnattendedRun(CommandContext& c) const;
  int RunProduction(CommandContext& c, bool quiet);
  static void LogNotWritten(const std::string& path, const std::string& reason);

  const Options& o_;
  const Say& say_;
  ConsoleHost& host_;
  SettingsStore& settings_;
  Workspace& workspace_;
  Board& board_;
};

// Says on stderr when an image holds more than the chip's memory (nobody is there to answer the
// question that follows, so the write will be refused).
void BoardRun::NoteOversize(const MemoryImage& image, const DeviceInfo& device) const {
  const int size = image.isEeprom() ? device.eepromSize : device.flashSize;
  if (image.length() <= size) return;
  std::string file = image.HasFile() ? image.fileName() : say_.T(CliText::kStandardInput);
  file = file.substr(file.find_last_of('/') + 1);
  say_.Error(say_.T(CliText::kImageLarger, {file, std::to_string(image.length() - size),
                                            image.isEeprom() ? "EEPROM" : "Flash", std::string(device.name),
                                            std::to_string(size)}));
}

// program / verify MEMORY [FILE|-]: the image FILE holds ('-': standard input), else the project's
// image, which must hold something. read MEMORY FILE: a file that can be written (a whole chip is
// not read into one that cannot).
bool BoardRun::PrepareFiles(const Reporter& r, const std::vector<std::string>& args,
                            std::optional<ImageFormat> format) const {
  const std::string& command = args[0];
  if (command != "program" && command != "verify" && command != "read") return true;
  const bool eeprom = *MemoryWord(args[1]);
  if (command == "read") {
    if (args[2] == "-") return true;
    if (const std::string refused = CheckWritable(args[2]); !refused.empty()) {
      say_.Error(refused);
      return false;
    }
    return true;
  }
  MemoryImage& image = workspace_.Image(eeprom);
  if (args.size() > 2 && args[2] == "-") {
    std::string problem;
    if (!ReadImageFromStdin(r, image, format, problem)) {
      if (!problem.empty()) say_.Error(problem);
      return false;
    }
    workspace_.serials.Forget();
    workspace_.ClearModifiedIfClean();
    ReportImageStatus(r, image);
  } else if (args.size() > 2) {
    if (!workspace_.LoadFile(r, image, args[2], format)) return false;
    ReportImageStatus(r, image);
  } else if (image.length() == 0) {
    say_.Error(say_.T(CliText::kNoImage, {eeprom ? "EEPROM" : "Flash", eeprom ? "Eeprom" : "Flash"}));
    return false;
  }
  return true;
}

void BoardRun::PrintLockFuseState(const CommandContext& c, const LockFuseReading& read) const {
  const LockFuseState& state = read.state;
  const FuseLockInfo& info = FuseLockDescription(read.descriptionIndex);
  const DeviceInfo& device = c.device();
  const bool avr = device.algorithm == kAlgorithmAvr;
  const std::string mode(LockModeCaption(state.lockMode, avr, c.language()));
  const auto line = [this](CliText id, std::initializer_list<std::string> values) {
    std::printf("%s\n", say_.T(id, values).c_str());
  };
  line(CliText::kLockModeLine, {std::to_string(state.lockMode), mode});
  if (avr && info.lockReadPresent) {
    line(CliText::kLockByteLine, {FormatText("%02X", AvrLockWriteInstruction(info, state)[3])});
    if (info.fuseCount > 0) line(CliText::kLowFuseLine, {FormatText("%02X", FuseWriteInstruction(info, 0, state)[3])});
    if (info.fuseCount > 8 && info.highPresent) {
      line(CliText::kHighFuseLine, {FormatText("%02X", FuseWriteInstruction(info, 1, state)[3])});
    }
    if (info.fuseCount > 16 && info.extPresent) {
      line(CliText::kExtendedFuseLine, {FormatText("%02X", FuseWriteInstruction(info, 2, state)[3])});
    }
  } else if (info.fuseCount > 0) {
    line(CliText::kFuseByteLine, {FormatText("%02X", FuseWriteInstruction(info, 0, state)[1])});
  }
  const std::string programmed = say_.T(CliText::kBitProgrammed);
  const std::string unprogrammed = say_.T(CliText::kBitUnprogrammed);
  const char* byteNames[3] = {"low", "high", "extended"};
  for (int i = 0; i < info.fuseCount; ++i) {
    const std::string_view name = info.fuseNames[static_cast<std::size_t>(i)];
    if (name == kEmptyFuseName) continue;
    std::printf("  %-16.*s %-8s %s\n", static_cast<int>(name.size()), name.data(), avr ? byteNames[i / 8] : "",
                (state.fuse[static_cast<std::size_t>(i)] ? programmed : unprogrammed).c_str());
  }
  for (int i = 0; i < info.bootLockCount && i < 4; ++i) {
    const std::string_view name = info.bootLockNames[static_cast<std::size_t>(i)];
    std::printf("  %-16.*s %-8s %s\n", static_cast<int>(name.size()), name.data(), "lock",
                (state.bootLock[static_cast<std::size_t>(i)] ? programmed : unprogrammed).c_str());
  }
}

// "fuses write low|high|ext|lock 0xNN": read the chip, change that byte, check, write, read back.
int BoardRun::FusesWrite(CommandContext& c, const std::vector<std::string>& args) {
  const auto& kBytes = kFuseByteWords;
  const FusesWriteWords words = ReadFusesWriteWords(say_, args);
  if (!words.problem.empty()) return say_.Usage(words.problem);
  const int byteIndex = words.byteIndex;
  if (c.device().algorithm != kAlgorithmAvr) {
    say_.Error(say_.T(CliText::kFusesWriteAvrOnly, {std::string(c.device().name)}));
    return 1;
  }
  const Outcome before = ReadLockFuse(c);
  if (!before.ok()) return 1;
  LockFuseState state = before.lockFuse->state;
  int descIndex = before.lockFuse->descriptionIndex;
  const FuseLockInfo& info = FuseLockDescription(descIndex);
  const bool present = byteIndex == 3 || (byteIndex == 0 && info.fuseCount > 0) ||
                       (byteIndex == 1 && info.highPresent) || (byteIndex == 2 && info.extPresent);
  if (!present) {
    say_.Error(say_.T(CliText::kNoSuchFuseByte, {std::string(c.device().name), kBytes[byteIndex]}));
    return 1;
  }
  const std::uint8_t wanted = words.value;
  if (byteIndex == 3) {
    SetLockByte(info, wanted, state);
  } else {
    SetFuseByte(info, byteIndex, wanted, state);
  }
  if (WrittenByte(info, byteIndex, state) != wanted) {
    say_.Error(say_.T(CliText::kBitsWrittenAs, {FormatText("%02X", wanted), kBytes[byteIndex],
                                                FormatText("%02X", WrittenByte(info, byteIndex, state))}));
  }
  if (byteIndex != 3 && !ConfirmFuseSafety(c, state, descIndex)) {
    say_.Error(say_.T(CliText::kFuseBitsNotWritten));
    return 1;
  }
  if (!ProgramLockFuse(c, state, /*programFuses=*/byteIndex != 3, /*quiet=*/false).ok()) return 1;
  if (byteIndex == 3 && (state.lockMode != 0)) {
    // A locked chip answers its signature as 00 01 02: it cannot be named, so it is not read back.
    say_.Notice(say_.T(CliText::kLockNotReadBack));
    return 0;
  }
  const Outcome after = ReadLockFuse(c);
  if (!after.ok()) return 1;
  PrintLockFuseState(c, *after.lockFuse);
  const LockFuseState& read = after.lockFuse->state;
  if (WrittenByte(info, byteIndex, read) != WrittenByte(info, byteIndex, state)) {
    say_.Error(say_.T(CliText::kByteReadsBackAs, {kBytes[byteIndex], FormatText("%02X", WrittenByte(info, byteIndex, read)),
                                                  FormatText("%02X", WrittenByte(info, byteIndex, state))}));
    return 1;
  }
  return 0;
}

int BoardRun::Fuses(CommandContext& c, const std::vector<std::string>& args) {
  if (args.size() >= 2 && args[1] == "write") return FusesWrite(c, args);
  const CommandSpec* spec = FindCommand("fuses", args[1]);  // the words were judged before the board
  if (spec->id == CommandId::kLockFuseRead) {
    const Outcome read = RunCommand(*spec, c);
    if (!read.ok()) return 1;  // a chip without a lock read instruction: the notice said so
    PrintLockFuseState(c, *read.lockFuse);
    return 0;
  }
  if (!o_.project) {
    say_.Error(say_.T(CliText::kFusesNeedProject));
    return 1;
  }
  if (!c.project.programFuse) {
    say_.Error(say_.T(CliText::kNoFuseSettings, {c.project.projectPath}));
    return 1;
  }
  if (spec->id == CommandId::kLockFuseProgram &&
      !ConfirmFuseSafety(c, c.project.AutoProgramLockFuse(), FuseDescriptionIndex(c.deviceIndex, nullptr))) {
    say_.Error(say_.T(CliText::kFuseBitsNotWritten));
    return 1;
  }
  return Status(RunCommand(*spec, c));
}

int BoardRun::UpdateFirmware(CommandContext& c, const std::vector<std::string>& args) {
  const CommandSpec& spec = Command(CommandId::kUpdateFirmware);
  if (args.size() == 1) return Status(RunCommand(spec, c));
  // A wrong file is refused before the board is touched.
  const FirmwareFile file = ReadFirmwareFile(args[1]);
  if (file.problem != FirmwareFile::Problem::kNone) {
    say_.Error(file.ErrorText(args[1]));
    return 1;
  }
  CommandRequest request;
  request.firmware = file.image;
  request.firmwareVersion = file.version;
  return Status(RunCommand(spec, c, request));
}

int BoardRun::Read(CommandContext& c, bool eeprom, const std::string& target, bool imageToStdout,
                   std::optional<ImageFormat> format) {
  MemoryImage& image = workspace_.Image(eeprom);
  host_.HoldImageStatus();
  const Outcome read = RunCommand(Command(eeprom ? CommandId::kReadEeprom : CommandId::kReadFlash), c);
  if (!read.ok()) {
    host_.EndHold(false);
    return 1;
  }
  // "read: OK" only once what was read has gone where it was to go.
  if (imageToStdout) {
    std::string failed;
    if (!WriteImageToStdout(image, format.value_or(ImageFormat::kIntelHex), failed)) {
      host_.EndHold(false);
      say_.Error(say_.T(CliText::kStdoutFailed, {failed}));
      return 1;
    }
    host_.EndHold(true);
    return 0;
  }
  image.SetFileName(target);
  const bool saved = workspace_.SaveFile(c, image, target, format);
  host_.EndHold(saved);
  if (!saved) say_.Error(say_.T(CliText::kReadNotWritten, {target}));
  return saved ? 0 : 1;
}

int BoardRun::ChipThatAnswers() {
  CommandContext probe = Context(kDefaultDeviceIndex);
  const Outcome r = RunCommand(Command(CommandId::kReadSignature), WithAnswers(probe));
  if (!r.ok()) {
    say_.Error(say_.T(CliText::kNoChipAnswered));
    return -1;
  }
  const int row = r.identifiedDevice >= 0 ? r.identifiedDevice : kDefaultDeviceIndex;
  say_.Notice(say_.T(CliText::kChipThatAnswers, {std::string(Device(row).name)}));
  return row;
}

int BoardRun::Dispatch(const std::vector<std::string>& args, int deviceIndex, bool imageToStdout,
                       std::optional<ImageFormat> format) {
  const std::string& command = args[0];
  if (const std::string problem = WordsProblem(say_, args); !problem.empty()) return say_.Usage(problem);
  CommandContext c = Context(deviceIndex);
  WithAnswers(c);
  if (command == "image") {
    return RunImageCommand(workspace_, c, std::vector<std::string>(args.begin() + 1, args.end()), format);
  }
  if (command == "fuses") return Fuses(c, args);
  if (command == "update-firmware") return UpdateFirmware(c, args);
  if (command == "autoprogram") {
    if (!o_.project) {
      say_.Error(say_.T(CliText::kAutoprogramNeedsProject));
      return 1;
    }
    return RunProduction(c, /*quiet=*/false);
  }
  if (const CommandSpec* spec = FindCommand(command); spec != nullptr && spec->argument.empty()) {
    if (spec->id == CommandId::kReadCalibration && c.device().calibrationCount == 0) {
      say_.Error(say_.T(CliText::kNoCalibration, {std::string(c.device().name)}));
      return 1;
    }
    return Status(RunCommand(*spec, c));
  }

  // program / verify / read MEMORY [FILE]
  const bool eeprom = *MemoryWord(args[1]);
  if (command == "read") return Read(c, eeprom, args[2], imageToStdout, format);
  NoteOversize(c.workspace.Image(eeprom), c.device());
  const CommandSpec* spec = FindCommand(command, args[1]);
  CommandRequest request;
  if (spec->id == CommandId::kProgramFlash || spec->id == CommandId::kProgramEeprom) {
    // Without a project nothing is written to a chip other than the one named, unless --force;
    // with a project, its "Auto check signature" decides, as in the window.
    if (o_.force) {
      request.memory.signatureCheck = SignatureCheck::kOff;
    } else if (o_.project) {
      request.memory.signatureCheck = SignatureCheck::kProject;
    } else {
      request.memory.signatureCheck = SignatureCheck::kAlways;
      c.policies.wrongChip = Policy::kRefuse;
      c.policies.lockedChip = Policy::kRefuse;
    }
    const Outcome r = RunCommand(*spec, c, request);
    if (r.status == Status::kRefused && (r.reason == Reason::kWrongChip || r.reason == Reason::kLockedChip)) {
      say_.Error(say_.T(CliText::kGiveForce));
    }
    if (!r.ok() || o_.noVerify) return Status(r);
    return Status(VerifyWritten(c, eeprom, r));
  }
  return Status(RunCommand(*spec, c, request));
}

Outcome BoardRun::VerifyWritten(CommandContext& c, bool eeprom, const Outcome& written) const {
  MemoryImage& image = c.workspace.Image(eeprom);
  CommandRequest request;
  request.memory.signatureCheck = SignatureCheck::kOff;  // the chip was checked before it was written
  // A project that counts serial numbers has moved the image on to the next chip's: the chip is
  // compared with the number it got.
  std::vector<std::uint8_t> chipBytes;
  const std::optional<SerialNumberGiven>& given = eeprom ? written.eepromSerial : written.flashSerial;
  if (given) {
    chipBytes = image.Bytes();
    const int address = eeprom ? c.project.autoIncAddressEeprom : c.project.autoIncAddressFlash;
    if (std::optional<SerialField> field = SerialFieldAt(address, static_cast<int>(chipBytes.size()))) {
      field->width = given->width;
      WriteSerial(chipBytes, *field, given->number);
    }
    request.memory.bytes = &chipBytes;
  }
  return RunCommand(*FindCommand("verify", eeprom ? "eeprom" : "flash"), c, request);
}

// The production record --record names (a file or a database), opened before any chip is touched;
// a database also hands out the project's serial numbers. nullptr after saying why it could not be
// opened: the run then does not start.
std::unique_ptr<RecordStore> BoardRun::OpenRecord(const std::string& target) const {
  std::string error;
  std::unique_ptr<RecordStore> store = OpenRecordStore(target, error);
  if (!store) {
    say_.Error(say_.T(CliText::kRecordCannotOpen, {error}));
    return nullptr;
  }
  if (SerialStore* serials = store->serials()) {
    workspace_.SetSerialStore(serials, ProjectKey(workspace_.project.projectPath));
  }
  return store;
}

// What an unattended line checks once before its chips: the fuse safety check (false when the
// bits are refused), and a note for an image larger than the chip.
bool BoardRun::BeforeUnattendedRun(CommandContext& c) const {
  const ProjectSettings& p = c.project;
  if (p.programFuse) {
    if (!ConfirmFuseSafety(c, p.AutoProgramLockFuse(), FuseDescriptionIndex(c.deviceIndex, nullptr))) {
      say_.Error(say_.T(CliText::kFuseBitsNotWritten));
      return false;
    }
  }
  for (const MemoryImage* image : {&c.workspace.eeprom, &c.workspace.flash}) {
    const bool used = image->isEeprom() ? p.autoEepromProgram : p.autoFlashProgram;
    if (used) NoteOversize(*image, c.device());
  }
  return true;
}

// One production run of the project on the board, with what an unattended line needs around it:
// the checks first and the record's line with the chip. Exit status 0 only for a chip that ended
// DONE and has its record.
int BoardRun::RunProduction(CommandContext& c, bool quiet) {
  if (!BeforeUnattendedRun(c)) return 1;
  std::unique_ptr<RecordStore> record;
  std::string boardSerial;
  if (o_.record) {
    record = OpenRecord(*o_.record);
    if (!record) return 1;
    if (c.connection.PortChosen()) boardSerial = BoardSerialNumber(c.board);
  }
  ProductionRun run;
  run.quiet = quiet;
  run.fusesConfirmed = true;  // BeforeUnattendedRun checked them
  if (record) {
    const std::string port = o_.port ? *o_.port : c.connection.DevicePath();
    run.record = [&record, &boardSerial, &c, port](const Outcome& outcome, double seconds, std::string& error) {
      ChipRecord line = MakeChipRecord(outcome, port, boardSerial, seconds);
      line.project = ProjectKey(c.project.projectPath);
      return record->Append(line, error);
    };
  }
  const ProductionResult result = RunProductionChip(c, run);
  if (!result.recordError.empty()) say_.Error(say_.T(CliText::kRecordNotWritten, {result.recordError}));
  return result.ExitStatus();
}

// log.txt of an unattended run: the run goes on without it; stderr says once why there is none.
void BoardRun::LogNotWritten(const std::string& path, const std::string& reason) {
  std::error_code ignored;
  std::fprintf(stderr, "vantor-cli: cannot write the log %s: %s\n",
               std::filesystem::absolute(path, ignored).string().c_str(), reason.c_str());
}

// The unattended run of a project: as the program's start with a project and a switch.
int BoardRun::Unattended(const std::string& projectPath, bool quiet) {
  AddToRecentProjects(settings_, projectPath);
  UnattendedLog log(LogNotWritten);
  Reporter reporter(host_, say_.language(), &workspace_, &log);
  reporter.policies = AnswerPolicies(o_);
  workspace_.LoadProject(reporter, projectPath);  // a failed load has shown its message; the run goes on
  if (quiet) log.Open("log.txt");
  CommandContext c = Context(workspace_.project.deviceIndex, &log);
  return RunProduction(WithAnswers(c), quiet);
}

int BoardRun::Station(const std::vector<std::string>& ports, const std::string& projectPath, bool unattendedForm,
                      bool quietMode) {
  UnattendedLog log(LogNotWritten);
  Reporter reporter(host_, say_.language(), &workspace_, &log);
  reporter.policies = AnswerPolicies(o_);
  if (unattendedForm) {
    AddToRecentProjects(settings_, projectPath);
    workspace_.LoadProject(reporter, projectPath);  // a failed load has shown its message; the run goes on
  } else if (!workspace_.LoadProject(reporter, projectPath)) {
    return 1;
  }
  if (quietMode) log.Open("log.txt");
  Board none;  // the checks before the chips ask the operator, not a board
  CommandContext c(workspace_, none, host_, workspace_.project.deviceIndex, say_.language());
  c.policies = AnswerPolicies(o_);
  if (!BeforeUnattendedRun(c)) return 1;

  StationRequest request;
  request.ports = ports;
  settings_.LoadConnection(request.connection);
  if (o_.baudCode) request.connection.baudCode = *o_.baudCode;
  request.quietMode = quietMode;
  request.repeat = o_.repeat;
  request.answers = o_.answers;
  request.quietOutput = o_.quiet;
  request.language = say_.language();
  request.log = quietMode ? &log : nullptr;
  std::unique_ptr<RecordStore> record;
  if (o_.record) {
    record = OpenRecord(*o_.record);
    if (!record) return 1;
    const std::string project = ProjectKey(workspace_.project.projectPath);
    request.record = [&record, project](const ChipRecord& line, std::string& error) {
      ChipRecord withProject = line;
      withProject.project = project;
      return record->Append(withProject, error);
    };
  }
  return RunStationCommand(workspace_, request);
}

}  // namespace

int RunCli(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  Options o;
  const std::string problem = ParseOptions(argc, argv, o);
  SettingsStore settings;
  Language language = settings.LoadLanguage();
  if (o.language) {
    language = *o.language;
  } else if (const std::optional<Language> asked = LanguageAsked(argc, argv)) {
    language = *asked;  // a line the parser refused still says in which language
  }
  const Say say(language, o.quiet);
  if (!problem.empty()) return say.Usage(Localise(problem, language));
  // The usage text: "--help" as an option, or "help" ("-h" before "--") as the command. The same
  // words further on are arguments (a file named "help").
  if (!o.positional.empty() && o.positional.front() == "help") {
    std::fputs(std::string(Text(CliText::kHelp, language)).c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("vantor-cli %s\n", VANTOR_VERSION);
    return 0;
  }
  if (o.quiet && o.verbose > 0) return say.Usage(say.T(CliText::kQuietAndVerbose));
  if (o.positional.empty()) return say.Usage(say.T(CliText::kNoCommand));
  const std::vector<std::string>& args = o.positional;
  const std::string& command = args[0];
  if (command != "devices" && std::find(args.begin(), args.end(), "--names") != args.end()) {
    return say.Usage(say.T(CliText::kNamesOnlyForDevices));
  }

  if (command != "records" && (o.since || o.serial || o.failed || o.csv || o.summary)) {
    return say.Usage(say.T(CliText::kRecordsOptionsOnly));
  }
  // Commands that need no board and no project.
  if (command == "devices") return DevicesCommand(say, args);
  if (command == "ports") return RunPortsCommand({args.begin() + 1, args.end()}, language);
  if (command == "records") return RunRecordsCommand(args, o, language);

  // PROJECT -autoprogram | -quietautoprogram (the switch is recognised only after a project).
  const bool unattended = args.size() == 2 && (args[1] == "-autoprogram" || args[1] == "-quietautoprogram");
  const bool known = unattended || IsCommandWord(command) || command == "image";
  if (!known) {
    if (const std::optional<std::string> line = OtherToolLine(args)) {
      say.Error(say.T(CliText::kUnknownCommand, {command}));
      return say.Usage(say.T(CliText::kHintOtherTool, {*line}));
    }
    return say.Usage(say.T(CliText::kUnknownCommand, {command}));
  }
  if (unattended && (o.device || o.project)) return say.Usage(say.T(CliText::kUnattendedTakesDevice));
  if (o.record && !unattended && command != "autoprogram") return say.Usage(say.T(CliText::kRecordBelongsToRun));
  // The words of the command, before any port is opened or any simulated board started.
  if (!unattended) {
    if (const std::string wrong = WordsProblem(say, args); !wrong.empty()) return say.Usage(wrong);
  }
  // Several boards at once, or a station that goes on: the project's sequence on every port.
  const bool station = o.ports.size() > 1 || o.repeat != RepeatMode::kOnce;
  std::vector<std::string> stationPorts;
  if (station) {
    if (!unattended && command != "autoprogram") {
      return say.Usage(say.T(o.ports.size() > 1 ? CliText::kSeveralPortsForRun : CliText::kRepeatForRun));
    }
    if (o.verbose > 0) return say.Usage(say.T(CliText::kVerboseOneBoard));
    std::vector<std::string> names;
    if (const std::string twice = StationBoardNames(o.ports, names); !twice.empty()) {
      return say.Usage(say.T(CliText::kPortGivenTwice, {twice}));
    }
    for (const std::string& port : o.ports) {
      if (IsSimulatedPort(port) && !ResolveDeviceName(port.substr(4))) {
        return say.Usage(say.UnknownDevice(CliText::kUnknownSimulatedDevice, port.substr(4)));
      }
      stationPorts.push_back(port);
    }
  }
  // '-' in the place of a program / verify / read FILE: standard input or output.
  const bool memoryCommand = command == "program" || command == "verify" || command == "read";
  const bool stream = memoryCommand && args.size() == 3 && args[2] == "-";
  // --format: the format the image FILE (or '-') is read or written in, whatever it holds.
  const bool imageFile = (memoryCommand && args.size() == 3) || command == "image";
  if (o.format && !imageFile) return say.Usage(say.T(CliText::kFormatOnlyForImages));
  const std::optional<ImageFormat> format = o.format ? ParseFormatWord(*o.format) : std::nullopt;
  if (command == "read" && format == ImageFormat::kElf) return say.Usage(say.T(CliText::kElfNotWritten));
  // A name that does not say the format is asked about at a terminal; with nobody to answer, the
  // read is refused before the board is touched rather than written in a format nobody chose.
  // (A name that cannot be written at all is refused for that, further on.)
  if (command == "read" && !stream && args.size() == 3 && !format && !FormatByName(args[2]) &&
      o.answers == AnswerPolicy::Ask && !(::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) &&
      CheckWritable(args[2]).empty()) {
    return say.Usage(say.T(CliText::kReadNeedsFormat, {args[2]}));
  }
  const bool imageToStdout = stream && command == "read";

  std::optional<DeviceMatch> named;
  if (o.device) {
    named = ResolveDeviceName(*o.device);
    if (!named) return say.Usage(say.UnknownDevice(CliText::kUnknownDevice, *o.device));
  }
  // The port: --port, else the one the settings hold, which may be the simulated board the desktop
  // program's board settings chose (both programs read the same settings).
  std::optional<std::string> simulatedPort = o.port;
  if (!simulatedPort) {
    ConnectionParameters stored;
    settings.LoadConnection(stored);
    simulatedPort = stored.portPath;
  }
  std::optional<DeviceMatch> simulatedChip;
  if (simulatedPort && IsSimulatedPort(*simulatedPort)) {
    const std::string name = simulatedPort->substr(4);
    simulatedChip = ResolveDeviceName(name);
    if (!simulatedChip) return say.Usage(say.UnknownDevice(CliText::kUnknownSimulatedDevice, name));
  }
  if (imageToStdout && format == ImageFormat::kBinary && ::isatty(STDOUT_FILENO)) {
    say.Error(say.T(CliText::kBinaryToTerminal));
    return 1;
  }

  // While an image goes to stdout, the reports go to stderr with everything else.
  ConsoleHost host(o.answers, imageToStdout ? stderr : stdout);
  host.language = language;
  host.quiet = o.quiet;
  // The trace outlives the board, whose link calls it.
  std::optional<ProtocolTrace> trace;
  if (o.verbose > 0) {
    trace.emplace(o.verbose, language, start, [&host](const std::string& line) { host.Diagnostic(line); });
    host.plainProgress = true;
  }
  Workspace workspace;
  Board board;
  // On the first open of a real port: a USB adapter that holds replies back to its latency timer
  // slows every exchange; say once how to lower it.
  bool latencyTold = o.quiet;
  board.link.setTrace([&trace, &latencyTold, &board, language](const SerialLink::TraceEvent& e) {
    if (e.kind == SerialLink::TraceEvent::Kind::kOpened && !latencyTold) {
      latencyTold = true;
      const std::string advice = LatencyAdvice(*e.path, board.link.lowLatency(), language);
      if (!advice.empty()) std::fputs(advice.c_str(), stderr);
    }
    if (trace) trace->OnEvent(e);
  });
  settings.LoadConnection(board.connection);
  if (o.baudCode) board.connection.baudCode = *o.baudCode;

  // The simulated board, in this process, on a fresh pseudo-terminal.
  SimulatedPort simulated;
  if (simulatedChip) {
    if (const std::string failed = simulated.Start("sim:" + simulatedChip->chip); !failed.empty()) {
      say.Error(failed);
      return 1;
    }
    board.connection.portPath = simulated.path();
    if (trace) trace->Step(say.T(CliText::kTraceSimulated, {simulatedChip->chip, simulated.path()}));
  } else if (o.port) {
    board.connection.portPath = *o.port;
  }
  host.onAbort = [&board] { board.link.Close(); };

  BoardRun run(o, say, host, settings, workspace, board);
  if (station) {
    if (command == "autoprogram") {
      if (!o.project) {
        say.Error(say.T(CliText::kAutoprogramNeedsProject));
        return 1;
      }
      return run.Station(stationPorts, *o.project, false, false);
    }
    return run.Station(stationPorts, args[0], true, args[1] == "-quietautoprogram");
  }
  if (unattended) return run.Unattended(args[0], args[1] == "-quietautoprogram");

  Reporter reporter(host, language, &workspace);
  reporter.policies = AnswerPolicies(o);
  if (o.project && !workspace.LoadProject(reporter, *o.project)) return 1;
  if (!run.PrepareFiles(reporter, args, format)) return 1;
  int deviceIndex = workspace.project.deviceIndex;
  if (named) {
    deviceIndex = named->row;
    workspace.project.deviceIndex = deviceIndex;
  } else if (!o.project && NeedsChip(command) && board.connection.PortChosen()) {
    deviceIndex = run.ChipThatAnswers();
    if (deviceIndex < 0) return 1;
    workspace.project.deviceIndex = deviceIndex;
  }
  if (trace && command != "image") {
    trace->Step(say.T(CliText::kTraceChip, {std::string(Device(deviceIndex).name), std::to_string(Device(deviceIndex).deviceNo)}));
  }
  return run.Dispatch(args, deviceIndex, imageToStdout, format);
}

}  // namespace vantor::cli
