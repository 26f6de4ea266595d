/*
 * Shows production records read from a database. Filter fields sit above the matching chips'
 * table, with an hourly yield chart, failures by step and counts per station, board and result
 * below. Refresh checks the filters on the user-interface thread, then runs the query on worker_
 * and queues the results back to Show. Show rebuilds every table, the chart, the station choices
 * and the totals from those results. asking_ and askAgain_ keep one query in flight and fold
 * repeated requests into a single further query after it. ExportCsv writes the rows that Show last
 * received.
 */
#include "gui/RecordsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

namespace vantor {

namespace {

// Interprets the std::string as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Shared by the chart's bars and the result column of the chips table.
const QColor kGood(0x2e, 0x7d, 0x32);
const QColor kFailed(0xc6, 0x28, 0x28);

// Chooses at run time. Both texts are UTF-8 literals, and any language other than Russian gets
// English.
QString Tr(Language language, const char* english, const char* russian) {
  return QString::fromUtf8(language == Language::Russian ? russian : english);
}

// Percentage with one decimal: 37 good of 40 gives "92.5 %". A total of zero shows "-" instead of
// dividing.
QString YieldText(int good, int total) {
  return total == 0 ? QStringLiteral("-") : QString::number(100.0 * good / total, 'f', 1) + QStringLiteral(" %");
}

// The start is in seconds since the epoch, shown in local time with the minutes written as 00.
QString HourText(std::int64_t start) {
  return QDateTime::fromSecsSinceEpoch(start).toString(QStringLiteral("yyyy-MM-dd HH:00"));
}

// Replaces everything in the table, including the header items, so the headers are set again each
// time. A row shorter than heads leaves its last cells empty; every item is read-only but
// selectable.
void Fill(QTableWidget* table, const QStringList& heads, const std::vector<QStringList>& rows) {
  table->clear();
  table->setColumnCount(static_cast<int>(heads.size()));
  table->setHorizontalHeaderLabels(heads);
  table->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < rows[r].size(); ++c) {
      // The table takes ownership of each item given to setItem.
      auto* item = new QTableWidgetItem(rows[r][c]);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      table->setItem(static_cast<int>(r), c, item);
    }
  }
  table->resizeColumnsToContents();
}

// Read-only, whole-row selection, no row numbers, and the last column takes the spare width.
QTableWidget* MakeTable(QWidget* parent) {
  auto* table = new QTableWidget(parent);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setTabKeyNavigation(false);  // Tab leaves the table for the next control
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

}  // namespace

// ---- the chart ---------------------------------------------------------------------------------

YieldChart::YieldChart(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(160);
  setFocusPolicy(Qt::TabFocus);  // a screen reader's user reaches the figures with Tab
}

// Keeps the hours and builds the accessible description and tooltip, one phrase per hour that has
// chips. Empty hours are left out of the text but still get a slot when painted.
void YieldChart::SetHours(std::vector<HourYield> hours, Language language) {
  hours_ = std::move(hours);
  language_ = language;
  setAccessibleName(Tr(language_, "Yield per hour", "Выход годных по часам"));
  QStringList parts;
  for (const HourYield& h : hours_) {
    if (h.good + h.failed == 0) continue;
    parts << Tr(language_, "%1: good %2, failed %3, yield %4", "%1: годных %2, брак %3, выход %4")
                 .arg(HourText(h.start))
                 .arg(h.good)
                 .arg(h.failed)
                 .arg(YieldText(h.good, h.good + h.failed));
  }
  // When every hour is empty, the text says there are no chips.
  setAccessibleDescription(parts.isEmpty() ? Tr(language_, "No chips", "Нет микросхем") : parts.join(QStringLiteral("; ")));
  setToolTip(accessibleDescription());
  // Schedules a repaint with the new hours.
  update();
}

void YieldChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  const QFontMetrics fm = fontMetrics();
  const int line = fm.height();
  // Room above the bars for the title and the tallest bar's yield, below for the hours.
  const QRect area = rect().adjusted(8, 2 * line + 10, -8, -(line + 8));
  // No hours, or a widget too small to leave a drawing area, shows the centred no-chips text
  // instead of bars.
  if (hours_.empty() || area.width() <= 0 || area.height() <= 0) {
    p.setPen(palette().color(QPalette::Text));
    p.drawText(rect(), Qt::AlignCenter, Tr(language_, "No chips", "Нет микросхем"));
    return;
  }
  // most starts at 1, so hours that are all empty do not divide by zero when heights are scaled.
  int most = 1;
  for (const HourYield& h : hours_) most = std::max(most, h.good + h.failed);
  const int n = static_cast<int>(hours_.size());
  // Example: 400 pixels over 24 hours gives slots of about 16.7 pixels and bars 11 wide. However
  // narrow the slot, a bar is at least 2 wide.
  const double slot = static_cast<double>(area.width()) / n;
  const int bar = std::max(2, static_cast<int>(slot * 0.7));
  // Hour labels no closer than their own width.
  const int labelWidth = fm.horizontalAdvance(QStringLiteral("00:00")) + 8;
  // Example: labels 45 wide over slots of 16.7 give 45/16.7 = 2, plus 1, so every third hour is
  // labelled. The 1.0 floor keeps tiny slots from dividing by nearly zero.
  const int labelEvery = std::max(1, static_cast<int>(labelWidth / std::max(slot, 1.0)) + 1);
  p.setPen(palette().color(QPalette::Mid));
  p.drawLine(area.bottomLeft(), area.bottomRight());
  for (int i = 0; i < n; ++i) {
    const HourYield& h = hours_[static_cast<std::size_t>(i)];
    const int total = h.good + h.failed;
    // Each bar is centred in its slot. The slot position is computed in double and rounded once
    // per bar, so rounding does not build up across hours.
    const int x = area.left() + static_cast<int>(slot * i + (slot - bar) / 2);
    // Heights scale against the busiest hour. Integer division rounds down, so a small count in a
    // busy chart may draw no visible bar.
    const int goodHeight = area.height() * h.good / most;
    const int failedHeight = area.height() * h.failed / most;
    p.fillRect(QRect(x, area.bottom() - goodHeight, bar, goodHeight), kGood);
    // The failed part is stacked on top of the good part.
    p.fillRect(QRect(x, area.bottom() - goodHeight - failedHeight, bar, failedHeight), kFailed);
    p.setPen(palette().color(QPalette::Text));
    // The percentage goes above the bar only for an hour with chips whose slot fits "100%". It is
    // a truncated whole number, unlike YieldText's one decimal.
    if (total > 0 && fm.horizontalAdvance(QStringLiteral("100%")) <= slot) {
      p.drawText(QRect(x - 20, area.bottom() - goodHeight - failedHeight - line - 2, bar + 40, line), Qt::AlignCenter,
                 QString::number(100 * h.good / total) + QLatin1Char('%'));
    }
    if (i % labelEvery == 0) {
      p.drawText(QRect(static_cast<int>(area.left() + slot * i + slot / 2) - labelWidth / 2, area.bottom() + 4,
                       labelWidth, line),
                 Qt::AlignCenter, QDateTime::fromSecsSinceEpoch(h.start).toString(QStringLiteral("HH:00")));
    }
  }
  // most, the largest chip count of any hour, is the count that fills the bars' full height.
  p.drawText(QRect(0, 0, width(), line + 4), Qt::AlignLeft | Qt::AlignVCenter,
             Tr(language_, "  Chips per hour (green good, red failed), most %1", "  Микросхем в час (зелёные годные, красные брак), больше всего %1")
                 .arg(most));
}

// ---- the view ------------------------------------------------------------------------------------

