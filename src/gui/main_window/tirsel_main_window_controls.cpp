// The window's render and navigation controls: pause, tools and their
// popups, snapping, the navigation pivot, camera collisions and the
// render-resolution read-out.

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <utility>

#include "gui/panels/camera/camera_options_panel.h"
#include "gui/panels/render/dlss_action.h"
#include "gui/panels/camera/grid_overlay_panel.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/panels/render/render_controls.h"
#include "gui/panels/status/status_banner.h"
#include "gui/panels/status/status_strip.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/commands/shortcut_bindings.h"
#include "gui/transform_panel.h"
#include "gui/unit_suffix.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gui/widgets/buttons/tool_group.h"
#include "gui/panels/tools/transform_snapping.h"
#include "gui/panels/tools/transform_tool_dialogs.h"
#include "gui/main_window/window_host.h"
#include "gui/commands/scene_undo_chords.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Tool numbers of the application's current tool.
enum ControlsTool : int {
  kSelectTool = 1,
  kMoveTool = 2,
  kRotateTool = 3,
  kScaleTool = 4,
  kMovePivotTool = 5,
  kPlaceLightsTool = 7,
  kPlaceDecalsTool = 8,
  kPickFocusTool = 9,
};

void checkQuietly(QAction* action, bool checked) {
  if (action == nullptr) return;
  const QSignalBlocker blocked(action);
  action->setChecked(checked);
}

void setShown(QWidget* widget, bool shown) {
  if (widget != nullptr) widget->setVisible(shown);
}

bool controlShown(const QWidget* widget) { return widget != nullptr && widget->isVisible(); }

}  // namespace

