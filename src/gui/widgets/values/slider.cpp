/*
 * Maps pointer positions to values and back for the int and double sliders. Mouse events go
 * through valueFromPosition to store, calls from code through setValue; both emit valueChanged and
 * then let updateHandlePosition move the handle. The handle's centre runs from the radius to the
 * radius plus trackLength, so resizeEvent has to run after a change of widget or handle size to
 * refresh both.
 */
#include "gui/widgets/values/slider.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/values/value_folding.h"

namespace {

QColor opaque(const QColor& colour) { return QColor(colour.name()); }

// The track's grey stands off both backgrounds a slider lies on: the
// panels' dark base and the lighter boxes of the object panels' tabs,
// which are the palette's light colour.
constexpr QColor kTrackColour(110, 110, 110);

}  // namespace

template <typename T, typename Base>
TirselSliderT<T, Base>::TirselSliderT(QWidget* parent) : Base(parent) {
  this->setMouseTracking(true);
  setHandleSize(QSize(14, 14), 0);
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::setHandleSize(QSize handle, int extraHeight) {
  radius = QSize(handle.width() / 2, handle.height() / 2);
  baseSize.setHeight(handle.height() + extraHeight);
  centre = QPoint(radius.width(), (handle.height() + extraHeight) / 2);
  // Sent by hand because the widget's size has not changed, while trackLength and the handle's x
  // depend on the new radius.
  QResizeEvent resize(this->size(), this->size());
  QCoreApplication::sendEvent(this, &resize);
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::setRange(T minimum, T maximum) {
  if (minimum == lo && maximum == hi) return;
  lo = minimum;
  hi = maximum;
  setValue(current);
  QResizeEvent resize(this->size(), this->size());
  QCoreApplication::sendEvent(this, &resize);
  this->update();
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::setValue(T value) {
  const T clamped = std::clamp(value, lo, std::max(lo, hi));
  if (clamped == current) return;
  // During a drag the handle stays under the pointer.
  if (!dragging) current = clamped;
  // In a drag this sends the held value again, not the requested one.
  Q_EMIT this->valueChanged(current);
  updateHandlePosition();
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::updateHandlePosition() {
  const int r = radius.width();
  if (hi > lo)
    centre.setX(static_cast<int>(double(current - lo) / double(hi - lo) * trackLength) + r);
  else
    centre.setX(r);
  this->update();
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::resizeEvent(QResizeEvent* event) {
  // A width of 115 with radius 7 gives a track of 100, so the centre runs from 7 to 107 and the
  // handle stays inside the widget.
  trackLength = this->width() - 2 * radius.width() - 1;
  updateHandlePosition();
  Base::resizeEvent(event);
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::paintEvent(QPaintEvent* /*event*/) {
  const QPalette& palette = makeDarkPalette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(kTrackColour, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawLine(centre, QPoint(trackLength + lineWidth, centre.y()));
  const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
  pen.setColor(opaque(highlight));
  painter.setPen(pen);
  painter.drawLine(QPoint(lineWidth / 2, centre.y()), centre);
  painter.setPen(Qt::NoPen);
  QColor handle = hovered ? palette.color(QPalette::Active, QPalette::AlternateBase) : highlight;
  if (!this->isEnabled()) handle = opaque(palette.color(QPalette::PlaceholderText));
  painter.setBrush(handle);
  painter.drawEllipse(QPointF(centre), radius.width(), radius.width());
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    setValue(defaultValue);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // A press within the handle's column only takes hold of it; elsewhere on the line the value
  // first jumps to the pointer.
  dragging = onHandleColumn(at.x());
  if (!dragging && std::abs(at.y() - centre.y()) <= baseSize.height() / 2) {
    hovered = true;
    // Without modifiers, since a Ctrl step would measure from lastMousePos, which still belongs to
    // an earlier event.
    valueFromPosition(at.x(), Qt::NoModifier);
    dragging = true;
    lastMousePos = at;
    this->update();
  } else if (dragging) {
    lastMousePos = at;
  }
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const QPoint at = event->position().toPoint();
  if (!dragging) {
    const bool over = onHandleColumn(at.x());
    if (over != hovered) {
      hovered = over;
      this->update();
    }
    return;
  }
  valueFromPosition(at.x(), event->modifiers());
  lastMousePos = at;
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  dragging = false;
  if (hovered && !onHandleColumn(event->position().toPoint().x())) {
    hovered = false;
    this->update();
  }
}

// Linear mapping: with radius 7, track 100 and range 0 to 4, x = 44 gives u = 0.37 and v = 1.48,
// rounded to 1 for int. With wrapping, a position past one end re-enters at the other, so x = 117
// gives u = 0.1 and x = -3 gives 0.9. A track shorter than one pixel yields lo.
template <typename T, typename Base>
double TirselSliderT<T, Base>::plainValue(double x) const {
  const double r = radius.width();
  const double length = trackLength;
  double u = 0;
  if (length >= 1) {
    if (wrapping) {
      u = std::fmod((x - r) / length, 1.0);
      if (u < 0) u += 1;
    } else {
      u = (std::clamp(x, r, r + length) - r) / length;
    }
  }
  const double v = double(lo) + double(hi - lo) * u;
  return std::is_same_v<T, int> ? std::round(v) : v;
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::valueFromPosition(int x, Qt::KeyboardModifiers modifiers) {
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier), shift = modifiers.testFlag(Qt::ShiftModifier);
  const double r = radius.width(), length = trackLength;
  const double minimum = lo, maximum = hi;
  double next;
  // Ctrl alone moves relative to the last pointer position, by a thousandth of the larger bound
  // per pixel: in 0 to 1000, three pixels from 500 reach 503. Int sliders need a span above 100
  // for this and otherwise follow the pointer.
  const bool fine = ctrl && !shift && (!std::is_same_v<T, int> || maximum - minimum > 100);
  if (fine) {
    const double step = 0.001 * std::max(std::abs(minimum), std::abs(maximum));
    next = double(current) + (x - lastMousePos.x()) * step;
    if constexpr (std::is_same_v<T, int>) next = std::trunc(next + 0.5);
    next = wrapping ? foldIntoRange(next, minimum, maximum) : std::clamp(next, minimum, std::max(minimum, maximum));
  } else if (shift && length >= 1) {
    const double f = ctrl ? 0.01 : 0.1;
    double px = x;
    if (wrapping) px = foldIntoRange(px, r, r + length);
    double t = std::clamp(px - r, 0.0, length);
    // Snaps to tenths or hundredths of the maximum, not of the range. For 20 to 100 on a track of
    // 100, t = 47 gives span 0.8 and q = 0.576, which snaps to 0.6 and so to 60.
    if (minimum >= 0 && minimum < maximum && maximum * 0.5 > minimum) {
      if (t <= 0) {
        next = plainValue(px);
      } else {
        const double span = (maximum - minimum) / maximum;
        const double q = std::min(1.0, t / length * span) + (1 - span);
        const double snapped = std::trunc(q / f + 0.5) * f;
        next = snapped * maximum;
        if constexpr (std::is_same_v<T, int>) next = std::trunc(next + 0.5);
      }
    } else if (maximum <= 0 && minimum < maximum && minimum * 0.5 < maximum) {
      // The mirror image for a range at or below zero.
      const double magnitude = -minimum;
      const double span = (maximum - minimum) / magnitude;
      const double q = std::min(1.0, (length - t) / length * span) + (1 - span);
      const double snapped = std::trunc(q / f + 0.5) * f;
      next = -magnitude * snapped;
      if constexpr (std::is_same_v<T, int>) next = std::round(next);
    } else {
      // A symmetric range is twice its maximum wide, so halving the fraction keeps the step at a
      // tenth of the maximum: in -10 to 10 on a track of 100, t = 43 snaps to 45, giving -1.
      const double fraction = minimum == -maximum ? f / 2 : f;
      const double step = length * fraction;
      t = std::trunc(t / step + 0.5) * step;
      next = plainValue(r + t);
    }
  } else {
    next = plainValue(x);
  }
  // Snapping can land below the minimum: for 24 to 100 a pointer near the left end snaps to 20,
  // raised to 24 here.
  next = std::clamp(next, minimum, std::max(minimum, maximum));
  const T value = static_cast<T>(next);
  // Goes to store because setValue would not change current during a drag.
  if (value != current) store(value);
}

template <typename T, typename Base>
void TirselSliderT<T, Base>::store(T value) {
  current = value;
  Q_EMIT this->valueChanged(current);
  updateHandlePosition();
}

template class TirselSliderT<int, TirselIntSliderBase>;
template class TirselSliderT<double, TirselDoubleSliderBase>;
