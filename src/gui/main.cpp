// vantor: the desktop program.
//
//   vantor [--port PATH] [--device NAME] [PROJECT [-autoprogram | -quietautoprogram]]
//   vantor --port PATH --port PATH... [--device NAME] PROJECT
//
// With more than one --port the production station's window opens on the project, a tile for
// each board, instead of the main window.
// Start-up: the language and the board's port from the per-user settings, the main window, the
// project named on the command line (or the most recent one when the settings say so), and with a
// switch the project's auto-program sequence, after which the program ends with exit status 0
// for a good chip and 1 otherwise (as vantor-cli). "-quietautoprogram" runs with no window, no
// box and no display (a line PC over ssh): what a box would say goes to standard error, questions
// are answered as nobody would, and log.txt gets the start line and, for a good chip, "AUTOPROGRAM: OK".
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "core/host/Reporter.h"
#include "core/link/Board.h"
#include "core/localisation/MessageIds.h"
#include "core/operations/CommandContext.h"
#include "core/operations/ProductionRun.h"
#include "core/project/RecentProjects.h"
#include "core/project/SettingsStore.h"
#include "core/workspace/Workspace.h"
#include "frontend/EndingSignals.h"
#include "frontend/SimulatedPort.h"
#include "gui/MainWindow.h"
#include "gui/QtHost.h"
#include "gui/StationWindow.h"
#include "gui/StartOptions.h"

namespace {

// "-quietautoprogram": the production run with no window, so no display and no widget. What a
// box would say goes to standard error; the exit status tells a script whether the chip is good.
int RunQuiet(int argc, char** argv, vantor::Workspace& workspace, vantor::Board& board,
             vantor::SettingsStore& settings, vantor::Language language, const std::string& port,
             const std::string& projectPath) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Vantor"));
  vantor::QtHost host;
  host.SetUnattended(true);
  vantor::SimulatedPort simulated;
  if (vantor::IsSimulatedPort(port)) {
    if (std::string problem = simulated.Start(port); !problem.empty()) {
      std::fprintf(stderr, "vantor: %s\n", problem.c_str());
      return 1;
    }
    board.connection.portPath = simulated.path();
  }
  vantor::Reporter(host, language, &workspace).Report(vantor::MessageId::kProgramTitle);
  vantor::RecentProjects recent(settings);
  recent.Load();
  recent.AddToTop(QFileInfo(QString::fromStdString(projectPath)).absoluteFilePath().toStdString());
  workspace.LoadProject(vantor::Reporter(host, language, &workspace), projectPath);  // a failed load said why
  vantor::UnattendedLog log;
  log.Open("log.txt");
  vantor::CommandContext context(workspace, board, host, workspace.project.deviceIndex, language, &log);
  vantor::ProductionRun run;
  run.quiet = true;
  run.checkEveryWrite = true;
  return vantor::RunProductionChip(context, run).ExitStatus();
}

}  // namespace

int main(int argc, char** argv) {
  const vantor::EndingSignals endingSignals;  // a save cut short by a signal leaves no temporary
  // The usage text, a usage error and a run with no window must not need a display: the words
  // are read before any application object exists.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(vantor::kGuiUsage, stdout);
      return 0;
    }
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  args = vantor::WithoutQtOptions(args);
  vantor::GuiStartOptions options;
  if (std::string problem = vantor::ParseGuiArguments(args, options); !problem.empty()) {
    std::fprintf(stderr, "vantor: %s\n%s", problem.c_str(), vantor::kGuiUsage);
    return 2;
  }
  // The project is the first word; the switch counts only as the second, exactly as written.
  std::string projectPath = options.positional.empty() ? vantor::kUnspecified : options.positional[0];
  const std::string switchWord = options.positional.size() >= 2 ? options.positional[1] : std::string();
  const bool autoRun = switchWord == "-autoprogram" || switchWord == "-quietautoprogram";
  const bool quiet = switchWord == "-quietautoprogram";

  vantor::Workspace workspace;
  vantor::Board board;
  vantor::SettingsStore settings;
  settings.LoadConnection(board.connection);
  if (std::string problem = vantor::ApplyGuiStartOptions(options, workspace, board); !problem.empty()) {
    std::fprintf(stderr, "vantor: %s\n", problem.c_str());
    return 2;
  }
  const bool station = options.ports.size() > 1;
  // A simulated board named on the command line, or chosen in the board settings earlier.
  const std::string port = options.port ? *options.port : board.connection.portPath;
  const vantor::Language language = settings.LoadLanguage();
  settings.SaveLanguage(language);  // the stored value normalised
  if (quiet && !station && projectPath != vantor::kUnspecified) {
    return RunQuiet(argc, argv, workspace, board, settings, language, port, projectPath);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantor"));
  // No display name: the desktop would add it to every window title, and the main window's title
  // already names the program ("... Vantor Program 11.70").

  vantor::QtHost host;
  vantor::MainWindow window(workspace, board, host, settings);
  host.SetMainWindow(&window);
  window.SetLanguage(language);
  if (!station && vantor::IsSimulatedPort(port)) {
    if (std::string problem = window.UsePort(port); !problem.empty()) {
      std::fprintf(stderr, "vantor: %s\n", problem.c_str());
      return 1;
    }
  }
  window.Start();

  // The project: the one named, else the most recent one when the settings say so.
  if (switchWord.empty() && projectPath == vantor::kUnspecified) projectPath = settings.MostRecentProject();
  vantor::UnattendedLog log;  // opened only by a quiet run, which has no window
  if (projectPath != vantor::kUnspecified) {
    window.recentProjects().AddToTop(QFileInfo(QString::fromStdString(projectPath)).absoluteFilePath().toStdString());
    workspace.LoadProject(window.reporter(), projectPath);  // a failed load has shown its message
  }
  window.ShowProject();

  int status = 0;
  if (station) {
    // The station's window alone; the program ends when it closes.
    vantor::StationWindow stationWindow(workspace, board.connection, language);
    for (const std::string& p : options.ports) {
      if (std::string problem = stationWindow.AddBoard(p); !problem.empty()) {
        std::fprintf(stderr, "vantor: %s\n", problem.c_str());
        return 1;
      }
    }
    stationWindow.show();
    status = QApplication::exec();
  } else if (autoRun && projectPath != vantor::kUnspecified) {
    window.show();
    // The production run writes log.txt's lines and says the good chip's result.
    window.RunProduction(/*quiet=*/false, &log, [&](const vantor::ProductionResult& result) {
      status = result.ExitStatus();
      QApplication::quit();
    });
    QApplication::exec();
  } else {
    window.show();
    if (!board.connection.PortChosen()) {
      // No port chosen yet: the board settings come first.
      QTimer::singleShot(0, &window, [&window] { window.OnBoardSettings(); });
    }
    status = QApplication::exec();
  }
  // The language chosen during the run and the recent list outlive it. (The port is saved by the
  // board settings dialog; a --port of this run is not made the user's setting.)
  settings.SaveLanguage(window.language());
  window.recentProjects().Save();
  return status;
}
