// The window's set-up once the render core exists: the side pages' rows
// over the core's option lists, the render tool panel's links, the render
// quality presets, and what a scene load resets.

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>

#include "gui/browsers/material_browser.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/panels/camera/camera_lister_header.h"
#include "gui/panels/render/color_environment_panels.h"
#include "gui/panels/option_list_watch.h"
#include "gui/panels/render/render_quality_presets.h"
#include "gui/panels/render/render_settings_panel.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/buttons/sort_tool_button.h"
#include "gui/widgets/layout/tab.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "props/scene_props.h"

namespace {

// The recent-file lists of the LUT, environment and background rows.
constexpr size_t kRecentLutList = 1;
// These index recentLists. Entry 0 of the same array takes the scene files in
// onSceneFilename_internal, so these three must stay clear of 0 and of each other.
constexpr size_t kRecentEnvironmentList = 2;
constexpr size_t kRecentBackgroundList = 3;
// The window's own denoiser, the only one that blends by an amount.
constexpr int kBlendingDenoiserChoice = 1;
constexpr int kPauseRenderingCommand = 13;

// The tool bar's action that holds `widget`; null when none does.
QAction* barActionOf(QToolBar* bar, QWidget* widget) {
  // A null widget has to stop here: widgetForAction answers null for an action it has no widget
  // for, and the comparison below would take that for a match.
  if (bar == nullptr || widget == nullptr) return nullptr;
  for (QAction* action : bar->actions())
    if (bar->widgetForAction(action) == widget) return action;
  return nullptr;
}

// Search cleared and every type shown, without filtering yet.
void resetListerHeader(const ListerHeaderWidgets& header) {
  if (header.search != nullptr) {
    // The blocker keeps clear() from announcing an edited search text, which would filter the rows
    // once for the search and again for each box below. The caller applies one filter when the
    // whole header is reset.
    const QSignalBlocker blocked(header.search);
    header.search->clear();
  }
  for (QCheckBox* box : header.types) {
    const QSignalBlocker blocked(box);
    box->setChecked(true);
  }
}

// The default order back without re-sorting yet: the load's refresh lists
// the rows afresh.
void resetSortUnannounced(TirselSortToolButton& button) {
  const QSignalBlocker blocked(&button);
  button.resetSort(false);
}

}  // namespace

// Links the panel's controls to the application settings and to each other, which needs no option
// lists. The links to the core's options are made in setupRenderCoreUI.
void TirselMainWindow::connectRenderToolPanel() {
  const RenderToolPanelWidgets& tool = panelParts.renderTool;
  if (QAction* pause = panelParts.render.pause; pause != nullptr) addCommandAction(kPauseRenderingCommand, pause);
  // The toggle has no option of its own: it writes the spin box, which setupRenderCoreUI links to
  // denoiser_duration. On a range of 0 to 1, switching on writes 1 and switching off writes 0. The
  // way back, from the option to the toggle, is onPostProcessOptionChanged.
  if (tool.denoiserToggle != nullptr && tool.denoiserAmount != nullptr)
    connect(tool.denoiserToggle, &QAction::triggered, this, [spin = tool.denoiserAmount->spinBox](bool on) {
      spin->setValue(on ? spin->maximum() : spin->minimum());
    });
  if (tool.hdr != nullptr) {
    tool.hdr->setChecked(props.hdrOn());
    // QAction emits triggered when the user activates it and not on setChecked, so the setting can
    // write the check back through hdrOnChanged without the two calling each other in a circle.
    connect(tool.hdr, &QAction::triggered, &props, &AppProps::setHdrOn);
    connect(tool.hdr, &QAction::triggered, this, &TirselMainWindow::hdrToggled);
    connect(&props, &AppProps::hdrOnChanged, tool.hdr, &QAction::setChecked);
  }
  if (tool.quality != nullptr)
    connect(tool.quality->slider, &TirselIntSliderBase::valueChanged, this,
            &TirselMainWindow::onRenderQualityPresetChange);
  // The render setup and an offline render task choose presets through the
  // setting.
  connect(&props, &AppProps::qualityPresetRenderDialogChanged, this, &TirselMainWindow::onRenderQualityPresetChange);
  // The toggle for denoisers that are on or off, the amount for the one
  // that blends.
  const auto showDenoiserControls = [this](int choice) {
    // The widgets are looked up at each call, as the lambda outlives this method's local reference
    // and captures the window alone.
    const RenderToolPanelWidgets& t = panelParts.renderTool;
    // A widget placed in a tool bar is shown and hidden through the action that holds it, hence
    // the search for that action. With choice 1 the button goes and the amount appears; with any
    // other choice it is the reverse.
    if (QAction* held = barActionOf(t.bar, t.denoiserButton)) held->setVisible(choice != kBlendingDenoiserChoice);
    if (t.denoiserAmount != nullptr) t.denoiserAmount->setVisible(choice == kBlendingDenoiserChoice);
  };
  connect(&props, &AppProps::denoiserChoiceChanged, this, showDenoiserControls);
  // The signal reports later changes only, so the present choice is applied once by hand.
  showDenoiserControls(props.denoiserChoice());
}

