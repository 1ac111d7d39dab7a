/*
 * Lets the user pick a colour by pointer and paints the controls for it. A press or drag becomes a
 * fraction of the track, passes through the sRGB curve where the flags ask for it, is stored and
 * then announced by signal. Painting runs the same mapping the other way, so the marker sits where
 * the pointer was. Stored colours stay unconverted; the colour manager is asked only while
 * painting. It is held by reference and must outlive the widgets.
 */
#include "gui/widgets/colour/color_picker_widgets.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/widgets/colour/color_manager.h"
#include "gui/widgets/theme/dark_palette.h"

namespace {

constexpr int kTrackThickness = 20;
constexpr int kDefaultLength = 160;
constexpr int kMapSide = 242;
// Out-of-gamut colours are dimmed by this much on a slider and on every
// other square of the map.
constexpr float kOutOfGamutDim = 0.75f;

// The two are inverses: pointer input goes through decode, marker positions through encode. A
// curve used on one side only would draw the marker away from the pointer.
float encode(double x) { return UIColorManager::encodeSrgb(static_cast<float>(x)); }
float decode(double x) { return UIColorManager::decodeSrgb(static_cast<float>(x)); }

void drawFrame(QPainter& painter, const QWidget& widget) {
  painter.setPen(makeDarkPalette().light().color());
  painter.setBrush(Qt::NoBrush);
  // An outline drawn with a one-pixel pen covers one pixel more than the size given, hence the -1
  // to stay inside the widget.
  painter.drawRect(0, 0, widget.width() - 1, widget.height() - 1);
}

// Black on light colours, white on dark ones.
QColor markerColor(const QColor& under) { return under.valueF() > 0.5f ? Qt::black : Qt::white; }

// The pointer's position along a track of `length` pixels between 1 and
// length - 2, as a fraction.
double trackFraction(int at, int length) {
  // For a length of 160, pixel 1 gives 0, pixel 158 gives 1 and each pixel between adds 1/157;
  // positions beyond are clamped to the ends. At 3 or less the divisor would be zero or the clamp
  // range reversed.
  if (length <= 3) return 0;
  return double(std::clamp(at, 1, length - 2) - 1) / double(length - 3);
}

// Takes every press and move; true for a left press, or a move with the
// left button held.
bool leftButtonAt(QMouseEvent& event, bool press) {
  event.accept();
  // During a move button() reports no button, so the held ones have to be read from buttons().
  return press ? event.button() == Qt::LeftButton : event.buttons().testFlag(Qt::LeftButton);
}

}  // namespace

TirselColorSquareButton::TirselColorSquareButton(QSize size, const QColor& color, const UIColorManager& colorManager,
                                                 QWidget* parent)
    : QPushButton(parent), current(color), colorManager(colorManager) {
  setFixedSize(size);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TirselColorSquareButton::setColor(const QColor& value) {
  if (value == current) return;
  current = value;
  update();
}

void TirselColorSquareButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // A valid colour fills the whole button without a frame; an invalid one shows the frame and a
  // diagonal from bottom left to top right.
  if (current.isValid()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorManager.toPickingSpaceClamped(current));
    painter.drawRect(rect());
    return;
  }
  drawFrame(painter, *this);
  painter.drawLine(0, height() - 1, width() - 1, 0);
}

void TirselColorSquareButton::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // The base handler is not called, so clicked is sent at the press, not at the release. An empty
  // swatch sends clicked alone, without colorClicked.
  Q_EMIT clicked(false);
  if (current.isValid()) Q_EMIT colorClicked(current);
}

TirselColorSlider::TirselColorSlider(int orientation, std::shared_ptr<ColorFunction> function,
                                     const UIColorManager& colorManager, bool markOutOfGamut, QWidget* parent)
    : QWidget(parent),
      orientation(orientation),
      function(std::move(function)),
      colorManager(colorManager),
      markOutOfGamut(markOutOfGamut) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setLength(kDefaultLength);
  // The parameter of the same name has been moved from and is null here, so the member must be
  // named through this.
  connect(this->function.get(), &ColorFunction::changed, this, qOverload<>(&QWidget::update));
}

void TirselColorSlider::setLength(int length) {
  if (horizontal())
    setFixedSize(length, kTrackThickness);
  else
    setFixedSize(kTrackThickness, length);
}

void TirselColorSlider::setValue(double v) {
  // Stopping on an equal value ends the loop when a receiver of valueChanged sets the same value
  // back. The value is not clamped here; pointer input arrives within 0 to 1, other callers must
  // keep to that range.
  if (v == current) return;
  current = v;
  Q_EMIT valueChanged(v);
  Q_EMIT colorChanged(function->colorAt(static_cast<float>(v)));
  update();
}

// Converts a render colour for the screen. Display colours pass unchanged, since a second
// conversion would shift them, and therefore get no gamut marking either.
QColor TirselColorSlider::displayed(const QColor& color) const {
  if (functionGivesDisplay) return color;
  return markOutOfGamut ? colorManager.toPickingSpaceScaled(color, kOutOfGamutDim)
                        : colorManager.toPickingSpaceClamped(color);
}