RecordsView::RecordsView(const QString& target, Language language, QWidget* parent)
    : QWidget(parent, Qt::Window), language_(language) {
  setObjectName(QStringLiteral("recordsView"));
  auto* layout = new QVBoxLayout(this);

  // Three rows: the database across the full width; the range and failed-only; then the serial,
  // the station and the two buttons.
  auto* filters = new QGridLayout;
  targetLabel_ = new QLabel(this);
  target_ = new QLineEdit(target, this);
  // The buddy lets the label's & shortcut move focus to its field; each label below is paired the
  // same way.
  targetLabel_->setBuddy(target_);
  fromLabel_ = new QLabel(this);
  // The range starts a day back and ends an hour ahead of when the view opens.
  from_ = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1), this);
  from_->setCalendarPopup(true);
  from_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
  fromLabel_->setBuddy(from_);
  toLabel_ = new QLabel(this);
  to_ = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(3600), this);
  to_->setCalendarPopup(true);
  to_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
  toLabel_->setBuddy(to_);
  serialLabel_ = new QLabel(this);
  serial_ = new QLineEdit(this);
  serialLabel_->setBuddy(serial_);
  stationLabel_ = new QLabel(this);
  station_ = new QComboBox(this);
  // Editable so any station can be typed; the list holds the stations named in the summary Show
  // last received.
  station_->setEditable(true);
  station_->setMinimumContentsLength(16);
  stationLabel_->setBuddy(station_);
  failedOnly_ = new QCheckBox(this);
  show_ = new QPushButton(this);
  show_->setDefault(true);
  export_ = new QPushButton(this);
  filters->addWidget(targetLabel_, 0, 0);
  filters->addWidget(target_, 0, 1, 1, 5);
  filters->addWidget(fromLabel_, 1, 0);
  filters->addWidget(from_, 1, 1);
  filters->addWidget(toLabel_, 1, 2);
  filters->addWidget(to_, 1, 3);
  filters->addWidget(failedOnly_, 1, 4, 1, 2);
  filters->addWidget(serialLabel_, 2, 0);
  filters->addWidget(serial_, 2, 1);
  filters->addWidget(stationLabel_, 2, 2);
  filters->addWidget(station_, 2, 3);
  filters->addWidget(show_, 2, 4);
  filters->addWidget(export_, 2, 5);
  filters->setColumnStretch(1, 1);
  filters->setColumnStretch(3, 1);
  layout->addLayout(filters);

  totals_ = new QLabel(this);
  QFont bold = totals_->font();
  bold.setBold(true);
  totals_->setFont(bold);
  // Tab focus lets a keyboard or screen-reader user reach the totals.
  totals_->setFocusPolicy(Qt::TabFocus);
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  layout->addWidget(totals_);
  layout->addWidget(message_);

  // Above: the chips; below: the chart, the failures by step and the counts.
  auto* split = new QSplitter(Qt::Vertical, this);
  auto* top = new QWidget(split);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  chipsTitle_ = new QLabel(top);
  chips_ = MakeTable(top);
  chipsTitle_->setBuddy(chips_);
  topLayout->addWidget(chipsTitle_);
  topLayout->addWidget(chips_);
  auto* bottom = new QWidget(split);
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  auto* chartColumn = new QVBoxLayout;
  chartTitle_ = new QLabel(bottom);
  chart_ = new YieldChart(bottom);
  chartColumn->addWidget(chartTitle_);
  chartColumn->addWidget(chart_, 1);
  auto* failureColumn = new QVBoxLayout;
  failuresTitle_ = new QLabel(bottom);
  failures_ = MakeTable(bottom);
  failuresTitle_->setBuddy(failures_);
  failureColumn->addWidget(failuresTitle_);
  failureColumn->addWidget(failures_);
  summaryTitle_ = new QLabel(bottom);
  summaryTable_ = MakeTable(bottom);
  summaryTitle_->setBuddy(summaryTable_);
  failureColumn->addWidget(summaryTitle_);
  failureColumn->addWidget(summaryTable_);
  // The chart gets three parts of the width to the failure column's two.
  bottomLayout->addLayout(chartColumn, 3);
  bottomLayout->addLayout(failureColumn, 2);
  split->addWidget(top);
  split->addWidget(bottom);
  layout->addWidget(split, 1);

  // Clicking Show, or pressing Enter in the database or serial field, each starts a refresh.
  connect(show_, &QPushButton::clicked, this, &RecordsView::Refresh);
  connect(target_, &QLineEdit::returnPressed, this, &RecordsView::Refresh);
  connect(serial_, &QLineEdit::returnPressed, this, &RecordsView::Refresh);
  connect(export_, &QPushButton::clicked, this, &RecordsView::ChooseExportFile);

  Retranslate();
  // Showing nothing fills the empty tables with headers and the chart with its no-chips text
  // before any query runs.
  Show({}, {}, {});
  resize(1100, 760);
}