void TirselMainWindow::connectRenderControls() {
  rebuildCameraOptions(false);
  snapping = std::make_unique<TransformSnapping>(props, panelParts.snapping);
  transformPanel =
      std::make_unique<TransformPanelUpdate>(panelParts.transformPanel, palette().color(QPalette::Highlight));
  transformEdits = std::make_unique<TransformPanelEdits>(panelParts.transformPanel, host,
                                                         [this] { return props.useLocalSpace(); });
  transformEdits->connectFields();
  toolDialogs = std::make_unique<TransformToolDialogs>(
      panelParts.toolDialogs, host,
      TransformToolDialogs::Hooks{[this] { return props.useLocalSpace(); },
                                  [this](QPoint position) { popupPosition = position; },
                                  [this] { Q_EMIT pivotAdjustedToBB(); }});
  toolDialogs->connectDialogs();
  new SceneUndoChords(host, *this);
  resolution = host.viewportRenderResolution();
  snapping->connectDialog();
  connectToolActions();
  const RenderControlWidgets& controls = panelParts.render;
  const auto holdEdit = [this](bool held) { host.holdSceneEdit(held); };
  bindNavigationControls(host.sceneProps(), panelParts.navigation, host.gridOverlaySettings(),
                         {[this](const QByteArray& key, const QVariant& value) {
                            host.changeScenePropWithUndo(key, value, false);
                          },
                          holdEdit});
  if (GridOverlaySettings* grid = host.gridOverlaySettings(); grid != nullptr && panelParts.gridColor != nullptr)
    bindGridOverlayColor(*panelParts.gridColor, *grid, {});
  bindPlacementPanels(props, panelParts.placeLights, panelParts.placeDecals,
                      [this](const NewLightRequest& light) { host.onObjectsNew(kNewLightKind, light); });
  bindHeadsetPanel(props, panelParts.toolPanels.headset, *this);
  bindCameraOptions(host.sceneProps(), panelParts.cameraPanel.widgets,
                    {[this](const QByteArray& key, const QVariant& value, bool camera) {
                       host.changeScenePropWithUndo(key, value, camera);
                     },
                     [this] { rebuildCameraOptions(true); },
                     {},
                     [this] { return host.blendingCameraSettings(); },
                     holdEdit});
  // The white balance and the grid's colour are render colours: shown
  // through the scene's primaries, as the light and property rows show theirs.
  if (const PropertyUILinksManager* links = host.propertyLinks(); links != nullptr && links->renderColorSpace != nullptr)
    for (TirselColorButton* swatch : {panelParts.cameraPanel.widgets.whiteBalance, panelParts.gridColor})
      if (swatch != nullptr) swatch->useConverter(*links->renderColorSpace);
  for (const AdvancedCameraGroup& group : panelParts.advancedCamera)
    if (group.button != nullptr)
      connect(group.button, &QAbstractButton::clicked, this,
              [this, group] { toggleAdvancedCameraOptions(group.dialog, group.groupBox, group.button); });
  connect(&props, &AppProps::advCamParamsDialogsChanged, this, &TirselMainWindow::onAdvCamParamsDialogs);
  connectPageControls();
  connectRenderToolPanel();
  connectLightLister();
  connectOutliner();
  connectSceneStates();
  connectMaterialBrowser();
  connectHomeButton();
  connectToolBars();
  if (controls.snap != nullptr) connect(controls.snap, &QAction::triggered, this, &TirselMainWindow::applySnapping);
  connect(recordCamera, &QAction::triggered, this, &TirselMainWindow::onRecord_internal);
  connect(quickRecord, &QAction::triggered, this, &TirselMainWindow::onQuickRecordVideo);
  connect(recordPreviz, &QAction::triggered, this, &TirselMainWindow::onRecordAnimPreviz);
  connect(&props, &AppProps::navigationPivotTypeChanged, this, &TirselMainWindow::onNavigationPivotTypeChanged);
  connect(&props, &AppProps::resolutionFilterChanged, this, &TirselMainWindow::updateResolutionFilterButton);
  if (controls.pause != nullptr)
    connect(controls.pause, &QAction::triggered, this, [this](bool running) { onPause_internal(running ? 0 : 1); });
  for (size_t filter = 0; filter < controls.resolutionFilterActions.size(); ++filter) {
    QAction* action = controls.resolutionFilterActions[filter];
    if (action == nullptr) continue;
    connect(action, &QAction::triggered, this, [this, value = static_cast<int>(filter)] {
      if (props.resolutionFilter() != value) host.onResolutionFilterChanged(value);
    });
  }
  const RenderSettingsWidgets& settings = panelParts.renderSettings;
  if (settings.viewMode != nullptr)
    connect(settings.viewMode, &QComboBox::currentIndexChanged, this, &TirselMainWindow::onViewModeChanged);
  connect(&host.sceneProps(), &SceneProps::renderMetersScaleChanged, this,
          &TirselMainWindow::onRenderMetersScaleChanged);
  connect(&props, &AppProps::denoiserChoiceChanged, this, &TirselMainWindow::showUpscalingFor);
  if (TirselDlssAction* dlss = settings.dlssPreset; dlss != nullptr) {
    connect(dlss, &TirselDlssAction::presetChosen, &props,
            [this](DlssPresetValue preset) { props.setUpscaleDlssPreset(static_cast<int>(preset)); });
    connect(&props, &AppProps::upscaleDlssPresetChanged, dlss, &TirselDlssAction::setCurrentValue);
  }
  if (QAction* corrections = panelParts.colorCorrections.toggle; corrections != nullptr)
    connect(corrections, &QAction::triggered, this, &TirselMainWindow::onToggleColorCorrections);
  onNavigationPivotTypeChanged(props.navigationPivotType());
  updateResolutionFilterButton();
  showUpscalingFor(props.denoiserChoice());
  syncAnimationControls(false);
}

void TirselMainWindow::setPaused(unsigned pauseFlags) {
  QAction* pause = panelParts.render.pause;
  if (pause != nullptr && pause->isChecked() != (pauseFlags == 0)) pause->setChecked(pauseFlags == 0);
  onPause_internal(pauseFlags);
}

void TirselMainWindow::onPause_internal(unsigned pauseFlags) {
  const bool paused = pauseFlags != 0;
  // A pause ends a camera recording first, as stopping it by hand does.
  if (paused && recordCamera->isChecked()) {
    recordCamera->setChecked(false);
    updateStatusBanner(StatusBanner::CameraRecording, false);
    host.onRecordWalkthrough(false);
    showStatusMessage(windowText("Stopped. Camera recording saved."), kResultMessageMs);
  }
  updateStatusBanner(StatusBanner::Paused, paused);
  if (QAction* pause = panelParts.render.pause; pause != nullptr) {
    const QString icon =
        paused ? QStringLiteral(":/res/icons/start_ray_tracing.svg") : QStringLiteral(":/res/icons/pause_ray_tracing.svg");
    pause->setToolTip(paused ? windowText("Resume Rendering") : windowText("Pause Rendering"));
    pause->setIcon(QIcon(icon));
    pause->setProperty(kIconPathProperty, icon);
  }
  host.onPauseRender(static_cast<int>(pauseFlags));
  const QString pausedText = windowText("Rendering paused");
  if (paused)
    showStatusMessage(pausedText, 0);
  else if (strip->statusBar()->currentMessage() == pausedText)
    strip->statusBar()->clearMessage();
}

