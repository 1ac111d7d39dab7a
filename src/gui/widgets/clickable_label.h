#pragma once
// A label that reports a press as a click and a double click as itself.
// It keeps these events to itself: no text selection, no link activation,
// nothing reaches the parent.

#include <QLabel>

class TirselClickableLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 Q_SIGNALS:
  void clicked();
  void doubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};
