/*
 * Drives one widget's visibility from its hover events and the application's focus changes.
 * Entering stops the timer and leaving starts it, unless the focus is inside; then the focus
 * moving out does the hiding.
 */
#include "gui/widgets/windows/widget_auto_hider.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

constexpr int kAutoHideDelayMs = 600;

}  // namespace

TirselWidgetAutoHider::TirselWidgetAutoHider(QWidget& watched, QObject* parent) : QObject(parent), widget(&watched) {
  timer.setSingleShot(true);
  timer.setInterval(kAutoHideDelayMs);
  // Connected before the signal below: slots run in connection order, so the panel is already
  // hidden when `timedOut` is emitted.
  connect(&timer, &QTimer::timeout, widget, &QWidget::hide);
  connect(&timer, &QTimer::timeout, this, &TirselWidgetAutoHider::timedOut);
  connect(qApp, &QApplication::focusChanged, this, &TirselWidgetAutoHider::onAppFocusChanged);
  widget->installEventFilter(this);
}

bool TirselWidgetAutoHider::holds(const QWidget* candidate) const {
  return candidate != nullptr && widget && (candidate == widget || widget->isAncestorOf(candidate));
}

bool TirselWidgetAutoHider::eventFilter(QObject* watched, QEvent* event) {
  // While pinned, `hovered` is not updated either.
  if (watched != widget || pinned) return false;
  if (event->type() == QEvent::HoverEnter) {
    hovered = true;
    timer.stop();
    widget->show();
  } else if (event->type() == QEvent::HoverLeave) {
    hovered = false;
    // A field being typed into keeps its panel open.
    if (!holds(QApplication::focusWidget())) timer.start();
  }
  return false;
}

void TirselWidgetAutoHider::onAppFocusChanged(QWidget* /*old*/, QWidget* now) {
  // A null `now` is not held, so the panel also hides when the application loses the focus, unless
  // the pointer is over it.
  if (hovered || pinned || !widget || holds(now)) return;
  widget->hide();
}