void TirselMainWindow::onToolChoice_internal(int tool) {
  const RenderControlWidgets& c = panelParts.render;
  for (QAction* action : {c.select, c.selectGroup, c.move, c.rotate, c.scale, c.pickFocus, c.movePivot})
    if (action != nullptr && action->isChecked()) checkQuietly(action, false);

  const std::array<QWidget*, 4> transformPopups{c.movePopup, c.rotatePopup, c.scalePopup, c.movePivotPopup};
  switch (tool) {
    case kSelectTool: {
      QAction* chosen = props.toolGroupSelect() ? c.selectGroup : c.select;
      if (c.selectButton != nullptr && chosen != nullptr) c.selectButton->setDefaultAction(chosen);
      checkQuietly(chosen, true);
      break;
    }
    case kMoveTool:
    case kRotateTool:
    case kScaleTool:
    case kMovePivotTool: {
      const auto index = static_cast<size_t>(tool - kMoveTool);
      checkQuietly(std::array<QAction*, 4>{c.move, c.rotate, c.scale, c.movePivot}[index], true);
      // An open popup gives way to the new tool's, at the same place.
      const auto open = std::find_if(transformPopups.begin(), transformPopups.end(), controlShown);
      if (open == transformPopups.end()) break;
      (*open)->hide();
      if (QWidget* next = transformPopups[index]; next != nullptr) {
        if (popupPosition != QPoint(-1, -1)) next->move(popupPosition);
        next->show();
      }
      break;
    }
    case kPlaceLightsTool:
    case kPlaceDecalsTool: {
      QWidget* panel = tool == kPlaceLightsTool ? c.placeLightsPanel : c.placeDecalsPanel;
      bool& placed = tool == kPlaceLightsTool ? placeLightsPlaced : placeDecalsPlaced;
      if (panel == nullptr) break;
      // Placed once beside the viewport's top-right corner; afterwards it
      // stays where the user put it.
      if (!placed) {
        const QPoint topRight = view->mapToGlobal(QPoint(view->width(), 0));
        panel->move(topRight.x() - panel->width(), topRight.y());
        placed = true;
      }
      panel->show();
      break;
    }
    case kPickFocusTool:
      checkQuietly(c.pickFocus, true);
      break;
    default:
      break;
  }
  if (tool < kMoveTool || tool > kMovePivotTool)
    for (QWidget* popup : transformPopups) setShown(popup, false);
  if (tool != kPlaceLightsTool) setShown(c.placeLightsPanel, false);
  if (tool != kPlaceDecalsTool) setShown(c.placeDecalsPanel, false);
}

bool TirselMainWindow::isToolEnabled(int tool) const {
  const RenderControlWidgets& controls = panelParts.render;
  // The button a tool bar shows for the action; the action itself where
  // no bar shows it.
  const auto buttonEnabled = [](QAction* action) {
    if (action == nullptr) return false;
    for (QObject* owner : action->associatedObjects())
      if (auto* bar = qobject_cast<QToolBar*>(owner))
        if (const QWidget* button = bar->widgetForAction(action)) return button->isEnabled();
    return action->isEnabled();
  };
  switch (tool) {
    case kSelectTool:
      // "Select Group" shares the select button.
      return controls.selectButton != nullptr ? controls.selectButton->isEnabled() : buttonEnabled(controls.selectGroup);
    case kMoveTool:
      return buttonEnabled(controls.move);
    case kRotateTool:
      return buttonEnabled(controls.rotate);
    case kScaleTool:
      return buttonEnabled(controls.scale);
    case kMovePivotTool:
      return buttonEnabled(controls.movePivot);
    case kPickFocusTool:
      return buttonEnabled(controls.pickFocus);
    default:
      return false;
  }
}

void TirselMainWindow::toggleSnap() {
  QAction* snap = panelParts.render.snap;
  if (snap == nullptr) return;
  snap->setChecked(!snap->isChecked());
  applySnapping(snap->isChecked());
}

