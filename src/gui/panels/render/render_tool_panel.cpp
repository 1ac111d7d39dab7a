/*
 * Puts the render tools into the vertical layout of the group box found in the given frame, and
 * hands the widgets out through four records: the returned one and the three passed in by
 * reference. Apart from icon sizes nothing is connected here, so what a control does is up to the
 * code that holds the records. The tables at the top supply texts and icons, and their order fixes
 * the indices of the view modes and resolution filters.
 */
#include "gui/panels/render/render_tool_panel.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/color_corrections.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/render/render_controls.h"
#include "gui/widgets/values/combo_box.h"

namespace {

QAction* iconAction(QObject& parent, const char* text, const char* icon, bool checked) {
  auto* action = new QAction(QIcon(QString::fromLatin1(icon)), toolText(text), &parent);
  // The path is stored beside the icon because a QIcon cannot be asked for the file it was made
  // from.
  action->setProperty(kIconPathProperty, QString::fromLatin1(icon));
  action->setCheckable(true);
  action->setChecked(checked);
  return action;
}

// A tool button of the bar whose default action is `action`.
QToolButton* barButton(QToolBar& bar, QAction* action) {
  auto* button = new QToolButton(&bar);
  // The button takes its icon, text and checked state from the action and triggers it when
  // clicked, so callers work with the action.
  button->setDefaultAction(action);
  button->setIconSize(bar.iconSize());
  button->setAutoRaise(true);
  // The bar passes size changes on to the buttons it makes itself, but not to a widget added by
  // hand.
  QObject::connect(&bar, &QToolBar::iconSizeChanged, button, &QToolButton::setIconSize);
  bar.addWidget(button);
  return button;
}

// Matched by index with kViewModeElements, so a new mode goes into both tables at the same place.
// The flags do not rise with the index: "Diffuse Filter" at 3 has 2048, "Z-Depth" at 11 has 2.
constexpr std::array<const char*, 14> kViewModeNames{
    "Beauty",     "Atmosphere", "Background", "Diffuse Filter",   "Global Illumination", "Lighting",      "Reflection",
    "Refraction", "Specular",   "Self-Illumination", "Bumped Normals", "Z-Depth", "Material Mask", "Object Mask"};

// Entries 0 to 2 go by the camera's resolution and 3 to 5 by the viewport's, each at 25, 50 and
// 100%. The index is also the action's place in resolutionFilterActions.
constexpr std::array<std::pair<const char*, const char*>, 6> kResolutionFilters{{
    {"25% of the current camera resolution.", ":/res/icons/renderRes_25.svg"},
    {"50% of the current camera resolution.", ":/res/icons/renderRes_50.svg"},
    {"Current camera resolution.", ":/res/icons/renderRes_100.svg"},
    {"25% of viewport resolution keeping current camera aspect ratio.", ":/res/icons/viewportRes_25.svg"},
    {"50% of viewport resolution keeping current camera aspect ratio.", ":/res/icons/viewportRes_50.svg"},
    {"Viewport resolution keeping current camera aspect ratio.", ":/res/icons/viewportRes_100.svg"},
}};

}  // namespace

