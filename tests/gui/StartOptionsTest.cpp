// The desktop program's own command-line options (--port, --device) and what they do to the project
// and the board.
#include <QtTest>

#include <string>
#include <vector>

#include "core/operations/Operation.h"
#include "core/link/Board.h"
#include "core/workspace/Workspace.h"
#include "gui/StartOptions.h"

namespace {

std::vector<std::string> Split(const QString& line) {
  std::vector<std::string> args;
  for (const QString& a : line.split(QLatin1Char('|'), Qt::SkipEmptyParts)) args.push_back(a.toStdString());
  return args;
}

}  // namespace

class StartOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void parsesTheDesktopOptions_data();
  void parsesTheDesktopOptions();
  void leavesQtOptionsOut_data();
  void leavesQtOptionsOut();
  void appliesDeviceAndPortToProjectAndBoard_data();
  void appliesDeviceAndPortToProjectAndBoard();
  void keepsEveryPortForTheStation();
};

// Arguments are written separated by '|'.
void StartOptionsTest::parsesTheDesktopOptions_data() {
  QTest::addColumn<QString>("args");
  QTest::addColumn<QString>("error");
  QTest::addColumn<QString>("port");    // "-" = not given
  QTest::addColumn<QString>("device");  // "-" = not given
  QTest::addColumn<QStringList>("positional");
  QTest::addColumn<bool>("help");

  QTest::newRow("nothing") << "" << "" << "-" << "-" << QStringList{} << false;
  QTest::newRow("separate values") << "--port|/dev/ttyUSB0|--device|ATmega328P" << ""
                                   << "/dev/ttyUSB0" << "ATmega328P" << QStringList{} << false;
  QTest::newRow("values after =") << "--port=sim:ATmega8/8A|--device=AT89S52" << ""
                                  << "sim:ATmega8/8A" << "AT89S52" << QStringList{} << false;
  QTest::newRow("project and switch are kept in order")
      << "project.vn2|-autoprogram|--device|ATtiny13" << "" << "-" << "ATtiny13"
      << QStringList{"project.vn2", "-autoprogram"} << false;
  QTest::newRow("after -- everything is positional")
      << "--|--port|x" << "" << "-" << "-" << QStringList{"--port", "x"} << false;
  QTest::newRow("missing value") << "--port" << "--port needs a value" << "-" << "-" << QStringList{} << false;
  QTest::newRow("empty value") << "--device=" << "--device needs a value" << "-" << "-" << QStringList{} << false;
  QTest::newRow("unknown option") << "--baud|3" << "unknown option --baud" << "-" << "-" << QStringList{} << false;
  QTest::newRow("help") << "--help" << "" << "-" << "-" << QStringList{} << true;
  QTest::newRow("short help") << "project.vn2|-h" << "" << "-" << "-" << QStringList{} << true;
  QTest::newRow("help wins over a wrong option") << "--baud|3|--help" << "" << "-" << "-" << QStringList{} << true;
  QTest::newRow("help after -- is positional")
      << "--|--help" << "" << "-" << "-" << QStringList{"--help"} << false;
  QTest::newRow("unknown option with a value") << "--baud=3" << "unknown option --baud" << "-" << "-"
                                               << QStringList{} << false;
  QTest::newRow("an option is no value") << "--port|--device|ATmega8" << "--port needs a value" << "-" << "-"
                                         << QStringList{} << false;
  QTest::newRow("value starting with a dash after =")
      << "--port=-odd|-autoprogram" << "" << "-odd" << "-" << QStringList{"-autoprogram"} << false;
  QTest::newRow("last value wins") << "--device|ATmega8|--device=ATtiny13" << "" << "-" << "ATtiny13"
                                   << QStringList{} << false;
}

void StartOptionsTest::parsesTheDesktopOptions() {
  QFETCH(QString, args);
  QFETCH(QString, error);
  QFETCH(QString, port);
  QFETCH(QString, device);
  QFETCH(QStringList, positional);
  QFETCH(bool, help);

  vantor::GuiStartOptions options;
  const std::string problem = vantor::ParseGuiArguments(Split(args), options);
  QCOMPARE(QString::fromStdString(problem), error);
  if (!error.isEmpty()) return;
  QCOMPARE(options.port ? QString::fromStdString(*options.port) : QStringLiteral("-"), port);
  QCOMPARE(options.device ? QString::fromStdString(*options.device) : QStringLiteral("-"), device);
  QStringList kept;
  for (const auto& p : options.positional) kept << QString::fromStdString(p);
  QCOMPARE(kept, positional);
  QCOMPARE(options.help, help);
}

