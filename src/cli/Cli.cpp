#include "cli/Cli.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ConsoleHost.h"
#include "cli/Ports.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/operations/SignatureErase.h"
#include "core/session/Session.h"
#include "sim/Simulator.h"

namespace vantor::cli {

namespace {

constexpr const char* kUsage =
    "usage: vantor-cli [--port PATH] [--baud-code N] [--device NAME] [--project FILE] [--yes|--no]\n"
    "                  [--lang en|ru] COMMAND [ARGS]\n"
    "       vantor-cli [--port PATH] [--baud-code N] [--yes|--no] [--lang en|ru] PROJECT -autoprogram|-quietautoprogram\n"
    "\n"
    "Options:\n"
    "  --port PATH      serial device of the board (e.g. /dev/ttyUSB0); sim:DEVICE runs a simulated\n"
    "                   board with that chip in this process (e.g. sim:ATmega8/8A)\n"
    "  --baud-code N    0 = 19200, 1 = 115200, 2 = 230400, 3 = 460800, 4 = 921600 for bulk transfers\n"
    "  --device NAME    target chip: a row of 'devices' or a chip it covers (ATmega328P)\n"
    "  --project FILE   project file (.vn2 / .vantor)\n"
    "  --yes, --no      answer every question; without them questions are asked on a terminal,\n"
    "                   and answered No when there is none\n"
    "  --lang en|ru     language of the texts\n"
    "\n"
    "Commands:\n"
    "  signature        read the chip's signature and name it\n"
    "  erase            chip erase, with the lock check for AVR chips\n"
    "  devices          list the supported chips\n"
    "  ports            list the serial devices found\n"
    "\n"
    "Reported texts go to stdout, one per line; notices and questions to stderr.\n"
    "Exit status: 0 success, 1 failure or refusal, 2 usage.\n";

struct Options {
  std::optional<std::string> port;
  std::optional<int> baudCode;
  std::optional<std::string> device;
  std::optional<std::string> project;
  AnswerPolicy answers = AnswerPolicy::Ask;
  std::optional<Language> language;
  std::vector<std::string> positional;
};

int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "vantor-cli: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Returns an error text, or empty on success.
std::string ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    auto take = [&](const char* name) -> std::optional<std::string> {
      if (hasValue) return value;
      if (i + 1 >= argc) return std::nullopt;
      (void)name;
      return std::string(argv[++i]);
    };
    if (arg == "--port" || arg == "--baud-code" || arg == "--device" || arg == "--project" || arg == "--lang") {
      const auto v = take(arg.c_str());
      if (!v) return arg + " needs a value";
      if (arg == "--port") o.port = *v;
      if (arg == "--device") o.device = *v;
      if (arg == "--project") o.project = *v;
      if (arg == "--baud-code") {
        char* end = nullptr;
        const long code = std::strtol(v->c_str(), &end, 10);
        if (v->empty() || *end != '\0' || code < 0 || code > 4) return "--baud-code takes 0..4";
        o.baudCode = static_cast<int>(code);
      }
      if (arg == "--lang") {
        if (*v == "en") o.language = Language::English;
        else if (*v == "ru") o.language = Language::Russian;
        else return "--lang takes en or ru";
      }
    } else if (arg == "--yes") {
      o.answers = AnswerPolicy::Yes;
    } else if (arg == "--no") {
      o.answers = AnswerPolicy::No;
    } else if (arg.rfind("--", 0) == 0 && arg != "--") {
      return "unknown option " + arg;
    } else {
      o.positional.push_back(arg);
    }
  }
  return {};
}

std::string SignatureText(const std::array<std::uint8_t, 3>& s) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02X %02X %02X", s[0], s[1], s[2]);
  return buffer;
}

int ListDevices() {
  std::printf("%3s  %-20s %-15s %7s %7s %5s  %s\n", "#", "Name", "Group", "Flash", "EEPROM", "Page", "Signature");
  for (int i = 0; i < kDeviceCount; ++i) {
    const DeviceInfo& d = Device(i);
    std::string sig = SignatureText(d.signature);
    if (d.altSignature != d.signature) sig += " / " + SignatureText(d.altSignature);
    const std::string group(DeviceGroups()[static_cast<std::size_t>(d.group)]);
    std::printf("%3d  %-20.*s %-15s %7d %7d %5d  %s\n", i, static_cast<int>(d.name.size()), d.name.data(),
                group.c_str(), d.flashSize, d.eepromSize, d.FlashPageBytes(), sig.c_str());
  }
  return 0;
}

int ListPorts() {
  const auto ports = FindSerialPorts();
  if (ports.empty()) {
    std::fputs("No serial devices found. A USB adapter appears as /dev/ttyUSB* or /dev/ttyACM*; "
               "try --port sim:ATmega8/8A for the simulated board.\n",
               stderr);
    return 1;
  }
  for (const auto& p : ports) std::printf("%s\t%s\n", p.path.c_str(), p.description.c_str());
  return 0;
}

}  // namespace

int RunCli(int argc, char** argv) {
  Options o;
  if (const std::string problem = ParseOptions(argc, argv, o); !problem.empty()) return Usage(problem);
  for (const auto& p : o.positional) {
    if (p == "-h" || p == "help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (o.positional.empty()) return Usage("no command given");
  const std::string command = o.positional[0];

  // Commands that need no board and no session.
  if (command == "devices") return o.positional.size() == 1 ? ListDevices() : Usage("devices takes no arguments");
  if (command == "ports") return o.positional.size() == 1 ? ListPorts() : Usage("ports takes no arguments");

  ConsoleHost host(o.answers);
  Session session(host);
  if (o.language) session.language = *o.language;
  if (o.baudCode) session.connection.baudCode = *o.baudCode;

  // The simulated board, in this process, on a fresh pseudo-terminal.
  std::unique_ptr<tamko::sim::PtyBoard> simulated;
  if (o.port && o.port->rfind("sim:", 0) == 0) {
    tamko::sim::BoardConfig config;
    config.device = o.port->substr(4);
    if (FindDeviceByName(config.device) < 0) return Usage("unknown simulated device '" + config.device + "'");
    simulated = std::make_unique<tamko::sim::PtyBoard>(config);
    if (!simulated->Start()) {
      std::fputs("vantor-cli: cannot start the simulated board (no pseudo-terminal)\n", stderr);
      return 1;
    }
    session.connection.portPath = simulated->SlavePath();
  } else if (o.port) {
    session.connection.portPath = *o.port;
  }
  host.onAbort = [&session] { session.link.Close(); };

  session.selection.FillDeviceLists();
  if (o.device) {
    const int row = FindDeviceByName(*o.device);
    if (row < 0) return Usage("unknown device '" + *o.device + "' (see 'vantor-cli devices')");
    session.project.deviceIndex = row;
  }
  session.selection.ShowDevice(session.project.deviceIndex);

  const std::size_t argCount = o.positional.size() - 1;
  if (command == "signature") {
    if (argCount != 0) return Usage("signature takes no arguments");
    return OnReadSignature(session) ? 0 : 1;
  }
  if (command == "erase") {
    if (argCount != 0) return Usage("erase takes no arguments");
    OnChipErase(session);
    return session.lastOperationStatus == 0 ? 0 : 1;
  }
  return Usage("unknown command '" + command + "'");
}

}  // namespace vantor::cli
