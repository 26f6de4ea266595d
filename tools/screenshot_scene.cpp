// Sets the desktop program up the way the README's screenshots show it, for
// scripts/screenshots.sh: the main window with the demonstration images loaded and rows of every
// byte-mark colour, in English or Russian; or the progress dialog of a programming run on a
// simulated board that takes its time. Not a test and not part of the program.
// Further scenes show one dialog over the window: language, firmware, options (Project Settings),
// lockfuse (the editor on an ATmega328P's bits), lockfuse-at89 (an AT89S51), lockfuse-auto (the
// auto-program variant).
//   screenshot-scene [--lang en|ru] [--scene main|progress|language|firmware|options|lockfuse|...]
#include <QApplication>
#include <QTimer>

#include <cstring>
#include <string>

#include "core/devices/DeviceCatalogue.h"
#include "core/link/Clock.h"
#include "core/devices/FuseLockTable.h"
#include "core/images/ImageFiles.h"
#include "core/link/Board.h"
#include "core/operations/LockFuse.h"
#include "core/project/SettingsStore.h"
#include "core/workspace/Workspace.h"
#include "gui/FirmwareUpdateDialog.h"
#include "gui/LanguageDialog.h"
#include "gui/LockFuseDialog.h"
#include "gui/MainWindow.h"
#include "gui/ProjectSettingsDialog.h"
#include "gui/QtHost.h"
#include "sim/Simulator.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vantor::Language language = vantor::Language::English;
  std::string scene = "main";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--lang") == 0 && std::strcmp(argv[i + 1], "ru") == 0) language = vantor::Language::Russian;
    if (std::strcmp(argv[i], "--scene") == 0) scene = argv[i + 1];
  }
  const std::string root = VANTOR_SOURCE_DIR;
  char dir[] = "/tmp/vantor-scene-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;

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
  workspace.LoadProject(window.reporter(), root + "/examples/demo.vn2");
  window.ShowProject();

  if (scene == "main") {
    // Flash: one row of each mark, in the order of their meaning; EEPROM: as loaded and edited.
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(workspace.flash.length()));
    for (std::size_t i = 0; i < marks.size(); ++i) marks[i] = static_cast<std::uint8_t>((i / 16) % 7);
    workspace.flash.SetMarks(0, marks);
    const std::uint8_t edited[2] = {0x12, 0x34};
    workspace.eeprom.WriteBytes(14, edited, vantor::kMarkChanged);
    workspace.MarkImageModified(workspace.eeprom);
    window.reporter().Report("Flash verify: OK (84 bytes verified)");
    window.show();
  } else if (scene == "language" || scene == "firmware" || scene == "options" || scene.starts_with("lockfuse")) {
    window.show();
    QDialog* dialog = nullptr;
    if (scene == "language") {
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
    workspace.flash.Assign(big, root + "/examples/blink.hex");
    window.show();
    QTimer::singleShot(300, &window, [&window] { window.OnProgramFlash(); });
  }
  return QApplication::exec();
}
