// vantor-cli's "ports" command: the serial devices found on this machine, what adapter each is
// and whether this user may open it; with --probe also whether a board answers on it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/localisation/Messages.h"
#include "frontend/Ports.h"

namespace vantor {
class Clock;
}

namespace vantor::cli {

// What a port answered when asked for a board.
struct PortAnswer {
  enum class Kind {
    kBoard,          // a board with working firmware; `identification` is its text
    kNoFirmware,     // a board without firmware
    kBootLoader,     // a board in its boot loader
    kOtherFirmware,  // a board whose firmware is not the version this program needs
    kNoBoard,        // the port opened, but nothing sensible answered
    kCannotOpen,     // `error` says why
  };
  Kind kind = Kind::kNoBoard;
  std::string identification;
  int error = 0;
};

struct ProbeSettings {
  // Of every read from a port: a board answers at once, so a silent port need not cost the
  // board's usual 2.8 s.
  std::chrono::milliseconds timeout{500};
  Clock* clock = nullptr;  // the protocol's fixed waits; real time when null
};

// Opens `path` at 19200, asks for a board, its firmware version and its identification text,
// and releases it again.
PortAnswer ProbePort(const std::string& path, const ProbeSettings& settings = {});

// The answer in a few words: the board's identification, or what answered instead.
std::string AnswerText(const PortAnswer& answer, Language language);

// `args` are the command's words after "ports". Prints one line per port on standard output: its
// path, then tab-separated its maker, product, serial number, access and (with --probe) the
// answer. Returns the exit status (0 found, 1 none, 2 usage).
int RunPortsCommand(const std::vector<std::string>& args, Language language, const PortSearchPlaces& places = {},
                    const ProbeSettings& probe = {});

}  // namespace vantor::cli
