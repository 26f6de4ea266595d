// The moving picture of the progress dialog: bytes travelling from the computer along the cable
// to the chip, drawn with the palette's colours, in a loop while the dialog is open.
#pragma once

#include <QTimer>
#include <QWidget>

namespace vantor {

class TransferAnimation final : public QWidget {
  Q_OBJECT

 public:
  explicit TransferAnimation(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  int frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int frame_ = 0;
};

}  // namespace vantor
