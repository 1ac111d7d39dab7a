/*
 * Builds the picker and keeps its controls in step. A change from a control ends in
 * setColorRenderSpace or setColorPickingSpace, which emit the colour in both spaces; the slots on
 * these two signals update the map, fields, sliders and swatch. Those updates make the controls
 * signal again, and `busy` drops the echoes until clearPresets releases it. The "picking" colour
 * equals the render colour while the first colour space entry is selected and is sRGB encoded with
 * the second. The list choices and recent colours are static, so the next picker starts from them.
 */
#include "gui/widgets/colour/color_picker.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/widgets/colour/color_manager.h"
#include "gui/widgets/colour/color_picker_widgets.h"
#include "gui/widgets/theme/separators.h"
#include "kutils/colour/blackbody.h"

namespace {

QString pickerText(const char* text) { return QCoreApplication::translate("TirselColorPicker", text); }

// The values index the six-element arrays of functions, fields, stacks and sliders, so their order
// must match R, G, B, H, S, V there.
enum Channel : size_t { kRed, kGreen, kBlue, kHue, kSaturation, kValue };

class HueColorFunction final : public ColorFunction {
 public:
  QColor colorAt(float t) const override { return QColor::fromHsvF(t, 1, 1, 1); }
};

// The channel functions vary one component of the current picking-space
// colour.
class ChannelColorFunction final : public ColorFunction {
 public:
  explicit ChannelColorFunction(Channel channel) : channel(channel) {}
  void setColor(const QColor& value) {
    // An equal colour stops here, so `changed` is not emitted for nothing.
    if (value == color) return;
    color = value;
    Q_EMIT changed();
  }
  QColor colorAt(float t) const override {
    switch (channel) {
      case kRed: return QColor::fromRgbF(t, color.greenF(), color.blueF(), 1);
      case kGreen: return QColor::fromRgbF(color.redF(), t, color.blueF(), 1);
      case kBlue: return QColor::fromRgbF(color.redF(), color.greenF(), t, 1);
      case kHue: return QColor::fromHsvF(t, color.hsvSaturationF(), color.valueF(), 1);
      case kSaturation: return QColor::fromHsvF(hueOf(color), t, color.valueF(), 1);
      case kValue: break;
    }
    // kValue leaves the switch and ends here, which also gives the function a result after the
    // switch.
    return QColor::fromHsvF(hueOf(color), color.hsvSaturationF(), t, 1);
  }

 private:
  // A grey's hue is −1, which HSV colours do not take.
  static float hueOf(const QColor& c) { return std::max(0.0f, c.hsvHueF()); }
  const Channel channel;
  QColor color{Qt::gray};
};

class TemperatureColorFunction final : public ColorFunction {
 public:
  TemperatureColorFunction(float minimum, float maximum, int primaries)
      : minimum(minimum), maximum(maximum), primaries(primaries) {}
  // Runs linearly over the range: with 1000 to 15000 K, t = 0.5 gives 8000 K.
  QColor colorAt(float t) const override { return temperatureToColor(minimum + (maximum - minimum) * t, primaries); }

 private:
  const float minimum, maximum;
  const int primaries;
};

QString renderSpaceName(int primaries) {
  switch (primaries) {
    case 0: return QStringLiteral("Raw");
    case 1: return QStringLiteral("Linear-sRGB");
    case 2: return QStringLiteral("ACEScg");
    default: return QStringLiteral("<unknown>");
  }
}

struct TemperaturePreset {
  const char* text;
  float kelvin;
};
// The temperatures of both tables must lie within the picker's 1000 to 15000 K, because
// applyTemperaturePreset turns them into a slider fraction without clamping.
constexpr std::array<TemperaturePreset, 7> kNaturalPresets{{{"Clear Sky", 12000},
                                                            {"Clear Sky, Shade", 8000},
                                                            {"Cloudy Sky", 6500},
                                                            {"Noon Sunlight", 5300},
                                                            {"2h After Sunrise", 4500},
                                                            {"1h After Sunrise", 3500},
                                                            {"Sunrise/Sunset", 2000}}};
constexpr std::array<TemperaturePreset, 6> kArtificialPresets{{{"Fluorescent: \"Daylight\"", 6500},
                                                               {"Fluorescent: Day White", 5000},
                                                               {"Fluorescent: White", 4200},
                                                               {"Fluorescent: Warm White", 3500},
                                                               {"Incandescent", 3000},
                                                               {"Candlelight", 2000}}};

constexpr int kSliderLength = 160, kSwatchSide = 65;

}  // namespace

