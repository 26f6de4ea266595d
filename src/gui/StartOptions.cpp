#include "gui/StartOptions.h"

#include "core/devices/DeviceCatalogue.h"
#include "core/session/Session.h"

namespace vantor {

const char* const kGuiUsage =
    "usage: vantor [--port PATH] [--device NAME]\n"
    "\n"
    "  --port PATH    serial device of the board for this run (e.g. /dev/ttyUSB0);\n"
    "                 sim:DEVICE names a simulated board with that chip\n"
    "  --device NAME  chip shown at start: a catalogue row or a chip it covers (ATmega328P)\n"
    "  --help         this text\n";

std::string ParseGuiArguments(const std::vector<std::string>& args, GuiStartOptions& options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (optionsEnded) {
      options.positional.push_back(arg);
      continue;
    }
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    if (arg == "--port" || arg == "--device") {
      std::string value;
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return arg + " needs a value";
      }
      if (value.empty()) return arg + " needs a value";
      (arg == "--port" ? options.port : options.device) = value;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.rfind("--", 0) == 0) {
      return "unknown option " + arg;
    } else {
      options.positional.push_back(args[i]);
    }
  }
  return {};
}

bool IsSimulatedPort(const std::string& port) { return port.rfind("sim:", 0) == 0; }

std::string ApplyGuiStartOptions(const GuiStartOptions& options, Session& session) {
  if (options.device) {
    const int row = FindDeviceByName(*options.device);
    if (row < 0) return "unknown device '" + *options.device + "'";
    session.project.deviceIndex = row;
  }
  if (options.port && !IsSimulatedPort(*options.port)) session.connection.portPath = *options.port;
  return {};
}

}  // namespace vantor
