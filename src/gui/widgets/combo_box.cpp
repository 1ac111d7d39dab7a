/*
 * Hands the wheel to the base class or ignores it, by modifier.
 */
#include "gui/widgets/combo_box.h"

#include <QWheelEvent>

void TirselComboBox::wheelEvent(QWheelEvent* event) {
  if (event->modifiers().testFlag(Qt::ControlModifier))
    QComboBox::wheelEvent(event);
  else
    event->ignore();  // the parent scrolls instead
}
