#pragma once
// The program's top-level window: the menu bar, the viewport in its frame,
// the status strip and banner below it, the Debug Log dialog, the save
// commands, the close question and the window's share of pellorn.ini.

#include <QDockWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QVersionNumber>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "gui/asset_browser.h"
#include "gui/log/capture_messages.h"
#include "gui/log/debug_log_dialog.h"
#include "gui/panels/main_window_panels.h"
#include "gui/object_panels/object_panel_frame.h"
#include "gui/property_links/recent_files_and_menu.h"
#include "gui/review_session_dialogs.h"
#include "gui/main_window/window_dialogs.h"
#include "gui/main_window/window_state.h"
#include "gui/widgets/layout/ratio_frame_widget.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gui/widgets/windows/splash_screen.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "gui/widgets/render/viewport_widget.h"
#include "gui/widgets/windows/work_in_progress_popup.h"

class AnimationBar;
class TirselAnimationEditor;
class QAbstractButton;
class AppProps;
class QDialog;
class TirselRenderStartDialog;
class QSettings;
class FileDialogs;
class QAction;
class QFrame;
class QMenu;
class QMenuBar;
class LogViewing;
class MessageBoxes;
class TirselRenderProgressDialog;
class TirselVideoStartDialog;
class QLabel;
class QLineEdit;
class StatusBanner;
class StatusStrip;
class TirselClickableLabel;
class TirselSideBar;
class TirselCameraLister;
class TirselSceneOutlinerWidget;
class TirselSceneStatesWidget;
class TirselMaterialBrowserWidget;
class WindowHost;
class CameraListerHeader;
class OptionListWatch;
class RenderQualityPresets;
struct UIData;

namespace kldx {
class Material;
class Property;
struct LiveLinkInfo;
struct RenderStats;
}

// How the window asks the user and opens addresses; each left empty takes
// the plain toolkit one.
struct WindowSeams {
  std::unique_ptr<MessageBoxes> boxes;
  std::unique_ptr<FileDialogs> files;
  DebugLogDialog::UrlOpener openUrl;
  // None: the review-session entry opens nothing.
  std::unique_ptr<ReviewSessionDialogs> sessionDialogs;
  // None: the placeholder panels.
  std::unique_ptr<MainWindowPanels> panels;
  // None: a view that only shows its address.
  BrowserViewMaker makeBrowserView;
  // None: the dialog entries open nothing.
  std::unique_ptr<WindowDialogs> dialogs;
};

class TirselMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  TirselMainWindow(WindowHost& host, AppProps& props, WindowSeams seams = {});
  // Writes the window state.
  ~TirselMainWindow() override;

  // The splash ends once `firstWidget` (the window itself when null) is
  // shown; the window is sized for its screen (1240×680 below 1901 pixels
  // of width, else 1880×1000), then reads the saved window state. A
  // headless window shows only its viewport, full screen.
  void finishInitialization(QWidget* firstWidget = nullptr);
  // The close question; true means go on closing.
  bool askToSaveChanges();
  // A text with "error" in it shows red, one with "warning" yellow, in any
  // letter case; 0 keeps it until the next one.
  void showStatusMessage(const QString& text, int timeoutMs);
  // The render statistics' indicators and the headset box.
  void updateStatusStats(const kldx::RenderStats& stats);
  // A load's done fraction on the progress bar.
  void setLoadProgress(float fraction);
  // The render devices the indicator names, equal ones counted.
  void setRenderDevicesText(const QStringList& names);
  void showDebugLog();
  // Shows the connected live-link host, or hides its indicator.
  void updateLiveLinkHostIndicator();
  void restoreWindowState();
  void saveWindowState();

  // The action a shortcut command triggers, filled while menus and tool
  // bars are built.
  void addCommandAction(int commandId, QAction* action) { commandActions[commandId] = action; }
  // The command's action takes `key` (a key code with modifier bits; 0 for
  // none) as its shortcut and shows it after its tool tip.
  void applyShortcut(int commandId, int key);
  // The boxes the window and its dialogs ask through.
  MessageBoxes& messageBoxes() { return *boxes; }
  // The undo and redo actions of the scene stack (`camera` false) or the
  // camera stack name what they would undo and redo; `lastOperation` 1 (an
  // undo) or 2 (a redo) notes what was just done in the status bar.
  void updateUndoRedoActions(int lastOperation, bool camera, const QString& undoName, const QString& redoName);

  // The state bits of the status banner (`StatusBanner::StateBit`) are
  // added (`on`) or removed; no bits only redraws.
  void updateStatusBanner(int bits, bool on);
  // The live-link servers' state: menu entries, messages and banner.
  void onLiveLinkToggled(const kldx::LiveLinkInfo& info);
  // Live-link editing starts or ends (`state` as the servers report it):
  // what a host's scene must not change is put away.
  void applyLiveLinkMode(int state);
  // Refills "Recent Files" from the recent scene list.
  void rebuildRecentFilesMenu();
  // The scene is closed: what its panels showed of it goes, and a camera
  // recording ends.
  void clearSceneUi();

  // The open dialogs of the File menu; false when cancelled.
  bool openSceneDialog();
  void openConfigDialog();
  // The save commands: the configuration beside the scene or under a
  // chosen name, the image under a chosen name or in the scene's folder.
  // The first two answer whether the file was written.
  bool saveConfig();
  bool saveConfigAs();
  void saveImageAs();
  void quickSaveImage();
  // The image save dialog; the name chosen, empty when cancelled.
  QString chooseImageSaveFile();
  void toggleFullscreen();
  // Shows the asset browser dock in `area`, made on first use while the
  // asset library's service answers, or hides it.
  void toggleAmbrelBrowser(bool show, Qt::DockWidgetArea area);
  QDockWidget* assetBrowserDock() const { return ambrelDock; }
  // Hides the bars, side bars, strip and open tool dialogs, remembering
  // them, or shows what was hidden again; nothing when already so.
  void setUiVisible(bool show);
  // "Dalmo Session": the running session's information, else the start
  // dialog.
  void openDalmoSessionEntry();
  // The end of a session start: 0 finished, 2 failed.
  void onNewDalmoSessionFinish(int eventType);
  // The About box, made on first use and kept; each changelog request
  // opens one more viewer.
  void showAbout();
  void showChangelog();
  QDialog* aboutDialog() const { return about; }
  TirselSplashScreen* splashScreen() const { return splash; }
  // The patterns the import and open dialogs offer.
  static const QStringList& importFileFilters();

  TirselViewportWidget* viewport() const { return view; }
  AspectRatioWidget* viewportAspectFrame() const { return aspectFrame; }
  QFrame* viewportFrame() const { return frame; }
  TirselResolutionWidget* resolutionWidget() const { return resolutionEditor; }
  TirselToolDialog* resolutionToolDialog() const { return resolutionDialog; }
  QMenuBar* mainMenuBar() const { return menus; }
  const MainWindowPanelWidgets& panelWidgets() const { return panelParts; }
  QWidget* toolStrip() const { return tools; }
  StatusBanner* statusBanner() const { return banner; }
  // The action a shortcut command triggers; null when none registered.
  QAction* commandAction(int commandId) const;
  StatusStrip* statusStrip() const { return strip; }
  DebugLogDialog* debugLogDialog() const { return debugLog; }
  DialogLocations& dialogLocations() { return folders; }
  std::array<TirselRecentFiles, 8>& recentFileLists() { return recentLists; }

  // The render state's controls. The pause action shows whether any pause
  // flag is set; the application hears of the flags.
  void setPaused(unsigned pauseFlags);
  // Whether the tool's tool-bar button takes a click (1 select, 2 to 5
  // move, rotate, scale and move pivot, 9 pick focus point); false for
  // other tools. The tool keys ask before they switch.
  bool isToolEnabled(int tool) const;
  // Snapping of the transform tools (the "Snap" action's state flipped).
  void toggleSnap();
  void setTranslateSnap(bool on);
  void setRotateSnap(bool on);
  void setScaleSnap(bool on);
  void applySnapping(bool on);
  // The tools' popups put away while a live-link host edits, and shown
  // again afterwards.
  void hideToolPopups();
  void restoreToolPopups();
  // False, changing nothing, while the "Collision" action is disabled.
  bool setCamCollisions(bool enable, bool quiet);
  // The resolution the core renders at, shown in the status bar.
  void setRenderResolution(uint32_t width, uint32_t height);
  QSize renderResolution() const { return resolution; }
  // The transform panel shows `count` selected objects (offsets for
  // several), in local or world space.
  void updateTransformPanel(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate,
                            const KUtils::Vector& scale, const KUtils::Vector& pivot, bool local);

  // Captures: the camera path, the quick viewport video and the video
  // save dialog (`container` 2 MP4 only, 4 Matroska only).
  void toggleRecordCamera();
  void toggleQuickRecord(bool stopOnly);
  QString chooseVideoSaveFile(int container);
  // The animation bar follows the main animation; while it plays, camera
  // collisions are off and cannot be switched on.
  void syncAnimationControls(bool playing);
  QAction* quickRecordAction() const { return quickRecord; }
  QAction* recordCameraAction() const { return recordCamera; }
  // Under the viewport while the application has a main animation.
  AnimationBar* animationControls() const { return animationBar; }
  // Beside the bar while the application lets the timeline be edited.
  TirselAnimationEditor* animationEditor() const { return timelineEditor; }
  // The editor toggle of the bar: the panels beside the bar and the
  // editor's track rows shown or put away.
  void onToggleAnimEditor(bool checked);

  // The light lister (tirsel_main_window_lights.cpp): rebuilt from the
  // scene's lights, and its values shown again after an undo or redo.
  void rebuildLightsPanel();
  LightLister* lightLister() const { return lights.get(); }

  // The outliner (tirsel_main_window_outliner.cpp): -1 rebuilds its tree,
  // another id adds that object's row.
  void updateObjectTree(int32_t objectId);
  // The object's row moves under its new parent's.
  void updateObjectParent(int32_t uid, bool setAsCurrent);
  // The objects' rows show them shown or hidden.
  void showObjectsVisible(const std::vector<int32_t>& ids, bool visible);
  // The rows of objects the scene no longer has.
  void removeObjectRows(const std::vector<int32_t>& ids);
  // The outliner is locked on the object being placed; -1 unlocks it.
  void setLockedObject(int32_t objectId);
  bool outlinerLocked() const;
  TirselSceneOutlinerWidget* sceneOutliner() const { return outliner; }
  // The Camera page's lister of saved cameras; null before the page.
  TirselCameraLister* cameraLister() const { return cameraListerWidget; }
  // A warning under the program's title through the window's message box.
  QMessageBox::StandardButton askWarning(const QString& text, QMessageBox::StandardButtons buttons);
  // The scene-states panel of the States page, and the cameras' scene-state
  // choosers, shown again from the model.
  void refreshSceneStatesPanel();
  TirselSceneStatesWidget* sceneStatesPanel() const { return sceneStates; }
  // The Materials page's browser (tirsel_main_window_materials.cpp): lists
  // the scene's materials anew; renders one pending thumbnail (false when
  // none was).
  TirselMaterialBrowserWidget* materialBrowser() const { return materials; }
  void refreshMaterialBrowser();
  bool renderNextThumbnail();

  // No context menu for tool bars and dock titles.
  QMenu* createPopupMenu() override { return nullptr; }
  // The right side bar shows its Objects page, or its Materials page.
  void showObjectsTab();
  void showMaterialsTab();
  // The material browser's current material, for a new decal: only while
  // the Materials page is the one shown when `onlyWhenShown`; else null.
  kldx::Material* browserMaterialForDecal(bool onlyWhenShown) const;
  // Each checked advanced button of the camera options is clicked, which
  // closes its dialog.
  void closeAdvancedCameraDialogs();

  // Once the render core exists (tirsel_main_window_render_core.cpp): the
  // render settings, colour corrections, environment and clay mode rows over
  // the core's options, the tool panels' links to them, the quality presets
  // and the connections that need the core. Only the first call builds.
  void setupRenderCoreUI();
  // After a scene load: the listers' searches, type filters and sorting,
  // and the view mode, back to their starting state.
  void resetListerFilters();
  // After a configuration was applied: the render setup shows the scene's
  // folder, the render resolution and the viewport's memory.
  void refreshRenderStartDialog();
  // Null until the render core's set-up.
  RenderQualityPresets* renderQualityPresets() const { return qualityPresets.get(); }

 public Q_SLOTS:
  void onWarningOrErrorChange(int numWarnings, int numErrors);
  // The scene file's name changed: title, recent files and their folders.
  void onSceneFilename_internal(const QString& fileName);
  // Asks for a file to import; `importPartsFlags` null imports everything.
  void onFileImport(const int* importPartsFlags);
  // The window and its own top-level children stay above other windows.
  void onAlwaysOnTop(bool onTop);
  // Tool-bar and side-bar icons take this size, within 16 to 32 pixels.
  void onChangeIconSize_internal(int pxSize);
  // Hovering a side bar's tab opens its page (non-zero) or does not.
  void onToggleHoverTabs_internal(int enableHover);
  // Shows or hides the headset's tool-bar button.
  void onEnableXR();
  void onPause_internal(unsigned pauseFlags);
  // The "Place lights" window shows the light type being placed, quietly.
  void showPlacedLightType(int lightType, bool disc);
  // Chooses entry `index` (0 the first) of the place-lights window's light
  // types, as picking it there does; nothing for an index it lacks.
  void choosePlacedLightEntry(int index);
  // Checks the chosen tool's action and opens its popups (tool numbers as
  // the application keeps them).
  void onToolChoice_internal(int tool);
  // 0 ray hit, 1 target, 2 selection.
  void onNavigationPivotTypeChanged(int navPivotType);
  void updateResolutionFilterButton();
  // The viewport shows another render element; the denoiser works only on
  // the beauty view.
  void onViewModeChanged(int index);
  // The upscaling controls that fit the denoiser choice.
  void showUpscalingFor(int denoiserChoice);
  // Colour corrections on or off: off puts away the page's boxes that are
  // on, on brings back those it put away.
  void onToggleColorCorrections(bool checked);
  // The rows of one tone range (0-3; -1 the stored one) while visible.
  void showColorBalanceRange(bool visible, int range);
  // Loads quality preset `index` (0 Low to 3 Ultra, 4 Custom) into the
  // render core's options; the quality slider shows it.
  void onRenderQualityPresetChange(int index);
  void refreshRenderQualityPresets();
  void saveCustomQualityPreset();
  bool isPresetOption(const kldx::Property& option) const;
  void onAutoUpdateAnimChange(bool enabled);
  // The space action flips between world and local space, or shows the
  // space the setting holds.
  void toggleCoordinateSpace();
  void showCoordinateSpace(bool local);
  // An advanced camera group's button: folds its group box in place, or
  // opens or closes its dialog.
  void toggleAdvancedCameraOptions(QWidget* dialog, QWidget* groupBox, QAbstractButton* button);
  // Leaving the camera options closes their open advanced dialogs.
  void onOptionTabChanged(int tabIdx);
  // The "Create scene state" pop-up with a free name: under the creation
  // bar from the window, else at the pointer. "Create" makes the state.
  void onCreateSceneStateButtonClicked(bool openFromMainWindow = true);
  // The outliner has a selection or has none.
  void onSelectionAvailable(bool selectionAvailable);
  // The light lister's header: display mode (`LightUIMode` 1-3), every
  // light on or off, every row folded out or in, the selected lights out of
  // their groups; and the selection marks of its rows.
  void onLightsMode_internal(int mode);
  void onToggleAllLights_internal(bool lightsOn);
  void onExpandAllLights_internal(bool expand);
  void onUngroupSelectedLights_internal();
  // The light sort button's choice changed: the rows follow it.
  void sortLights();
  // Every light in a row of its own, or instances grouped again.
  void onShowAllLightsChanged(bool showAll);
  // An object was renamed: the side panels show its new name.
  void updateObjectName(int32_t uid);
  // The selection changed elsewhere (viewport, undo): the outliner's rows
  // and the light rows' marks follow.
  void updateObjectSelection(const std::vector<int32_t>& selected, const std::vector<int32_t>& deselected);
  // Asks for a photometric file, starting in the folder of the last one
  // taken; empty when cancelled.
  QString askPhotometricFile();
  // A photometric file a light took goes first in its recent list.
  void addRecentPhotometricFile(const QString& path);
  // "Regenerate displacement": the button says it is busy while the scene
  // is tessellated again for the view.
  void regenerateDisplacement();
  // The camera options panel laid out again for the chosen camera type,
  // lens and exposure modes; the first build (`rebuild` false) makes its
  // "Regenerate displacement" button, which goes below the rows.
  void rebuildCameraOptions(bool rebuild);
  // The camera options' fields take the scene's values as their reset
  // values.
  void refreshCameraOptions();
  // The advanced camera groups change between dialogs and folding boxes:
  // the open dialogs close and the panel is laid out again.
  void onAdvCamParamsDialogs();
  // Length fields take the unit of the scene's metres per unit; the
  // placement distances scale with it.
  void onRenderMetersScaleChanged(double value);
  void onRecord_internal(bool checked);
  void onQuickRecordVideo(bool checked);
  void onRecordVideo(const QString& fileName, bool generateName);
  void onStopVideo();
  // The end of an offline snapshot (or of one frame of a sequence) and of
  // a sequence: their messages and the last-render line.
  void endSnapshot(const QString& fileName, float secondsElapsedRender, float secondsElapsedWrite, int frameNumber,
                   int totalFrames, bool aborted);
  void endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted);
  // The offline render's progress window: opened for a job of `numFrames`
  // frames (1 a snapshot), then told of each rendered sample; the job's end
  // closes it.
  void beginSnapshotSequence(int numFrames);
  void updateSnapshotProgress(int frame, int samples, int maxSamples);
  TirselRenderProgressDialog* renderProgressDialog() const { return renderProgress; }
  TirselVideoStartDialog* videoStartDialog() const { return videoStart; }
  // Records the previz video after checking the denoiser, the animation
  // and the dynamic textures.
  void onRecordAnimPreviz();
  // The render set-up dialog was cancelled: its pause for an offline render
  // ends.
  void onRenderStartCancelled();
  // Tools > High Quality Render: the render setup on the animation's frames.
  void onRenderSetup();
  // Prepares and opens the render setup for frames `firstFrame` to
  // `lastFrame` at `fps`.
  // Opens the render setup; a host application's request hides the queue.
  void onDialogStartOffline(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest = false);
  // The render setup; null when the application offers none.
  TirselRenderStartDialog* renderStartDialog() const { return renderStart; }
  // The render setup prepared as for an opening on the animation's frames,
  // without opening it; null when there is none.
  TirselRenderStartDialog* preparedRenderSetup();
  // A box through the window's message seam, for the window's dialogs.
  QMessageBox::StandardButton showMessageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons);
  // The video start dialog's "record": a file is asked for (MP4 or
  // Matroska) and the viewport recorded into it.
  void onVideoStartRecording();
  // A newer version named `name` can be downloaded from `url`: a link in
  // the top bar until it is clicked; after a check the user asked for, a
  // question whether to open the page.
  void onUpdateAvailable(const QVersionNumber& version, const QString& name, const QString& url);
  // No newer version: said only after a check the user asked for.
  void onUpdateNotAvailable();

 Q_SIGNALS:
  void fullscreenToggled(bool fullscreen);
  void dialogOptionsActivated();
  void updateCheckRequested();
  void setLogFilter(bool dev, bool inf, bool wrn, bool err);
  void requestClearWarningAndErrorCounters();
  void colorCorrectionsToggled(bool on);
  void updateLinkClicked();
  void lightModeUsed(int mode);
  // The camera lister made a new group from its button.
  void cameraGroupCreated();
  // A button of the pivot dialog was used.
  void pivotAdjustedToBB();
  void qualityPresetChanged(int qualityPreset);
  // The user switched the interactive upscaling, the grid overlay or the
  // HDR display, or edited the timeline.
  void upscaleToggled(bool upscale);
  void gridOverlayToggled(bool gridOverlay);
  void hdrToggled(bool hdr);
  // The viewport is held at the render resolution (Fill is off).
  void viewportStrechingDisabled();
  void animationEdited(bool shotMode);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Keys reach the application's navigation once: those the viewport had
  // are not offered again.
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // Moving or resizing the window closes the open drop-down panel.
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Drags from outside go to the application (tirsel_main_window_drops.cpp).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  WindowPersistence persistence();
  // The left and right tab bars.
  std::array<TirselSideBar*, 2> sideBars() const;
  // The resolution editor in its tool window, opened by the Camera page's
  // "Resolution" toggle.
  void buildResolutionTool();
  // Whether the key is bound to a command the viewport's key handling sees
  // before the window's actions.
  bool takenByViewportKeys(const QKeyEvent& event) const;
  void createMenus();
  // The controls' answers to the application's settings, and the capture
  // actions' own.
  void connectRenderControls();
  // The tool actions write the current tool; the tool bar follows it.
  void connectToolActions();
  // The side pages' own buttons: tone ranges, the render settings' page
  // switch, the lights and camera imports, a camera of the view.
  void connectPageControls();
  void connectColorBalanceRanges();
  // The render tool panel's denoiser, HDR and quality controls.
  void connectRenderToolPanel();
  // The core's post-processing option changed.
  void onPostProcessOptionChanged(const kldx::Property& option);
  // The light lister over the application's lights.
  void connectLightLister();
  // The outliner at the top of the Objects page, the scene-states panel on
  // the States page.
  void connectOutliner();
  // What the outliner's object panels are built with.
  ObjectPanelServices objectPanelServices();
  void connectSceneStates();
  void connectMaterialBrowser();
  void connectHomeButton();
  // The scene-states panel's sub-state editors onto their type pages.
  void placeSubStateEditors();
  // The creation bar, the drop-down panels' launcher and the navigation
  // panel's actions.
  void connectToolBars();
  // The top bar's pin and its shortcut's action keep `alwaysOnTop`.
  void connectPinButton();
  void connectViewFilters();
  // Opens an update notice's link when it is an http or https address;
  // whether it did.
  bool openUpdateLink(const QString& url);
  // Opens `address` in the desktop's browser; where none opens, a box shows
  // the address to copy.
  void openWebAddress(const QUrl& address);
  // The update link was clicked: it goes and the download page opens.
  void onUpdateLinkClicked();
  // The top bar's update link goes.
  void dropUpdateTag();
  void onCurrentToolChanged(int tool);
  // The tool-bar button that shows `action`; null when none does.
  QWidget* toolButtonOf(QAction* action) const;
  // A right click on a transform tool's button opens (or, for the current
  // tool, shows or hides) its dialog, on the snap button the snapping
  // dialog; false for any other widget.
  bool openToolDialog(QObject* watched);
  void onToolGroupSelectChanged(bool group);
  // Shows and logs an offline render's end message and passes its
  // last-render line to the scene statistics.
  void showCaptureEnd(const CaptureEndTexts& texts);
  void showSplash();
  // Shows one of the application's dialogs; the shortcut editor is
  // centred on the window first.
  // A menu entry that shows the application's dialog `which`.
  QAction* addDialogEntry(QMenu* menu, const char* icon, const char* text, WindowDialog which);
  void showWindowDialog(WindowDialog which);
  // A new web view in the asset browser dock, on the service's page.
  void createAmbrelBrowserView();
  // The dock's keys of the WindowState group: shown, floating, area,
  // position and size.
  void readAssetBrowserState(QSettings& ini);
  void writeAssetBrowserState(QSettings& ini) const;
  // A box through the message seam; in console mode the box's kind and
  // text are printed and Ok answered instead.
  QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons buttons);
  // The canonical folder of the scene file; empty without one.
  QString sceneFolder() const;
  void saveDefaultSceneSettings();
  void resetDefaultSceneSettings();

  WindowHost& host;
  AppProps& props;
  std::unique_ptr<MessageBoxes> boxes;
  std::unique_ptr<FileDialogs> files;
  DebugLogDialog::UrlOpener openUrl;
  std::unique_ptr<ReviewSessionDialogs> sessionDialogs;
  MainWindowPanelWidgets panelParts;
  QWidget* tools = nullptr;
  // What setUiVisible hid, to be shown again.
  std::vector<QPointer<QWidget>> hiddenUi;
  QSize iconSize{24, 24};
  QAction* headsetSettings = nullptr;
  BrowserViewMaker makeBrowserView;
  std::unique_ptr<WindowDialogs> namedDialogs;
  // Made on the first offline render, kept while the window lives.
  TirselRenderProgressDialog* renderProgress = nullptr;
  // Made with the window: Tools > Record Viewport to Video File opens it.
  TirselVideoStartDialog* videoStart = nullptr;
  void createVideoCapture(QAction* recordVideo);
  // Made once with the window, kept while it lives.
  TirselRenderStartDialog* renderStart = nullptr;
  void createRenderSetup();
  bool prepareRenderSetup(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest = false);
  QPointer<QDockWidget> ambrelDock;
  QMenuBar* menus = nullptr;
  QMenu* recentFilesMenu = nullptr;
  QAction* recordCamera = nullptr;
  QAction* quickRecord = nullptr;
  AnimationBar* animationBar = nullptr;
  TirselAnimationEditor* timelineEditor = nullptr;
  std::unique_ptr<TransformSnapping> snapping;
  std::unique_ptr<TransformPanelUpdate> transformPanel;
  std::unique_ptr<TransformPanelEdits> transformEdits;
  std::unique_ptr<TransformToolDialogs> toolDialogs;
  std::unique_ptr<LightLister> lights;
  TirselSceneOutlinerWidget* outliner = nullptr;
  TirselCameraLister* cameraListerWidget = nullptr;
  // The lister's search, type filter and sort row.
  std::unique_ptr<CameraListerHeader> cameraHeader;
  TirselSceneStatesWidget* sceneStates = nullptr;
  TirselMaterialBrowserWidget* materials = nullptr;
  QAction* pinAction = nullptr;
  QDialog* sceneStatePopup = nullptr;
  QLineEdit* sceneStateName = nullptr;
  // "Updating UI..." over the window while light rows are ungrouped.
  std::unique_ptr<WorkInProgressPopup> lightsBusy;
  // Where the option popups open; (-1, -1) until a popup stores one.
  QPoint popupPosition{-1, -1};
  bool placeLightsPlaced = false;
  bool placeDecalsPlaced = false;
  // What hideToolPopups put away.
  std::vector<QPointer<QWidget>> hiddenToolPopups;
  QSize resolution;
  TirselToolDialog* resolutionDialog = nullptr;
  TirselResolutionWidget* resolutionEditor = nullptr;
  int viewModeIndex = 0;
  // The denoiser amount the beauty view gets back.
  double beautyDenoiserAmount = 0.0;
  int colorCorrectionRange = 0;
  std::unique_ptr<RenderQualityPresets> qualityPresets;
  std::unique_ptr<OptionListWatch> postOptionsWatch;
  // The render tool panel's "Denoiser" row, linked to the core's amount.
  UIData* denoiserRow = nullptr;
  QAction* dalmoSession = nullptr;
  QAction* startServer = nullptr;
  QAction* stopServer = nullptr;
  QAction* changePort = nullptr;
  QAction* liveLinkStatus = nullptr;
  QAction* autoUpdate = nullptr;
  QAction* recordPreviz = nullptr;
  QMenu* assetLibraryMenu = nullptr;
  QAction* ambrelBrowser = nullptr;
  // "Check for Updates" asked once: every later answer is reported in a box,
  // either way.
  bool manualUpdateCheck = false;
  // The top bar's link to a newer version, and where it leads.
  QPointer<TirselClickableLabel> updateTag;
  QString updateUrl;
  // Disabled while a live-link host is connected.
  std::vector<QAction*> sceneFileActions;
  QFrame* frame = nullptr;
  TirselViewportWidget* view = nullptr;
  AspectRatioWidget* aspectFrame = nullptr;
  StatusStrip* strip = nullptr;
  StatusBanner* banner = nullptr;
  // The configuration open dialog's last folder (the scene open dialog's
  // is kept with the dialog locations).
  QString lastConfigFolder;
  QString lastImportFolder;
  // The window's states before full screen, and its size then.
  Qt::WindowStates statesBeforeFullscreen;
  QSize sizeBeforeFullscreen;
  QPointer<DebugLogDialog> debugLog;
  QPointer<QDialog> about;
  // From construction until it closes; it deletes itself then.
  QPointer<TirselSplashScreen> splash;
  DialogLocations folders;
  std::array<TirselRecentFiles, 8> recentLists;
  // The decal panels' mask textures, made with the first panel.
  std::unique_ptr<RecentFilesAndMenu> maskTextureMenu;
  // The recent-file menus of the LUT, environment and background rows.
  std::unique_ptr<RecentFilesAndMenu> lutFilesMenu;
  std::unique_ptr<RecentFilesAndMenu> environmentFilesMenu;
  std::unique_ptr<RecentFilesAndMenu> backgroundFilesMenu;
  std::map<int, QAction*> commandActions;
};
