/*
 * Holds the fixed table of 17 board commands and the lookups over it. Each row pairs a CommandId
 * with its command-line word, an optional distinguishing argument and its needs. It also holds a
 * plain function pointer made from a captureless lambda that forwards to the handler. FindCommand
 * and IsCommandWord serve the command line, and Command serves callers that already hold an id.
 * RunCommand wraps every handler call so the outcome carries the chip index and only the lines
 * reported during that call.
 */
#include "core/operations/Commands.h"

#include <algorithm>
#include <array>

#include "core/operations/AutoProgram.h"
#include "core/operations/BoardInformation.h"
#include "core/operations/CommandContext.h"
#include "core/operations/LockFuse.h"
#include "core/operations/SignatureErase.h"

namespace vantor {

namespace {

// Lock and fuse bits for the fuse program and verify rows: the request's own when it carries them,
// else the project's auto-program setting.
LockFuseState BitsFor(const CommandContext& c, const CommandRequest& r) {
  return r.lockFuse ? *r.lockFuse : c.project.AutoProgramLockFuse();
}

// Fields in declaration order are board, chip, image, eeprom, project; kBoardOnly needs a port
// only, kChip a port and a chosen chip.
constexpr CommandNeeds kBoardOnly{true, false, false, false, false};
constexpr CommandNeeds kChip{true, true, false, false, false};

// Row order is the order Commands returns, and FindCommand takes the first matching row, so rows
// sharing a word are told apart only by their argument. The kLockFuseBits row has an empty word,
// so only Command(id) reaches it.
const std::array<CommandSpec, 17> kCommands{{
    {CommandId::kReadSignature, "signature", "", kBoardOnly,
     [](CommandContext& c, const CommandRequest&) { return OnReadSignature(c); }},
    {CommandId::kChipErase, "erase", "", kChip, [](CommandContext& c, const CommandRequest&) { return OnChipErase(c); }},
    {CommandId::kBlankCheck, "blank-check", "", kChip,
     [](CommandContext& c, const CommandRequest&) { return OnBlankCheck(c); }},
    {CommandId::kProgramFlash, "program", "flash", {true, true, true, false, false},
     [](CommandContext& c, const CommandRequest& r) { return OnProgramFlash(c, r.memory); }},
    {CommandId::kProgramEeprom, "program", "eeprom", {true, true, true, true, false},
     [](CommandContext& c, const CommandRequest& r) { return OnProgramEeprom(c, r.memory); }},
    {CommandId::kVerifyFlash, "verify", "flash", {true, true, true, false, false},
     [](CommandContext& c, const CommandRequest& r) { return OnVerifyFlash(c, r.memory); }},
    {CommandId::kVerifyEeprom, "verify", "eeprom", {true, true, true, true, false},
     [](CommandContext& c, const CommandRequest& r) { return OnVerifyEeprom(c, r.memory); }},
    {CommandId::kReadFlash, "read", "flash", {true, true, false, false, false},
     [](CommandContext& c, const CommandRequest&) { return OnReadFlash(c); }},
    {CommandId::kReadEeprom, "read", "eeprom", {true, true, false, true, false},
     [](CommandContext& c, const CommandRequest&) { return OnReadEeprom(c); }},
    {CommandId::kReadCalibration, "calibration", "", kChip,
     [](CommandContext& c, const CommandRequest&) { return OnReadCalibration(c); }},
    {CommandId::kLockFuseBits, "", "", kChip, [](CommandContext& c, const CommandRequest&) { return OnLockFuseBits(c); }},
    {CommandId::kLockFuseRead, "fuses", "read", kChip,
     [](CommandContext& c, const CommandRequest&) { return ReadLockFuse(c); }},
    {CommandId::kLockFuseProgram, "fuses", "program", {true, true, false, false, true},
     [](CommandContext& c, const CommandRequest& r) { return ProgramLockFuse(c, BitsFor(c, r), true, false); }},
    {CommandId::kLockFuseVerify, "fuses", "verify", {true, true, false, false, true},
     [](CommandContext& c, const CommandRequest& r) { return VerifyLockFuse(c, BitsFor(c, r)); }},
    {CommandId::kAutoProgram, "autoprogram", "", {true, false, false, false, true},
     [](CommandContext& c, const CommandRequest&) { return OnAutoProgram(c); }},
    {CommandId::kProgrammerInfo, "info", "", kBoardOnly,
     [](CommandContext& c, const CommandRequest&) { return OnProgrammerInfo(c); }},
    {CommandId::kUpdateFirmware, "update-firmware", "", kBoardOnly,
     [](CommandContext& c, const CommandRequest& r) {
       // With no image given, the overload without one runs; otherwise the given bytes are passed
       // with the version they are shown as.
       if (r.firmware.empty()) return OnUpdateFirmware(c);
       return OnUpdateFirmware(c, r.firmware, r.firmwareVersion);
     }},
}};

}  // namespace

std::span<const CommandSpec> Commands() { return kCommands; }

const CommandSpec& Command(CommandId id) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(), [id](const CommandSpec& s) { return s.id == id; });
  return *it;  // every id has its row (the command table's test holds it to that)
}

// Example: ("fuses", "verify") passes over the read and program rows, whose arguments differ, and
// returns the kLockFuseVerify row; ("signature", anything) matches because that row's argument is
// empty. An empty word returns nullptr before the loop.
const CommandSpec* FindCommand(std::string_view word, std::string_view argument) {
  if (word.empty()) return nullptr;
  for (const CommandSpec& spec : kCommands) {
    if (spec.word == word && (spec.argument.empty() || spec.argument == argument)) return &spec;
  }
  return nullptr;
}

bool IsCommandWord(std::string_view word) {
  return !word.empty() &&
         std::any_of(kCommands.begin(), kCommands.end(), [word](const CommandSpec& s) { return s.word == word; });
}

Outcome RunCommand(const CommandSpec& spec, CommandContext& c, const CommandRequest& request) {
  c.TakeReported();  // what was reported before belongs to no command of this run
  Outcome outcome = spec.run(c, request);
  outcome.device = c.deviceIndex;
  // Taken after the handler so the report holds just this command's lines; any device value the
  // handler set is overwritten just above.
  outcome.report = c.TakeReported();
  return outcome;
}

}  // namespace vantor
