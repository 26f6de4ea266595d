// The production record as a line supervisor reads it: the chips of a time range, filtered (failed
// only, a serial number, a station), the yield hour by hour as a chart, the failures by step, the
// counts per station, board and result (as `vantor-cli records --summary` gives them), and the
// chips exported as CSV (as `vantor-cli records --csv` writes them). The database is asked on a
// thread of its own; the window shows the answer when it comes.
#pragma once

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/localisation/Messages.h"
#include "production/ChipRecord.h"
#include "production/RecordReport.h"
#include "production/RecordStore.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vantor {

// The yield per hour, painted: a bar per hour, good chips green at the bottom, failed ones red on
// top, the hour's yield above it. Its accessible description says the same in words.
class YieldChart final : public QWidget {
  Q_OBJECT

 public:
  explicit YieldChart(QWidget* parent = nullptr);
  void SetHours(std::vector<HourYield> hours, Language language);
  const std::vector<HourYield>& hours() const { return hours_; }
  QSize sizeHint() const override { return {600, 220}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<HourYield> hours_;
  Language language_ = Language::English;
};

class RecordsView final : public QWidget {
  Q_OBJECT

 public:
  // `target`: the database to show at first (sqlite:FILE or postgresql://...), may be empty.
  RecordsView(const QString& target, Language language, QWidget* parent = nullptr);
  ~RecordsView() override;
  RecordsView(const RecordsView&) = delete;
  RecordsView& operator=(const RecordsView&) = delete;

  // Asks the database for what the filters choose; refreshed() follows with the answer shown.
  void Refresh();
  // Writes the chips shown as CSV to `path`. An error text, or empty.
  QString ExportCsv(const QString& path) const;

  void SetRange(const QDateTime& from, const QDateTime& to);
  void SetTarget(const QString& target);
  void SetFailedOnly(bool on);
  void SetSerial(const QString& serial);
  void SetStation(const QString& station);

  const std::vector<ChipRecord>& rows() const { return rows_; }
  const std::vector<SummaryRow>& summary() const { return summary_; }
  const RecordReport& report() const { return report_; }
  QTableWidget* chipTable() const { return chips_; }
  QTableWidget* failureTable() const { return failures_; }
  QTableWidget* summaryTable() const { return summaryTable_; }
  YieldChart* chart() const { return chart_; }
  QLabel* totalsLabel() const { return totals_; }
  QLabel* messageLabel() const { return message_; }
  QPushButton* showButton() const { return show_; }
  QPushButton* exportButton() const { return export_; }

 signals:
  void refreshed();

 private:
  QString T(const char* english, const char* russian) const;
  void Retranslate();
  void Show(std::vector<ChipRecord> rows, std::vector<SummaryRow> summary, const QString& error);
  void ChooseExportFile();

  Language language_;
  std::vector<ChipRecord> rows_;
  std::vector<SummaryRow> summary_;
  RecordReport report_;
  std::thread worker_;
  bool asking_ = false;
  bool askAgain_ = false;

  QLabel* targetLabel_;
  QLineEdit* target_;
  QLabel* fromLabel_;
  QDateTimeEdit* from_;
  QLabel* toLabel_;
  QDateTimeEdit* to_;
  QLabel* serialLabel_;
  QLineEdit* serial_;
  QLabel* stationLabel_;
  QComboBox* station_;
  QCheckBox* failedOnly_;
  QPushButton* show_;
  QPushButton* export_;
  QLabel* totals_;
  QLabel* message_;
  QLabel* chipsTitle_;
  QTableWidget* chips_;
  QLabel* chartTitle_;
  YieldChart* chart_;
  QLabel* failuresTitle_;
  QTableWidget* failures_;
  QLabel* summaryTitle_;
  QTableWidget* summaryTable_;
};

}  // namespace vantor
