#include "gui/StationTile.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantor {

StationTile::StationTile(const QString& name, Language language, QWidget* parent)
    : QFrame(parent), name_(name), language_(language) {
  setObjectName(QStringLiteral("stationTile"));
  // Tab reaches every tile; the frame shows where the focus is.
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(QStringLiteral("#stationTile { border: 1px solid palette(mid); border-radius: 4px; }"
                               "#stationTile:focus { border: 3px solid palette(highlight); }"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(3);
  title_ = new QLabel(this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->setTextInteractionFlags(Qt::NoTextInteraction);
  remove_ = new QPushButton(this);
  remove_->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it after its tile
  connect(remove_, &QPushButton::clicked, this, [this] {
    if (remove_->isEnabled()) emit removeRequested();
  });
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(title_, 1);
  titleRow->addWidget(remove_);
  layout->addLayout(titleRow);
  boardLine_ = new QLabel(this);
  chipLine_ = new QLabel(this);
  stepLine_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setTextVisible(true);
  QSizePolicy keep = progress_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);  // every tile as tall as the others
  progress_->setSizePolicy(keep);
  serialLine_ = new QLabel(this);
  result_ = new QLabel(this);
  result_->setAlignment(Qt::AlignCenter);
  result_->setMargin(4);
  result_->setWordWrap(true);
  result_->setAutoFillBackground(true);
  QFont big = result_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.15);
  result_->setFont(big);
  stepLine_->setWordWrap(true);  // a report line is longer than the tile is wide
  noteLine_ = new QLabel(this);
  noteLine_->setWordWrap(true);
  counts_ = new QLabel(this);
  for (QLabel* label : {title_, boardLine_, chipLine_, stepLine_, serialLine_, noteLine_, counts_}) {
    label->setTextFormat(Qt::PlainText);
    if (label != title_) layout->addWidget(label);
    if (label == stepLine_) layout->addWidget(progress_);
    if (label == serialLine_) layout->addWidget(result_);
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  // The parts say nothing on their own: the tile speaks for them.
  for (QWidget* part : std::initializer_list<QWidget*>{title_, boardLine_, chipLine_, stepLine_, progress_,
                                                       serialLine_, result_, noteLine_, counts_}) {
    part->setFocusPolicy(Qt::NoFocus);
  }
  refreshTimer_ = new QTimer(this);
  refreshTimer_->setSingleShot(true);
  refreshTimer_->setInterval(kRefreshGap);
  connect(refreshTimer_, &QTimer::timeout, this, &StationTile::Refresh);
  Refresh();
}

QString StationTile::T(const char* english, const char* russian) const {
  return QString::fromUtf8(language_ == Language::Russian ? russian : english);
}

void StationTile::SetLanguage(Language language) {
  language_ = language;
  Refresh();
}

void StationTile::SetName(const QString& name) {
  name_ = name;
  Refresh();
}

void StationTile::SetRemovable(bool removable) { remove_->setEnabled(removable); }

void StationTile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    if (remove_->isEnabled()) emit removeRequested();
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

void StationTile::SetBoardSerial(const QString& serial) {
  boardSerial_ = serial;
  Refresh();
}

void StationTile::ChipStarting(int chip) {
  chipNumber_ = chip;
  state_ = State::kRunning;
  waiting_ = false;
  chip_.clear();
  serialGiven_.clear();
  failedStep_.clear();
  note_.clear();
  step_.clear();
  percent_ = -1;
  Refresh();
}

void StationTile::SetStep(const QString& text, int percent) {
  step_ = text;
  percent_ = percent;
  ScheduleRefresh();
}

void StationTile::SetProgress(int percent) {
  percent_ = percent;
  ScheduleRefresh();
}

void StationTile::ScheduleRefresh() {
  if (!refreshTimer_->isActive()) refreshTimer_->start();
}

void StationTile::SetWaiting() {
  waiting_ = true;
  if (state_ == State::kRunning || state_ == State::kIdle) state_ = State::kWaiting;
  percent_ = -1;
  Refresh();
}

void StationTile::ChipFinished(bool good, const QString& chip, const QString& serialGiven, const QString& failedStep) {
  state_ = good ? State::kGood : State::kFailed;
  waiting_ = false;
  (good ? good_ : failed_) += 1;
  chip_ = chip;
  serialGiven_ = serialGiven;
  failedStep_ = failedStep;
  percent_ = -1;
  step_.clear();
  Refresh();
}

void StationTile::SetNote(const QString& text) {
  note_ = text;
  Refresh();
}

QString StationTile::resultText() const {
  QString text;
  switch (state_) {
    case State::kIdle: text = T("Ready", "Готова"); break;
    case State::kWaiting: return T("Waiting for a chip", "Ожидание микросхемы");
    case State::kRunning: return T("Running, chip %1", "Работает, микросхема %1").arg(chipNumber_);
    case State::kGood: text = T("Good", "Годна"); break;
    case State::kFailed:
      text = failedStep_.isEmpty() ? T("Failed", "Брак") : T("Failed: %1", "Брак: %1").arg(failedStep_);
      break;
  }
  // The result stays in view while the board waits for the next chip.
  if (waiting_) text += T(" - waiting for a new chip", " - ожидание новой микросхемы");
  return text;
}

QColor StationTile::resultColour() const {
  switch (state_) {
    case State::kIdle: return QColor(0x75, 0x75, 0x75);
    case State::kWaiting: return QColor(0xf9, 0xa8, 0x25);
    case State::kRunning: return QColor(0x15, 0x65, 0xc0);
    case State::kGood: return QColor(0x2e, 0x7d, 0x32);
    case State::kFailed: return QColor(0xc6, 0x28, 0x28);
  }
  return {};
}

void StationTile::Refresh() {
  // Whatever waited is shown now.
  refreshTimer_->stop();
  const QString none = QStringLiteral("-");
  title_->setText(name_);
  boardLine_->setText(T("Board: %1", "Плата: %1").arg(boardSerial_.isEmpty() ? none : boardSerial_));
  chipLine_->setText(T("Chip: %1", "Микросхема: %1").arg(chip_.isEmpty() ? none : chip_));
  stepLine_->setText(T("Step: %1", "Шаг: %1").arg(step_.isEmpty() ? none : step_));
  progress_->setVisible(percent_ >= 0);
  if (percent_ >= 0) progress_->setValue(percent_);
  serialLine_->setText(T("Serial number: %1", "Серийный номер: %1").arg(serialGiven_.isEmpty() ? none : serialGiven_));
  const QString result = resultText();
  result_->setText(result);
  const QColor colour = resultColour();
  if (result_->palette().color(QPalette::Window) != colour) {  // a new palette repaints and relays out
    QPalette palette = result_->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, state_ == State::kWaiting ? QColor(Qt::black) : QColor(Qt::white));
    result_->setPalette(palette);
  }
  noteLine_->setText(note_);
  noteLine_->setVisible(!note_.isEmpty());
  const QString counts = T("Good %1, failed %2, total %3", "Годных %1, брак %2, всего %3")
                             .arg(good_)
                             .arg(failed_)
                             .arg(total());
  counts_->setText(counts);

  // What a screen reader says of the tile: the board, then its state in one sentence.
  setAccessibleName(T("Board %1", "Плата %1").arg(name_));
  remove_->setText(T("Remove", "Удалить"));
  remove_->setAccessibleName(T("Remove board %1", "Удалить плату %1").arg(name_));
  remove_->setToolTip(T("Takes this board off the station (not while it runs); Delete on the tile does the same",
                        "Убирает плату со станции (не во время работы); то же делает Delete на плитке"));
  QStringList parts{result};
  if (state_ == State::kRunning && !step_.isEmpty()) {
    parts << (percent_ >= 0 ? T("%1, %2 %", "%1, %2 %").arg(step_).arg(percent_) : step_);
  }
  if (!chip_.isEmpty()) parts << chipLine_->text();
  if (!serialGiven_.isEmpty()) parts << serialLine_->text();
  if (!note_.isEmpty()) parts << note_;
  if (!boardSerial_.isEmpty()) parts << boardLine_->text();
  parts << counts;
  const QString description = parts.join(QStringLiteral(". "));
  if (description != accessibleDescription()) {
    setAccessibleDescription(description);
    setToolTip(description);
  }
}

}  // namespace vantor