void TirselMainWindow::setTranslateSnap(bool on) { snapping->setTranslateSnap(on); }
void TirselMainWindow::setRotateSnap(bool on) { snapping->setRotateSnap(on); }
void TirselMainWindow::setScaleSnap(bool on) { snapping->setScaleSnap(on); }
void TirselMainWindow::applySnapping(bool on) { snapping->applySnapping(on); }

void TirselMainWindow::hideToolPopups() {
  const RenderControlWidgets& c = panelParts.render;
  hiddenToolPopups.clear();
  for (QWidget* popup : {c.movePopup, c.rotatePopup, c.scalePopup, c.snapPopup, c.placeLightsPanel, c.placeDecalsPanel}) {
    if (!controlShown(popup)) continue;
    popup->hide();
    hiddenToolPopups.emplace_back(popup);
  }
}

void TirselMainWindow::restoreToolPopups() {
  for (const QPointer<QWidget>& popup : hiddenToolPopups)
    if (popup) popup->show();
}

void TirselMainWindow::onNavigationPivotTypeChanged(int navPivotType) {
  const RenderControlWidgets& c = panelParts.render;
  if (navPivotType < 0 || navPivotType >= static_cast<int>(c.pivotActions.size())) return;
  QAction* action = c.pivotActions[static_cast<size_t>(navPivotType)];
  if (c.pivotButton != nullptr && action != nullptr) c.pivotButton->setDefaultAction(action);
}

bool TirselMainWindow::setCamCollisions(bool enable, bool quiet) {
  const RenderControlWidgets& c = panelParts.render;
  if (c.collision == nullptr || !c.collision->isEnabled()) return false;
  host.sceneProps().setCamCollisionsUI(enable);
  setShown(c.eyeHeight, enable);
  setShown(c.eyeHeightLabel, enable);
  if (c.collisionSettings != nullptr) {
    // Closes the advanced collision settings with their button.
    if (!enable && c.collisionSettings->isChecked()) c.collisionSettings->click();
    c.collisionSettings->setVisible(enable);
  }
  if (!quiet)
    showStatusMessage(enable ? windowText("Collisions enabled") : windowText("Collisions disabled"), kResultMessageMs);
  return true;
}

void TirselMainWindow::setRenderResolution(uint32_t width, uint32_t height) {
  resolution = QSize(static_cast<int>(width), static_cast<int>(height));
  if (resolutionEditor != nullptr) resolutionEditor->setRenderSize(resolution);
  if (width > 0 && height > 0) {
    aspectFrame->setAspect(static_cast<float>(width), static_cast<float>(height));
    aspectFrame->fitToSize(aspectFrame->size());
  }
  // A viewport with a minimum size keeps the render's aspect ratio in it.
  if (view->minimumWidth() > 0 && height > 0) {
    const QSize hint = view->minimumSizeHint();
    const double ratio = static_cast<double>(width) / static_cast<double>(height);
    if (ratio > 1.0)
      view->setMinimumSize(static_cast<int>(hint.height() * ratio), hint.height());
    else
      view->setMinimumSize(hint.width(), static_cast<int>(hint.width() / ratio));
  }
  // With Fill the viewport grows with the window; without it the viewport
  // is at most the render resolution and its frame that plus its border.
  const bool fill = resolutionEditor == nullptr || resolutionEditor->fillButton->defaultAction()->isChecked();
  if (fill || width == 0 || height == 0) {
    view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    view->setMaximumSize(resolution);
    frame->setMaximumSize(resolution + QSize(4, 4));
    Q_EMIT viewportStrechingDisabled();
  }
  const ResolutionReadout readout =
      resolutionReadout(resolution, host.internalRenderSize(), host.outputRenderWidth());
  QLabel* label = strip->resolutionLabel();
  label->setText(readout.text);
  label->setToolTip(readout.toolTip);
}

void TirselMainWindow::updateResolutionFilterButton() {
  const RenderControlWidgets& c = panelParts.render;
  const ResolutionFilterLook look = resolutionFilterLook(props.resolutionFilter());
  QAction* action = c.resolutionFilterActions[static_cast<size_t>(look.action)];
  if (c.resolutionFilterButton == nullptr || action == nullptr) return;
  action->setIcon(QIcon(QString::fromLatin1(look.icon)));
  action->setProperty(kIconPathProperty, QString::fromLatin1(look.icon));
  c.resolutionFilterButton->setDefaultAction(action);
  c.resolutionFilterButton->setToolTip(look.toolTip);
}

