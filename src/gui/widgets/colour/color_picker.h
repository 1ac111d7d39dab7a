#pragma once
// The colour editor a colour button opens: a frameless tool window with a
// colour map, a hue strip, RGB and HSV sliders and fields, a colour
// temperature with light presets and swatches of the previous, current and
// recent colours. Every change goes to the owner at once, in render space.

#include <QColor>
#include <QList>

#include <array>
#include <memory>

#include "gui/widgets/values/spin_box.h"
#include "gui/widgets/windows/tool_dialog.h"

class ColorFunction;
class QComboBox;
class QStackedWidget;
class TirselColorMap;
class TirselColorSlider;
class TirselColorSquareButton;
struct UIColorManager;

namespace KUtils {
class ColorTemperature;
}

// The black-body colour of `kelvin` in the render space of `primaries`,
// scaled so that no channel exceeds 1.
QColor temperatureToColor(float kelvin, int primaries);

class TirselColorPicker : public TirselToolDialog {
  Q_OBJECT

 public:
  TirselColorPicker(QColor initialColor, const UIColorManager& colorSpace, QWidget* parent);
  ~TirselColorPicker() override;

  void setColorRenderSpace(QColor color);
  void setColorPickingSpace(QColor color);

  // Kept for the process's pickers: the recently picked render-space
  // colours, newest first, and the last list choices.
  static inline QList<QColor> recentColors;
  static inline int lastColorSpaceIndex = 0;
  static inline int lastRangeIndex = 0;
  static constexpr int kRecentCount = 20;

  const float minTemperature = 1000, maxTemperature = 15000;
  const QColor initialColor;

  QComboBox *colorSpaceList = nullptr, *rangeList = nullptr;
  // R, G, B, H, S, V.
  std::array<TirselDoubleSpinBox*, 6> floatFields{};
  std::array<TirselIntSpinBox*, 6> intFields{};
  std::array<QStackedWidget*, 6> stacks{};
  std::array<TirselColorSlider*, 6> channelSliders{};
  TirselDoubleSpinBox* temperatureField = nullptr;
  TirselColorSlider* temperatureSlider = nullptr;
  TirselColorSlider* hueStrip = nullptr;
  TirselColorMap* colorMap = nullptr;
  TirselColorSquareButton *previousSwatch = nullptr, *currentSwatch = nullptr;
  std::array<TirselColorSquareButton*, kRecentCount> recentSwatches{};
  QComboBox *naturalPresets = nullptr, *artificialPresets = nullptr;

 Q_SIGNALS:
  void colorChangedRenderSpace(QColor color);
  void colorChangedPickingSpace(QColor color);

 protected:
  void onApplicationFocusChanged(QWidget* old, QWidget* now) override;

 private:
  void buildLayout();
  void connectControls();
  void updateChannelControls(const QColor& picked);
  void updateTemperatureFromColor(const QColor& render);
  void applyTemperaturePreset(QComboBox* list, int index);
  void onColorSpaceChanged(int index);
  void clearPresets();

  const UIColorManager& colorSpace;
  std::unique_ptr<KUtils::ColorTemperature> temperatureLookup;
  std::array<std::shared_ptr<ColorFunction>, 6> channelFunctions;
  std::shared_ptr<ColorFunction> hueFunction, temperatureFunction;
  bool busy = false;
  bool committed = false;
  bool fromPreset = false;
};
