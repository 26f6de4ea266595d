#include "gui/StartOptions.h"

#include <cstddef>
#include <iterator>
#include <set>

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

std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args) {
  // The options QGuiApplication and QApplication take out of the command line (X11's too).
  static const std::set<std::string> kWithValue = {
      "-platform", "-platformpluginpath", "-platformtheme", "-plugin",   "-qwindowgeometry", "-qwindowicon",
      "-qwindowtitle", "-session", "-style", "-stylesheet", "-display", "-geometry", "-title", "-name"};
  static const std::set<std::string> kAlone = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync",
                                               "-testability"};
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      kept.insert(kept.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    // Qt also takes "--platform" for "-platform" and "-style=NAME".
    const std::string single = word.rfind("--", 0) == 0 ? word.substr(1) : word;
    const std::size_t equals = single.find('=');
    if (equals != std::string::npos && kWithValue.count(single.substr(0, equals)) > 0) continue;
    if (kAlone.count(single) > 0) continue;
    if (kWithValue.count(single) > 0) {
      if (i + 1 < args.size()) ++i;
      continue;
    }
    kept.push_back(word);
  }
  return kept;
}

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
  for (const std::string& port : options.ports) {
    // A simulated board starts later; a chip it cannot be is a usage error now.
    if (!IsSimulatedPort(port)) continue;
    const std::string chip = port.substr(4);
    if (FindDeviceByName(chip) < 0) return "unknown simulated device '" + chip + "'";
  }
  if (options.ports.size() == 1 && !IsSimulatedPort(options.ports[0])) board.connection.portPath = options.ports[0];
  return {};
}

}  // namespace vantor
