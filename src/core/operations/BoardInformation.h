// The board's own commands: what it says about itself (identification text, serial number,
// supply voltage), and replacing its firmware through its boot loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/host/Outcome.h"
#include "core/operations/Operation.h"

namespace vantor {

class CommandContext;

// Opens and closes its own connection: "Reading firmware version", the board's identity in the
// outcome's `board`. With `updateMode` the port is only opened (no identification or version
// check), so a boot loader is not refused.
Outcome ReadBoardInformation(CommandContext& c, bool wantVoltage, bool updateMode);

// The "Tamko Info..." command: the board's identity in a box.
Outcome OnProgrammerInfo(CommandContext& c);

// The built-in firmware image and the version it is shown as.
std::span<const std::uint8_t> BuiltInFirmwareImage();
inline constexpr const char* kBuiltInFirmwareVersion = "10.16";
inline constexpr std::size_t kFirmwareImageSize = 12288;

// Streams a firmware image to the board's boot loader in 4-byte groups.
class TamkoSelfProgram final : public Operation {
 public:
  TamkoSelfProgram(CommandContext& c, std::span<const std::uint8_t> image);
  int Run() override;
  // The board kept sending after the image had gone: it could not be asked whether it runs.
  bool keptTalking() const { return keptTalking_; }

 private:
  CommandContext& c_;
  std::span<const std::uint8_t> image_;
  bool keptTalking_ = false;
};

// The "Update firmware version..." command with `image` (12288 bytes; anything else is refused
// before the board is touched) shown as `version`. Done when the new firmware answered.
Outcome OnUpdateFirmware(CommandContext& c, std::span<const std::uint8_t> image = BuiltInFirmwareImage(),
                         const std::string& version = kBuiltInFirmwareVersion);

}  // namespace vantor
