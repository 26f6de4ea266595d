// Sets the desktop program up the way the README's screenshots show it, for
// scripts/screenshots.sh: the main window with the demonstration images loaded and rows of every
// byte-mark colour, in English or Russian; or the progress dialog of a programming run on a
// simulated board that takes its time. Not a test and not part of the program.
// Further scenes show one dialog (the window stays hidden): language, firmware, options (Project Settings),
// lockfuse (the editor on an ATmega328P's bits), lockfuse-at89 (an AT89S51), lockfuse-auto (the
// auto-program variant). station: the production station's window in the automatic mode with
// five simulated boards (two good chips, a Flash cell that never programs, an empty socket and a
// board that programs slowly), over a copy of the demonstration project. records: the records view
// over a day of two stations' chips made up here. board, board-advanced, about and load-address:
// the Interface Settings, Advanced Board Settings, About and Load At dialogs.
// The demonstration project is copied to --dir FOLDER (made if missing) and opened from there, so
// the window shows a neutral folder and not where the program was built; without --dir, to a
// fresh folder under /tmp.
//   screenshot-scene [--lang en|ru] [--scene main|progress|language|firmware|options|lockfuse|...] [--dir FOLDER]
#include <QApplication>
#include <QDateTime>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/devices/DeviceCatalogue.h"
#include "core/link/Clock.h"
#include "core/devices/FuseLockTable.h"
#include "core/images/ImageFiles.h"
#include "core/localisation/MessageFormat.h"
#include "core/link/Board.h"
#include "core/operations/LockFuse.h"
#include "core/project/SettingsStore.h"
#include "core/workspace/Workspace.h"
#include "gui/AboutDialog.h"
#include "gui/BoardSettingsDialog.h"
#include "gui/FirmwareUpdateDialog.h"
#include "gui/LanguageDialog.h"
#include "gui/LoadAddressDialog.h"
#include "gui/LockFuseDialog.h"
#include "gui/MainWindow.h"
#include "gui/ProjectSettingsDialog.h"
#include "gui/RecordsView.h"
#include "gui/StationWindow.h"
#include "production/RecordStore.h"
#include "gui/QtHost.h"
#include "sim/Simulator.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vantor::Language language = vantor::Language::English;
  std::string scene = "main";
  std::string projectDir;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--lang") == 0 && std::strcmp(argv[i + 1], "ru") == 0) language = vantor::Language::Russian;
    if (std::strcmp(argv[i], "--scene") == 0) scene = argv[i + 1];
    if (std::strcmp(argv[i], "--dir") == 0) projectDir = argv[i + 1];
  }
  const std::string root = VANTOR_SOURCE_DIR;
  char dir[] = "/tmp/vantor-scene-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  // The project is opened from a copy: its serial numbers write the EEPROM file back.
  if (projectDir.empty()) projectDir = std::string(dir) + "/examples";
  std::error_code copyError;
  std::filesystem::create_directories(projectDir, copyError);
  std::filesystem::copy(root + "/examples", projectDir,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        copyError);
  if (copyError) return 1;

  tamko::sim::BoardConfig config;
  config.device = "ATmega8/8A";
  config.paceAtWireSpeed = scene == "progress";
  config.pageWriteMs = scene == "progress" ? 40 : 0;
  tamko::sim::PtyBoard simulated(config);
  if (!simulated.Start()) return 1;

  vantor::QtHost host;
  vantor::Workspace workspace;
  vantor::Board board;
  board.connection.portPath = simulated.SlavePath();
  vantor::SettingsStore settings(std::string(dir) + "/vantor.ini");
  vantor::MainWindow window(workspace, board, host, settings);
  host.SetMainWindow(&window);
  window.SetLanguage(language);
  window.Start();
  workspace.LoadProject(window.reporter(), projectDir + "/demo.vn2");
  window.ShowProject();

  if (scene == "station") {
    std::vector<std::unique_ptr<tamko::sim::PtyBoard>> boards;
    auto* station = new vantor::StationWindow(workspace, board.connection, language);
    for (int i = 0; i < 5; ++i) {
      tamko::sim::BoardConfig c;
      c.device = "ATmega8/8A";
      if (i == 2) c.stuckFlashByte = 0x10;
      if (i == 3) c.chipPresent = false;
      if (i == 4) {
        c.paceAtWireSpeed = true;
        c.pageWriteMs = 1000;
      }
      boards.push_back(std::make_unique<tamko::sim::PtyBoard>(c));
      if (!boards.back()->Start()) return 1;
      station->AddBoard(boards.back()->SlavePath());
    }
    station->SetRecordTarget(QString::fromStdString("sqlite:" + projectDir + "/line.db"));
    station->SetAutomatic(true);
    station->show();
    QTimer::singleShot(200, station, [station] { station->StartAll(); });
    const int status = QApplication::exec();
    delete station;
    return status;
  }
  if (scene == "records") {
    // A day of a line: two stations, three boards each, a chip a few minutes apart, a failure now
    // and then (more of them in the afternoon).
    const std::string target = "sqlite:" + projectDir + "/line.db";
    std::string error;
    {
      const auto store = vantor::OpenRecordStore(target, error);
      if (!store) return 1;
      const QDateTime now = QDateTime::currentDateTime();
      const QDateTime start = now.addSecs(-10 * 3600);
      const char* steps[] = {"flash verify", "signature check", "erase", "flash verify", "eeprom verify"};
      unsigned seed = 7;
      int serial = 0x100;
      for (QDateTime t = start; t < now; t = t.addSecs(150 + static_cast<int>(seed % 200))) {
        seed = seed * 1103515245u + 12345u;
        const int board = static_cast<int>((seed >> 8) % 6);
        const bool failed = (seed >> 16) % 100 < (t.time().hour() % 5 == 2 ? 15u : 3u);
        vantor::ChipRecord r;
        r.time = t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate).toStdString();
        r.station = board < 3 ? "line1-a" : "line1-b";
        r.port = "/dev/ttyUSB" + std::to_string(board % 3);
        r.board = "00000012" + std::to_string(40 + board);
        r.signature = "1E 93 07";
        r.chip = "ATmega8/8A";
        r.project = "demo.vn2";
        r.result = failed ? "FAILED" : "DONE";
        r.step = failed ? steps[(seed >> 4) % 5] : "";
        r.serial = vantor::FormatText("EEPROM 0x%08X", serial);
        if (!failed) ++serial;
        r.seconds = 2.1 + static_cast<double>((seed >> 3) % 50) / 100.0;
        if (!store->Append(r, error)) return 1;
      }
    }
    auto* view = new vantor::RecordsView(QString::fromStdString(target), language);
    view->SetRange(QDateTime::currentDateTime().addSecs(-11 * 3600), QDateTime::currentDateTime().addSecs(3600));
    view->show();
    view->Refresh();
    const int status = QApplication::exec();
    delete view;
    return status;
  }
  if (scene == "main") {
    // Flash: one row of each mark, in the order of their meaning; EEPROM: as loaded and edited.
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(workspace.flash.length()));
    for (std::size_t i = 0; i < marks.size(); ++i) marks[i] = static_cast<std::uint8_t>((i / 16) % 7);
    workspace.flash.SetMarks(0, marks);
    const std::uint8_t edited[2] = {0x12, 0x34};
    workspace.eeprom.WriteBytes(14, edited, vantor::kMarkChanged);
    workspace.MarkImageModified(workspace.eeprom);
    const std::string verified = window.reporter().Format(vantor::MessageId::kFlashVerifyOk, 84);
    window.reporter().Report(verified, vantor::MessageId::kFlashVerifyOk);
    window.show();
  } else if (scene == "language" || scene == "firmware" || scene == "options" || scene.starts_with("lockfuse") ||
             scene.starts_with("board") || scene == "about" || scene == "load-address") {
    // The dialog alone, so that the picture can be cropped to it.
    QDialog* dialog = nullptr;
    if (scene == "board") {
      // Open on the simulated board, as when the program was started with --port sim:ATmega8/8A.
      static vantor::ConnectionParameters shown;
      shown = board.connection;
      shown.portPath = "sim:ATmega8/8A";
      dialog = new vantor::BoardSettingsDialog(shown, settings, "ATmega8/8A", language, &window);
    } else if (scene == "board-advanced") {
      dialog = new vantor::AdvancedBoardSettingsDialog(board.connection, settings, &window);
    } else if (scene == "about") {
      dialog = new vantor::AboutDialog(language, &window);
    } else if (scene == "load-address") {
      dialog = new vantor::LoadAddressDialog(QStringLiteral("0"), &window, language);
    } else if (scene == "language") {
      dialog = new vantor::LanguageDialog(language, &window);
    } else if (scene == "options") {
      dialog = new vantor::ProjectSettingsDialog(workspace.project, language, {}, &window);
    } else if (scene.starts_with("lockfuse")) {
      const bool at89 = scene == "lockfuse-at89";
      const int row = vantor::FindDeviceByName(at89 ? "AT89S51" : "ATmega328P");
      vantor::LockFuseState state;
      state.valid = true;
      if (at89) {
        state.lockMode = 2;
      } else {
        // The usual Arduino-style setting: low 0xFF, high 0xDE, extended 0xFD.
        const int description = vantor::Device(row).fuseTableIndex;
        vantor::SetFuseByte(vantor::FuseLockDescription(description), 1, 0xDE, state);
        vantor::SetFuseByte(vantor::FuseLockDescription(description), 2, 0xFD, state);
        state.bootLock[2] = 1;
      }
      dialog = new vantor::LockFuseDialog(window, row, vantor::Device(row).fuseTableIndex, state,
                                        scene == "lockfuse-auto", language, &window);
    } else {
      dialog = new vantor::FirmwareUpdateDialog(QStringLiteral("Bootloader"), QStringLiteral("10.16"), language, &window);
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QTimer::singleShot(200, dialog, [dialog] { dialog->open(); });
  } else {
    std::vector<std::uint8_t> big(8192);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 % 255);
    workspace.flash.Assign(big, projectDir + "/blink.hex");
    window.show();
    QTimer::singleShot(300, &window, [&window] { window.OnProgramFlash(); });
  }
  return QApplication::exec();
}
