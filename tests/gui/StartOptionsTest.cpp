// The desktop program's own command-line options (--port, --device) and what they do to a session.
#include <QtTest>

#include <string>
#include <vector>

#include "core/operations/Operation.h"
#include "core/session/Session.h"
#include "gui/StartOptions.h"

namespace {

// A host that shows nothing: applying options must not need one.
class SilentHost final : public vantor::Host {
 public:
  void SetStatusText(std::string_view) override {}
  vantor::MessageAnswer ShowMessage(const vantor::MessageBoxRequest&) override { return vantor::MessageAnswer::Ok; }
  int RunOperation(vantor::Operation&) override { return vantor::kResultNotStarted; }
  std::optional<std::string> ChooseFile(const vantor::FileDialogRequest&) override { return std::nullopt; }
  std::optional<vantor::LoadAddressInput> AskLoadAddress(const std::string&) override { return std::nullopt; }
};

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
  void appliesDeviceAndPortToTheSession_data();
  void appliesDeviceAndPortToTheSession();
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

void StartOptionsTest::appliesDeviceAndPortToTheSession_data() {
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
}

void StartOptionsTest::appliesDeviceAndPortToTheSession() {
  QFETCH(QString, args);
  QFETCH(QString, error);
  QFETCH(int, row);
  QFETCH(QString, portPath);

  SilentHost host;
  vantor::Session session(host);
  vantor::GuiStartOptions options;
  QVERIFY(vantor::ParseGuiArguments(Split(args), options).empty());
  QCOMPARE(QString::fromStdString(vantor::ApplyGuiStartOptions(options, session)), error);
  QCOMPARE(session.project.deviceIndex, row);
  QVERIFY(!session.project.modified);
  QCOMPARE(QString::fromStdString(session.connection.portPath), portPath);
}

QTEST_GUILESS_MAIN(StartOptionsTest)
#include "StartOptionsTest.moc"
