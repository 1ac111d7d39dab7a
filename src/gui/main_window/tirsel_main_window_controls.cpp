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

// Connects the window's render and navigation controls to the application properties, the scene
// properties and the host, and brings the widgets back in step when those change. Setup runs once
// through connectRenderControls, which creates the transform helpers, makes the connections and
// then pushes the current values into the widgets. After that, data flows two ways: user actions
// call the host or set a property, and property signals or host calls such as setRenderResolution
// update icons, tool tips and visibility. Many widgets are optional, so their pointers are tested
// before use. Several methods set check marks from code, and they rely on which Qt signals that
// raises.
void setShown(QWidget* widget, bool shown) {
  if (widget != nullptr) widget->setVisible(shown);
}

}  // namespace

// Has to run before updateTransformPanel, which uses transformPanel without a null test. The
// property signals connected here report changes and not present values, so the method ends by
// calling the same handlers by hand with the current settings.
void TirselMainWindow::connectRenderControls() {
  rebuildCameraOptions(false);
  toolBars->makeSnapping();
  transformPanel =
      std::make_unique<TransformPanelUpdate>(panelParts.transformPanel, palette().color(QPalette::Highlight));
  // The lambda reads the local-space setting at the moment of an edit, so a later switch between
  // local and world space needs no new connection.
  transformEdits = std::make_unique<TransformPanelEdits>(panelParts.transformPanel, host,
                                                         [this] { return props.useLocalSpace(); });
  transformEdits->connectFields();
  toolBars->makeToolDialogs();
  new SceneUndoChords(host, *this);
  resolution = host.viewportRenderResolution();
  toolBars->connectToolActions();
  const RenderControlWidgets& controls = panelParts.render;
  const auto holdEdit = [this](bool held) { host.holdSceneEdit(held); };
  bindNavigationControls(host.sceneProps(), panelParts.navigation, host.gridOverlaySettings(),
                         {[this](const QByteArray& key, const QVariant& value) {
                            // The last argument is the camera flag, which the camera options'
                            // callback further down passes through from its caller. Navigation
                            // settings are recorded as ordinary scene changes, so it is false
                            // here.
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
  // The lambda captures the group by value. The loop's reference is gone by the time the button is
  // clicked, while the copied pointers stay with the connection.
  for (const AdvancedCameraGroup& group : panelParts.advancedCamera)
    if (group.button != nullptr)
      connect(group.button, &QAbstractButton::clicked, this,
              [this, group] { toggleAdvancedCameraOptions(group.dialog, group.groupBox, group.button); });
  connect(&props, &AppProps::advCamParamsDialogsChanged, sidePages.get(), &WindowSidePages::onAdvCamParamsDialogs);
  connectPageControls();
  connectRenderToolPanel();
  sidePages->connectLists();
  connectHomeButton();
  toolBars->connectToolBars();
  if (controls.snap != nullptr)
    connect(controls.snap, &QAction::triggered, toolBars.get(), &WindowToolBars::applySnapping);
  captures->connectActions();
  connect(&props, &AppProps::navigationPivotTypeChanged, toolBars.get(), &WindowToolBars::onNavigationPivotTypeChanged);
  connect(&props, &AppProps::resolutionFilterChanged, this, &TirselMainWindow::updateResolutionFilterButton);
  // The action is checked while rendering runs, so its new state is inverted into pause flags: a
  // click that unchecks it passes 1, one that checks it passes 0. The triggered signal comes from
  // user activation and not from setChecked, so setPaused can move the check mark without coming
  // back through here.
  if (controls.pause != nullptr)
    connect(controls.pause, &QAction::triggered, this, [this](bool running) { onPause_internal(running ? 0 : 1); });
  // An action's place in the array is its filter value: the action at index 2 requests filter 2.
  // Reordering the array therefore changes what the entries select, and empty places are skipped
  // without shifting the others.
  for (size_t filter = 0; filter < controls.resolutionFilterActions.size(); ++filter) {
    QAction* action = controls.resolutionFilterActions[filter];
    if (action == nullptr) continue;
    connect(action, &QAction::triggered, this, [this, value = static_cast<int>(filter)] {
      // Choosing the filter already in effect does nothing. For a real change the host is told,
      // and the button follows when the property reports its new value.
      if (props.resolutionFilter() != value) host.onResolutionFilterChanged(value);
    });
  }
  const RenderSettingsWidgets& settings = panelParts.renderSettings;
  // Unlike the actions' triggered signal, currentIndexChanged is also emitted when code changes
  // the combo box, so a view mode set by the program passes through the same denoiser handling.
  if (settings.viewMode != nullptr)
    connect(settings.viewMode, &QComboBox::currentIndexChanged, this, &TirselMainWindow::onViewModeChanged);
  connect(&host.sceneProps(), &SceneProps::renderMetersScaleChanged, sidePages.get(),
          &WindowSidePages::onRenderMetersScaleChanged);
  connect(&props, &AppProps::denoiserChoiceChanged, this, &TirselMainWindow::showUpscalingFor);
  if (TirselDlssAction* dlss = settings.dlssPreset; dlss != nullptr) {
    connect(dlss, &TirselDlssAction::presetChosen, &props,
            [this](DlssPresetValue preset) { props.setUpscaleDlssPreset(static_cast<int>(preset)); });
    // This is the return path of the preset: a choice goes to the property, and a change of the
    // property from elsewhere moves the action's shown value.
    connect(&props, &AppProps::upscaleDlssPresetChanged, dlss, &TirselDlssAction::setCurrentValue);
  }
  if (QAction* corrections = panelParts.colorCorrections.toggle; corrections != nullptr)
    connect(corrections, &QAction::triggered, this, &TirselMainWindow::onToggleColorCorrections);
  onNavigationPivotTypeChanged(props.navigationPivotType());
  updateResolutionFilterButton();
  showUpscalingFor(props.denoiserChoice());
  syncAnimationControls(false);
}

// Pauses or resumes from code. setChecked does not emit triggered, so onPause_internal is called
// directly afterwards. With flags 1 and a checked action, the action is unchecked first and then
// the pause is carried out.
void TirselMainWindow::setPaused(unsigned pauseFlags) {
  QAction* pause = panelParts.render.pause;
  if (pause != nullptr && pause->isChecked() != (pauseFlags == 0)) pause->setChecked(pauseFlags == 0);
  onPause_internal(pauseFlags);
}

// The common end of the pause action, setPaused and, through setPaused, the render progress
// dialog. A value other than 0 counts as paused for the banner, icon and message, while the host
// receives the flags unreduced.
void TirselMainWindow::onPause_internal(unsigned pauseFlags) {
  const bool paused = pauseFlags != 0;
  // A pause ends a camera recording first, as stopping it by hand does.
  if (QAction* recordCamera = recordCameraAction(); paused && recordCamera->isChecked()) {
    // Unchecking from code does not emit triggered, so the banner, the host and the status message
    // are handled here in the lines that follow.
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
    // The icon's resource path is stored beside the icon because a QIcon does not hand back the
    // file it was made from. Both have to change together.
    pause->setProperty(kIconPathProperty, icon);
  }
  host.onPauseRender(static_cast<int>(pauseFlags));
  const QString pausedText = windowText("Rendering paused");
  // A timeout of 0 keeps the text until something replaces it. On resume the bar is cleared only
  // if it still shows this very text, so a newer message from elsewhere is not wiped.
  if (paused)
    showStatusMessage(pausedText, 0);
  else if (strip->statusBar()->currentMessage() == pausedText)
    strip->statusBar()->clearMessage();
}

// Returns false and changes nothing when the collision action is absent or disabled. Otherwise it
// writes the scene property, shows or hides the dependent controls and returns true; quiet
// suppresses just the status message.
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

// Stores the new size and spreads it to the editor, the aspect frame, the viewport's limits and
// the read-out. A size of 0 is accepted as "no resolution": the aspect frame then keeps its former
// ratio and the upper size limits are lifted.
void TirselMainWindow::setRenderResolution(uint32_t width, uint32_t height) {
  resolution = QSize(static_cast<int>(width), static_cast<int>(height));
  if (resolutionEditor != nullptr) resolutionEditor->setRenderSize(resolution);
  if (width > 0 && height > 0) {
    aspectFrame->setAspect(static_cast<float>(width), static_cast<float>(height));
    // Passing the frame its own size lays its content out again for the new ratio without resizing
    // the frame itself.
    aspectFrame->fitToSize(aspectFrame->size());
  }
  // A viewport with a minimum size keeps the render's aspect ratio in it.
  if (view->minimumWidth() > 0 && height > 0) {
    const QSize hint = view->minimumSizeHint();
    const double ratio = static_cast<double>(width) / static_cast<double>(height);
    // The longer side is stretched from the size hint. For a 1920 x 1080 render and a hint of 200
    // x 200 the ratio is about 1.78, giving a minimum of 355 x 200; a 1080 x 1920 render gives 200
    // x 355.
    if (ratio > 1.0)
      view->setMinimumSize(static_cast<int>(hint.height() * ratio), hint.height());
    else
      view->setMinimumSize(hint.width(), static_cast<int>(hint.width() / ratio));
  }
  // With Fill the viewport grows with the window; without it the viewport
  // is at most the render resolution and its frame that plus its border.
  const bool fill = resolutionEditor == nullptr || resolutionEditor->fillButton->defaultAction()->isChecked();
  // A missing resolution editor counts as Fill. A zero dimension also takes this branch, since a
  // maximum size of 0 would collapse the viewport. QWIDGETSIZE_MAX is Qt's value for "no limit"
  // and undoes a cap set by an earlier call.
  if (fill || width == 0 || height == 0) {
    view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    view->setMaximumSize(resolution);
    // The frame gets 4 pixels more in each direction than the viewport, so a 1920 x 1080 render
    // allows a frame of 1924 x 1084.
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
  // The look names its action by index, which has to lie inside the action array.
  QAction* action = c.resolutionFilterActions[static_cast<size_t>(look.action)];
  if (c.resolutionFilterButton == nullptr || action == nullptr) return;
  action->setIcon(QIcon(QString::fromLatin1(look.icon)));
  action->setProperty(kIconPathProperty, QString::fromLatin1(look.icon));
  c.resolutionFilterButton->setDefaultAction(action);
  // Set after setDefaultAction, because that call copies the action's own tool tip onto the button
  // and would overwrite this one.
  c.resolutionFilterButton->setToolTip(look.toolTip);
}

// Passes one set of values to both the panel and the tool dialogs, so that the two show the same
// selection.
void TirselMainWindow::updateTransformPanel(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate,
                                            const KUtils::Vector& scale, const KUtils::Vector& pivot, bool local) {
  transformPanel->update(count, translate, rotate, scale, pivot, local);
  toolBars->updateToolDialogs(count, translate, rotate, scale, pivot, local);
}

// Index 0 is the Beauty mode, the one in which the denoiser may be used. Suppose its amount is
// 0.8: going from 0 to 2 saves 0.8 and sets 0, going from 2 to 3 touches neither, and going back
// to 0 restores 0.8. Saving on a step between two other modes would overwrite the stored amount
// with 0.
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
      // The tool tip is saved on the control before it is replaced below; the return to index 0
      // reads it back from this property.
      control->setProperty(kOriginalToolTip, control->toolTip());
      control->setEnabled(false);
      control->setToolTip(windowText("Denoiser can only be used in Beauty view mode"));
    }
  }
  // Updated after the branches, which need the previous mode to tell whether Beauty is being left.
  viewModeIndex = index;
  // The element comes from the item's data and not from its position. An index of -1, as an
  // emptied combo box reports, has no data and converts to 0.
  const int element = w.viewMode != nullptr ? w.viewMode->itemData(index).toInt() : 0;
  host.onPreviewRenderElementChange(element);
}

// Choice 0 shows the interactive upscaling control, choices 5 and 6 show the preset action, and
// other values hide both.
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
    // Comes after the choices have been rebuilt, so that the value is set against the list it
    // belongs to.
    w.dlssPreset->setCurrentValue(props.upscaleDlssPreset());
  }
  // Reads back the visibility set above and so has to stay last. With a choice such as 3 both
  // neighbours are hidden and the separator goes with them.
  if (w.upscaleSeparator != nullptr)
    w.upscaleSeparator->setVisible((w.upscaleInteractive != nullptr && w.upscaleInteractive->isVisible()) ||
                                   (w.dlssPreset != nullptr && w.dlssPreset->isVisible()));
}

