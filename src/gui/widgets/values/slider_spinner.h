#pragma once
// A spin box over a slider: the spin box holds the hard limits, the slider a
// soft range that grows with the value; each part echoes the other silently.

#include <QWidget>

#include "gui/widgets/values/slider.h"
#include "gui/widgets/values/spin_box.h"

class QLabel;
class QSpacerItem;

class TirselSliderSpinnerBase : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void setIndent(int width) = 0;
  virtual void setPartsEnabled(bool enabled) = 0;
  virtual void setPartsVisible(bool visible) = 0;
};

template <typename T, typename Slider, typename SpinBox>
class TirselSliderSpinnerT : public TirselSliderSpinnerBase {
 public:
  // `outsideLabel`, when given, takes the caption's place beside the spin
  // box. The integer instance is made without parent, always compact.
  TirselSliderSpinnerT(const QString& caption, QWidget* parent, bool compact, QWidget* outsideLabel = nullptr);

  // The slider's range, within the spin box's limits.
  void setSliderRange(T lo, T hi);
  // Widens the slider's range to take `v`, or centres it on a typed value.
  void adaptSliderRange(T v);
  // Both parts show `v` without signals.
  void setSliderSpinnerValue(T v);
  void setIndent(int width) override;
  void setPartsEnabled(bool enabled) override;
  void setPartsVisible(bool visible) override;

  Slider* slider = nullptr;
  SpinBox* spinBox = nullptr;
  QLabel* label = nullptr;
  bool hasOutsideLabel = false;
  QSpacerItem* indentSpacer = nullptr;
};

using TirselIntSliderSpinner = TirselSliderSpinnerT<int, TirselIntSlider, TirselIntSpinBox>;
using TirselDoubleSliderSpinner = TirselSliderSpinnerT<double, TirselDoubleSlider, TirselDoubleSpinBox>;

extern template class TirselSliderSpinnerT<int, TirselIntSlider, TirselIntSpinBox>;
extern template class TirselSliderSpinnerT<double, TirselDoubleSlider, TirselDoubleSpinBox>;
