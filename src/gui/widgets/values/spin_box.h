#pragma once
// The program's spin boxes (integer and floating-point): a vertical drag out
// of the box changes the value one step per pixel, the cursor wrapping at the
// screen's edges so the drag never ends; a right click restores the default;
// the wheel never changes them; typed text in the C locale (a comma counts as
// the decimal point) is repaired rather than refused; a box bound to several
// objects can show "<mixed>".

#include <QDoubleSpinBox>
#include <QPoint>
#include <QSpinBox>

// Brackets a press-drag-release on a box, so that listeners tell a drag's
// value changes from typed or stepped ones.
class TirselSpinBoxEmitter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool spinning = false;

 Q_SIGNALS:
  void startSpinning();
  void stopSpinning();
};

// Bit 0 of `limitFlags`: the last step or drag asked for more than the
// maximum; bit 1: for less than the minimum.
inline constexpr int kSpinAboveMaximum = 1;
// The width a box shrinks to where its row has no more room.
inline constexpr int kSpinBoxLeastWidth = 48;
inline constexpr int kSpinBelowMinimum = 2;

template <typename T, typename Base>
class TirselSpinBoxT : public Base {
 public:
  explicit TirselSpinBoxT(QWidget* parent = nullptr);
  // The text field, which the owners (the link layer, tests) type into.
  using Base::lineEdit;

  QPoint lastGlobalPos;
  T defaultValue = 0;
  T dragStartValue = 0;
  int dragDistance = 0;
  int maxJump = 0;
  int screenTopLimit = 0;
  int screenBottomLimit = 0;
  bool dragging = false;
  bool leftPressed = false;
  int limitFlags = 0;
  bool linkedToProperty = false;
  bool typedCommit = false;
  TirselSpinBoxEmitter emitter;

  // The box shows the differing values of its linked objects.
  bool showsMixed() const;
  // Typing the minimum over "<mixed>" still changes the value, so that it
  // reaches every linked object.
  void commitMixedEdit();
  // Sets `limitFlags` for a step of `steps` from the current value.
  void updateLimitFlags(int steps);

  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  void stepBy(int steps) override;
  T valueFromText(const QString& text) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateScreenLimits();
  void dragTo(QPoint global);
};

using TirselIntSpinBox = TirselSpinBoxT<int, QSpinBox>;
using TirselDoubleSpinBox = TirselSpinBoxT<double, QDoubleSpinBox>;

extern template class TirselSpinBoxT<int, QSpinBox>;
extern template class TirselSpinBoxT<double, QDoubleSpinBox>;