RecordsView::~RecordsView() {
  // Joins a query still running, since destroying a joinable std::thread would terminate the
  // program.
  if (worker_.joinable()) worker_.join();
}

QString RecordsView::T(const char* english, const char* russian) const { return Tr(language_, english, russian); }

// Sets every visible and accessible text from language_; the & in a label marks its keyboard
// shortcut.
void RecordsView::Retranslate() {
  setWindowTitle(T("Production records", "Производственные записи"));
  targetLabel_->setText(T("&Database:", "&База данных:"));
  target_->setPlaceholderText(T("sqlite:FILE or postgresql://...", "sqlite:ФАЙЛ или postgresql://..."));
  target_->setAccessibleName(T("Database", "База данных"));
  fromLabel_->setText(T("&From:", "&С:"));
  from_->setAccessibleName(T("From", "С"));
  toLabel_->setText(T("&To:", "&По:"));
  to_->setAccessibleName(T("To", "По"));
  serialLabel_->setText(T("Serial &number:", "Серийный &номер:"));
  serial_->setPlaceholderText(T("any; decimal or 0x...", "любой; десятичный или 0x..."));
  serial_->setAccessibleName(T("Serial number", "Серийный номер"));
  stationLabel_->setText(T("St&ation:", "Ст&анция:"));
  station_->setAccessibleName(T("Station", "Станция"));
  station_->setToolTip(T("Empty: every station", "Пусто: все станции"));
  failedOnly_->setText(T("Fa&iled only", "Только б&рак"));
  failedOnly_->setAccessibleName(T("Failed only", "Только брак"));
  show_->setText(T("&Show", "По&казать"));
  show_->setAccessibleName(T("Show", "Показать"));
  export_->setText(T("&Export CSV...", "&Экспорт CSV..."));
  export_->setAccessibleName(T("Export CSV", "Экспорт CSV"));
  chipsTitle_->setText(T("&Chips", "&Микросхемы"));
  chips_->setAccessibleName(T("Chips", "Микросхемы"));
  chartTitle_->setText(T("Yield per hour", "Выход годных по часам"));
  failuresTitle_->setText(T("Failures by step", "Брак по шагам"));
  failures_->setAccessibleName(T("Failures by step", "Брак по шагам"));
  summaryTitle_->setText(T("Chips per station, board and result", "Микросхемы по станциям, платам и итогам"));
  summaryTable_->setAccessibleName(T("Chips per station, board and result", "Микросхемы по станциям, платам и итогам"));
  totals_->setAccessibleName(T("Totals", "Итоги"));
  message_->setAccessibleName(T("Message", "Сообщение"));
}

void RecordsView::SetRange(const QDateTime& from, const QDateTime& to) {
  from_->setDateTime(from);
  to_->setDateTime(to);
}
void RecordsView::SetTarget(const QString& target) { target_->setText(target); }
void RecordsView::SetFailedOnly(bool on) { failedOnly_->setChecked(on); }
void RecordsView::SetSerial(const QString& serial) { serial_->setText(serial); }
void RecordsView::SetStation(const QString& station) { station_->setCurrentText(station); }

