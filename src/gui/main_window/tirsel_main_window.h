#pragma once
// The program's top-level window: owns one object per area (menus, side
// pages, tool bars, drops, captures, render set-up, session) and answers
// for them through the areas' `...Calls` bases; itself it holds the
// viewport in its frame, the status strip and banner below it, the Debug
// Log dialog, the close question and the window's share of pellorn.ini.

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
#include "gui/main_window/window_captures.h"
#include "gui/main_window/window_dialogs.h"
#include "gui/main_window/window_drops.h"
#include "gui/main_window/window_menus.h"
#include "gui/main_window/window_render_setup.h"
#include "gui/main_window/window_session.h"
#include "gui/main_window/window_side_pages.h"
#include "gui/main_window/window_tool_bars.h"
#include "gui/main_window/window_state.h"
#include "gui/widgets/layout/ratio_frame_widget.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gui/widgets/windows/splash_screen.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "gui/widgets/render/viewport_widget.h"
#include "gui/widgets/windows/work_in_progress_popup.h"

class AnimationBar;
class TirselAnimationEditor;
class AppProps;
class QDialog;
class QSettings;
class FileDialogs;
class QAction;
class QFrame;
class QMenu;
class MessageBoxes;
class StatusBanner;
class StatusStrip;
class TirselSideBar;
class WindowHost;
class OptionListWatch;
class RenderQualityPresets;
struct UIData;

namespace kldx {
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

class TirselMainWindow : public QMainWindow,
                         public WindowCaptureCalls,
                         public WindowMenuCalls,
                         public WindowRenderSetupCalls,
                         public WindowSessionCalls,
                         public WindowSidePageCalls,
                         public WindowToolBarCalls {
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
  // A box through the message seam; in console mode the box's kind and
  // text are printed and Ok answered instead.
  QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons buttons);
  // The file dialogs the window asks through.
  FileDialogs& fileDialogs() { return *files; }
  // The application's dialogs the menus open; null when it offers none.
  WindowDialogs* windowDialogs() const { return namedDialogs.get(); }
  // The canonical folder of the scene file; empty without one.
  QString sceneFolder() const;
  // Opens `address` in the desktop's browser; where none opens, a box shows
  // the address to copy.
  void openWebAddress(const QUrl& address);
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
  // The scene is closed: what its panels showed of it goes, and a camera
  // recording ends.
  void clearSceneUi();

  void toggleFullscreen();
  // Shows the asset browser dock in `area`, made on first use while the
  // asset library's service answers, or hides it.
  void toggleAmbrelBrowser(bool show, Qt::DockWidgetArea area);
  QDockWidget* assetBrowserDock() const { return ambrelDock; }
  // Hides the bars, side bars, strip and open tool dialogs, remembering
  // them, or shows what was hidden again; nothing when already so.
  void setUiVisible(bool show);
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
  // False, changing nothing, while the "Collision" action is disabled.
  bool setCamCollisions(bool enable, bool quiet);
  // The resolution the core renders at, shown in the status bar.
  void setRenderResolution(uint32_t width, uint32_t height);
  QSize renderResolution() const { return resolution; }
  // The transform panel shows `count` selected objects (offsets for
  // several), in local or world space.
  void updateTransformPanel(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate,
                            const KUtils::Vector& scale, const KUtils::Vector& pivot, bool local);

  // The animation bar follows the main animation; while it plays, camera
  // collisions are off and cannot be switched on.
  void syncAnimationControls(bool playing);
  // Under the viewport while the application has a main animation.
  AnimationBar* animationControls() const { return animationBar; }
  // Beside the bar while the application lets the timeline be edited.
  TirselAnimationEditor* animationEditor() const { return timelineEditor; }
  // The editor toggle of the bar: the panels beside the bar and the
  // editor's track rows shown or put away.
  void onToggleAnimEditor(bool checked);

  // A warning under the program's title through the window's message box.
  QMessageBox::StandardButton askWarning(const QString& text, QMessageBox::StandardButtons buttons);

  // No context menu for tool bars and dock titles.
  QMenu* createPopupMenu() override { return nullptr; }

  // Once the render core exists (tirsel_main_window_render_core.cpp): the
  // render settings, colour corrections, environment and clay mode rows over
  // the core's options, the tool panels' links to them, the quality presets
  // and the connections that need the core. Only the first call builds.
  void setupRenderCoreUI();
  // After a scene load: the listers' searches, type filters and sorting,
  // and the view mode, back to their starting state.
  void resetListerFilters();
  // Null until the render core's set-up.
  RenderQualityPresets* renderQualityPresets() const { return qualityPresets.get(); }

