/*
 * Draws the latest frame centred and forwards input and size changes to an event sink and the
 * resolution editor, either of which may be unset. Mouse and wheel events end here, accepted even
 * without a sink, so the parent doesn't see them.
 */
#include "gui/widgets/render/viewport_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include "gui/widgets/render/resolution_widget.h"

TirselViewportWidget::TirselViewportWidget(QWidget* parent) : QWidget(parent) {
  // Without tracking, moves would arrive just while a button is held.
  setMouseTracking(true);
  setFocusPolicy(Qt::WheelFocus);
}

void TirselViewportWidget::setFrame(const QImage& image) {
  shown = image;
  update();
}

bool TirselViewportWidget::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      if (events) events->viewportMouse(static_cast<const QMouseEvent&>(*event));
      event->accept();
      return true;
    case QEvent::Wheel:
      if (events) events->viewportWheel(static_cast<const QWheelEvent&>(*event));
      event->accept();
      return true;
    case QEvent::Resize: {
      QWidget::event(event);
      const QSize size = static_cast<const QResizeEvent&>(*event).size();
      // A 0 x 0 size is kept from the sink, though the resolution editor still gets it.
      if ((size.width() != 0 || size.height() != 0) && events) events->viewportResized(size);
      if (resolutionWidget) resolutionWidget->setViewportSize(size);
      return true;
    }
    default:
      return QWidget::event(event);
  }
}

void TirselViewportWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (shown.isNull()) return;
  // Logical size, not pixels: 1600 x 1200 at device pixel ratio 2 covers 800 x 600. The frame
  // isn't scaled to the widget, so a larger one is cropped evenly at the edges.
  QRect target(QPoint(), shown.deviceIndependentSize().toSize());
  target.moveCenter(rect().center());
  painter.drawImage(target, shown);
}