void TirselMainWindow::updateTransformPanel(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate,
                                            const KUtils::Vector& scale, const KUtils::Vector& pivot, bool local) {
  transformPanel->update(count, translate, rotate, scale, pivot, local);
  toolDialogs->update(count, translate, rotate, scale, pivot, local);
}

void TirselMainWindow::onViewModeChanged(int index) {
  const RenderSettingsWidgets& w = panelParts.renderSettings;
  static constexpr char kOriginalToolTip[] = "original_tooltip";
  if (index == 0) {
    host.setDenoiserAmount(beautyDenoiserAmount);
    for (QWidget* control : w.denoiserControls) {
      if (control == nullptr) continue;
      control->setEnabled(true);
      control->setToolTip(control->property(kOriginalToolTip).toString());
    }
  } else if (viewModeIndex == 0) {
    beautyDenoiserAmount = host.denoiserAmount();
    host.setDenoiserAmount(0.0);
    for (QWidget* control : w.denoiserControls) {
      if (control == nullptr) continue;
      control->setProperty(kOriginalToolTip, control->toolTip());
      control->setEnabled(false);
      control->setToolTip(windowText("Denoiser can only be used in Beauty view mode"));
    }
  }
  viewModeIndex = index;
  const int element = w.viewMode != nullptr ? w.viewMode->itemData(index).toInt() : 0;
  host.onPreviewRenderElementChange(element);
}

void TirselMainWindow::showUpscalingFor(int denoiserChoice) {
  const RenderSettingsWidgets& w = panelParts.renderSettings;
  if (w.upscaleInteractive != nullptr) w.upscaleInteractive->setVisible(denoiserChoice == 0);
  if (w.dlssPreset != nullptr) {
    w.dlssPreset->setVisible(denoiserChoice == 5 || denoiserChoice == 6);
    // The sliders offer the presets of this denoiser and show the one in
    // effect.
    w.dlssPreset->clearChoices();
    for (const TirselDlssAction::Choice& choice : TirselDlssAction::choicesFor(denoiserChoice))
      w.dlssPreset->addChoice(choice.text, choice.value);
    w.dlssPreset->refreshWidgets();
    w.dlssPreset->setCurrentValue(props.upscaleDlssPreset());
  }
  if (w.upscaleSeparator != nullptr)
    w.upscaleSeparator->setVisible((w.upscaleInteractive != nullptr && w.upscaleInteractive->isVisible()) ||
                                   (w.dlssPreset != nullptr && w.dlssPreset->isVisible()));
}

void TirselMainWindow::onToggleColorCorrections(bool checked) {
  const ColorCorrectionWidgets& w = panelParts.colorCorrections;
  static constexpr char kGlobalOff[] = "globalOff";
  if (w.toggle != nullptr && w.toggle->isChecked() != checked) {
    const QSignalBlocker blocked(w.toggle);
    w.toggle->setChecked(checked);
  }
  if (w.exposureBias != nullptr) {
    const bool usable = checked && host.exposureApplied();
    w.exposureBias->setEnabled(usable);
    w.exposureBias->setToolTip(usable ? QString() : windowText("Enable color corrections to turn this slider on."));
  }
  if (w.page == nullptr) return;
  for (QGroupBox* box : w.page->findChildren<QGroupBox*>()) {
    if (!box->property(kGlobalOff).isValid()) {
      box->setProperty(kGlobalOff, false);
      // A box switched on turns the corrections on; one the user switches
      // off stays off when they come back.
      connect(box, &QGroupBox::toggled, this, [this, box](bool on) {
        if (on)
          onToggleColorCorrections(true);
        else
          box->setProperty(kGlobalOff, false);
      });
    }
    if (checked && !box->isChecked() && box->property(kGlobalOff).toBool()) {
      box->setChecked(true);
      box->setProperty(kGlobalOff, false);
    } else if (!checked && box->isChecked()) {
      box->setChecked(false);
      box->setProperty(kGlobalOff, true);
    }
  }
  Q_EMIT colorCorrectionsToggled(checked);
}

void TirselMainWindow::showColorBalanceRange(bool visible, int range) {
  const ColorCorrectionWidgets& w = panelParts.colorCorrections;
  if (range != -1) colorCorrectionRange = range;
  setShown(w.rangeSwitch, visible);
  for (size_t shown = 0; shown < w.rangeRows.size(); ++shown)
    for (QWidget* row : w.rangeRows[shown])
      setShown(row, visible && static_cast<int>(shown) == colorCorrectionRange);
}