// The words are read before the application object takes Qt's options out of them.
void StartOptionsTest::leavesQtOptionsOut_data() {
  QTest::addColumn<QString>("args");
  QTest::addColumn<QString>("kept");

  QTest::newRow("none") << "demo.vn2|-quietautoprogram" << "demo.vn2|-quietautoprogram";
  QTest::newRow("platform and its value") << "-platform|offscreen|demo.vn2|-quietautoprogram"
                                          << "demo.vn2|-quietautoprogram";
  QTest::newRow("style with =, reverse, double dash form")
      << "-style=fusion|--platform|xcb|-reverse|--port|sim:ATmega8/8A|demo.vn2"
      << "--port|sim:ATmega8/8A|demo.vn2";
  QTest::newRow("after -- everything stays") << "--|-platform|x" << "--|-platform|x";
  QTest::newRow("a switch in another case is not Qt's") << "demo.vn2|-Platform|x" << "demo.vn2|-Platform|x";
}

void StartOptionsTest::leavesQtOptionsOut() {
  QFETCH(QString, args);
  QFETCH(QString, kept);
  QStringList result;
  for (const std::string& word : vantor::WithoutQtOptions(Split(args))) result << QString::fromStdString(word);
  QCOMPARE(result.join(QLatin1Char('|')), kept);
}

void StartOptionsTest::appliesDeviceAndPortToProjectAndBoard_data() {
  QTest::addColumn<QString>("args");
  QTest::addColumn<QString>("error");
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("portPath");

  QTest::newRow("defaults") << "" << "" << 24 << "";
  QTest::newRow("chip covered by a row") << "--device|ATmega328P" << "" << 47 << "";
  QTest::newRow("row name") << "--device|AT89S8253" << "" << 71 << "";
  QTest::newRow("unknown chip") << "--device|ATmega9999" << "unknown device 'ATmega9999'" << 24 << "";
  QTest::newRow("serial device") << "--port|/dev/ttyUSB0" << "" << 24 << "/dev/ttyUSB0";
  QTest::newRow("simulated board is left to the caller") << "--port|sim:ATmega8/8A" << "" << 24 << "";
  QTest::newRow("several ports are the station's") << "--port|/dev/ttyUSB0|--port|/dev/ttyUSB1" << "" << 24 << "";
  QTest::newRow("simulated board with an unknown chip")
      << "--port|sim:nosuch" << "unknown simulated device 'nosuch'" << 24 << "";
}

void StartOptionsTest::appliesDeviceAndPortToProjectAndBoard() {
  QFETCH(QString, args);
  QFETCH(QString, error);
  QFETCH(int, row);
  QFETCH(QString, portPath);

  vantor::Workspace workspace;
  vantor::Board board;
  vantor::GuiStartOptions options;
  QVERIFY(vantor::ParseGuiArguments(Split(args), options).empty());
  QCOMPARE(QString::fromStdString(vantor::ApplyGuiStartOptions(options, workspace, board)), error);
  QCOMPARE(workspace.project.deviceIndex, row);
  QVERIFY(!workspace.modified());
  QCOMPARE(QString::fromStdString(board.connection.portPath), portPath);
}

// Every --port in order (more than one opens the station), the last one also as `port`.
void StartOptionsTest::keepsEveryPortForTheStation() {
  const struct {
    const char* args;
    QStringList ports;
  } cases[] = {
      {"", {}},
      {"--port|/dev/ttyUSB0|demo.vn2", {"/dev/ttyUSB0"}},
      {"--port|sim:ATmega8/8A|--port=sim:ATmega8/8A|--device|ATmega8|--port|/dev/ttyACM0|demo.vn2",
       {"sim:ATmega8/8A", "sim:ATmega8/8A", "/dev/ttyACM0"}},
  };
  for (const auto& c : cases) {
    vantor::GuiStartOptions options;
    QVERIFY(vantor::ParseGuiArguments(Split(QString::fromUtf8(c.args)), options).empty());
    QStringList ports;
    for (const auto& p : options.ports) ports << QString::fromStdString(p);
    QCOMPARE(ports, c.ports);
    QCOMPARE(options.port ? QString::fromStdString(*options.port) : QString(), c.ports.isEmpty() ? QString() : c.ports.last());
  }
}

QTEST_GUILESS_MAIN(StartOptionsTest)
#include "StartOptionsTest.moc"
