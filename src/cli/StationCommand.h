// Several boards at once from the command line: `vantor-cli --port A --port B PROJECT
// -quietautoprogram` (or `autoprogram --project PROJECT`), optionally --repeat or --repeat=auto.
// Each board runs the project's sequence on its own thread (the core's Station); its report lines
// go to stdout behind its port's name, its progress to a live line of its own on a terminal (a
// plain line per 10 % otherwise), and a table of every chip ends the run. Ctrl-C stops every board
// after its current step; a second Ctrl-C cancels what runs and ends the program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/ConsoleHost.h"
#include "cli/Options.h"
#include "core/link/Board.h"
#include "core/host/Outcome.h"
#include "core/workspace/Workspace.h"
#include "production/ChipRecord.h"
#include "production/StationRecord.h"

namespace vantor::cli {

struct StationRequest {
  std::vector<std::string> ports;  // as given: device paths or sim:DEVICE, several times
  ConnectionParameters connection; // the settings' baud code and delays, for every board
  bool quietMode = false;          // -quietautoprogram: log.txt gets each chip's lines
  RepeatMode repeat = RepeatMode::kOnce;
  AnswerPolicy answers = AnswerPolicy::Ask;
  bool quietOutput = false;        // --quiet: no notices, no progress
  Language language = Language::English;
  UnattendedLog* log = nullptr;    // log.txt, open in quiet mode
  // Appends one chip's line to the production record; unset without --record. False with the
  // reason when the line could not be kept: the station then stops.
  std::function<bool(const ChipRecord&, std::string& error)> record;
  // How often a board waiting for its next chip looks at the socket.
  int chipPollMs = 500;
};

// Names the boards of a station as its output shows them: the ports as given, a simulated board
// that is given more than once with its number ("sim:ATmega8/8A#2"). An error text instead (a port
// given twice), or empty.
std::string StationBoardNames(const std::vector<std::string>& ports, std::vector<std::string>& names);

// Runs the station on the loaded workspace. Exit status: 0 when every chip ended DONE, 1 otherwise,
// 130 after a second Ctrl-C.
int RunStationCommand(Workspace& workspace, const StationRequest& request);

// The record helpers the station shares with the window (production/StationRecord.h).
using vantor::BoardSerialNumber;
using vantor::MakeChipRecord;
using vantor::SerialNumbersText;

}  // namespace vantor::cli
