#pragma once
// A label that reports clicks: on the press, or on the release that follows
// a press on it when `clickOnRelease` is set; a double click reports only
// itself. It keeps these events to itself: no text selection, no link
// activation, nothing reaches the parent.

#include <QLabel>

class TirselClickableLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  bool clickOnRelease = false;

 Q_SIGNALS:
  void clicked();
  void doubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool pressed = false;
};