QColor temperatureToColor(float kelvin, int primaries) {
  const KUtils::Color c = KUtils::blackbodyColor(kelvin, primaries);
  // Negative channels are cut before the maximum is taken. Dividing all three by the largest keeps
  // their ratio: (2, 1, 0.5) becomes (1, 0.5, 0.25). A colour whose largest channel is 1 or less
  // keeps its brightness.
  float r = std::max(0.0f, c.r), g = std::max(0.0f, c.g), b = std::max(0.0f, c.b);
  const float largest = std::max({r, g, b});
  if (largest > 1) {
    r /= largest;
    g /= largest;
    b /= largest;
  }
  return QColor::fromRgbF(r, g, b, 1);
}

// The converter is held by reference and must outlive the picker. The steps are ordered: the
// functions exist before the sliders that take them, the controls before connectControls, and the
// connections before the first colour is set.
TirselColorPicker::TirselColorPicker(QColor initialColor_, const UIColorManager& colorSpace_, QWidget* parent)
    : TirselToolDialog(false, false, parent),
      initialColor(initialColor_),
      colorSpace(colorSpace_),
      temperatureLookup(std::make_unique<KUtils::ColorTemperature>()) {
  temperatureLookup->setColorSpace(colorSpace.primaries);
  hueFunction = std::make_shared<HueColorFunction>();
  for (size_t i = 0; i < channelFunctions.size(); ++i)
    channelFunctions[i] = std::make_shared<ChannelColorFunction>(static_cast<Channel>(i));
  temperatureFunction = std::make_shared<TemperatureColorFunction>(minTemperature, maxTemperature, colorSpace.primaries);
  colorMap = new TirselColorMap(colorSpace, this);
  hueStrip = new TirselColorSlider(2, hueFunction, colorSpace, false, this);
  hueStrip->setFixedSize(20, colorMap->height());

  colorSpaceList = new QComboBox(this);
  colorSpaceList->addItem(pickerText("%1 (render)").arg(renderSpaceName(colorSpace.primaries)));
  colorSpaceList->addItem(pickerText("sRGB (display)"));
  rangeList = new QComboBox(this);
  rangeList->addItem(QStringLiteral("0.0 - 1.0"));
  rangeList->addItem(QStringLiteral("0 - 255"));

  for (size_t i = 0; i < 6; ++i) {
    floatFields[i] = new TirselDoubleSpinBox(this);
    floatFields[i]->setDecimals(3);
    floatFields[i]->setRange(0, 1);
    floatFields[i]->setSingleStep(0.001);
    intFields[i] = new TirselIntSpinBox(this);
    // QColor's integer hue runs from 0 to 359, the other channels to 255. The lower bound of 0
    // also turns the hue of a grey, -1, into 0 in the field.
    intFields[i]->setRange(0, i == kHue ? 359 : 255);
    stacks[i] = new QStackedWidget(this);
    // The page order must match rangeList: page 0 is the fraction field, page 1 the whole-number
    // field.
    stacks[i]->addWidget(floatFields[i]);
    stacks[i]->addWidget(intFields[i]);
    channelSliders[i] = new TirselColorSlider(1, channelFunctions[i], colorSpace, true, this);
    channelSliders[i]->setFixedSize(kSliderLength, 20);
  }
  temperatureField = new TirselDoubleSpinBox(this);
  temperatureField->setDecimals(0);
  temperatureField->setRange(minTemperature, maxTemperature);
  temperatureSlider = new TirselColorSlider(1, temperatureFunction, colorSpace, false, this);
  temperatureSlider->setFixedSize(kSliderLength, 20);

  previousSwatch = new TirselColorSquareButton(QSize(kSwatchSide, kSwatchSide), initialColor, colorSpace, this);
  // Starts invalid, which tells onColorSpaceChanged that no colour has been set yet.
  currentSwatch = new TirselColorSquareButton(QSize(kSwatchSide, kSwatchSide), QColor(), colorSpace, this);
  for (size_t i = 0; i < recentSwatches.size(); ++i) {
    // Places beyond the stored colours get an invalid colour.
    const QColor recent = i < static_cast<size_t>(recentColors.size()) ? recentColors[static_cast<qsizetype>(i)] : QColor();
    recentSwatches[i] = new TirselColorSquareButton(QSize(24, 32), recent, colorSpace, this);
  }
  naturalPresets = new QComboBox(this);
  for (const TemperaturePreset& preset : kNaturalPresets) naturalPresets->addItem(pickerText(preset.text), preset.kelvin);
  artificialPresets = new QComboBox(this);
  for (const TemperaturePreset& preset : kArtificialPresets)
    artificialPresets->addItem(pickerText(preset.text), preset.kelvin);

  // Connected after the lists are filled, because a QComboBox selects its first entry when it gets
  // one; with the connection in place that would apply the first preset.
  connectControls();
  buildLayout();
  colorSpaceList->setCurrentIndex(lastColorSpaceIndex);
  rangeList->setCurrentIndex(lastRangeIndex);
  // Called directly because setCurrentIndex emits nothing when the index stays 0. The sliders
  // would otherwise miss their flags; the stacks below are set by hand for the same reason.
  onColorSpaceChanged(lastColorSpaceIndex);
  for (QStackedWidget* stack : stacks) stack->setCurrentIndex(lastRangeIndex);
  // Fills all controls. The owner can connect only after construction, so it does not receive this
  // first colour as a change.
  setColorRenderSpace(initialColor);
}

