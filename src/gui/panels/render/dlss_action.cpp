/*
 * Keeps any number of DLSS sliders, one for each widget the action has made, on one preset and
 * reports the user's choice to the owner. A slider change runs through onSliderValue, which checks
 * it against the choices, remembers it and emits presetChosen; the owner's answer comes back
 * through setCurrentValue. The owner replaces the list with clearChoices and addChoice and must
 * then call refreshWidgets, since the existing sliders hold copies of the items.
 */
#include "gui/panels/render/dlss_action.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>

#include "gui/widgets/values/enum_slider.h"

namespace {

constexpr char kToolTip[] =
    "NVIDIA DLSS Super Resolution with Ray Reconstruction.\n\nDLAA is a full-resolution mode without upscaling.\n"
    "It performs spatial and temporal anti-aliasing.";

// The slider's items carry the preset number, as the property stores it.
QVariant itemValue(DlssPresetValue preset) { return static_cast<int>(preset); }

void fillSlider(TirselEnumSlider& slider, const QList<TirselDlssAction::Choice>& choices) {
  for (const TirselDlssAction::Choice& choice : choices) slider.addItem(choice.text, itemValue(choice.value));
}

}  // namespace

TirselDlssAction::TirselDlssAction(QObject* parent, QSize iconSize) : QWidgetAction(parent), iconSize(iconSize) {}

TirselDlssAction::~TirselDlssAction() {
  for (TirselEnumSlider* slider : std::as_const(sliders)) disconnect(slider, nullptr, this, nullptr);
}

QList<TirselDlssAction::Choice> TirselDlssAction::choicesFor(int denoiserChoice) {
  // Only the first ray-reconstruction denoiser offers the middle presets.
  if (denoiserChoice == 5)
    return {{QStringLiteral("Performance (4X)"), DlssPresetValue::Performance},
            {QStringLiteral("Balanced (3X)"), DlssPresetValue::Balanced},
            {QStringLiteral("Quality (2.25X)"), DlssPresetValue::Quality},
            {QStringLiteral("DLAA (1X)"), DlssPresetValue::Dlaa}};
  return {{QStringLiteral("Performance (4X)"), DlssPresetValue::Performance},
          {QStringLiteral("DLAA (1X)"), DlssPresetValue::Dlaa}};
}

void TirselDlssAction::addChoice(const QString& text, DlssPresetValue value) { choices.append(Choice{text, value}); }

// Turns a raw number into a preset only if the present choices hold it. With Performance and DLAA
// on offer, 5 gives Dlaa and 2 gives nothing.
std::optional<DlssPresetValue> TirselDlssAction::offered(int preset) const {
  const auto found = std::find_if(choices.begin(), choices.end(),
                                  [preset](const Choice& choice) { return static_cast<int>(choice.value) == preset; });
  return found != choices.end() ? std::optional(found->value) : std::nullopt;
}

QWidget* TirselDlssAction::createWidget(QWidget* parent) {
  auto* slider = new TirselEnumSlider(QString());
  sliders.insert(slider);
  fillSlider(*slider, choices);
  auto* icon = new QLabel;
  icon->setPixmap(QIcon(QStringLiteral(":/res/icons/dlss_icon.svg")).pixmap(iconSize));
  for (QWidget* part : {static_cast<QWidget*>(slider), static_cast<QWidget*>(icon)})
    part->setToolTip(QString::fromLatin1(kToolTip));
  if (currentValue) {
    // Slider positions are not preset numbers: in the two-item list DLAA has value 5 but position
    // 1. The position is set before the signal is connected, so making a widget does not count as
    // a choice.
    if (const int index = slider->indexOfValue(itemValue(*currentValue)); index >= 0) slider->slider->setValue(index);
  }
  connect(slider, &TirselEnumSlider::valueChanged, this, &TirselDlssAction::onSliderValue);
  // The slider is already being destroyed when this runs, so the pointer serves merely as a key
  // into the set.
  connect(slider, &QObject::destroyed, this, [this, slider] { sliders.remove(slider); });
  auto* widget = new QWidget(parent);
  auto* row = new QHBoxLayout(widget);
  row->setSpacing(2);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(icon);
  row->addWidget(slider);
  return widget;
}

void TirselDlssAction::onSliderValue(const QVariant& value) {
  // Changes that arrive while the action is hidden are dropped and leave currentValue as it was.
  if (!isVisible()) return;
  const std::optional<DlssPresetValue> chosen = offered(value.toInt());
  if (!chosen) return;
  currentValue = chosen;
  // An owner that answers presetChosen at once by calling setCurrentValue does so inside this
  // emit; the flag makes that call move the sliders without signals, which stops the loop.
  writing = true;
  Q_EMIT presetChosen(*chosen);
  writing = false;
}

void TirselDlssAction::refreshWidgets() {
  // Every slider that lost its preset moves to the first one, but only the
  // first of them announces it: the preset is written once per rebuild.
  bool announced = false;
  for (TirselEnumSlider* slider : std::as_const(sliders)) {
    const int shown = slider->slider->value();
    // The preset is remembered by value because positions shift: Quality is at 2 of four items and
    // missing from two. A slider that had no items yields an invalid value and later announces
    // nothing.
    const QVariant remembered = shown >= 0 && shown < slider->items.size() ? slider->items[shown].value : QVariant();
    int index = -1;
    {
      // The rebuild passes through other items; only where it ends counts.
      const QSignalBlocker quiet(slider);
      slider->items.clear();
      slider->slider->setRange(0, 0);
      fillSlider(*slider, choices);
      index = slider->indexOfValue(remembered);
      if (index >= 0) slider->slider->setValue(index);
    }
    if (remembered.isValid() && index < 0 && !slider->items.isEmpty()) {
      const QSignalBlocker quiet(announced ? slider : nullptr);
      slider->slider->setValue(0);
      // setRange(0, 0) has already pulled the slider to 0, so setValue(0) may change nothing and
      // stay silent. The explicit emit makes sure the lost preset is replaced at the owner too.
      if (!announced) Q_EMIT slider->valueChanged(slider->items.front().value);
      announced = true;
    }
  }
}

void TirselDlssAction::setCurrentValue(int preset) {
  // An unknown preset leaves both the remembered value and the sliders untouched.
  if (const std::optional<DlssPresetValue> known = offered(preset)) currentValue = known;
  for (TirselEnumSlider* slider : std::as_const(sliders)) {
    const int index = slider->indexOfValue(preset);
    if (index < 0) continue;
    // A change this action wrote itself goes back silently.
    const QSignalBlocker quiet(writing ? slider : nullptr);
    slider->slider->setValue(index);
  }
}
