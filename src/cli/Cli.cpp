#include "cli/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/ConsoleHost.h"
#include "cli/ImageCommands.h"
#include "cli/Options.h"
#include "cli/PortsCommand.h"
#include "cli/StationCommand.h"
#include "cli/RecordsCommand.h"
#include "cli/ProtocolTrace.h"
#include "cli/StreamImages.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseSafety.h"
#include "core/host/SilentHost.h"
#include "core/images/FileIO.h"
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

// What every part of the command line needs to say something: the language of its own texts and
// whether notices are wanted.
struct Say {
  Language language = Language::English;
  bool quiet = false;
};
Say gSay;

std::string T(CliText id) { return std::string(Text(id, gSay.language)); }
std::string T(CliText id, std::initializer_list<std::string> values) { return Text(id, gSay.language, values); }

// A usage problem: one line, and where the help is.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "vantor-cli: %s\n%s\n", problem.c_str(), T(CliText::kTryHelp).c_str());
  return 2;
}

// A failure or refusal of the command line's own (said also when quiet).
void Error(const std::string& text) { std::fprintf(stderr, "vantor-cli: %s\n", text.c_str()); }

// A notice of the command line's own (not when quiet).
void Notice(const std::string& text) {
  if (!gSay.quiet) std::fprintf(stderr, "vantor-cli: %s\n", text.c_str());
}

// "unknown device 'x' (did you mean A, B, C?)", or with the pointer to the list when nothing is near.
std::string UnknownDevice(CliText id, const std::string& name) {
  const std::vector<std::string> near = SuggestDeviceNames(name);
  if (near.empty()) return T(id, {name}) + T(CliText::kSeeDevices);
  std::string list;
  for (const std::string& n : near) list += (list.empty() ? "" : ", ") + n;
  return T(id, {name}) + T(CliText::kDidYouMean, {list});
}

std::string SignatureText(const std::array<std::uint8_t, 3>& s) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02X %02X %02X", s[0], s[1], s[2]);
  return buffer;
}

