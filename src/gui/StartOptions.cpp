#include "gui/StartOptions.h"

#include <iterator>

#include "common/OptionParser.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/link/Board.h"
#include "core/workspace/Workspace.h"
#include "frontend/SimulatedPort.h"

namespace vantor {

const char* const kGuiUsage =
    "usage: vantor [--port PATH]... [--device NAME] [PROJECT [-autoprogram|-quietautoprogram]]\n"
    "\n"
    "  --port PATH        serial device of the board for this run (e.g. /dev/ttyUSB0);\n"
    "                     sim:DEVICE names a simulated board with that chip; more than one\n"
    "                     --port opens the production station with a tile for each board\n"
    "  --device NAME      chip shown at start: a catalogue row or a chip it covers (ATmega328P)\n"
    "  PROJECT            project file (.vn2 / .vantor) to open\n"
    "  -autoprogram       run the project's auto-program sequence in the window, then end:\n"
    "                     exit status 0 for a good chip, 1 otherwise\n"
    "  -quietautoprogram  the same without a window and without questions; log.txt gets the\n"
    "                     run's lines (appended to, run after run)\n"
    "  --help             this text\n";

std::string ParseGuiArguments(const std::vector<std::string>& args, GuiStartOptions& options) {
  common::OptionParser parser;
  parser.AddHelp("--help");
  parser.AddHelp("-h");
  const auto store = [](std::optional<std::string>& target) {
    return [&target](const std::string& value) {
      target = value;
      return std::string();
    };
  };
  parser.AddValue("--port", [&options](const std::string& value) {
    options.port = value;
    options.ports.push_back(value);
    return std::string();
  });
  parser.AddValue("--device", store(options.device));
  common::OptionParser::Result result = parser.Parse(args);
  if (result.help) {
    options.help = true;
    return {};
  }
  if (!result.error.empty()) return result.error;
  options.positional.insert(options.positional.end(), std::make_move_iterator(result.positional.begin()),
                            std::make_move_iterator(result.positional.end()));
  return {};
}

std::string ApplyGuiStartOptions(const GuiStartOptions& options, Workspace& workspace, Board& board) {
  if (options.device) {
    const int row = FindDeviceByName(*options.device);
    if (row < 0) return "unknown device '" + *options.device + "'";
    workspace.project.deviceIndex = row;
  }
  if (options.ports.size() == 1 && !IsSimulatedPort(options.ports[0])) board.connection.portPath = options.ports[0];
  return {};
}

}  // namespace vantor
