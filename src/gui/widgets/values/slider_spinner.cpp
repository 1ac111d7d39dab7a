/*
 * Couples a slider and a spin box over one value. Each part's valueChanged sets the other with
 * that other part's signals blocked, which stops the echo; a listener therefore has to watch both
 * parts. The slider may cover just a section of the spin box's range, and adaptSliderRange moves
 * that section when a value falls outside it or was typed.
 */
#include "gui/widgets/values/slider_spinner.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpacerItem>

#include <algorithm>
#include <type_traits>

template <typename T, typename Slider, typename SpinBox>
TirselSliderSpinnerT<T, Slider, SpinBox>::TirselSliderSpinnerT(const QString& caption, QWidget* parent, bool compact,
                                                               QWidget* outsideLabel)
    : TirselSliderSpinnerBase(std::is_same_v<T, int> ? nullptr : parent),
      slider(new Slider(this)),
      spinBox(new SpinBox(this)),
      hasOutsideLabel(outsideLabel != nullptr) {
  const bool small = compact || std::is_same_v<T, int>;
  slider->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  spinBox->setSizePolicy(caption.isEmpty() ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
  if (small)
    slider->setHandleSize(QSize(8, 8), 4);
  else
    slider->setHandleSize(QSize(10, 10), 6);
  spinBox->setMaximumHeight(16);

  auto* grid = new QGridLayout(this);
  grid->setSizeConstraint(QLayout::SetMinimumSize);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(3);
  if (outsideLabel != nullptr) {
    grid->addWidget(outsideLabel, 0, 0);
    grid->addWidget(spinBox, 0, 1);
    auto* row = new QHBoxLayout;
    indentSpacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    row->addItem(indentSpacer);
    row->addWidget(slider);
    grid->addLayout(row, 1, 0, 1, 2);
  } else {
    if (!caption.isEmpty()) {
      indentSpacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
      grid->addItem(indentSpacer, 0, 0, 2, 1);
      label = new QLabel(caption, this);
      QFont font = label->font();
      font.setPixelSize(10);
      label->setFont(font);
      label->setContentsMargins(0, 0, 0, 0);
      grid->addWidget(label, 0, 1);
    }
    grid->addWidget(spinBox, 0, caption.isEmpty() ? 1 : 2);
    grid->addWidget(slider, 1, 1, 1, 2);
  }

  QObject::connect(slider, &Slider::valueChanged, spinBox, [this](T v) {
    const QSignalBlocker quiet(spinBox);
    spinBox->setValue(v);
  });
  QObject::connect(spinBox, &SpinBox::valueChanged, slider, [this](T v) {
    const QSignalBlocker quiet(slider);
    // The range comes first, or setValue would clamp a value beyond the old one.
    adaptSliderRange(v);
    slider->setValue(v);
  });
}

// Both ends are held within the spin box's limits. If the new range moves the slider's value, the
// spin box follows through valueChanged, unless the slider's signals are blocked.
template <typename T, typename Slider, typename SpinBox>
void TirselSliderSpinnerT<T, Slider, SpinBox>::setSliderRange(T lo, T hi) {
  const T mn = spinBox->minimum(), mx = spinBox->maximum();
  slider->setRange(std::clamp(lo, mn, mx), std::clamp(hi, mn, mx));
}

template <typename T, typename Slider, typename SpinBox>
void TirselSliderSpinnerT<T, Slider, SpinBox>::adaptSliderRange(T v) {
  const T mn = spinBox->minimum(), mx = spinBox->maximum();
  const T smin = slider->minimum(), smax = slider->maximum();
  // A typed value resets the range once, as the flag is cleared here. With limits of -100 to 100,
  // typing 20 gives -20 to 60; typing -20 gives lo = 20 and hi = -60, hence the swapped call
  // below. With limits of 0 to 100, typing 30 gives 0 to 60.
  if (spinBox->typedCommit && !slider->wrapping) {
    spinBox->typedCommit = false;
    T lo, hi;
    if (mn < 0) {
      lo = std::max<T>(-v, mn);
      hi = std::min<T>(3 * v, mx);
    } else {
      lo = mn;
      hi = std::min<T>(2 * v, mx);
    }
    if (v > 0)
      setSliderRange(lo, hi);
    else
      setSliderRange(hi, lo);
    return;
  }
  if (smin <= v && v <= smax) return;
  // Makes room beyond the value. From a slider range of 20 to 50, a 60 raises the end to 120 if
  // the spin box allows it, and a 15 lowers the start to 10, as far under the value as the old
  // start was above it.
  if (v > smax)
    setSliderRange(smin, std::min<T>(2 * v, mx));
  else if (v > 0)
    setSliderRange(std::max<T>(2 * v - smin, std::max<T>(mn, 0)), smax);
  else
    setSliderRange(std::max<T>(2 * v, mn), smax);
}

// Sets both parts without any valueChanged, so neither the mutual links nor outside listeners run,
// and each part has to be set here.
template <typename T, typename Slider, typename SpinBox>
void TirselSliderSpinnerT<T, Slider, SpinBox>::setSliderSpinnerValue(T v) {
  const QSignalBlocker quietSlider(slider);
  const QSignalBlocker quietSpinBox(spinBox);
  adaptSliderRange(v);
  slider->setValue(v);
  spinBox->setValue(v);
}

template <typename T, typename Slider, typename SpinBox>
void TirselSliderSpinnerT<T, Slider, SpinBox>::setIndent(int width) {
  if (indentSpacer == nullptr) return;  // no caption, no outside label: nothing to indent
  indentSpacer->changeSize(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
  // The layout does not notice changeSize by itself and would keep the old indent until something
  // else invalidates it.
  layout()->invalidate();
}

template <typename T, typename Slider, typename SpinBox>
void TirselSliderSpinnerT<T, Slider, SpinBox>::setPartsEnabled(bool enabled) {
  slider->setEnabled(enabled);
  spinBox->setEnabled(enabled);
}

template <typename T, typename Slider, typename SpinBox>
void TirselSliderSpinnerT<T, Slider, SpinBox>::setPartsVisible(bool visible) {
  slider->setVisible(visible);
  spinBox->setVisible(visible);
}

// The template bodies live in this file, so a further value type needs its own instantiation here.
template class TirselSliderSpinnerT<int, TirselIntSlider, TirselIntSpinBox>;
template class TirselSliderSpinnerT<double, TirselDoubleSlider, TirselDoubleSpinBox>;