// The header only forward declares KUtils::ColorTemperature, so the destructor must be defined
// where the unique_ptr can see the full type.
TirselColorPicker::~TirselColorPicker() = default;

// Render-space listeners are the current swatch and the temperature controls; picking-space
// listeners are the map, the channel controls and the channel functions. A new control should feed
// one of the two setters and listen to one of the two signals, not talk to the other controls
// itself.
void TirselColorPicker::connectControls() {
  connect(this, &TirselColorPicker::colorChangedRenderSpace, currentSwatch, &TirselColorSquareButton::setColor);
  connect(this, &TirselColorPicker::colorChangedRenderSpace, this, &TirselColorPicker::updateTemperatureFromColor);
  connect(this, &TirselColorPicker::colorChangedPickingSpace, colorMap, &TirselColorMap::setColor);
  connect(this, &TirselColorPicker::colorChangedPickingSpace, this, &TirselColorPicker::updateChannelControls);
  for (const std::shared_ptr<ColorFunction>& function : channelFunctions)
    connect(this, &TirselColorPicker::colorChangedPickingSpace, function.get(),
            [f = static_cast<ChannelColorFunction*>(function.get())](const QColor& color) { f->setColor(color); });

  connect(colorMap, &TirselColorMap::colorChanged, this, &TirselColorPicker::setColorPickingSpace);
  // The strip hands its hue to the map instead of building a colour of its own.
  connect(hueStrip, &TirselColorSlider::valueChanged, colorMap,
          [this](double hue) { colorMap->setHue(static_cast<float>(hue)); });
  for (TirselColorSlider* slider : channelSliders)
    connect(slider, &TirselColorSlider::colorChanged, this, &TirselColorPicker::setColorPickingSpace);
  connect(temperatureSlider, &TirselColorSlider::colorChanged, this, &TirselColorPicker::setColorRenderSpace);
  for (size_t i = 0; i < 6; ++i) {
    connect(floatFields[i], &QDoubleSpinBox::valueChanged, this, [this, i](double x) {
      // An edit starts from the map's colour, which is in the picking space, and replaces one
      // component. The setter then refreshes both the fraction and the whole-number field, so the
      // hidden page stays current and a range switch needs no conversion.
      QColor c = colorMap->color();
      const auto v = static_cast<float>(x);
      switch (i) {
        case kRed: c.setRedF(v); break;
        case kGreen: c.setGreenF(v); break;
        case kBlue: c.setBlueF(v); break;
        case kHue: c.setHsvF(v, c.hsvSaturationF(), c.valueF(), 1); break;
        case kSaturation: c.setHsvF(c.hsvHueF(), v, c.valueF(), 1); break;
        default: c.setHsvF(c.hsvHueF(), c.hsvSaturationF(), v, 1); break;
      }
      setColorPickingSpace(c);
    });
    connect(intFields[i], &QSpinBox::valueChanged, this, [this, i](int n) {
      QColor c = colorMap->color();
      switch (i) {
        case kRed: c.setRed(n); break;
        case kGreen: c.setGreen(n); break;
        case kBlue: c.setBlue(n); break;
        case kHue: c.setHsv(n, c.hsvSaturation(), c.value(), 255); break;
        case kSaturation: c.setHsv(c.hsvHue(), n, c.value(), 255); break;
        default: c.setHsv(c.hsvHue(), c.hsvSaturation(), n, 255); break;
      }
      setColorPickingSpace(c);
    });
  }
  // Black-body colours are computed in render space, so the temperature controls use the
  // render-space setter, as do the swatches below.
  connect(temperatureField, &QDoubleSpinBox::valueChanged, this, [this](double k) {
    setColorRenderSpace(temperatureToColor(static_cast<float>(k), colorSpace.primaries));
  });
  connect(previousSwatch, &TirselColorSquareButton::colorClicked, this, &TirselColorPicker::setColorRenderSpace);
  for (TirselColorSquareButton* swatch : recentSwatches)
    connect(swatch, &TirselColorSquareButton::colorClicked, this, &TirselColorPicker::setColorRenderSpace);
  connect(naturalPresets, &QComboBox::currentIndexChanged, this,
          [this](int i) { applyTemperaturePreset(naturalPresets, i); });
  connect(artificialPresets, &QComboBox::currentIndexChanged, this,
          [this](int i) { applyTemperaturePreset(artificialPresets, i); });
  connect(colorSpaceList, &QComboBox::currentIndexChanged, this, &TirselColorPicker::onColorSpaceChanged);
  connect(rangeList, &QComboBox::currentIndexChanged, this, [this](int i) {
    // Stored at once, so a picker opened later starts with this range.
    lastRangeIndex = i;
    for (QStackedWidget* stack : stacks) stack->setCurrentIndex(i);
  });
}