void RecordsView::Refresh() {
  // While a query runs, a new request only sets askAgain_. The queued completion then calls
  // Refresh once, so many clicks give at most one more query.
  if (asking_) {
    askAgain_ = true;  // the filters changed meanwhile: ask again when this answer is in
    return;
  }
  const std::string target = target_->text().trimmed().toStdString();
  // An empty or unrecognised target shows the message with empty tables and no query.
  if (target.empty() || !IsDatabaseTarget(target)) {
    Show({}, {}, T("The records need a database: sqlite:FILE or postgresql://...",
                   "Записи читаются из базы данных: sqlite:ФАЙЛ или postgresql://..."));
    return;
  }
  // A question never creates a database.
  if (target.rfind("sqlite:", 0) == 0 && !QFile::exists(Q(target.substr(7)))) {
    Show({}, {}, T("No such database file: %1", "Нет такого файла базы данных: %1").arg(Q(target.substr(7))));
    return;
  }
  RecordQuery query;
  // Both ends come from the local-time editors, converted to seconds since the epoch.
  query.filter.since = from_->dateTime().toSecsSinceEpoch();
  query.until = to_->dateTime().toSecsSinceEpoch();
  query.filter.failedOnly = failedOnly_->isChecked();
  query.station = station_->currentText().trimmed().toStdString();
  const QString serial = serial_->text().trimmed();
  if (!serial.isEmpty()) {
    bool ok = false;
    // A 0x or 0X prefix selects base 16 for the rest. "0x1F" and "31" both give 31, while "0x"
    // alone or "12a" fails.
    const bool hex = serial.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive);
    const qulonglong number = (hex ? serial.mid(2) : serial).toULongLong(&ok, hex ? 16 : 10);
    if (!ok) {
      Show({}, {}, T("A serial number is decimal, or hexadecimal after 0x.",
                     "Серийный номер: десятичное число или шестнадцатеричное после 0x."));
      return;
    }
    query.filter.serial = number;
  }
  // The previous query cleared asking_ in its completion, so its thread is finishing. Joining it
  // first matters because assigning to a joinable std::thread would terminate the program.
  if (worker_.joinable()) worker_.join();
  asking_ = true;
  show_->setEnabled(false);
  message_->setText(T("Asking the database...", "Запрос к базе данных..."));
  // target and query are copied into the thread, so it reads no widget.
  worker_ = std::thread([this, target, query] {
    std::string error;
    std::vector<ChipRecord> rows;
    std::vector<SummaryRow> summary;
    const std::unique_ptr<RecordStore> store = OpenRecordStore(target, error);
    if (store) {
      // A failure in either query drops both results, so only the error is shown.
      if (!QueryRecords(*store, query, rows, error) || !SummariseRecords(*store, query, summary, error)) {
        rows.clear();
        summary.clear();
      }
    }
    // The results reach the user-interface thread through the event queue: rows and summary are
    // moved into the work and the error is copied.
    QMetaObject::invokeMethod(
        this,
        [this, rows = std::move(rows), summary = std::move(summary), error]() mutable {
          asking_ = false;
          show_->setEnabled(true);
          Show(std::move(rows), std::move(summary), Q(error));
          if (askAgain_) {
            askAgain_ = false;
            // Refresh reads the filters as they are now, so the query run again matches the latest
            // changes.
            Refresh();
          }
        },
        Qt::QueuedConnection);
  });
}