void TirselMainWindow::onAutoUpdateAnimChange(bool enabled) {
  if (autoUpdate->isChecked() == enabled) return;
  const QSignalBlocker blocked(autoUpdate);
  autoUpdate->setChecked(enabled);
}

void TirselMainWindow::connectToolActions() {
  const RenderControlWidgets& c = panelParts.render;
  // Checking a tool unchecks the others; Snap stands apart.
  auto* tools = new ToolGroup(this);
  for (QAction* action : {c.select, c.selectGroup, c.move, c.rotate, c.scale, c.snap, c.movePivot, c.pickFocus})
    if (action != nullptr) tools->addAction(action, action != c.snap);
  for (const auto& [command, action] :
       {std::pair{kSelectCommand, c.select}, std::pair{kSelectGroupCommand, c.selectGroup},
        std::pair{kMoveCommand, c.move}, std::pair{kRotateCommand, c.rotate}, std::pair{kScaleCommand, c.scale},
        std::pair{kSnapCommand, c.snap}, std::pair{kPickFocusCommand, c.pickFocus}})
    if (action != nullptr) addCommandAction(command, action);
  for (QAction* choice : {c.select, c.selectGroup}) {
    if (choice == nullptr) continue;
    connect(choice, &QAction::toggled, this, [button = c.selectButton, choice] {
      if (button != nullptr) button->setDefaultAction(choice);
    });
    connect(choice, &QAction::triggered, this, [this, group = choice == c.selectGroup](bool checked) {
      props.setCurrentTool(checked ? kSelectTool : 0);
      if (checked) props.setToolGroupSelect(group);
    });
  }
  for (const auto& [action, tool] : {std::pair{c.move, kMoveTool}, std::pair{c.rotate, kRotateTool},
                                     std::pair{c.scale, kScaleTool}, std::pair{c.movePivot, kMovePivotTool},
                                     std::pair{c.pickFocus, kPickFocusTool}}) {
    if (action == nullptr) continue;
    connect(action, &QAction::triggered, this, [this, tool = tool](bool checked) {
      props.setCurrentTool(checked ? tool : 0);
      QWidget* pivotPopup = panelParts.render.movePivotPopup;
      if (tool == kMovePivotTool && !checked && controlShown(pivotPopup)) pivotPopup->hide();
    });
  }
  connect(&props, &AppProps::toolGroupSelectChanged, this, &TirselMainWindow::onToolGroupSelectChanged);
  connect(&props, &AppProps::currentToolChanged, this, &TirselMainWindow::onCurrentToolChanged);
  connect(&props, &AppProps::currentToolChanged, this, &TirselMainWindow::onToolChoice_internal);
  // A right click on a transform tool's or on the snap button opens its
  // dialog.
  for (QAction* action : {c.move, c.rotate, c.scale, c.movePivot, c.snap})
    if (QWidget* button = toolButtonOf(action)) button->installEventFilter(this);
  if (c.coordinateSpace != nullptr)
    connect(c.coordinateSpace, &QAction::triggered, this, &TirselMainWindow::toggleCoordinateSpace);
  connect(&props, &AppProps::useLocalSpaceChanged, this, &TirselMainWindow::showCoordinateSpace);
}

void TirselMainWindow::onToolGroupSelectChanged(bool group) {
  const RenderControlWidgets& c = panelParts.render;
  if (c.selectButton == nullptr || !c.selectButton->isEnabled() || props.currentTool() != kSelectTool) return;
  QAction* chosen = group ? c.selectGroup : c.select;
  if (chosen == nullptr) return;
  c.selectButton->setDefaultAction(chosen);
  if (!chosen->isChecked()) checkQuietly(chosen, true);
}

QWidget* TirselMainWindow::toolButtonOf(QAction* action) const {
  if (action == nullptr) return nullptr;
  for (QToolBar* bar : panelParts.toolBars)
    if (QWidget* button = bar->widgetForAction(action)) return button;
  return nullptr;
}