 public Q_SLOTS:
  void onWarningOrErrorChange(int numWarnings, int numErrors);
  // The scene file's name changed: title, recent files and their folders.
  void onSceneFilename_internal(const QString& fileName);
  // The window and its own top-level children stay above other windows.
  void onAlwaysOnTop(bool onTop);
  // Tool-bar and side-bar icons take this size, within 16 to 32 pixels.
  void onChangeIconSize_internal(int pxSize);
  // Hovering a side bar's tab opens its page (non-zero) or does not.
  void onToggleHoverTabs_internal(int enableHover);
  // Shows or hides the headset's tool-bar button.
  void onEnableXR();
  void onPause_internal(unsigned pauseFlags);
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
  // A box through the window's message seam, for the window's dialogs.
  QMessageBox::StandardButton showMessageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons);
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
  // Drags from outside go to the application (WindowDrops).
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
  // The controls' answers to the application's settings, and the capture
  // actions' own.
  void connectRenderControls();
  // The side pages' own buttons: tone ranges, the render settings' page
  // switch, the lights and camera imports, a camera of the view.
  void connectPageControls();
  void connectColorBalanceRanges();
  // The render tool panel's denoiser, HDR and quality controls.
  void connectRenderToolPanel();
  // The core's post-processing option changed.
  void onPostProcessOptionChanged(const kldx::Property& option);
  void connectHomeButton();
  void showSplash();
  // A new web view in the asset browser dock, on the service's page.
  void createAmbrelBrowserView();
  // The dock's keys of the WindowState group: shown, floating, area,
  // position and size.
  void readAssetBrowserState(QSettings& ini);
  void writeAssetBrowserState(QSettings& ini) const;

  WindowHost& host;
  AppProps& props;
  std::unique_ptr<MessageBoxes> boxes;
  std::unique_ptr<FileDialogs> files;
  DebugLogDialog::UrlOpener openUrl;
  MainWindowPanelWidgets panelParts;
  QWidget* tools = nullptr;
  // What setUiVisible hid, to be shown again.
  std::vector<QPointer<QWidget>> hiddenUi;
  QSize iconSize{24, 24};
  BrowserViewMaker makeBrowserView;
  std::unique_ptr<WindowDialogs> namedDialogs;
  QPointer<QDockWidget> ambrelDock;
  AnimationBar* animationBar = nullptr;
  TirselAnimationEditor* timelineEditor = nullptr;
  std::unique_ptr<TransformPanelUpdate> transformPanel;
  std::unique_ptr<TransformPanelEdits> transformEdits;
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
  QFrame* frame = nullptr;
  TirselViewportWidget* view = nullptr;
  AspectRatioWidget* aspectFrame = nullptr;
  StatusStrip* strip = nullptr;
  StatusBanner* banner = nullptr;
  // The window's states before full screen, and its size then.
  Qt::WindowStates statesBeforeFullscreen;
  QSize sizeBeforeFullscreen;
  QPointer<DebugLogDialog> debugLog;
  QPointer<QDialog> about;
  // From construction until it closes; it deletes itself then.
  QPointer<TirselSplashScreen> splash;
  DialogLocations folders;
  std::array<TirselRecentFiles, 8> recentLists;
  // The recent-file menus of the LUT, environment and background rows.
  std::unique_ptr<RecentFilesAndMenu> lutFilesMenu;
  std::unique_ptr<RecentFilesAndMenu> environmentFilesMenu;
  std::unique_ptr<RecentFilesAndMenu> backgroundFilesMenu;
  std::map<int, QAction*> commandActions;
  // What the areas ask of the window, answered by it; before them, so that
  // it outlives them.
  std::unique_ptr<WindowShell> shell;
  // One object per area, each made where the window's build first needs it.
  std::unique_ptr<WindowCaptures> captures;
  std::unique_ptr<WindowMenus> menus;
  std::unique_ptr<WindowRenderSetup> renderSetup;
  std::unique_ptr<WindowDrops> drops;
  std::unique_ptr<WindowSession> session;
  std::unique_ptr<WindowSidePages> sidePages;
  std::unique_ptr<WindowToolBars> toolBars;
};
