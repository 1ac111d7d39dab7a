#pragma once
// The program's self-painted sliders (integer and floating-point): a rounded
// track with a round handle; a plain drag maps the pointer onto the range,
// Shift and Ctrl+Shift snap to tenths and hundredths, Ctrl moves finely; a
// right click restores the default.

#include <QPoint>
#include <QSize>
#include <QWidget>

class TirselIntSliderBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

 Q_SIGNALS:
  void valueChanged(int val);
};

class TirselDoubleSliderBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

 Q_SIGNALS:
  void valueChanged(double val);
};

template <typename T, typename Base>
class TirselSliderT : public Base {
 public:
  explicit TirselSliderT(QWidget* parent = nullptr);

  bool wrapping = false;
  T defaultValue = 0;

  // A handle of `handle` on a line of its height plus `extraHeight`.
  void setHandleSize(QSize handle, int extraHeight);
  void setRange(T minimum, T maximum);
  void setValue(T value);
  void updateHandlePosition();

  T minimum() const { return lo; }
  T maximum() const { return hi; }
  T value() const { return current; }
  QPoint handleCentre() const { return centre; }
  int handleRadius() const { return radius.width(); }
  bool isHovered() const { return hovered; }

  QSize sizeHint() const override { return {2 * baseSize.width(), baseSize.height()}; }
  QSize minimumSizeHint() const override { return baseSize; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 protected:
  // Pointer handling for variants that show more while hovering.
  bool onHandleColumn(int x) const { return std::abs(x - centre.x()) < radius.width(); }
  void valueFromPosition(int x, Qt::KeyboardModifiers modifiers);

  bool hovered = false;
  bool dragging = false;
  QPoint lastMousePos;

 private:
  // The value the position maps to without snapping or fine steps.
  double plainValue(double x) const;
  void store(T value);

  QSize baseSize{60, 14};
  QSize radius{7, 7};
  T lo = 0, hi = 1, current = 0;
  QPoint centre;
  int trackLength = 0;
  int lineWidth = 4;
};

using TirselIntSlider = TirselSliderT<int, TirselIntSliderBase>;
using TirselDoubleSlider = TirselSliderT<double, TirselDoubleSliderBase>;

extern template class TirselSliderT<int, TirselIntSliderBase>;
extern template class TirselSliderT<double, TirselDoubleSliderBase>;