bool TirselMainWindow::openToolDialog(QObject* watched) {
  const RenderControlWidgets& c = panelParts.render;
  const std::array<std::pair<QAction*, QWidget*>, 4> tools{
      {{c.move, c.movePopup}, {c.rotate, c.rotatePopup}, {c.scale, c.scalePopup}, {c.movePivot, c.movePivotPopup}}};
  for (size_t index = 0; index < tools.size(); ++index) {
    const auto [action, popup] = tools[index];
    if (action == nullptr || popup == nullptr || watched != toolButtonOf(action)) continue;
    const int tool = kMoveTool + static_cast<int>(index);
    if (props.currentTool() == tool) {
      popup->setVisible(!popup->isVisible());
    } else {
      props.setCurrentTool(tool);
      popup->show();
    }
    if (popupPosition != QPoint(-1, -1)) popup->move(popupPosition);
    return true;
  }
  const NavigationWidgets& n = panelParts.navigation;
  if (const QToolBar* camera = panelParts.toolPanels.camera.bar;
      camera != nullptr && n.gridOverlay != nullptr && n.gridPanel != nullptr &&
      watched == camera->widgetForAction(n.gridOverlay)) {
    // Opening turns the overlay on; closing leaves it as it is.
    if (n.gridPanel->isVisible()) {
      n.gridPanel->hide();
    } else {
      if (!n.gridOverlay->isChecked()) n.gridOverlay->trigger();
      n.gridPanel->show();
      n.gridPanel->raise();
    }
    return true;
  }
  if (c.snap != nullptr && c.snapPopup != nullptr && watched == toolButtonOf(c.snap)) {
    if (!c.snap->isChecked()) {
      toggleSnap();
      c.snapPopup->show();
    } else {
      c.snapPopup->setVisible(!c.snapPopup->isVisible());
    }
    return true;
  }
  return false;
}

void TirselMainWindow::onCurrentToolChanged(int tool) {
  // The transform tools' snap and space, and the view filters, stay in
  // their bars whatever the tool, only unusable where they do not apply:
  // hidden, they changed the bar's width, and the centred bars moved their
  // buttons under the pointer.
  const RenderControlWidgets& c = panelParts.render;
  const auto setEnabled = [](QAction* action, bool enabled) {
    if (action != nullptr) action->setEnabled(enabled);
  };
  const bool transform = tool >= kMoveTool && tool <= kMovePivotTool;
  setEnabled(c.snap, transform);
  setEnabled(c.coordinateSpace, transform);
  setEnabled(c.openViewFilters, transform || tool == kSelectTool);
}

void TirselMainWindow::toggleCoordinateSpace() {
  QAction* space = panelParts.render.coordinateSpace;
  if (space == nullptr) return;
  const bool local = !space->property("local").toBool();
  showCoordinateSpace(local);
  // The user's toggle renames the action too; a change from elsewhere
  // moves only its icon and tip.
  space->setText(local ? windowText("Local space") : windowText("World space"));
  props.setUseLocalSpace(local);
}

void TirselMainWindow::showCoordinateSpace(bool local) {
  QAction* space = panelParts.render.coordinateSpace;
  if (space == nullptr) return;
  if (space->property("local").isValid() && space->property("local").toBool() == local) return;
  space->setProperty("local", local);
  const QString icon = local ? QStringLiteral(":/res/icons/coordinates_local_icon.svg")
                             : QStringLiteral(":/res/icons/coordinates_world_icon.svg");
  space->setIcon(QIcon(icon));
  space->setProperty(kIconPathProperty, icon);
  space->setToolTip(local ? windowText("Local space") : windowText("World space"));
}

void TirselMainWindow::toggleAdvancedCameraOptions(QWidget* dialog, QWidget* groupBox, QAbstractButton* button) {
  if (!props.advCamParamsDialogs()) {
    if (groupBox != nullptr) groupBox->setVisible(groupBox->isHidden());
    return;
  }
  if (dialog == nullptr) return;
  if (dialog->isVisible()) {
    dialog->hide();
    return;
  }
  dialog->show();
  if (groupBox != nullptr) groupBox->show();
  // Sized for its box now that the box shows, before it is placed.
  dialog->adjustSize();
  dialog->activateWindow();
  if (button != nullptr) placeBesideButton(*dialog, *button);
  std::vector<QWidget*> others;
  const AdvancedCameraGroups& groups = panelParts.advancedCamera;
  for (size_t i = 0; i < groups.size(); ++i)
    if (i != kMotionBlurGroup) others.push_back(groups[i].dialog);
  stackBelowOverlaps(*dialog, others);
}

