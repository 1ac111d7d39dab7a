#pragma once
// The contents of the launcher's "Render settings" panel: a tool bar with
// pause, the denoiser and colour-correction switches, the HDR display and
// the render-resolution filter; below it the view mode (which render
// element the viewport shows), the render quality slider and the denoiser
// amount.

#include <array>

#include "gui/widgets/values/enum_slider.h"
#include "gui/widgets/values/slider_spinner.h"

class QAction;
class QComboBox;
class QToolBar;
class QToolButton;
class QWidget;
struct ColorCorrectionWidgets;
struct RenderControlWidgets;
struct RenderSettingsWidgets;

struct RenderToolPanelWidgets {
  QToolBar* bar = nullptr;
  QAction* denoiserToggle = nullptr;
  QToolButton* denoiserButton = nullptr;
  QAction* hdr = nullptr;
  TirselRenderQualitySlider* quality = nullptr;
  TirselDoubleSliderSpinner* denoiserAmount = nullptr;
};

// The view modes' render-element flags, by combo index (0 the beauty).
inline constexpr std::array<int, 14> kViewModeElements{0, 512, 1024, 2048, 32, 8, 64, 128, 16, 256, 1, 2, 8192, 4096};

// Fills `panel`, the launcher's empty "Render settings" frame; its pause,
// filter, view-mode and colour-correction controls go to the window's
// records too. `presetName` names the quality presets 0 to 4.
RenderToolPanelWidgets buildRenderToolPanel(QWidget& panel, RenderControlWidgets& controls,
                                            RenderSettingsWidgets& settings, ColorCorrectionWidgets& corrections,
                                            TirselRenderQualitySlider::PresetNames presetName);