void TirselColorPicker::buildLayout() {
  auto* outer = new QVBoxLayout(this);
  auto* box = new QGroupBox(pickerText("Color swatch"), this);
  box->setObjectName(QStringLiteral("toolBox"));
  outer->addWidget(box);
  auto* inner = new QVBoxLayout(box);
  inner->setContentsMargins(10, 35, 10, 10);

  auto* upper = new QHBoxLayout;
  upper->addWidget(colorMap);
  upper->addWidget(hueStrip);
  auto* channels = new QGridLayout;
  channels->addWidget(new QLabel(pickerText("Color Space"), box), 0, 0, 1, 2);
  channels->addWidget(colorSpaceList, 0, 2);
  channels->addWidget(new QLabel(pickerText("Range"), box), 1, 0, 1, 2);
  channels->addWidget(rangeList, 1, 2);
  const std::array<const char*, 6> letters{"R", "G", "B", "H", "S", "V"};
  // Rows 0 and 1 hold the lists. Separators go to rows 2 and 6, R to B to rows 3 to 5, H to V to
  // rows 7 to 9; another separator takes row 10 and the temperature row 11.
  int row = 2;
  for (size_t i = 0; i < 6; ++i) {
    if (i % 3 == 0) channels->addWidget(new TirselHSeparator, row++, 0, 1, 3);
    channels->addWidget(new QLabel(QLatin1String(letters[i]), box), row, 0);
    channels->addWidget(stacks[i], row, 1);
    channels->addWidget(channelSliders[i], row++, 2);
  }
  channels->addWidget(new TirselHSeparator, row++, 0, 1, 3);
  channels->addWidget(new QLabel(QStringLiteral("K"), box), row, 0);
  channels->addWidget(temperatureField, row, 1);
  channels->addWidget(temperatureSlider, row, 2);
  upper->addLayout(channels);
  inner->addLayout(upper);

  auto* lower = new QGridLayout;
  lower->addWidget(new QLabel(pickerText("Previous"), box), 0, 0);
  lower->addWidget(new QLabel(pickerText("Current"), box), 0, 1);
  lower->addWidget(new QLabel(pickerText("Recent"), box), 0, 2, 1, 2);
  auto* pair = new QHBoxLayout;
  pair->setSpacing(0);
  pair->addWidget(previousSwatch);
  pair->addWidget(currentSwatch);
  lower->addLayout(pair, 1, 0, 2, 2);
  auto* recent = new QGridLayout;
  recent->setSpacing(1);
  // Twenty swatches make two rows of ten: index 13 lands in row 1, column 3.
  for (size_t i = 0; i < recentSwatches.size(); ++i)
    recent->addWidget(recentSwatches[i], static_cast<int>(i / 10), static_cast<int>(i % 10));
  lower->addLayout(recent, 1, 2, 2, 2);
  // The stretching column 4 takes the spare width and pushes the presets to the right edge.
  lower->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
  auto* presets = new QVBoxLayout;
  presets->setContentsMargins(0, 0, 0, 0);
  auto* natural = new QLabel(pickerText("Preset Natural"), box);
  natural->setAlignment(Qt::AlignRight);
  auto* artificial = new QLabel(pickerText("Preset Artificial"), box);
  artificial->setAlignment(Qt::AlignRight);
  presets->addWidget(natural);
  presets->addWidget(naturalPresets);
  presets->addWidget(artificial);
  presets->addWidget(artificialPresets);
  lower->addLayout(presets, 0, 5, 3, 1);
  inner->addLayout(lower);
}

