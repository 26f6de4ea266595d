// The command table: every command that works on a board, with what it needs and how it runs.
// Both front ends are built from it: the command line's words ("program flash FILE") and the
// window's buttons and menu items name a CommandId, and every run goes through RunCommand, on
// whatever thread the front end gives it (never the window's own).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/devices/FuseLockTable.h"
#include "core/host/Outcome.h"
#include "core/operations/MemoryOperations.h"

namespace vantor {

class CommandContext;

enum class CommandId {
  kReadSignature,
  kChipErase,
  kBlankCheck,
  kProgramFlash,
  kProgramEeprom,
  kVerifyFlash,
  kVerifyEeprom,
  kReadFlash,
  kReadEeprom,
  kReadCalibration,
  kLockFuseBits,     // read the bits for the editor
  kLockFuseRead,     // read and print them
  kLockFuseProgram,  // write the project's (or the request's) bits
  kLockFuseVerify,
  kAutoProgram,
  kProgrammerInfo,
  kUpdateFirmware,
};

// What a command works with besides the context.
struct CommandNeeds {
  bool board = true;     // a port with a board on it
  bool chip = false;     // a chip the front end chooses (--device, the project's, or the one that answers)
  bool image = false;    // an image to write or compare (the memory's)
  bool eeprom = false;   // which memory the command is about (with image, or a read)
  bool project = false;  // settings only a project holds (the steps of auto-program, the lock and fuse bits)
};

// What one run is asked to do beyond the command itself.
struct CommandRequest {
  MemoryRequest memory;                    // program / verify
  std::optional<LockFuseState> lockFuse;   // lock and fuse bits to write or compare; else the project's
  std::span<const std::uint8_t> firmware;  // update: the image (empty: the built-in one)
  std::string firmwareVersion;             // and the version it is shown as
};

struct CommandSpec {
  CommandId id;
  std::string_view word;      // the command line's word ("program", "fuses", "signature" ...)
  std::string_view argument;  // its first argument where several commands share the word ("flash", "read" ...)
  CommandNeeds needs;
  Outcome (*run)(CommandContext& c, const CommandRequest& request);
};

// Every command, in the order the command line's help lists them.
std::span<const CommandSpec> Commands();
const CommandSpec& Command(CommandId id);
// The command the words name (the argument only where the word needs one); nullptr for none.
const CommandSpec* FindCommand(std::string_view word, std::string_view argument = {});
// Whether any command is called by `word`.
bool IsCommandWord(std::string_view word);

// Runs `spec` on the context: its outcome, with the chip it ran for and every line it reported.
Outcome RunCommand(const CommandSpec& spec, CommandContext& c, const CommandRequest& request = {});

}  // namespace vantor