// Without a group box, or when its layout is not a vertical box, nothing is made: the result holds
// only null pointers and the passed records keep what they had.
RenderToolPanelWidgets buildRenderToolPanel(QWidget& panel, RenderControlWidgets& controls,
                                            RenderSettingsWidgets& settings, ColorCorrectionWidgets& corrections,
                                            TirselRenderQualitySlider::PresetNames presetName) {
  RenderToolPanelWidgets built;
  auto* box = panel.findChild<QGroupBox*>();
  auto* rows = box != nullptr ? qobject_cast<QVBoxLayout*>(box->layout()) : nullptr;
  if (rows == nullptr) return built;
  auto* bar = new QToolBar(box);
  bar->setMovable(false);
  built.bar = bar;
  controls.pause = iconAction(*bar, "Pause Rendering", ":/res/icons/start_ray_tracing.svg", true);
  bar->addAction(controls.pause);
  built.denoiserToggle = iconAction(*bar, "Toggle denoiser", ":/res/icons/denoiser.svg", true);
  // Kept as a button besides the action, because the list of denoiser controls at the end takes
  // the button.
  built.denoiserButton = barButton(*bar, built.denoiserToggle);
  built.denoiserButton->setToolTip(built.denoiserToggle->text());
  corrections.toggle = iconAction(*bar, "Toggle Color Corrections", ":/res/icons/color_corrections_icon.svg", true);
  barButton(*bar, corrections.toggle);
  // One icon with two files, of which Qt shows the one for the action's checked state. iconAction
  // takes a single path, so this action is made by hand.
  QIcon hdrIcon;
  hdrIcon.addFile(QStringLiteral(":/res/icons/hdr_on.svg"), {}, QIcon::Normal, QIcon::On);
  hdrIcon.addFile(QStringLiteral(":/res/icons/hdr_off.svg"), {}, QIcon::Normal, QIcon::Off);
  built.hdr = new QAction(hdrIcon, toolText("Toggle HDR Display"), bar);
  built.hdr->setCheckable(true);
  barButton(*bar, built.hdr);

  for (size_t filter = 0; filter < kResolutionFilters.size(); ++filter) {
    const auto& [text, icon] = kResolutionFilters[filter];
    auto* action = new QAction(QIcon(QString::fromLatin1(icon)), toolText(text), bar);
    action->setToolTip(toolText(text));
    action->setProperty(kIconPathProperty, QString::fromLatin1(icon));
    controls.resolutionFilterActions[filter] = action;
  }
  auto* filterButton = new QToolButton(bar);
  // A press opens the menu at once, and the button's own default action is not triggered by it.
  filterButton->setPopupMode(QToolButton::InstantPopup);
  filterButton->setAutoRaise(true);
  for (QAction* action : controls.resolutionFilterActions) filterButton->addAction(action);
  // Index 2 is "Current camera resolution.", whose icon the button shows at the start.
  filterButton->setDefaultAction(controls.resolutionFilterActions[2]);
  bar->addWidget(filterButton);
  controls.resolutionFilterButton = filterButton;
  rows->addWidget(bar);

  auto* modeRow = new QHBoxLayout;
  auto* modeLabel = new QLabel(toolText("View mode"), box);
  auto* modes = new TirselComboBox(box);
  // Each item carries its element flag as data, so the choice can be read without the index:
  // "Lighting", item 5, gives 8.
  for (size_t mode = 0; mode < kViewModeNames.size(); ++mode)
    modes->addItem(toolText(kViewModeNames[mode]), kViewModeElements[mode]);
  fitComboBoxPopupWidth(*modes);
  // Set after the items are added, as the count is taken only once: all 14 fit without scrolling,
  // where Qt's default shows 10.
  modes->setMaxVisibleItems(modes->count());
  modeRow->addWidget(modeLabel);
  modeRow->addWidget(modes);
  rows->addLayout(modeRow);
  settings.viewMode = modes;

  // presetName is moved into the slider and must not be used after this.
  built.quality = new TirselRenderQualitySlider(toolText("Quality:"), std::move(presetName));
  built.quality->setParent(box);
  rows->addWidget(built.quality);

  built.denoiserAmount = new TirselDoubleSliderSpinner(toolText("Denoiser"), box, false);
  if (QLayout* layout = built.denoiserAmount->layout()) layout->setContentsMargins(4, 0, 4, 0);
  if (built.denoiserAmount->label != nullptr)
    built.denoiserAmount->label->setToolTip(toolText(
        "Denoiser amount to blend with the raw render.\n0% disables denoising.\n100% never blends with raw."));
  rows->addWidget(built.denoiserAmount);
  built.denoiserAmount->hide();
  // Usable only in the beauty view: the amount's label and the toggle.
  settings.denoiserControls = {built.denoiserAmount, built.denoiserAmount->label, built.denoiserButton};
  return built;
}
