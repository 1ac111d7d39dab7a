/*
 * Shows a double slider's value to three decimals, in a tool tip or in a line edit. In
 * TirselSliderEdit the two parts feed each other: typing sets the slider, and the slider's
 * valueChanged writes the text, with updatingFromEdit marking changes that began in the text.
 */
#include "gui/widgets/values/slider_edit.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolTip>

#include "gui/widgets/values/line_edit.h"

namespace {

QString threeDecimals(double value) { return QString::number(value, 'f', 3); }

}  // namespace

void TirselTooltipSlider::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const QPoint at = event->position().toPoint();
  if (dragging) {
    valueFromPosition(at.x(), event->modifiers());
    lastMousePos = at;
  } else if (const bool over = onHandleColumn(at.x()); over != hovered) {
    hovered = over;
    update();
  }
  // Runs after the hover state is updated above, so the tip disappears with the move that leaves
  // the handle.
  if (dragging || hovered)
    QToolTip::showText(event->globalPosition().toPoint(), threeDecimals(value()), this);
  else
    QToolTip::hideText();
}

TirselSliderEdit::TirselSliderEdit(QWidget* parent)
    : QWidget(parent), slider(new TirselDoubleSlider), lineEdit(new TirselLineEdit) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(slider, 1);
  row->addWidget(lineEdit);
  connect(slider, &TirselDoubleSliderBase::valueChanged, this, &TirselSliderEdit::onSliderChange);
  connect(lineEdit, &QLineEdit::textEdited, this, &TirselSliderEdit::onEditChange);
}

void TirselSliderEdit::onEditChange(const QString& text) {
  updatingFromEdit = true;
  slider->setValue(text.toDouble());  // 0 for text that is no number
  updatingFromEdit = false;
}

void TirselSliderEdit::onSliderChange(double value) {
  // A typed value stays as typed, unless the slider held it at an end.
  if (updatingFromEdit && value != slider->minimum() && value != slider->maximum()) return;
  // In a range of 0 to 1, a typed 0.25 never gets here, while a 5 typed after it is clamped and
  // rewritten as 1.000. setText emits no textEdited, so no loop starts.
  lineEdit->setText(threeDecimals(value));
}