// Runs its body once, when the core's option lists and the link manager all exist. Called too
// early it returns without having changed anything and can be called again.
void TirselMainWindow::setupRenderCoreUI() {
  PropertyUILinksManager* links = host.propertyLinks();
  kldx::PropertyList* renderer = host.rendererOptions();
  kldx::PropertyList* post = host.postProcessingOptions();
  // qualityPresets is made near the end of this method, so its existence marks a finished set-up.
  // A second pass would link the rows and connect the range buttons twice.
  if (qualityPresets || links == nullptr || renderer == nullptr || post == nullptr) return;

  postOptionsWatch =
      std::make_unique<OptionListWatch>(*post, [this](kldx::Property& option) { onPostProcessOptionChanged(option); });
  RenderToolPanelWidgets& tool = panelParts.renderTool;
  kldx::Property* denoiserAmount = post->find("denoiser_duration");
  // setChecked does not emit triggered, so taking over the option's value does not write the spin
  // box's maximum or minimum back into it.
  if (tool.denoiserToggle != nullptr && denoiserAmount != nullptr)
    tool.denoiserToggle->setChecked(denoiserAmount->value().asFloat() > 0.0f);
  if (tool.denoiserAmount != nullptr && denoiserAmount != nullptr)
    denoiserRow = links->linkUIData(UIData(tool.denoiserAmount->label, tool.denoiserAmount,
                                           UIDataKind::DoubleSliderSpinner, KeepLabelText | DisableInsteadOfHide),
                                    denoiserAmount);
  linkCameraToolPanel(*links, panelParts.toolPanels.camera, *post);

  SidePageWidgets& pages = panelParts.sidePages;
  if (pages.render.tab != nullptr) fillRenderSettingsPages(*links, pages.render, *renderer, host.renderDeviceCount());
  if (pages.color != nullptr) {
    // The window owns the menu and the page gets a plain pointer, so the menu is made first and
    // kept in a member for as long as the page may use it.
    lutFilesMenu = std::make_unique<RecentFilesAndMenu>(recentLists[kRecentLutList]);
    fillColorCorrectionsPage(*links, *pages.color, *post, lutFilesMenu.get(), panelParts.colorCorrections);
    connectColorBalanceRanges();
    showColorBalanceRange(false, 0);
  }
  // The count is checked because widget(0) is null for an empty stack and is dereferenced below.
  if (auto* right = qobject_cast<QStackedWidget*>(panelParts.rightSideBar); right != nullptr && right->count() > 0) {
    environmentFilesMenu = std::make_unique<RecentFilesAndMenu>(recentLists[kRecentEnvironmentList]);
    backgroundFilesMenu = std::make_unique<RecentFilesAndMenu>(recentLists[kRecentBackgroundList]);
    pages.environment = fillEnvironmentPage(*links, *right->widget(0), *renderer,
                                            {environmentFilesMenu.get(), backgroundFilesMenu.get()},
                                            panelParts.lightingSunGroup, panelParts.lightingSunRollout);
    // The page has been filled with the rollout by now; the window drops its own pointer to it.
    panelParts.lightingSunRollout = nullptr;
  }
  if (pages.materialArea != nullptr) buildClayModeGroup(*links, *pages.materialArea, 0, *renderer);
  // The camera options' motion blur is the post-processing's.
  const CameraOptionsWidgets& camera = panelParts.cameraPanel.widgets;
  if (camera.motionBlur != nullptr)
    links->linkUIData(UIData(nullptr, camera.motionBlur, UIDataKind::CheckBox, KeepLabelText | DisableInsteadOfHide),
                      post->find("motion_blur_on"));
  if (camera.motionBlurTime != nullptr)
    links->linkUIData(UIData(camera.motionBlurTimeLabel, camera.motionBlurTime, UIDataKind::DoubleSpinBox,
                             KeepLabelText | DisableInsteadOfHide),
                      post->find("motion_blur_exposure_time"));

  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  qualityPresets = std::make_unique<RenderQualityPresets>(
      *renderer, folder, props.qualityPresetServer(), host.programFolder() + QStringLiteral("/render_quality_presets.json"));
  // The callback uses qualityPresets without a null check, so it is installed only after the
  // presets have been made.
  links->presetOptionEdited = [this](const kldx::Property& option) {
    // An edit that noteEdit turns down leaves the slider on the preset it shows.
    if (!qualityPresets->noteEdit(option)) return;
    if (TirselRenderQualitySlider* slider = panelParts.renderTool.quality) {
      // Without the blocker the moved slider would call onRenderQualityPresetChange, which would
      // apply the custom preset in the middle of the user's edit. As the signal is held back,
      // showPreset has to be called by hand.
      const QSignalBlocker blocked(slider->slider);
      slider->slider->setValue(RenderQualityPresets::kCustom);
      slider->showPreset(RenderQualityPresets::kCustom);
    }
  };
  if (TirselRenderQualitySlider* slider = panelParts.renderTool.quality) {
    const QSignalBlocker blocked(slider->slider);
    slider->slider->setValue(RenderQualityPresets::kCustom);
    slider->showPreset(RenderQualityPresets::kCustom);
  }
  // A change of this setting arrives in onRenderQualityPresetChange, which returns early while
  // there are no presets; so it is set after they are made.
  props.setQualityPresetRenderDialog(RenderQualityPresets::kCustom);
  refreshRenderQualityPresets();
}

