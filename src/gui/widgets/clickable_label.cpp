/*
 * Emits on the press, not the release, so a double click gives clicked() first and then
 * doubleClicked().
 */
#include "gui/widgets/clickable_label.h"

#include <QMouseEvent>

void TirselClickableLabel::mousePressEvent(QMouseEvent* event) {
  Q_EMIT clicked();
  event->accept();
}

void TirselClickableLabel::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void TirselClickableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  Q_EMIT doubleClicked();
  event->accept();
}