void TirselColorPicker::setColorRenderSpace(QColor color) {
  // Setting the controls below makes them call the setters again; these nested calls end here, so
  // the colour is not replaced by a rounded or converted copy of itself.
  if (busy) return;
  busy = true;
  Q_EMIT colorChangedRenderSpace(color);
  // Converted after the first signal, so the owner gets the colour exactly as passed in.
  if (lastColorSpaceIndex == 1) color = colorSpace.toPickingSpaceClamped(color);
  Q_EMIT colorChangedPickingSpace(color);
  clearPresets();
}

// The mirror of setColorRenderSpace: the controls get the colour unchanged and the owner gets the
// converted one.
void TirselColorPicker::setColorPickingSpace(QColor color) {
  if (busy) return;
  busy = true;
  Q_EMIT colorChangedPickingSpace(color);
  if (lastColorSpaceIndex == 1) color = colorSpace.toRenderSpaceClamped(color);
  Q_EMIT colorChangedRenderSpace(color);
  clearPresets();
}

void TirselColorPicker::clearPresets() {
  // A colour that comes from a preset keeps its entry selected; other changes deselect both lists.
  // The resulting index of -1 is ignored by applyTemperaturePreset.
  if (!fromPreset) {
    naturalPresets->setCurrentIndex(-1);
    artificialPresets->setCurrentIndex(-1);
  }
  fromPreset = false;
  // The one place that releases `busy`. Both setters must reach this call, or the picker would
  // ignore later changes.
  busy = false;
}

