#pragma once
// A progress bar inside a rounded frame of its own colour.

#include <QProgressBar>

class TirselProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit TirselProgressBar(const QColor& frameColor);

  const QColor frameColor;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
