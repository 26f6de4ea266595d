// vantor: the desktop program.
#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/link/Board.h"
#include "core/project/SettingsStore.h"
#include "core/workspace/Workspace.h"
#include "frontend/SimulatedPort.h"
#include "gui/MainWindow.h"
#include "gui/QtHost.h"
#include "gui/StartOptions.h"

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
  vantor::SimulatedPort simulatedBoard;  // serves until the window is gone
  vantor::Workspace workspace;
  vantor::Board board;
  vantor::SettingsStore settings;
  settings.LoadConnection(board.connection);
  if (std::string problem = vantor::ApplyGuiStartOptions(options, workspace, board); !problem.empty()) {
    std::fprintf(stderr, "vantor: %s\n", problem.c_str());
    return 2;
  }
  if (options.port && vantor::IsSimulatedPort(*options.port)) {
    if (std::string problem = simulatedBoard.Start(*options.port); !problem.empty()) {
      std::fprintf(stderr, "vantor: %s\n", problem.c_str());
      return 1;
    }
    board.connection.portPath = simulatedBoard.path();
  }
  if (!options.positional.empty()) {
    std::fprintf(stderr, "vantor: opening a project from the command line is not supported yet; ignored '%s'\n",
                 options.positional.front().c_str());
  }

  vantor::CTamkoDlg window(workspace, board, host);
  window.SetLanguage(settings.LoadLanguage());
  host.SetMainWindow(&window);
  window.OnInitDialog();
  window.show();
  return QApplication::exec();
}
