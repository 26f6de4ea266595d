// What the desktop program takes on its command line besides Qt's own options:
//   --port PATH     the board's serial device for this run (sim:DEVICE: a simulated board); given
//                   more than once, the boards of a production station (its window opens)
//   --device NAME   the chip to show at start (a catalogue row or a chip it covers)
// Anything else is kept, in order, for the project path and switches of the start-up sequence.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantor {

class Workspace;
class Board;

struct GuiStartOptions {
  std::optional<std::string> port;  // the last --port
  std::vector<std::string> ports;    // every --port, in order
  std::optional<std::string> device;
  std::vector<std::string> positional;
  bool help = false;
};

extern const char* const kGuiUsage;

// `args` without Qt's own options (-platform NAME, -style NAME, -reverse ...) and their values, as
// the application object would take them out: the words can be read before there is one, so that
// a usage error or a run with no window needs no display. Words after "--" stay.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args);

// `args` without the program name. Returns an error text, or empty on success. --help or -h
// anywhere before "--" sets `help` and nothing else, whatever else the line holds.
std::string ParseGuiArguments(const std::vector<std::string>& args, GuiStartOptions& options);

// Puts --device into the project (without the modified mark) and --port into the board (a single
// one: several are the station's). Returns
// an error text, or empty on success. A simulated port ("sim:DEVICE") is not handled here: the
// caller starts the simulated board and passes its terminal's path instead.
std::string ApplyGuiStartOptions(const GuiStartOptions& options, Workspace& workspace, Board& board);

}  // namespace vantor
