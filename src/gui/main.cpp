// vantor: the desktop program.
#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/devices/DeviceCatalogue.h"
#include "core/session/Session.h"
#include "gui/MainWindow.h"
#include "gui/QtHost.h"
#include "gui/StartOptions.h"
#include "sim/Simulator.h"

namespace {

// "--port sim:DEVICE": the simulated board with that chip, served in this process on a fresh
// pseudo-terminal whose path becomes the session's port. Returns an error text, or empty.
std::string StartSimulatedBoard(const std::string& device, vantor::Session& session,
                                std::unique_ptr<tamko::sim::PtyBoard>& board) {
  if (vantor::FindDeviceByName(device) < 0) return "unknown simulated device '" + device + "'";
  tamko::sim::BoardConfig config;
  config.device = device;
  board = std::make_unique<tamko::sim::PtyBoard>(config);
  if (!board->Start()) return "cannot start the simulated board: " + board->LastError();
  session.connection.portPath = board->SlavePath();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // The usage text must not need a display.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(vantor::kGuiUsage, stdout);
      return 0;
    }
  }

  QApplication app(argc, argv);  // takes Qt's own options (-platform, -style ...) out of argv
  QApplication::setApplicationName(QStringLiteral("Vantor"));

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  vantor::GuiStartOptions options;
  if (std::string problem = vantor::ParseGuiArguments(args, options); !problem.empty()) {
    std::fprintf(stderr, "vantor: %s\n%s", problem.c_str(), vantor::kGuiUsage);
    return 2;
  }

  vantor::QtHost host;
  std::unique_ptr<tamko::sim::PtyBoard> simulatedBoard;  // serves until the session is gone
  vantor::Session session(host);
  if (std::string problem = vantor::ApplyGuiStartOptions(options, session); !problem.empty()) {
    std::fprintf(stderr, "vantor: %s\n", problem.c_str());
    return 2;
  }
  if (options.port && vantor::IsSimulatedPort(*options.port)) {
    if (std::string problem = StartSimulatedBoard(options.port->substr(4), session, simulatedBoard);
        !problem.empty()) {
      std::fprintf(stderr, "vantor: %s\n", problem.c_str());
      return 1;
    }
  }
  if (!options.positional.empty()) {
    std::fprintf(stderr, "vantor: opening a project from the command line is not supported yet; ignored '%s'\n",
                 options.positional.front().c_str());
  }

  vantor::CTamkoDlg window(session);
  host.SetMainWindow(&window);
  window.OnInitDialog();
  window.show();
  return QApplication::exec();
}