void TirselColorSlider::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  drawFrame(painter, *this);
  const int w = width() - 2, h = height() - 2;
  if (w > 0 && h > 0) {
    QImage gradient(w, h, QImage::Format_RGB32);
    // Equals the divisor in trackFraction, so each painted pixel shows the colour that a press on
    // it picks. A 160-pixel track has 158 inner pixels, numbered 0 to 157, and 157 steps.
    const int steps = std::max(1, (horizontal() ? width() : height()) - 3);
    const auto colorOf = [this](double t) {
      return displayed(function->colorAt(srgbCurve ? decode(t) : static_cast<float>(t))).rgb();
    };
    if (horizontal()) {
      // Colour varies only along the track, so one row is computed and copied to the rest, with
      // one colorAt call per column.
      auto* row = reinterpret_cast<QRgb*>(gradient.scanLine(0));
      for (int i = 0; i < w; ++i) row[i] = colorOf(double(i) / steps);
      for (int y = 1; y < h; ++y) std::copy(row, row + w, reinterpret_cast<QRgb*>(gradient.scanLine(y)));
    } else {
      for (int i = 0; i < h; ++i) {
        auto* row = reinterpret_cast<QRgb*>(gradient.scanLine(i));
        // Vertical tracks have 1 at the top, while image rows count downwards.
        std::fill(row, row + w, colorOf(1 - double(i) / steps));
      }
    }
    painter.drawImage(1, 1, gradient);
  }

  QColor under = function->colorAt(static_cast<float>(current));
  // The marker's contrast is judged on the render-space colour in either mode, so display colours
  // are converted back first.
  if (functionGivesDisplay) under = colorManager.toRenderSpaceClamped(under);
  const QColor marker = markerColor(under);
  painter.setPen(marker);
  painter.setBrush(marker);
  const double p = srgbCurve ? encode(current) : current;
  if (horizontal()) {
    const QPolygon triangle({QPoint(-3, 1), QPoint(3, 1), QPoint(0, 4)});
    // Position 0 lands on pixel 1 and position 1 on pixel width - 2, the ends of the gradient
    // inside the frame.
    painter.translate(std::trunc((width() - 3) * p + 1.5), 0);
    painter.drawPolygon(triangle);
    painter.translate(0, height() - 1);
    // After the half turn the same triangle points inwards from the opposite edge.
    painter.rotate(180);
    painter.drawPolygon(triangle);
  } else {
    const QPolygon triangle({QPoint(1, -3), QPoint(1, 3), QPoint(4, 0)});
    painter.translate(0, std::trunc((height() - 3) * (1 - p) + 1.5));
    painter.drawPolygon(triangle);
    painter.translate(width() - 1, 0);
    painter.rotate(180);
    painter.drawPolygon(triangle);
    painter.drawPoint(1, -3);
  }
}

void TirselColorSlider::valueFromPointer(QPoint at) {
  double t = horizontal() ? trackFraction(at.x(), width()) : 1 - trackFraction(at.y(), height());
  if (srgbCurve) t = decode(t);
  setValue(t);
}

void TirselColorSlider::mousePressEvent(QMouseEvent* event) {
  if (leftButtonAt(*event, true)) valueFromPointer(event->position().toPoint());
}

void TirselColorSlider::mouseMoveEvent(QMouseEvent* event) {
  if (leftButtonAt(*event, false)) valueFromPointer(event->position().toPoint());
}

TirselColorMap::TirselColorMap(const UIColorManager& colorManager, QWidget* parent)
    : QWidget(parent), colorManager(colorManager) {
  setFixedSize(kMapSide, kMapSide);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TirselColorMap::setHue(float hue) {
  // Compared as stored: the colour keeps the hue at its own precision.
  const QColor next = QColor::fromHsvF(hue, current.hsvSaturationF(), current.valueF(), 1);
  // QColor equality also compares the colour model. A colour given to setColor as RGB therefore
  // differs from this HSV one, and the signal goes out even if the hue is the same.
  if (next == current) return;
  current = next;
  Q_EMIT colorChanged(current);
  update();
}

// Sends no colorChanged, unlike setHue and the pointer, so an owner can set the colour from a
// handler without a loop.
void TirselColorMap::setColor(const QColor& value) {
  current = value;
  update();
}

void TirselColorMap::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  drawFrame(painter, *this);
  const int w = width() - 2, h = height() - 2;
  const double columns = std::max(1, width() - 3), rows = std::max(1, height() - 3);
  const float hue = current.hsvHueF();
  QImage field(w, h, QImage::Format_RGB32);
  for (int i = 0; i < h; ++i) {
    auto* row = reinterpret_cast<QRgb*>(field.scanLine(i));
    // Value falls from 1 in the top row to 0 in the bottom row; decode undoes the curve that
    // places the marker below.
    const float v = plain ? float(1 - i / rows) : decode(1 - i / rows);
    for (int j = 0; j < w; ++j) {
      const QColor pixel = QColor::fromHsvF(hue, float(j / columns), v, 1);
      // Out-of-gamut colours show as a checkerboard of 4-pixel squares.
      const float dim = ((i ^ j) & 4) != 0 ? 1.0f : kOutOfGamutDim;
      row[j] = (plain ? pixel : colorManager.toPickingSpaceScaled(pixel, dim)).rgb();
    }
  }
  painter.drawImage(1, 1, field);

  const float v = plain ? current.valueF() : encode(current.valueF());
  const QPointF centre(std::trunc(current.hsvSaturationF() * (width() - 3) + 1.5),
                       std::trunc((height() - 3) * (1 - v) + 1.5));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(markerColor(current), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, 4, 4);
}

void TirselColorMap::colorFromPointer(QPoint at) {
  const double s = trackFraction(at.x(), width());
  double v = 1 - trackFraction(at.y(), height());
  if (!plain) v = decode(v);
  // Kept as HSV, so the hue survives a drag to black or to the grey edge, where an RGB colour
  // would lose it.
  current = QColor::fromHsvF(current.hsvHueF(), float(s), float(v), 1);
  Q_EMIT colorChanged(current);
  update();
}

void TirselColorMap::mousePressEvent(QMouseEvent* event) {
  if (leftButtonAt(*event, true)) colorFromPointer(event->position().toPoint());
}

void TirselColorMap::mouseMoveEvent(QMouseEvent* event) {
  if (leftButtonAt(*event, false)) colorFromPointer(event->position().toPoint());
}