void TirselMainWindow::onOptionTabChanged(int tabIdx) {
  if (!props.advCamParamsDialogs() || tabIdx == panelParts.cameraOptionsPage) return;
  closeAdvancedCameraDialogs();
}

void TirselMainWindow::closeAdvancedCameraDialogs() {
  // Unchecked rather than clicked: a click would open a dialog its group
  // hides (an orthographic camera's lens) or that a new mode asks for.
  for (const AdvancedCameraGroup& group : panelParts.advancedCamera) {
    if (group.button == nullptr || !group.button->isChecked()) continue;
    group.button->setChecked(false);
    if (group.dialog != nullptr) group.dialog->hide();
    if (group.groupBox != nullptr) group.groupBox->hide();
  }
}

void TirselMainWindow::rebuildCameraOptions(bool rebuild) {
  const CameraOptionsPanel& panel = panelParts.cameraPanel;
  if (panel.box == nullptr) return;
  const int rows = layoutCameraOptions(panel, props.advCamParamsDialogs());
  QAbstractButton*& regenerate = panelParts.cameraPanel.widgets.regenerateDisplacement;
  if (!rebuild && regenerate == nullptr) {
    auto* button = new QPushButton(windowText("Regenerate displacement"), panel.box);
    button->setObjectName(QStringLiteral("interfaceButton"));
    button->setToolTip(windowText("Updates mesh tessellation for the current viewpoint and\nrecalculates "
                                  "displacement if any mesh changed."));
    regenerate = button;
  }
  if (regenerate != nullptr && regenerate->parentWidget() == panel.box)
    static_cast<QGridLayout*>(panel.box->layout())->addWidget(regenerate, rows + 1, 0, 1, 3);
}

void TirselMainWindow::refreshCameraOptions() {
  const SceneProps& scene = host.sceneProps();
  refreshCameraOptionsResetValues(panelParts.cameraPanel, scene);
  // The navigation panel's move speed and eye height are reset as the
  // camera's fields are; the eye height field shows its share of the
  // avatar height, so that share is what it gets back.
  if (QDoubleSpinBox* speed = panelParts.navigation.moveSpeed; speed != nullptr)
    setResetValue(*speed, scene.camMoveSpeed());
  if (QDoubleSpinBox* eye = panelParts.navigation.eyeHeight; eye != nullptr)
    setResetValue(*eye, scene.camAvatarHeight() * kFieldFromEyeHeight);
}

void TirselMainWindow::onAdvCamParamsDialogs() {
  closeAdvancedCameraDialogs();
  rebuildCameraOptions(true);
}

void TirselMainWindow::onRenderMetersScaleChanged(double value) {
  const QString suffix = unitSuffixForMetersScale(value);
  std::vector<QDoubleSpinBox*> lengths(panelParts.snapping.translateFields.begin(),
                                       panelParts.snapping.translateFields.end());
  const auto& readout = panelParts.transformPanel.groups[0].values;
  lengths.insert(lengths.end(), readout.begin(), readout.end());
  const auto& pivot = panelParts.transformPanel.pivotValues;
  lengths.insert(lengths.end(), pivot.begin(), pivot.end());
  lengths.push_back(panelParts.snapping.translateValue);
  const CameraOptionsWidgets& camera = panelParts.cameraPanel.widgets;
  lengths.insert(lengths.end(), {camera.orthoWidth, camera.focusDistance, camera.clipNear, camera.clipFar});
  for (QDoubleSpinBox* field : lengths)
    if (field != nullptr) field->setSuffix(suffix);

  // A distance field starts at one scene step: 1 cm for lights, 10 cm for
  // the snap distances.
  const auto scaleDistance = [&suffix](QDoubleSpinBox* field, float distance, double minimumShare) {
    if (field == nullptr) return;
    field->setMinimum(static_cast<double>(distance) * minimumShare);
    field->setValue(static_cast<double>(distance));
    field->setSingleStep(static_cast<double>(distance));
    field->setSuffix(suffix);
  };
  scaleDistance(panelParts.placeLights.distance, static_cast<float>(0.01 / value), 1.0);
  const auto snapDistance = static_cast<float>(0.1 / value);
  scaleDistance(panelParts.placeLights.snapDistance, snapDistance, 0.1);
  scaleDistance(panelParts.placeDecals.snapDistance, snapDistance, 0.1);
}
