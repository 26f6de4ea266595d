// The records view over a database the test fills: the chips of the range and the filters, the
// totals, the yield per hour and the failures by step; its counts and its CSV the same as
// `vantor-cli records --summary --csv` and `vantor-cli records --csv` give for the same database.
#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "gui/RecordsView.h"
#include "production/RecordStore.h"
#include "support/TempDir.h"

using vantor::ChipRecord;
using vantor::Language;
using vantor::RecordsView;

namespace {

// Milliseconds, used both for the refreshed signal and for the command-line process.
constexpr int kWait = 30000;

// Chips at `minutes` after `base` (UTC, as a record may write it).
ChipRecord Chip(const QDateTime& base, int minutes, const std::string& station, const std::string& result,
                const std::string& step = "", const std::string& serial = "") {
  // Station "B" gets port /dev/ttyUSB1 and board 00000000BB, and any other station gets ttyUSB0
  // and 00000000AA. So the two stations form separate summary groups.
  ChipRecord r;
  // minutes is converted to seconds. For example, 120 gives base plus two hours, written as an ISO
  // date.
  r.time = base.addSecs(minutes * 60).toString(Qt::ISODate).toStdString();
  r.station = station;
  r.port = "/dev/ttyUSB" + std::to_string(station == "B" ? 1 : 0);
  r.board = station == "B" ? "00000000BB" : "00000000AA";
  r.signature = "1E 93 07";
  r.chip = "ATmega8/8A";
  r.project = "demo.vn2";
  r.serial = serial;
  r.result = result;
  r.step = step;
  r.seconds = 3.5;
  return r;
}

// What vantor-cli answers for `args`; empty when it did not run.
QString Cli(const QStringList& args) {
  QProcess cli;
  cli.start(QStringLiteral(VANTOR_BINARY_DIR "/vantor-cli"), args);
  // An empty string means the process timed out or exited with a non-zero code, so callers test
  // isEmpty.
  if (!cli.waitForFinished(kWait) || cli.exitCode() != 0) return {};
  return QString::fromUtf8(cli.readAllStandardOutput());
}

}  // namespace

class RecordsViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void theRangeAndTheFiltersChooseTheChips();
  void countsAndCsvAgreeWithTheCommandLine();
  void aFileOrAMissingDatabaseIsSaidSo();
  void everyControlIsNamedOnceInBothLanguages();

 private:
  void Refresh(RecordsView& view);

  vantor::test::TempDir dir_;
  // The "sqlite:" prefix followed by the path of line.db in dir_.
  QString target_;
  QDateTime base_;  // five minutes into the hour three hours before this one (UTC)
  QDateTime from_;  // a day ago, on a whole minute
  QDateTime to_;    // in an hour
};

// Runs once, so the database filled here is shared by every test below.
void RecordsViewTest::initTestCase() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // For example, at 14:37 UTC: hour is 14:00, base_ is 11:05, from_ is 14:37 the day before and
  // to_ is 15:37.
  const QDateTime hour(now.date(), QTime(now.time().hour(), 0), Qt::UTC);
  base_ = hour.addSecs(-3 * 3600 + 5 * 60);
  from_ = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()), Qt::UTC).addDays(-1);
  to_ = now.addSecs(3600);
  target_ = QString::fromStdString("sqlite:" + dir_.File("line.db"));
  std::string error;
  const auto store = vantor::OpenRecordStore(target_.toStdString(), error);
  QVERIFY2(store != nullptr, error.c_str());
  // Seven chips fall in the range. Station A has 3 done and 1 failed, and station B has 1 done and
  // 2 failed. That gives 7 chips, 4 good, 3 failed and a yield of 4/7 = 57.1 %.
  const std::vector<ChipRecord> chips = {
      Chip(base_, -2 * 24 * 60, "A", "DONE"),  // two days ago: outside the range
      Chip(base_, 0, "A", "DONE", "", "Flash 0x00000010"),
      Chip(base_, 2, "A", "DONE", "", "Flash 0x00000011"),
      Chip(base_, 4, "A", "FAILED", "flash verify", "Flash 0x00000012"),
      Chip(base_, 6, "A", "DONE", "", "Flash 0x00000012"),
      Chip(base_, 120, "B", "DONE"),
      Chip(base_, 121, "B", "FAILED", "erase"),
      Chip(base_, 122, "B", "FAILED", "flash verify"),
  };
  for (const ChipRecord& c : chips) QVERIFY2(store->Append(c, error), error.c_str());
}

