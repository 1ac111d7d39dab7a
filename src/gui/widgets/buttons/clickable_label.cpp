#include "gui/widgets/buttons/clickable_label.h"

#include <QMouseEvent>

#include <utility>

void TirselClickableLabel::mousePressEvent(QMouseEvent* event) {
  pressed = true;
  if (!clickOnRelease) Q_EMIT clicked();
  event->accept();
}

void TirselClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasPressed = std::exchange(pressed, false);
  if (clickOnRelease && wasPressed && rect().contains(event->position().toPoint())) Q_EMIT clicked();
  event->accept();
}

void TirselClickableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  // The press of a double click is no click of its own.
  pressed = false;
  Q_EMIT doubleClicked();
  event->accept();
}
