/*
 * Paints the normal bar first and strokes the frame over it.
 */
#include "gui/widgets/layout/progress_bar.h"

#include <QPainter>

TirselProgressBar::TirselProgressBar(const QColor& frameColor) : frameColor(frameColor) {}

void TirselProgressBar::paintEvent(QPaintEvent* event) {
  QProgressBar::paintEvent(event);
  // Both sizes are divisors for the corner radii below: a 200 by 20 bar gets radii of 10 and 8
  // pixels.
  if (width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(frameColor, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  // The frame's stroke lies just outside the bar, over its own border.
  painter.drawRoundedRect(QRectF(QPointF(-2, -4), QPointF(width() + 1, height() + 3)), 2000.0 / width(),
                          160.0 / height(), Qt::AbsoluteSize);
}