// Carries option changes from any source, such as a linked row or a scene load, back to the
// controls that are not linked to an option themselves.
void TirselMainWindow::onPostProcessOptionChanged(const kldx::Property& option) {
  const char* key = option.desc().key.ptr();
  if (key == nullptr) return;
  // Wrapped in a QByteArray so that == compares the characters and not the two pointers.
  const QByteArray name(key);
  if (name == "color_balance_on") {
    // The option knows on or off but no range, so -1 is passed in place of a range index.
    showColorBalanceRange(option.value().asBool(), -1);
  } else if (name == "denoiser_duration") {
    if (QAction* toggle = panelParts.renderTool.denoiserToggle) {
      const QSignalBlocker blocked(toggle);
      // Any amount above zero counts as on: 0.2 checks the toggle, 0 unchecks it.
      toggle->setChecked(option.value().asFloat() > 0.0f);
    }
  }
}

// Reached both from the slider and from the render dialog's setting. An index that apply refuses
// changes neither the slider nor anything that listens to qualityPresetChanged.
void TirselMainWindow::onRenderQualityPresetChange(int index) {
  if (!qualityPresets || !qualityPresets->apply(index)) return;
  if (TirselRenderQualitySlider* slider = panelParts.renderTool.quality) {
    // When the setting chose the preset the slider still has to follow; blocked, it does not start
    // this method a second time.
    const QSignalBlocker blocked(slider->slider);
    slider->slider->setValue(index);
    slider->showPreset(index);
  }
  Q_EMIT qualityPresetChanged(index);
}

void TirselMainWindow::refreshRenderQualityPresets() {
  if (qualityPresets) qualityPresets->refresh();
}

void TirselMainWindow::saveCustomQualityPreset() {
  if (qualityPresets) qualityPresets->saveCustom();
}

// False for every option until setupRenderCoreUI has made the presets.
bool TirselMainWindow::isPresetOption(const kldx::Property& option) const {
  return qualityPresets && qualityPresets->isPresetOption(option);
}

// Each control is reset with its signals held back, and the outliner and the light lister are then
// filtered once. Letting the signals through would filter the lists again for every single box.
void TirselMainWindow::resetListerFilters() {
  if (TirselSceneOutlinerWidget* outliner = sceneOutliner(); outliner != nullptr) {
    resetSortUnannounced(outliner->sortButton());
    {
      const QSignalBlocker blocked(&outliner->filterField());
      outliner->filterField().clear();
    }
    for (QCheckBox* box : outliner->kindBoxes()) {
      const QSignalBlocker blocked(box);
      box->setChecked(true);
    }
    // The blocked controls have told the outliner nothing, so the filter they now add up to is
    // read back and applied here.
    outliner->applyFilter(outliner->currentFilter());
  }
  if (TirselMaterialBrowserWidget* materials = materialBrowser(); materials != nullptr)
    resetSortUnannounced(materials->sortButton());
  if (CameraListerHeader* cameraHeader = sidePages->cameraListerHeader()) cameraHeader->reset();
  const LightListerWidgets& lister = panelParts.lightLister;
  resetListerHeader(lister.filter);
  if (lister.sortButton != nullptr) resetSortUnannounced(*lister.sortButton);
  // The filter is built to match the header just reset: one true per type box, so four boxes give
  // four trues, and an empty search text. Sorting follows, as the sort button's reset was silent
  // too.
  if (LightLister* lights = lightLister()) {
    lights->applyLightFilter(ListerFilter{true, std::vector<bool>(lister.filter.types.size(), true), QString()});
    lights->resort();
  }
  // The view mode goes back to the beauty through its handler, so that the
  // viewport and the denoiser follow.
  if (QComboBox* modes = panelParts.renderSettings.viewMode; modes != nullptr) modes->setCurrentIndex(0);
}