// "devices [FILTER]": the rows the filter takes, with the number a project file stores.
// "devices --names": every name a chip goes by, one per line.
int DevicesCommand(const std::vector<std::string>& args) {
  const bool names = std::find(args.begin(), args.end(), "--names") != args.end();
  if (names) {
    if (args.size() != 2) return Usage(T(CliText::kNamesTakesNoFilter));
    for (const DeviceName& n : DeviceNameList()) std::printf("%s\n", n.name.c_str());
    return 0;
  }
  if (args.size() > 2) return Usage(T(CliText::kDevicesTakes));
  const std::string filter = args.size() == 2 ? args[1] : std::string();
  std::vector<int> rows;
  for (int i = 0; i < kDeviceCount; ++i) {
    if (DeviceRowMatches(i, filter)) rows.push_back(i);
  }
  if (rows.empty()) {
    const std::vector<std::string> near = SuggestDeviceNames(filter);
    std::string text = T(CliText::kNoChipMatches, {filter});
    if (!near.empty()) {
      std::string list;
      for (const std::string& n : near) list += (list.empty() ? "" : ", ") + n;
      text += T(CliText::kDidYouMean, {list});
    }
    Error(text);
    return 1;
  }
  std::printf("%s  %s %s %s %s %s %s  %s\n", PadLeft("#", 3).c_str(), PadRight(T(CliText::kColumnName), 20).c_str(),
              PadLeft("DeviceNo", 8).c_str(), PadRight(T(CliText::kColumnGroup), 15).c_str(), PadLeft("Flash", 7).c_str(),
              PadLeft("EEPROM", 7).c_str(), PadLeft(T(CliText::kColumnPage), 5).c_str(), T(CliText::kColumnSignature).c_str());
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

void PrintLockFuseState(const CommandContext& c, const LockFuseState& state, int descIndex);

// Says on stderr when an image holds more than the chip's memory (nobody is there to answer the
// question that follows, so the write will be refused).
void NoteOversize(const MemoryImage& image, const DeviceInfo& device) {
  const int size = image.isEeprom() ? device.eepromSize : device.flashSize;
  if (image.length() <= size) return;
  std::string file = image.HasFile() ? image.fileName() : T(CliText::kStandardInput);
  file = file.substr(file.find_last_of('/') + 1);
  Error(T(CliText::kImageLarger, {file, std::to_string(image.length() - size), image.isEeprom() ? "EEPROM" : "Flash",
                                  std::string(device.name), std::to_string(size)}));
}

// The image a program / verify command works on: FILE when given ('-': standard input), else the
// project's image.
bool PrepareImage(CommandContext& c, bool eeprom, const std::vector<std::string>& args, std::size_t fileArg,
                  std::optional<StreamFormat> format) {
  MemoryImage& image = c.workspace.Image(eeprom);
  if (args.size() > fileArg && args[fileArg] == "-") {
    std::string problem;
    if (!ReadImageFromStdin(c, image, format, problem)) {
      if (!problem.empty()) Error(problem);
      return false;
    }
    c.workspace.serials.Forget();
    c.workspace.ClearModifiedIfClean();
    c.Report(ImageStatusText(image, c.language()));
  } else if (args.size() > fileArg) {
    if (!c.workspace.LoadFile(c, image, args[fileArg])) return false;
    c.Report(ImageStatusText(image, c.language()));
  } else if (image.length() == 0) {
    Error(T(CliText::kNoImage, {eeprom ? "EEPROM" : "Flash", eeprom ? "Eeprom" : "Flash"}));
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
  Error(T(CliText::kFuseBitsNotWritten));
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
  if (args.size() != 4) return Usage(T(CliText::kFusesWriteTakes));
  int byteIndex = -1;
  for (int i = 0; i < 4; ++i) {
    if (args[2] == kBytes[i]) byteIndex = i;
  }
  if (byteIndex < 0) return Usage(T(CliText::kFusesWriteTakesNot, {args[2]}));
  char* end = nullptr;
  const long value = std::strtol(args[3].c_str(), &end, 0);
  if (args[3].empty() || *end != '\0' || value < 0 || value > 0xFF) {
    return Usage(T(CliText::kFusesWriteTakesByte, {args[3]}));
  }
  if (c.device().algorithm != kAlgorithmAvr) {
    Error(T(CliText::kFusesWriteAvrOnly, {std::string(c.device().name)}));
    return 1;
  }
  LockFuseState state;
  int descIndex = -1;
  if (!ReadLockFuse(c, state, &descIndex) || !state.valid) return 1;
  const FuseLockInfo& info = FuseLockDescription(descIndex);
  const bool present = byteIndex == 3 || (byteIndex == 0 && info.fuseCount > 0) ||
                       (byteIndex == 1 && info.highPresent) || (byteIndex == 2 && info.extPresent);
  if (!present) {
    Error(T(CliText::kNoSuchFuseByte, {std::string(c.device().name), kBytes[byteIndex]}));
    return 1;
  }
  const auto wanted = static_cast<std::uint8_t>(value);
  if (byteIndex == 3) {
    SetLockByte(info, wanted, state);
  } else {
    SetFuseByte(info, byteIndex, wanted, state);
  }
  if (WrittenByte(info, byteIndex, state) != wanted) {
    Error(T(CliText::kBitsWrittenAs,
             {FormatText("%02X", wanted), kBytes[byteIndex], FormatText("%02X", WrittenByte(info, byteIndex, state))}));
  }
  if (byteIndex != 3 && !ConfirmFuseSafety(c, state, descIndex)) return 1;
  bool allWritten = false;
  if (!ProgramLockFuse(c, state, /*programFuses=*/byteIndex != 3, /*quiet=*/false, &allWritten) || !allWritten) {
    return 1;
  }
  if (byteIndex == 3 && (state.lockMode != 0)) {
    // A locked chip answers its signature as 00 01 02: it cannot be named, so it is not read back.
    Notice(T(CliText::kLockNotReadBack));
    return 0;
  }
  LockFuseState read;
  if (!ReadLockFuse(c, read, &descIndex) || !read.valid) return 1;
  PrintLockFuseState(c, read, descIndex);
  if (WrittenByte(info, byteIndex, read) != WrittenByte(info, byteIndex, state)) {
    Error(T(CliText::kByteReadsBackAs, {kBytes[byteIndex], FormatText("%02X", WrittenByte(info, byteIndex, read)),
                                        FormatText("%02X", WrittenByte(info, byteIndex, state))}));
    return 1;
  }
  return 0;
}

void PrintLockFuseState(const CommandContext& c, const LockFuseState& state, int descIndex) {
  const FuseLockInfo& info = FuseLockDescription(descIndex);
  const DeviceInfo& device = c.device();
  const bool avr = device.algorithm == kAlgorithmAvr;
  const std::string mode(LockModeCaption(state.lockMode, avr, c.language()));
  const auto line = [](CliText id, std::initializer_list<std::string> values) {
    std::printf("%s\n", T(id, values).c_str());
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
  const std::string programmed = T(CliText::kBitProgrammed);
  const std::string unprogrammed = T(CliText::kBitUnprogrammed);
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

int FusesCommand(CommandContext& c, const std::vector<std::string>& args, bool haveProject) {
  if (args.size() >= 2 && args[1] == "write") return FusesWrite(c, args);
  if (args.size() != 2) return Usage(T(CliText::kFusesTakes));
  const std::string& what = args[1];
  if (what == "read") {
    LockFuseState state;
    int descIndex = -1;
    if (!ReadLockFuse(c, state, &descIndex)) return 1;
    if (!state.valid) return 1;  // the chip has no lock read instruction; the notice said so
    PrintLockFuseState(c, state, descIndex);
    return 0;
  }
  if (what != "program" && what != "verify") return Usage(T(CliText::kFusesTakes));
  if (!haveProject) {
    Error(T(CliText::kFusesNeedProject));
    return 1;
  }
  if (!c.project.programFuse) {
    Error(T(CliText::kNoFuseSettings, {c.project.projectPath}));
    return 1;
  }
  const LockFuseState state = c.project.AutoProgramLockFuse();
  if (what == "verify") return VerifyLockFuse(c, state) ? 0 : 1;
  if (!ConfirmFuseSafety(c, state, FuseDescriptionIndex(c.deviceIndex, nullptr))) return 1;
  bool allWritten = false;
  return ProgramLockFuse(c, state, true, false, &allWritten) && allWritten ? 0 : 1;
}

int UpdateFirmwareCommand(CommandContext& c, const std::vector<std::string>& args) {
  if (args.size() > 2) return Usage(T(CliText::kUpdateFirmwareTakes));
  if (args.size() == 1) return OnUpdateFirmware(c) ? 0 : 1;
  // A wrong file is refused before the board is touched.
  const FirmwareFile file = ReadFirmwareFile(args[1]);
  if (file.problem != FirmwareFile::Problem::kNone) {
    Error(file.ErrorText(args[1]));
    return 1;
  }
  return OnUpdateFirmware(c, file.image, file.version) ? 0 : 1;
}

// Passes everything on to another host, each status line only once something follows it, so
// that the last one can be taken back: a read that did not complete ends with the length and
// checksum of an image that holds no chip's bytes, and says nothing true with them.
class HoldingHost final : public Host {
 public:
  explicit HoldingHost(Host& to) : to_(to) {}
  ~HoldingHost() override { Flush(); }
  HoldingHost(const HoldingHost&) = delete;
  HoldingHost& operator=(const HoldingHost&) = delete;

  // Shows the line held back, if any.
  void Flush() {
    std::lock_guard lock(mutex_);
    FlushLocked();
  }
  // Forgets the line held back when it is `text`; shows it otherwise.
  void DropHeld(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (held_ == text) held_.reset();
    FlushLocked();
  }

  void SetStatusText(std::string_view text) override {
    std::lock_guard lock(mutex_);
    FlushLocked();
    held_ = std::string(text);
  }
  MessageAnswer ShowMessage(const MessageBoxRequest& box) override {
    Flush();
    return to_.ShowMessage(box);
  }
  void BeginWaitCursor() override { to_.BeginWaitCursor(); }
  void EndWaitCursor() override { to_.EndWaitCursor(); }
  int RunOperation(Operation& op) override {
    Flush();
    return to_.RunOperation(op);
  }
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
    Flush();
    return to_.ChooseFile(request);
  }
  std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) override {
    Flush();
    return to_.AskLoadAddress(initialText);
  }
  void OpenLockFuseEditor(int deviceIndex, int descriptionIndex, const LockFuseState& state) override {
    Flush();
    to_.OpenLockFuseEditor(deviceIndex, descriptionIndex, state);
  }
  bool ConfirmFirmwareUpdate(const std::string& currentVersion, const std::string& newVersion) override {
    Flush();
    return to_.ConfirmFirmwareUpdate(currentVersion, newVersion);
  }
  void Beep() override { to_.Beep(); }

 private:
  void FlushLocked() {
    if (held_) to_.SetStatusText(*held_);
    held_.reset();
  }

  Host& to_;
  std::mutex mutex_;
  std::optional<std::string> held_;
};

// The name a line knows the project by, the same on every station: its file's name.
std::string ProjectKey(const std::string& projectPath) {
  return std::filesystem::path(projectPath).filename().string();
}

// The production record --record names (a file or a database), opened before any chip is touched;
// a database also hands out the project's serial numbers. nullptr after saying why it could not be
// opened: the run then does not start.
std::unique_ptr<RecordStore> OpenRecord(const std::string& target, Workspace& workspace) {
  std::string error;
  std::unique_ptr<RecordStore> store = OpenRecordStore(target, error);
  if (!store) {
    Error(T(CliText::kRecordCannotOpen, {error}));
    return nullptr;
  }
  if (SerialStore* serials = store->serials()) workspace.SetSerialStore(serials, ProjectKey(workspace.project.projectPath));
  return store;
}

// What an unattended line checks once before its chips: the fuse safety check (false when the
// bits are refused), and a note for an image larger than the chip.
bool BeforeUnattendedRun(CommandContext& c) {
  const ProjectSettings& p = c.project;
  if (p.programFuse) {
    LockFuseState state = p.AutoProgramLockFuse();
    if (!ConfirmFuseSafety(c, state, FuseDescriptionIndex(c.deviceIndex, nullptr))) return false;
  }
  for (const MemoryImage* image : {&c.workspace.eeprom, &c.workspace.flash}) {
    const bool used = image->isEeprom() ? p.autoEepromProgram : p.autoFlashProgram;
    if (used) NoteOversize(*image, c.device());
  }
  return true;
}

// One auto-program run of the project on the board, with what an unattended line needs around
// it: the checks first and the record's line afterwards. Exit status 0 only for a chip that ended
// DONE.
int RunSequence(CommandContext& c, bool quiet, const Options& o) {
  if (!BeforeUnattendedRun(c)) return 1;
  std::unique_ptr<RecordStore> record;
  std::string boardSerial;
  if (o.record) {
    record = OpenRecord(*o.record, c.workspace);
    if (!record) return 1;
    if (c.connection.PortChosen()) boardSerial = BoardSerialNumber(c.board);
  }
  const auto start = std::chrono::steady_clock::now();
  // Nobody watches a run from the command line: a wrong chip is refused, not asked about.
  const AutoProgramResult result = RunAutoProgram(c, quiet, /*strictSignature=*/true);
  if (record) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ChipRecord line = MakeChipRecord(result, o.port ? *o.port : c.connection.DevicePath(), boardSerial, seconds);
    line.project = ProjectKey(c.project.projectPath);
    std::string error;
    if (!record->Append(line, error)) {
      Error(T(CliText::kRecordNotWritten, {error}));
      return 1;
    }
  }
  return result.succeeded ? 0 : 1;
}

// An unattended start puts its project at the top of the recent projects.
void AddToRecentProjects(SettingsStore& settings, const std::string& projectPath) {
  RecentProjects recent(settings);
  recent.Load();
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(projectPath, ec);
  recent.AddToTop(ec ? projectPath : absolute.lexically_normal().string());
}

// log.txt of an unattended run: the run goes on without it; stderr says once why there is none.
void LogNotWritten(const std::string& path, const std::string& reason) {
  std::error_code ignored;
  Error("cannot write the log " + std::filesystem::absolute(path, ignored).string() + ": " + reason);
}

// The unattended run of a project: as the program's start with a project and a switch.
int UnattendedRun(Workspace& workspace, Board& board, ConsoleHost& host, Language language, SettingsStore& settings,
                  const std::string& projectPath, bool quiet, const Options& o) {
  AddToRecentProjects(settings, projectPath);
  UnattendedLog log(LogNotWritten);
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

// Several boards (or --repeat): `PROJECT -autoprogram|-quietautoprogram` (`unattendedForm`) or
// `autoprogram --project PROJECT`, one board per port, all on one workspace.
int StationRun(const Options& o, const std::vector<std::string>& ports, ConsoleHost& host, Language language,
               SettingsStore& settings, const std::string& projectPath, bool unattendedForm, bool quietMode) {
  Workspace workspace;
  UnattendedLog log(LogNotWritten);
  Reporter reporter(host, language, &workspace, &log);
  if (unattendedForm) {
    AddToRecentProjects(settings, projectPath);
    workspace.LoadProject(reporter, projectPath);  // a failed load has shown its message; the run goes on
  } else if (!workspace.LoadProject(reporter, projectPath)) {
    return 1;
  }
  if (quietMode) log.Open("log.txt");
  Board none;  // the checks before the chips ask the operator, not a board
  CommandContext c(workspace, none, host, workspace.project.deviceIndex, language);
  if (!BeforeUnattendedRun(c)) return 1;

  StationRequest request;
  request.ports = ports;
  settings.LoadConnection(request.connection);
  if (o.baudCode) request.connection.baudCode = *o.baudCode;
  request.quietMode = quietMode;
  request.repeat = o.repeat;
  request.answers = o.answers;
  request.quietOutput = o.quiet;
  request.language = language;
  request.log = quietMode ? &log : nullptr;
  std::unique_ptr<RecordStore> record;
  if (o.record) {
    record = OpenRecord(*o.record, workspace);
    if (!record) return 1;
    const std::string project = ProjectKey(workspace.project.projectPath);
    request.record = [&record, project](const ChipRecord& line, std::string& error) {
      ChipRecord withProject = line;
      withProject.project = project;
      return record->Append(withProject, error);
    };
  }
  return RunStationCommand(workspace, request);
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
    Error(T(CliText::kNoChipAnswered));
    return -1;
  }
  const int row = r.identifiedDevice >= 0 ? r.identifiedDevice : kDefaultDeviceIndex;
  Notice(T(CliText::kChipThatAnswers, {std::string(Device(row).name)}));
  return row;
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
  gSay = Say{language, o.quiet};
  if (!problem.empty()) return Usage(Localise(problem, language));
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
  if (o.quiet && o.verbose > 0) return Usage(T(CliText::kQuietAndVerbose));
  if (o.positional.empty()) return Usage(T(CliText::kNoCommand));
  const std::vector<std::string>& args = o.positional;
  const std::string& command = args[0];
  if (command != "devices" && std::find(args.begin(), args.end(), "--names") != args.end()) {
    return Usage(T(CliText::kNamesOnlyForDevices));
  }

  if (command != "records" && (o.since || o.serial || o.failed || o.csv || o.summary)) {
    return Usage(T(CliText::kRecordsOptionsOnly));
  }
  // Commands that need no board and no project.
  if (command == "devices") return DevicesCommand(args);
  if (command == "ports") return RunPortsCommand({args.begin() + 1, args.end()}, language);
  if (command == "records") return RunRecordsCommand(args, o, language);

  // PROJECT -autoprogram | -quietautoprogram (the switch is recognised only after a project).
  const bool unattended = args.size() == 2 && (args[1] == "-autoprogram" || args[1] == "-quietautoprogram");
  static const char* const kCommands[] = {"signature", "erase", "blank-check", "program", "verify", "read", "fuses",
                                          "calibration", "info", "update-firmware", "autoprogram", "image"};
  bool known = unattended;
  for (const char* name : kCommands) known = known || command == name;
  if (!known) return Usage(T(CliText::kUnknownCommand, {command}));
  if (unattended && (o.device || o.project)) return Usage(T(CliText::kUnattendedTakesDevice));
  if (o.record && !unattended && command != "autoprogram") return Usage(T(CliText::kRecordBelongsToRun));
  // Several boards at once, or a station that goes on: the project's sequence on every port.
  const bool station = o.ports.size() > 1 || o.repeat != RepeatMode::kOnce;
  std::vector<std::string> stationPorts;
  if (station) {
    if (!unattended && command != "autoprogram") {
      return Usage(T(o.ports.size() > 1 ? CliText::kSeveralPortsForRun : CliText::kRepeatForRun));
    }
    if (o.verbose > 0) return Usage(T(CliText::kVerboseOneBoard));
    std::vector<std::string> names;
    if (const std::string twice = StationBoardNames(o.ports, names); !twice.empty()) {
      return Usage(T(CliText::kPortGivenTwice, {twice}));
    }
    for (const std::string& port : o.ports) {
      if (!IsSimulatedPort(port)) {
        stationPorts.push_back(port);
        continue;
      }
      const std::optional<DeviceMatch> chip = ResolveDeviceName(port.substr(4));
      if (!chip) return Usage(UnknownDevice(CliText::kUnknownSimulatedDevice, port.substr(4)));
      stationPorts.push_back(port);
    }
  }
  // '-' in the place of a program / verify / read FILE: standard input or output.
  const bool memoryCommand = command == "program" || command == "verify" || command == "read";
  const bool stream = memoryCommand && args.size() == 3 && args[2] == "-";
  if (o.format && !stream) return Usage(T(CliText::kFormatOnlyForDash));
  const std::optional<StreamFormat> format = o.format ? ParseStreamFormat(*o.format) : std::nullopt;
  const bool imageToStdout = stream && command == "read";

  std::optional<DeviceMatch> named;
  if (o.device) {
    named = ResolveDeviceName(*o.device);
    if (!named) return Usage(UnknownDevice(CliText::kUnknownDevice, *o.device));
  }
  std::optional<DeviceMatch> simulatedChip;
  if (o.port && IsSimulatedPort(*o.port)) {
    const std::string name = o.port->substr(4);
    simulatedChip = ResolveDeviceName(name);
    if (!simulatedChip) return Usage(UnknownDevice(CliText::kUnknownSimulatedDevice, name));
  }
  if (imageToStdout && format == StreamFormat::kBinary && ::isatty(STDOUT_FILENO)) {
    Error(T(CliText::kBinaryToTerminal));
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
  host.link = &board.link;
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
      Error(failed);
      return 1;
    }
    board.connection.portPath = simulated.path();
    if (trace) trace->Step(T(CliText::kTraceSimulated, {simulatedChip->chip, simulated.path()}));
  } else if (o.port) {
    board.connection.portPath = *o.port;
  }
  host.onAbort = [&board] { board.link.Close(); };

  if (station) {
    if (command == "autoprogram") {
      if (args.size() != 1) return Usage(T(CliText::kTakesNoArguments, {"autoprogram"}));
      if (!o.project) {
        Error(T(CliText::kAutoprogramNeedsProject));
        return 1;
      }
      return StationRun(o, stationPorts, host, language, settings, *o.project, false, false);
    }
    return StationRun(o, stationPorts, host, language, settings, args[0], true, args[1] == "-quietautoprogram");
  }
  if (unattended) {
    return UnattendedRun(workspace, board, host, language, settings, args[0], args[1] == "-quietautoprogram", o);
  }

  const Reporter reporter(host, language, &workspace);
  if (o.project && !workspace.LoadProject(reporter, *o.project)) return 1;
  int deviceIndex = workspace.project.deviceIndex;
  if (named) {
    deviceIndex = named->row;
    workspace.project.deviceIndex = deviceIndex;
  } else if (!o.project && NeedsChip(command) && board.connection.PortChosen()) {
    deviceIndex = ChipThatAnswers(workspace, board, host, language);
    if (deviceIndex < 0) return 1;
    workspace.project.deviceIndex = deviceIndex;
  }
  if (trace && command != "image") {
    trace->Step(T(CliText::kTraceChip, {std::string(Device(deviceIndex).name), std::to_string(Device(deviceIndex).deviceNo)}));
  }
  CommandContext c(workspace, board, host, deviceIndex, language);

  const std::size_t argCount = args.size() - 1;
  const auto noArgs = [&](const char* name) { return argCount == 0 ? 0 : Usage(T(CliText::kTakesNoArguments, {name})); };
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
      Error(T(CliText::kNoCalibration, {std::string(c.device().name)}));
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
      Error(T(CliText::kAutoprogramNeedsProject));
      return 1;
    }
    const int status = RunSequence(c, false, o);
    if (status == 0) c.ShowPlainNotice(c.Text(MessageId::kAutoProgramResultOk));
    return status;
  }
  if (command == "fuses") return FusesCommand(c, args, o.project.has_value());
  if (command == "update-firmware") return UpdateFirmwareCommand(c, args);

  // program / verify / read
  if (argCount < 1) return Usage(T(CliText::kTakesFlashOrEeprom, {command}));
  const auto memory = MemoryWord(args[1]);
  if (!memory) return Usage(T(CliText::kTakesFlashOrEepromNot, {command, args[1]}));
  const bool eeprom = *memory;
  if (command == "read") {
    if (argCount != 2) return Usage(T(CliText::kReadTakes));
    // A whole chip is not read into a file that cannot be written.
    if (!imageToStdout) {
      if (const std::string refused = CheckWritable(args[2]); !refused.empty()) {
        Error(refused);
        return 1;
      }
    }
    MemoryImage& image = workspace.Image(eeprom);
    HoldingHost holding(host);
    CommandContext reading(workspace, board, holding, deviceIndex, language);
    const CommandResult read = eeprom ? OnReadEeprom(reading) : OnReadFlash(reading);
    if (!read.complete) {
      holding.DropHeld(ImageStatusText(image, language));
      return 1;
    }
    holding.Flush();
    if (imageToStdout) {
      std::string failed;
      if (!WriteImageToStdout(image, format.value_or(StreamFormat::kIntelHex), failed)) {
        Error(T(CliText::kStdoutFailed, {failed}));
        return 1;
      }
      return 0;
    }
    image.SetFileName(args[2]);
    return workspace.SaveFile(reporter, image, args[2]) ? 0 : 1;
  }
  if (argCount > 2) return Usage(T(CliText::kTakesFlashEepromFile, {command}));
  if (!PrepareImage(c, eeprom, args, 2, format)) return 1;
  if (command == "program") {
    // An empty file has nothing to program: refused as verify refuses it, before the board is
    // touched.
    if (workspace.Image(eeprom).length() == 0) {
      c.Report(eeprom ? MessageId::kNoEepromFileSelected : MessageId::kNoFlashFileSelected);
      return 1;
    }
    // Without a project nothing is written to a chip other than the one named, unless --force;
    // with a project, its "Auto check signature" decides, as in the window.
    MemoryRequest request;
    request.signatureCheck = o.force ? SignatureCheck::kOff
                             : o.project ? SignatureCheck::kProject
                                         : SignatureCheck::kRequired;
    const CommandResult r = eeprom ? OnProgramEeprom(c, request) : OnProgramFlash(c, request);
    if (r.wrongChip && request.signatureCheck == SignatureCheck::kRequired) Error(T(CliText::kGiveForce));
    return r.ok() ? 0 : 1;
  }
  return (eeprom ? OnVerifyEeprom(c) : OnVerifyFlash(c)).ok() ? 0 : 1;
}

}  // namespace vantor::cli