void RecordsViewTest::Refresh(RecordsView& view) {
  // The spy is made before Refresh, so a signal sent during the call counts as 1 and a later one
  // is waited for.
  QSignalSpy refreshed(&view, &RecordsView::refreshed);
  view.Refresh();
  QVERIFY(refreshed.count() == 1 || refreshed.wait(kWait));
}

void RecordsViewTest::theRangeAndTheFiltersChooseTheChips() {
  RecordsView view(target_, Language::English);
  // The range is given in local time, covering the same moments as the UTC from_ and to_.
  view.SetRange(from_.toLocalTime(), to_.toLocalTime());
  Refresh(view);
  QCOMPARE(view.rows().size(), std::size_t{7});
  QCOMPARE(view.chipTable()->rowCount(), 7);
  QCOMPARE(view.totalsLabel()->text(), QStringLiteral("Chips 7, good 4, failed 3, yield 57.1 %"));
  // Hour by hour: three good and one failed, an hour without a chip, one good and two failed.
  const auto& hours = view.report().hours;
  QCOMPARE(hours.size(), std::size_t{3});
  QCOMPARE(hours[0].good, 3);
  QCOMPARE(hours[0].failed, 1);
  QCOMPARE(hours[1].good + hours[1].failed, 0);
  QCOMPARE(hours[2].good, 1);
  QCOMPARE(hours[2].failed, 2);
  QVERIFY2(view.chart()->accessibleDescription().contains(QStringLiteral("good 3, failed 1, yield 75.0 %")),
           qPrintable(view.chart()->accessibleDescription()));
  // Failures by step, most first.
  QCOMPARE(view.failureTable()->rowCount(), 2);
  QCOMPARE(view.failureTable()->item(0, 0)->text(), QStringLiteral("flash verify"));
  QCOMPARE(view.failureTable()->item(0, 1)->text(), QStringLiteral("2"));
  QCOMPARE(view.failureTable()->item(1, 0)->text(), QStringLiteral("erase"));

  struct Case {
    const char* name;
    bool failedOnly;
    QString serial;
    QString station;
    int rows;
    int good;
  };
  // "0x12" matches two A chips, one failed and one done. "17" matches serial 0x11 only. Station B
  // has 3 chips with 1 good, and A's failed chips are just 1.
  const Case cases[] = {
      {"failed only", true, {}, {}, 3, 0},
      {"a serial number, in hexadecimal", false, QStringLiteral("0x12"), {}, 2, 1},
      {"a serial number, in decimal", false, QStringLiteral("17"), {}, 1, 1},
      {"a station", false, {}, QStringLiteral("B"), 3, 1},
      {"a station's failed chips", true, {}, QStringLiteral("A"), 1, 0},
  };
  // Each case sets all three filters, so no filter from the previous case carries over.
  for (const Case& c : cases) {
    view.SetFailedOnly(c.failedOnly);
    view.SetSerial(c.serial);
    view.SetStation(c.station);
    Refresh(view);
    QVERIFY2(static_cast<int>(view.rows().size()) == c.rows, c.name);
    QVERIFY2(view.report().good == c.good, c.name);
    for (const ChipRecord& r : view.rows()) {
      if (!c.station.isEmpty()) QVERIFY2(QString::fromStdString(r.station) == c.station, c.name);
    }
  }
  // The end of the range counts: before the second station's hour, only the first one's chips.
  view.SetFailedOnly(false);
  view.SetSerial({});
  view.SetStation({});
  // The end is one hour after base_: A's chips at 0 to 6 minutes are inside, and B's at 120
  // minutes are outside, which leaves 4.
  view.SetRange(from_.toLocalTime(), base_.addSecs(60 * 60).toLocalTime());
  Refresh(view);
  QCOMPARE(view.rows().size(), std::size_t{4});
}