// Switches the corrections as a whole while remembering which group boxes were on. With box A on
// and B off, switching off marks A and unchecks it; switching on again brings back A and leaves B
// off. It can re-enter itself, since checking a box emits toggled and that handler calls this
// method.
void TirselMainWindow::onToggleColorCorrections(bool checked) {
  const ColorCorrectionWidgets& w = panelParts.colorCorrections;
  static constexpr char kGlobalOff[] = "globalOff";
  if (w.toggle != nullptr && w.toggle->isChecked() != checked) {
    const QSignalBlocker blocked(w.toggle);
    w.toggle->setChecked(checked);
  }
  if (w.exposureBias != nullptr) {
    // The slider needs both the corrections and an applied exposure; with either one missing it is
    // disabled.
    const bool usable = checked && host.exposureApplied();
    w.exposureBias->setEnabled(usable);
    w.exposureBias->setToolTip(usable ? QString() : windowText("Enable color corrections to turn this slider on."));
  }
  if (w.page == nullptr) return;
  for (QGroupBox* box : w.page->findChildren<QGroupBox*>()) {
    // The property doubles as the mark that a box is already connected. Without this test each
    // call would add another toggled handler to the same box.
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
      // Must follow setChecked: unchecking runs the toggled handler, which sets the mark to false
      // as it would for the user. Marked any earlier, the box would not come back with the
      // corrections.
      box->setProperty(kGlobalOff, true);
    }
  }
  Q_EMIT colorCorrectionsToggled(checked);
}

// A range of -1 keeps the one last chosen. A call with false and 2 hides all rows but remembers 2,
// so a later call with true and -1 shows the rows of range 2.
void TirselMainWindow::showColorBalanceRange(bool visible, int range) {
  const ColorCorrectionWidgets& w = panelParts.colorCorrections;
  if (range != -1) colorCorrectionRange = range;
  setShown(w.rangeSwitch, visible);
  for (size_t shown = 0; shown < w.rangeRows.size(); ++shown)
    for (QWidget* row : w.rangeRows[shown])
      setShown(row, visible && static_cast<int>(shown) == colorCorrectionRange);
}

void TirselMainWindow::onAutoUpdateAnimChange(bool enabled) {
  QAction* autoUpdate = menus->autoUpdateAction();
  if (autoUpdate->isChecked() == enabled) return;
  // The action's toggled signal writes to the scene setting. Blocking it makes this a display
  // update that does not write the value back.
  const QSignalBlocker blocked(autoUpdate);
  autoUpdate->setChecked(enabled);
}

