#pragma once
// The parts the colour picker is assembled from: a swatch button, a
// one-dimensional colour slider over an exchangeable colour function and a
// saturation/value field of one hue. All show colours through the colour
// manager, which can mark colours outside the display's gamut.

#include <QColor>
#include <QObject>
#include <QPushButton>
#include <QWidget>

#include <memory>

struct UIColorManager;

// The gradient of a colour slider.
class ColorFunction : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The colour at slider position `t` in [0, 1].
  virtual QColor colorAt(float t) const = 0;

 Q_SIGNALS:
  // The colours it gives changed.
  void changed();
};

class TirselColorSquareButton : public QPushButton {
  Q_OBJECT
 public:
  // An invalid colour is an empty swatch.
  TirselColorSquareButton(QSize size, const QColor& color, const UIColorManager& colorManager,
                          QWidget* parent = nullptr);

  void setColor(const QColor& value);
  const QColor& color() const { return current; }

 Q_SIGNALS:
  void colorClicked(QColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QColor current;
  const UIColorManager& colorManager;
};

class TirselColorSlider : public QWidget {
  Q_OBJECT
 public:
  // `orientation` 1 is horizontal, any other value vertical.
  TirselColorSlider(int orientation, std::shared_ptr<ColorFunction> function, const UIColorManager& colorManager,
                    bool markOutOfGamut, QWidget* parent = nullptr);

  void setLength(int length);
  void setValue(double v);
  double value() const { return current; }

  // The position follows the sRGB curve: the track shows encoded values.
  bool srgbCurve = false;
  // The function's colours are display colours already.
  bool functionGivesDisplay = false;

 Q_SIGNALS:
  void colorChanged(QColor color);
  void valueChanged(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool horizontal() const { return orientation == 1; }
  QColor displayed(const QColor& color) const;
  void valueFromPointer(QPoint at);

  const int orientation;
  const std::shared_ptr<ColorFunction> function;
  double current = 0;
  const UIColorManager& colorManager;
  const bool markOutOfGamut;
};

class TirselColorMap : public QWidget {
  Q_OBJECT
 public:
  explicit TirselColorMap(const UIColorManager& colorManager, QWidget* parent = nullptr);

  void setHue(float hue);
  // Stores and repaints, also when nothing changed.
  void setColor(const QColor& value);
  const QColor& color() const { return current; }

  // Values run linearly, without the sRGB curve or the gamut marking.
  bool plain = false;

 Q_SIGNALS:
  void colorChanged(QColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void colorFromPointer(QPoint at);

  QColor current{Qt::gray};
  const UIColorManager& colorManager;
};