void RecordsViewTest::countsAndCsvAgreeWithTheCommandLine() {
  RecordsView view(target_, Language::English);
  view.SetRange(from_.toLocalTime(), to_.toLocalTime());
  Refresh(view);
  // The command line gets only --since, from the same instant as the view's start.
  const QString since = from_.toString(Qt::ISODate);

  const QString summary = Cli({"records", "--summary", "--csv", "--record", target_, "--since", since});
  QVERIFY2(!summary.isEmpty(), "vantor-cli records --summary did not answer");
  // Rebuilds the CLI's summary CSV from the view's rows, with the same header and order.
  QStringList fromView{QStringLiteral("station,port,board,result,count")};
  for (const vantor::SummaryRow& r : view.summary()) {
    fromView << QStringLiteral("%1,%2,%3,%4,%5")
                    .arg(QString::fromStdString(r.station), QString::fromStdString(r.port),
                         QString::fromStdString(r.board), QString::fromStdString(r.result))
                    .arg(r.count);
  }
  // The CLI output ends with a newline, which join does not add.
  QCOMPARE(fromView.join(QLatin1Char('\n')) + QLatin1Char('\n'), summary);
  // Four groups: A done, A failed, B done, B failed. Each station has one port and one board.
  QCOMPARE(view.summaryTable()->rowCount(), 4);

  const QString csv = Cli({"records", "--csv", "--record", target_, "--since", since});
  QVERIFY2(!csv.isEmpty(), "vantor-cli records --csv did not answer");
  const QString file = QString::fromStdString(dir_.File("export.csv"));
  // An empty string from ExportCsv means the file was written.
  QCOMPARE(view.ExportCsv(file), QString());
  QFile written(file);
  QVERIFY(written.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(written.readAll()), csv);
}

void RecordsViewTest::aFileOrAMissingDatabaseIsSaidSo() {
  // A path without the "sqlite:" prefix is not accepted as a database.
  RecordsView view(QString::fromStdString(dir_.File("records.csv")), Language::English);
  Refresh(view);
  QVERIFY(view.rows().empty());
  QVERIFY(view.messageLabel()->text().startsWith(QStringLiteral("The records need a database")));
  view.SetTarget(QString::fromStdString("sqlite:" + dir_.File("nothing.db")));
  Refresh(view);
  QVERIFY(view.messageLabel()->text().startsWith(QStringLiteral("No such database file")));
  // Checking for a missing database must not create the file.
  QVERIFY(!QFile::exists(QString::fromStdString(dir_.File("nothing.db"))));
  view.SetTarget(target_);
  view.SetRange(from_.toLocalTime(), to_.toLocalTime());
  Refresh(view);
  QCOMPARE(view.rows().size(), std::size_t{7});
  // Going back to a working target clears the earlier message.
  QVERIFY(view.messageLabel()->text().isEmpty());
}

// Each control has a name a screen reader says and a Alt letter of its own, in both languages.
void RecordsViewTest::everyControlIsNamedOnceInBothLanguages() {
  for (const Language language : {Language::English, Language::Russian}) {
    RecordsView view(target_, language);
    view.show();
    QStringList letters;
    for (QWidget* w : view.findChildren<QWidget*>()) {
      // Only visible, tab-focusable direct children must have an accessible name.
      if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) != 0 && w->parentWidget() == &view) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(face != nullptr && !face->text(QAccessible::Name).isEmpty(), w->metaObject()->className());
      }
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
      if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && l->buddy() != nullptr) text = l->text();
      // "&&" is a literal ampersand and is removed first. The next '&' marks the Alt letter, so
      // "&From" gives "f".
      const int at = text.remove(QStringLiteral("&&")).indexOf(QLatin1Char('&'));
      if (at >= 0 && at + 1 < text.size()) letters << text.mid(at + 1, 1).toLower();
    }
    QCOMPARE(letters.size(), 9);
    // The letter count equals the set size only when no two controls share an Alt letter.
    QCOMPARE(QSet<QString>(letters.begin(), letters.end()).size(), letters.size());
  }
}

QTEST_MAIN(RecordsViewTest)
#include "RecordsViewTest.moc"
