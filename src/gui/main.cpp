// vantor: the desktop program.
#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "core/session/Session.h"
#include "gui/MainWindow.h"
#include "gui/QtHost.h"
#include "gui/StartOptions.h"

namespace {

// "--port sim:DEVICE": the simulated board inside this program, on a fresh pseudo-terminal whose
// path becomes the session's port. The in-process board is not linked into the desktop program
// yet; until it is, say how to get the same with the separate simulator.
std::string StartSimulatedBoard(const std::string& device, vantor::Session& session) {
  (void)session;
  return "the simulated board cannot run inside vantor yet: start 'tamko-sim --device " + device +
         "' and pass the terminal it prints with --port";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // takes Qt's own options (-platform, -style ...) out of argv
  QApplication::setApplicationName(QStringLiteral("Vantor"));

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  vantor::GuiStartOptions options;
  if (std::string problem = vantor::ParseGuiArguments(args, options); !problem.empty()) {
    std::fprintf(stderr, "vantor: %s\n%s", problem.c_str(), vantor::kGuiUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(vantor::kGuiUsage, stdout);
    return 0;
  }

  vantor::QtHost host;
  vantor::Session session(host);
  if (std::string problem = vantor::ApplyGuiStartOptions(options, session); !problem.empty()) {
    std::fprintf(stderr, "vantor: %s\n", problem.c_str());
    return 2;
  }
  if (options.port && vantor::IsSimulatedPort(*options.port)) {
    if (std::string problem = StartSimulatedBoard(options.port->substr(4), session); !problem.empty()) {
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