// Rebuilds every part of the view from rows and summary; an empty error hides the message line.
void RecordsView::Show(std::vector<ChipRecord> rows, std::vector<SummaryRow> summary, const QString& error) {
  rows_ = std::move(rows);
  summary_ = std::move(summary);
  report_ = MakeRecordReport(rows_);
  message_->setText(error);
  message_->setVisible(!error.isEmpty());
  message_->setAccessibleDescription(error);

  const QStringList heads{T("Time", "Время"),       T("Station", "Станция"),       T("Port", "Порт"),
                          T("Board", "Плата"),      T("Signature", "Сигнатура"),   T("Chip", "Микросхема"),
                          T("Project", "Проект"),   T("Serial number", "Серийный номер"), T("Result", "Итог"),
                          T("Step", "Шаг"),         T("Seconds", "Секунды")};
  std::vector<QStringList> cells;
  for (const ChipRecord& r : rows_) {
    cells.push_back({Q(r.time), Q(r.station), Q(r.port), Q(r.board), Q(r.signature), Q(r.chip), Q(r.project),
                     Q(r.serial), Q(r.result), Q(r.step), Q(RecordSeconds(r.seconds))});
  }
  Fill(chips_, heads, cells);
  for (int r = 0; r < chips_->rowCount(); ++r) {
    // Column 8 holds the result. Only "DONE" counts as good and is coloured green; any other
    // result is red. Row r matches rows_[r] because Fill made one row per record.
    const bool good = rows_[static_cast<std::size_t>(r)].result == "DONE";
    chips_->item(r, 8)->setForeground(good ? kGood : kFailed);
  }

  std::vector<QStringList> failureCells;
  for (const StepFailures& f : report_.failures) {
    // A failure with no step name is listed as "-".
    failureCells.push_back({f.step.empty() ? QStringLiteral("-") : Q(f.step), QString::number(f.count)});
  }
  Fill(failures_, {T("Step", "Шаг"), T("Chips", "Микросхем")}, failureCells);

  std::vector<QStringList> summaryCells;
  // The set keeps each station once, in sorted order.
  std::set<QString> stations;
  for (const SummaryRow& s : summary_) {
    summaryCells.push_back({Q(s.station), Q(s.port), Q(s.board), Q(s.result), QString::number(s.count)});
    stations.insert(Q(s.station));
  }
  Fill(summaryTable_, {T("Station", "Станция"), T("Port", "Порт"), T("Board", "Плата"), T("Result", "Итог"),
                       T("Chips", "Микросхем")},
       summaryCells);
  // The stations the database named, to choose from (the one typed stays).
  const QString current = station_->currentText();
  station_->clear();
  // The empty first item lets the user choose every station.
  station_->addItem(QString());
  for (const QString& s : stations) station_->addItem(s);
  // Restoring the text keeps a typed station even when the database did not name it.
  station_->setCurrentText(current);

  chart_->SetHours(report_.hours, language_);
  const int total = report_.good + report_.failed;
  totals_->setText(T("Chips %1, good %2, failed %3, yield %4", "Микросхем %1, годных %2, брак %3, выход годных %4")
                       .arg(total)
                       .arg(report_.good)
                       .arg(report_.failed)
                       .arg(YieldText(report_.good, total)));
  totals_->setAccessibleDescription(totals_->text());
  // Export stays disabled until there are rows to write.
  export_->setEnabled(!rows_.empty());
  // Emitted after every Show, including the empty one at construction and those that only report
  // an error.
  emit refreshed();
}

QString RecordsView::ExportCsv(const QString& path) const {
  QFile file(path);
  // Truncate empties an existing file before the rows are written.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return T("Cannot write %1: %2", "Не удаётся записать %1: %2").arg(path, file.errorString());
  }
  const std::string csv = RecordsCsv(rows_);
  // A short write or a failed flush gives the same message with Qt's error text; success returns
  // an empty string.
  if (file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) || !file.flush()) {
    return T("Cannot write %1: %2", "Не удаётся записать %1: %2").arg(path, file.errorString());
  }
  return {};
}

void RecordsView::ChooseExportFile() {
  const QString path = QFileDialog::getSaveFileName(this, T("Export CSV", "Экспорт CSV"), QStringLiteral("records.csv"),
                                                    T("CSV (*.csv)", "CSV (*.csv)"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  const QString error = ExportCsv(path);
  // The message line shows either the count written or the error, and is made visible in both
  // cases.
  message_->setText(error.isEmpty() ? T("%1 chips written to %2", "%1 микросхем записано в %2")
                                          .arg(rows_.size())
                                          .arg(path)
                                    : error);
  message_->setVisible(true);
}

}  // namespace vantor
