/*
 * Narrows the width hint to 65 pixels and turns a right press into entering rightClickText.
 */
#include "gui/widgets/values/line_edit.h"

#include <QMouseEvent>

TirselLineEdit::TirselLineEdit() { setContextMenuPolicy(Qt::PreventContextMenu); }

QSize TirselLineEdit::sizeHint() const { return {65, QLineEdit::sizeHint().height()}; }

void TirselLineEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && clearOnRightClick) {
    event->accept();
    setText(rightClickText);
    // setText alone emits no textEdited, so it is sent by hand for listeners that react to typing.
    Q_EMIT textEdited(rightClickText);
    return;
  }
  QLineEdit::mousePressEvent(event);
}
