// "Search board": which of the serial ports has a programmer board on it. Each port is opened at
// 19200, asked for the board's identification and its firmware version, and released again;
// the first port whose board answers with working firmware is the one. Nothing is shown while
// searching: the caller says what was found.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/link/SerialLink.h"

namespace vantor {

class Clock;

enum class ProbeOutcome {
  kAnswered,           // a board with working firmware
  kNoWorkingFirmware,  // a board answered, but without firmware, in its boot loader or with another version
  kSilent,             // the port opened, but nothing (or nothing sensible) answered
  kCannotOpen,         // missing, busy or not permitted
};

struct PortProbe {
  std::string port;
  ProbeOutcome outcome = ProbeOutcome::kSilent;
};

struct BoardSearchOptions {
  Clock* clock = nullptr;  // the protocol's fixed waits; real time when null
  std::chrono::milliseconds timeout = SerialLink::kDefaultTimeout;  // of every read from a port
  // Asked before each port; true ends the search there.
  std::function<bool()> cancelled;
  // Told before each port is probed: its place in the list and its path.
  std::function<void(std::size_t index, const std::string& port)> probing;
};

struct BoardSearchResult {
  std::optional<std::string> found;  // the first port whose board answered
  std::vector<PortProbe> probed;     // every port probed, in order, the found one last
  bool cancelled = false;            // the search ended early on request
};

// Probes `port` once: open, identify, version, release.
ProbeOutcome ProbePort(const std::string& port, const BoardSearchOptions& options = {});

// Probes `ports` in order until a board answers (or the search is cancelled).
BoardSearchResult SearchBoard(const std::vector<std::string>& ports, const BoardSearchOptions& options = {});

}  // namespace vantor
