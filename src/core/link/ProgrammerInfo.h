// What the board says about itself (identification text, serial number, supply voltage), and
// replacing its firmware through its boot loader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/operations/Operation.h"

namespace vantor {

class CommandContext;

struct ProgrammerInfo {
  std::string text;                                   // identification text
  std::optional<std::array<std::uint8_t, 5>> serial;  // only when the board sent one
  std::optional<double> voltage;                      // only when measured (and not 0 0)
};

// Hardware revision: the last two characters of the identification text read as a leading
// decimal number (0 when they do not start with a digit).
int HardwareRevision(const std::string& idText);

// Opens and closes its own connection. `info.text` is "Unknown firmware version" until the board
// has sent its text. With updateMode the port is only opened, so a boot loader is not refused.
bool ReadProgrammerInfo(CommandContext& c, ProgrammerInfo& info, bool wantVoltage, bool updateMode);

// The "Tamko Info..." command. True when the board answered.
bool OnProgrammerInfo(CommandContext& c);

// The built-in firmware image and the version it is shown as.
std::span<const std::uint8_t> BuiltInFirmwareImage();
inline constexpr const char* kBuiltInFirmwareVersion = "10.16";
inline constexpr std::size_t kFirmwareImageSize = 12288;

// Streams a firmware image to the board's boot loader in 4-byte groups.
class TamkoSelfProgram final : public Operation {
 public:
  TamkoSelfProgram(CommandContext& c, std::span<const std::uint8_t> image);
  int Run() override;

 private:
  CommandContext& c_;
  std::span<const std::uint8_t> image_;
};

// The "Update firmware version..." command with `image` (12288 bytes) shown as `version`.
// True when the new firmware answered.
bool OnUpdateFirmware(CommandContext& c, std::span<const std::uint8_t> image = BuiltInFirmwareImage(),
                      const std::string& version = kBuiltInFirmwareVersion);

}  // namespace vantor
