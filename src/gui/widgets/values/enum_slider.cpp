/*
 * Fits short lists of choices onto the integer slider, whose value serves as an index into the
 * list. TirselEnumSlider turns a slider move into the chosen item's text and value through
 * onSliderValue; addItem fills the list and widens the slider in step, so items added that way
 * keep the slider's maximum one below their count. TirselRenderQualitySlider has a fixed range of
 * five presets and redraws its icon and name in showPreset, asking the owner callback for the
 * name.
 */
#include "gui/widgets/values/enum_slider.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QSpacerItem>

#include <array>

namespace {

constexpr QSize kHandle(10, 10);
constexpr int kHandleExtraHeight = 6;
constexpr QSize kPresetIconSize(14, 14);
constexpr int kCustomPreset = 4;

QLabel* labelOrNull(const QString& text) { return text.isEmpty() ? nullptr : new QLabel(text); }

void setPixelFont(QLabel& label, int size) {
  QFont font = label.font();
  font.setPixelSize(size);
  label.setFont(font);
}

QString presetIcon(int index) {
  static constexpr std::array<const char*, 5> kIcons{
      ":/res/icons/quality_low_icon.svg", ":/res/icons/quality_medium_icon.svg", ":/res/icons/quality_high_icon.svg",
      ":/res/icons/quality_ultra_icon.svg", ":/res/icons/render_settings.svg"};
  // An index outside 0 to 4 gives an empty string, which showPreset takes as no icon.
  if (index < 0 || index >= static_cast<int>(kIcons.size())) return {};
  return QString::fromLatin1(kIcons[static_cast<size_t>(index)]);
}

}  // namespace

TirselEnumSlider::TirselEnumSlider(const QString& title)
    : slider(new TirselIntSlider), titleLabel(labelOrNull(title)), valueLabel(new QLabel) {
  slider->setHandleSize(kHandle, kHandleExtraHeight);
  // A fresh slider ranges from 0 to 1; starting at 0 to 0 lets addItem raise the maximum by one
  // per further item, so three items give 0 to 2.
  slider->setRange(0, 0);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 0, 2, 0);
  grid->setVerticalSpacing(0);
  if (titleLabel != nullptr) {
    grid->addWidget(titleLabel, 0, 0);
    grid->addWidget(valueLabel, 0, 1);
  } else {
    grid->addWidget(valueLabel, 0, 0, 1, 2);
  }
  grid->addWidget(slider, 1, 0, 1, 2);
  connect(slider, &TirselIntSliderBase::valueChanged, this, &TirselEnumSlider::onSliderValue);
}

void TirselEnumSlider::addItem(const QString& text, const QVariant& value) {
  items.append(EnumSliderItem{text, value});
  if (items.size() == 1) {
    // The slider already stands on index 0 and stays silent; the item's own
    // value is announced, so that a listener never takes the index for it.
    valueLabel->setText(text);
    Q_EMIT valueChanged(value);
    return;
  }
  slider->setRange(0, slider->maximum() + 1);
}

// If several items hold an equal value, the first one wins.
int TirselEnumSlider::indexOfValue(const QVariant& value) const {
  if (!value.isValid()) return -1;
  for (qsizetype index = 0; index < items.size(); ++index)
    if (items[index].value == value) return static_cast<int>(index);
  return -1;
}

void TirselEnumSlider::onSliderValue(int index) {
  // Guards against a slider range wider than the list, which can occur while the owner changes
  // items and range separately.
  if (index < 0 || index >= items.size()) return;
  valueLabel->setText(items[index].text);
  Q_EMIT valueChanged(items[index].value);
}

TirselRenderQualitySlider::TirselRenderQualitySlider(const QString& caption, PresetNames owner)
    : owner(std::move(owner)),
      slider(new TirselIntSlider(this)),
      nameLabel(new QLabel),
      iconLabel(new QLabel),
      captionLabel(labelOrNull(caption)) {
  slider->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  nameLabel->setSizePolicy(captionLabel != nullptr ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                           QSizePolicy::Fixed);
  nameLabel->setMaximumHeight(16);
  setPixelFont(*nameLabel, 10);
  nameLabel->setAlignment(Qt::AlignCenter);
  slider->setHandleSize(kHandle, kHandleExtraHeight);
  slider->setRange(0, kCustomPreset);
  // A right click selects "Custom".
  slider->defaultValue = kCustomPreset;
  slider->setValue(kCustomPreset);
  iconLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // setValue emitted its change before the connection below exists, so the first icon and name
  // have to be set by hand.
  showPreset(kCustomPreset);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(0);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 0, 2, 1);
  // With a caption, icon and name move one column right and the slider spans three columns instead
  // of two.
  const int shift = captionLabel != nullptr ? 1 : 0;
  if (captionLabel != nullptr) {
    setPixelFont(*captionLabel, 10);
    captionLabel->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(captionLabel, 0, 1);
  }
  grid->addWidget(iconLabel, 0, 1 + shift);
  grid->addWidget(nameLabel, 0, 2 + shift);
  grid->addWidget(slider, 1, 1, 1, 2 + shift);
  connect(slider, &TirselIntSliderBase::valueChanged, this, &TirselRenderQualitySlider::showPreset);
}

void TirselRenderQualitySlider::showPreset(int index) {
  const QString icon = presetIcon(index);
  if (icon.isEmpty())
    iconLabel->clear();
  else
    iconLabel->setPixmap(QIcon(icon).pixmap(kPresetIconSize));
  // An empty callback leaves the name blank; calling it would throw std::bad_function_call.
  nameLabel->setText(owner ? owner(index) : QString());
}