void TirselColorPicker::updateChannelControls(const QColor& c) {
  const std::array<double, 6> fractions{c.redF(), c.greenF(), c.blueF(), c.hsvHueF(), c.hsvSaturationF(), c.valueF()};
  const std::array<int, 6> whole{c.red(), c.green(), c.blue(), c.hsvHue(), c.hsvSaturation(), c.value()};
  for (size_t i = 0; i < 6; ++i) {
    // The field rounds to three decimals, so 0.12345 shows as 0.123. The setter's `busy` keeps
    // that rounded value from coming back as a new colour.
    floatFields[i]->setValue(fractions[i]);
    intFields[i]->setValue(whole[i]);
    channelSliders[i]->setValue(fractions[i]);
  }
  hueStrip->setValue(fractions[kHue]);
}

void TirselColorPicker::updateTemperatureFromColor(const QColor& render) {
  // If the estimate leaves this 0, the field's range and the clamp below both turn it into the
  // minimum of 1000 K.
  float kelvin = 0;
  temperatureLookup->estimate(KUtils::Color{render.redF(), render.greenF(), render.blueF()}, kelvin);
  temperatureField->setValue(kelvin);
  // Maps the range to 0 to 1: 8000 K gives 7000 / 14000 = 0.5. The clamp holds estimates outside
  // the range at the ends.
  temperatureSlider->setValue((std::clamp(kelvin, minTemperature, maxTemperature) - minTemperature) /
                              (maxTemperature - minTemperature));
}

void TirselColorPicker::applyTemperaturePreset(QComboBox* list, int index) {
  if (index < 0) return;
  // Must be set before the slider moves: the slider's colorChanged runs through
  // setColorRenderSpace to clearPresets, which would otherwise deselect the entry just chosen.
  fromPreset = true;
  const float kelvin = list->itemData(index).toFloat();
  // For 6500 K this is 5500 / 14000, about 0.393.
  temperatureSlider->setValue((kelvin - minTemperature) / (maxTemperature - minTemperature));
  QComboBox* other = list == naturalPresets ? artificialPresets : naturalPresets;
  const QSignalBlocker quiet(other);
  other->setCurrentIndex(-1);
}

void TirselColorPicker::onColorSpaceChanged(int index) {
  // Stored first, because setColorRenderSpace at the end reads it to decide whether to convert.
  lastColorSpaceIndex = index;
  const bool render = index == 0;
  // Hue and saturation are left out: their sliders keep the `srgbCurve` they have.
  for (size_t i : {kRed, kGreen, kBlue, kValue}) channelSliders[i]->srgbCurve = render;
  for (TirselColorSlider* slider : channelSliders) {
    slider->functionGivesDisplay = index == 1;
    slider->update();
  }
  hueStrip->functionGivesDisplay = index == 1;
  colorMap->plain = index == 1;
  hueStrip->update();
  colorMap->update();
  // The render colour stays as it is and the controls get new numbers for it. With Linear-sRGB
  // primaries a render grey of 0.5 shows as 0.500 in the first space and about 0.735 in the
  // second.
  if (currentSwatch->color().isValid()) setColorRenderSpace(currentSwatch->color());
}

void TirselColorPicker::onApplicationFocusChanged(QWidget* old, QWidget* now) {
  // Runs before result() is read, so an acceptance made in the base handler counts in this same
  // call.
  TirselToolDialog::onApplicationFocusChanged(old, now);
  // Remembers the choices and the colour once, and only for an accepted dialog; `committed` stops
  // later focus changes from doing it again.
  if (result() != QDialog::Accepted || committed) return;
  lastColorSpaceIndex = colorSpaceList->currentIndex();
  lastRangeIndex = rangeList->currentIndex();
  const QColor current = currentSwatch->color();
  // An unset or unchanged colour is not recorded, and one already in the list keeps its place
  // instead of moving to the front.
  if (current.isValid() && current != initialColor && !recentColors.contains(current)) {
    recentColors.prepend(current);
    while (recentColors.size() > kRecentCount) recentColors.removeLast();
  }
  committed = true;
}
