/*
 * Assembles the main window and passes events and requests between its areas, the host and the
 * dialogs. The constructor builds the areas one after another around a shared shell, through which
 * they call back into the window; finishInitialization then sizes the window, restores the stored
 * state and adapts it to the available features and to headless runs. The base classes are given
 * the area members before the constructor body fills them, so calls through them need a finished
 * construction. Restoring and saving use the same WindowPersistence bundle, and every command's
 * action is found by its id in commandActions.
 */
#include "gui/widgets/theme/dark_palette.h"
#include "gui/main_window/tirsel_main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyleFactory>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "gui/animation_bar.h"
#include "gui/panels/camera/camera_lister_header.h"
#include "gui/panels/option_list_watch.h"
#include "gui/panels/render/render_quality_presets.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/review_session_dialogs.h"
#include "gui/commands/shortcut_bindings.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/startup/splash_pictures.h"
#include "gui/panels/status/status_banner.h"
#include "gui/panels/status/status_strip.h"
#include "gui/panels/tools/tool_panels.h"
#include "gui/panels/tools/transform_snapping.h"
#include "gui/widgets/windows/widget_auto_hider.h"
#include "gui/widgets/theme/dark_title_bar.h"
#include "gui/widgets/theme/tirsel_style.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"
#include "props/scene_props.h"

namespace {

// Undo and redo notices leave the status bar after three seconds, sooner than the ten of
// kResultMessageMs.
constexpr int kUndoMessageMs = 3000;

}  // namespace

// A cancelled dialog returns an empty path, which callers have to test for.
QString PlainFileDialogs::openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                       const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

// The filter pointer works both ways: its text preselects a filter, and the user's choice is
// written back to it. Null skips both, and a cancelled dialog again gives an empty path.
QString PlainFileDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                       const QString& filter, QString* selectedFilter) {
  return QFileDialog::getSaveFileName(parent, caption, folder, filter, selectedFilter);
}

namespace {

// Wraps the application's style in the program's (tool tips, tool bars'
// overflow buttons); once is enough for every window.
void installStyle() {
  if (qobject_cast<const TirselStyle*>(QApplication::style()->proxy()) != nullptr) return;
  // The base style is created anew from the current one's name instead of being passed on itself,
  // because QApplication::setStyle deletes the style it replaces.
  QApplication::setStyle(new TirselStyle(QStyleFactory::create(QApplication::style()->name())));
}

}  // namespace

namespace {

// The window as its areas see it.
class MainWindowShellLink final : public WindowShell {
 public:
  // Forwards every call to the window and keeps no state of its own. It holds a plain reference,
  // so it must not be used after the window is gone.
  explicit MainWindowShellLink(TirselMainWindow& window_) : window(window_) {}

  QMainWindow& widget() override { return window; }
  QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons buttons) override {
    // Ends in showMessageBox, so an area's report is printed in console mode without the area
    // having to know about that mode.
    return window.ask(icon, title, text, buttons);
  }
  MessageBoxes& messageBoxes() override { return window.messageBoxes(); }
  FileDialogs& fileDialogs() override { return window.fileDialogs(); }
  void showStatusMessage(const QString& text, int timeoutMs) override { window.showStatusMessage(text, timeoutMs); }
  void updateStatusBanner(int bits, bool on) override { window.updateStatusBanner(bits, on); }
  DialogLocations& dialogLocations() override { return window.dialogLocations(); }
  std::array<TirselRecentFiles, 8>& recentFileLists() override { return window.recentFileLists(); }
  WindowDialogs* windowDialogs() const override { return window.windowDialogs(); }
  QString sceneFolder() const override { return window.sceneFolder(); }
  void openWebAddress(const QUrl& address) override { window.openWebAddress(address); }
  void addCommandAction(int commandId, QAction* action) override { window.addCommandAction(commandId, action); }
  const MainWindowPanelWidgets& panelWidgets() const override { return window.panelWidgets(); }
  TirselViewportWidget* viewport() const override { return window.viewport(); }
  void setPaused(unsigned pauseFlags) override { window.setPaused(pauseFlags); }
  bool setCamCollisions(bool enable, bool quiet) override { return window.setCamCollisions(enable, quiet); }
  void toggleAmbrelBrowser(bool show, Qt::DockWidgetArea area) override { window.toggleAmbrelBrowser(show, area); }
  void toggleFullscreen() override { window.toggleFullscreen(); }
  void showDebugLog() override { window.showDebugLog(); }
  void showAbout() override { window.showAbout(); }
  void onEnableXR() override { window.onEnableXR(); }
  void refreshCameraOptions() override { window.refreshCameraOptions(); }
  void onCreateSceneStateButtonClicked(bool openFromMainWindow) override {
    window.onCreateSceneStateButtonClicked(openFromMainWindow);
  }
  // These raise the window's own signals, so a listener connected to the window hears them
  // whichever area the request came from.
  void emitDialogOptionsActivated() override { Q_EMIT window.dialogOptionsActivated(); }
  void emitUpdateCheckRequested() override { Q_EMIT window.updateCheckRequested(); }
  void emitUpdateLinkClicked() override { Q_EMIT window.updateLinkClicked(); }
  void emitLightModeUsed(int mode) override { Q_EMIT window.lightModeUsed(mode); }
  void emitCameraGroupCreated() override { Q_EMIT window.cameraGroupCreated(); }
  void emitPivotAdjustedToBB() override { Q_EMIT window.pivotAdjustedToBB(); }
  void emitUpscaleToggled(bool upscale) override { Q_EMIT window.upscaleToggled(upscale); }
  void emitGridOverlayToggled(bool gridOverlay) override { Q_EMIT window.gridOverlayToggled(gridOverlay); }

 private:
  TirselMainWindow& window;
};

}  // namespace

// Seams left empty for the message boxes, the file dialogs or the URL opener get the plain
// implementations, so those three can be used without a test. The named dialogs may stay null and
// are tested before each use.
TirselMainWindow::TirselMainWindow(WindowHost& host_, AppProps& props_, WindowSeams seams)
    : WindowCaptureCalls(captures),
      WindowMenuCalls(menus),
      WindowRenderSetupCalls(renderSetup),
      WindowSessionCalls(session),
      WindowSidePageCalls(sidePages),
      WindowToolBarCalls(toolBars),
      host(host_),
      props(props_),
      boxes(seams.boxes ? std::move(seams.boxes) : std::make_unique<PlainMessageBoxes>()),
      files(seams.files ? std::move(seams.files) : std::make_unique<PlainFileDialogs>()),
      openUrl(seams.openUrl ? std::move(seams.openUrl) : DebugLogDialog::UrlOpener(&QDesktopServices::openUrl)),
      makeBrowserView(std::move(seams.makeBrowserView)),
      namedDialogs(std::move(seams.dialogs)) {
  // Lists and settings names are paired by index. Reordering one without the other would store a
  // list under another list's name.
  for (size_t i = 0; i < recentLists.size(); ++i) recentLists[i].settingsArrayName = QString::fromLatin1(kRecentFileArrays[i]);
  setFocusPolicy(Qt::ClickFocus);
  installStyle();
  enableDarkTitleBar(*this);
  // The shell has to exist before the first area, since every area is constructed with a reference
  // to it.
  shell = std::make_unique<MainWindowShellLink>(*this);
  session = std::make_unique<WindowSession>(*shell, host, props, std::move(seams.sessionDialogs));
  drops = std::make_unique<WindowDrops>(*shell, host, props);
  // A headless run shows only its viewport, off screen: nobody sees a splash.
  if (!props.headless()) showSplash();

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralwidget"));
  auto* grid = new QGridLayout(central);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(0);
  grid->setContentsMargins(0, 0, 0, 0);
  setCentralWidget(central);
  setWindowTitle(windowTitleText());

  // The order from here on follows the constructor arguments: the menus dereference captures,
  // render setup and session, the side pages need the panels and the menus, and the tool bars,
  // built further down, need the side pages. Moving one up would dereference a null pointer.
  captures = std::make_unique<WindowCaptures>(*shell, host, props);
  renderSetup = std::make_unique<WindowRenderSetup>(*shell, host, props);
  if (namedDialogs) namedDialogs->build(*this);
  menus = std::make_unique<WindowMenus>(*shell, host, props, *captures, *renderSetup, *session);
  // The builder is a temporary that is destroyed at the end of this statement; what it built lives
  // on in panelParts.
  panelParts = (seams.panels ? std::move(seams.panels) : std::make_unique<WindowPanelsBuilder>())
                   ->build(*this, *menus->menuBar());
  sidePages = std::make_unique<WindowSidePages>(*shell, host, props, panelParts, *menus);
  // The host is probed only when the panels have a headset action to show. Checking the menu's
  // action keeps it in step with the one made visible.
  if (panelParts.headsetAction && host.probeXrHeadset()) {
    panelParts.headsetAction->setVisible(true);
    menus->headsetSettingsAction()->setChecked(true);
  }

  frame = new QFrame(central);
  frame->setObjectName(QStringLiteral("vpFrame"));
  auto* frameLayout = new QHBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  view = new TirselViewportWidget(frame);
  // An explicit minimum takes the place of the widget's minimum size hint in the layout, so the
  // viewport can shrink almost to nothing with the window.
  view->setMinimumSize(1, 1);
  frameLayout->addWidget(view);
  // The frame keeps the render's aspect inside whatever room it gets.
  aspectFrame = new AspectRatioWidget(frame, 16, 9);
  aspectFrame->setObjectName(QStringLiteral("vpAspectWrapper"));
  buildResolutionTool();
  view->resolutionWidget = resolutionEditor;

  tools = new QWidget(central);
  auto* toolGrid = new QGridLayout(tools);
  toolGrid->setSpacing(0);
  toolGrid->setContentsMargins(0, 0, 0, 0);
  toolGrid->addWidget(panelParts.leftTabs, 0, 0);
  toolGrid->addWidget(panelParts.toolGroups, 0, 1, 1, 2);
  toolGrid->addWidget(panelParts.rightTabs, 0, 3);

  auto* mainArea = new QWidget(central);
  auto* areaGrid = new QGridLayout(mainArea);
  areaGrid->setSpacing(2);
  areaGrid->setContentsMargins(0, 0, 0, 0);
  areaGrid->addWidget(aspectFrame, 0, 1);
  // The stacks float over the main area until their bars pin them into
  // its grid.
  for (auto [bar, stack] : {std::pair{panelParts.leftTabs, panelParts.leftSideBar},
                            std::pair{panelParts.rightTabs, panelParts.rightSideBar}}) {
    stack->setParent(mainArea);
    // The floating stacks hide when the pointer leaves them: their hider
    // hears hover events only with this.
    stack->setAttribute(Qt::WA_Hover);
    bar->setCentralLayout(areaGrid);
  }
  // The stack must really be a QStackedWidget: the cast would otherwise give null, the connection
  // would fail, and the side pages would not hear of tab changes.
  connect(qobject_cast<QStackedWidget*>(panelParts.leftSideBar), &QStackedWidget::currentChanged, sidePages.get(),
          &WindowSidePages::onOptionTabChanged);
  // Feeds the Enter branch of eventFilter, which starts the hiders of the floating panels.
  frame->installEventFilter(this);
  // Without an animation both the bar and the editor stay null, so later code has to test
  // animationBar before using it.
  if (AnimationPlayback* animation = host.mainAnimation(); animation != nullptr) {
    // The editor puts the play button at the top of its toolbar column.
    QToolButton* playButton = nullptr;
    // Editing is optional on top of playback: when the host offers none, the bar is built with a
    // null editor and no separate play button is made.
    if (AnimationEditing* editing = host.animationEditing(); editing != nullptr) {
      playButton = new QToolButton;
      playButton->setIconSize(QSize(24, 24));
      timelineEditor = new TirselAnimationEditor(*editing, playButton, *boxes);
      connect(timelineEditor, &TirselAnimationEditor::animationEdited, this, &TirselMainWindow::animationEdited);
    }
    animationBar = new AnimationBar(
        *animation, timelineEditor,
        [this](std::unique_ptr<Action> action) { host.addUndoAction(std::move(action)); }, mainArea);
    areaGrid->addWidget(animationBar, 1, 1);
    connect(animationBar, &AnimationBar::playTriggered, this, [this](bool play) { host.onToggleAnimation(play); });
    connect(animationBar->editorAction(), &QAction::toggled, this, &TirselMainWindow::onToggleAnimEditor);
    if (timelineEditor) {
      // The editor takes the button and the bar takes the editor, so the button is created without
      // an action and receives the bar's play action only once the bar exists.
      playButton->setDefaultAction(animationBar->playAction());
      animationBar->placeTimeline(timelineEditor->toolbarWidget(), timelineEditor);
    }
  }
  // The viewport's cell, row 0 and column 1, takes all spare room; the animation bar and the
  // pinned side stacks keep the size they ask for.
  areaGrid->setRowStretch(0, 1);
  areaGrid->setColumnStretch(1, 1);

  strip = new StatusStrip(central);
  connect(strip, &StatusStrip::debugLogRequested, this, &TirselMainWindow::showDebugLog);
  // setLogFilter is itself a signal, relayed from the strip. showDebugLog connects it to the
  // dialog, so a filter request sent before a dialog exists reaches no dialog.
  connect(strip, &StatusStrip::logFilterRequested, this, &TirselMainWindow::setLogFilter);
  connect(strip, &StatusStrip::clearCountersRequested, this, &TirselMainWindow::requestClearWarningAndErrorCounters);

  // Built after the strip, because it works on the strip's labels as well as on the viewport's
  // frame; the update that follows gives them their first look.
  banner = new StatusBanner({frame, strip->bannerTagWidget(), strip->bannerPrefixLabel(), strip->bannerStateLabel(),
                             strip->resolutionLabel()},
                            makeDarkPalette().color(QPalette::Highlight),
                            makeDarkPalette().color(QPalette::PlaceholderText), this);
  updateStatusBanner(0, false);
  toolBars = std::make_unique<WindowToolBars>(*shell, host, props, panelParts, *menus, *sidePages);
  connectRenderControls();
  connect(&host.sceneProps(), &SceneProps::filenameSceneChanged, this, &TirselMainWindow::onSceneFilename_internal);

  connect(&props, &AppProps::alwaysOnTopChanged, this, &TirselMainWindow::onAlwaysOnTop);
  connect(&props, &AppProps::showTabsOnHoverChanged, this, &TirselMainWindow::onToggleHoverTabs_internal);
  // The signal reports later changes only, so the present setting is applied here by hand.
  onToggleHoverTabs_internal(props.showTabsOnHover());

  grid->addWidget(panelParts.topBar, 0, 0, 1, 3);
  grid->addWidget(tools, 1, 0, 1, 3);
  grid->addWidget(mainArea, 2, 0, 1, 3);
  grid->addWidget(strip, 4, 0, 1, 3);
  adjustSize();
}

TirselMainWindow::~TirselMainWindow() {
  delete splash.data();  // still open: no first window was shown
  // Runs in the destructor's body, while the side bars and editors that persistence() refers to
  // still exist; members and child widgets are destroyed after it.
  saveWindowState();
  delete debugLog.data();  // an undocked one is no child of the window
}

void TirselMainWindow::showSplash() {
  const ProgramVersion version = host.programVersion();
  auto* pictures = new SplashPictures(host.programFolder() + QStringLiteral("/splash.dat"),
                                      QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch));
  const QScreen* primary = QGuiApplication::primaryScreen();
  const qreal ratio = primary ? primary->devicePixelRatio() : 1.0;
  splash = new TirselSplashScreen(pictures->next(ratio));
  // The pictures had to exist first to supply the splash's first image. Handing them to the splash
  // afterwards makes both go together.
  pictures->setParent(splash);
  splash->setAttribute(Qt::WA_DeleteOnClose);
  splash->show();
  // Paints the splash at once, as the constructor goes on without returning to the event loop.
  // User input is held back so that no click or key reaches a half-built window.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // A child of the splash, so it stops when the splash closes and is deleted. At 90 ms it asks for
  // about eleven pictures a second, fewer while start-up work keeps events waiting.
  auto* timer = new QTimer(splash);
  connect(timer, &QTimer::timeout, splash, [screen = splash.data(), pictures, ratio] {
    if (screen->isVisible()) screen->setPixmap(pictures->next(ratio));
  });
  timer->start(90);
}

void TirselMainWindow::finishInitialization(QWidget* firstWidget) {
  // There is no splash in a headless run, and it may have been closed already. Without a separate
  // first widget the main window is the one waited for.
  if (splash) closeSplashWhenShown(*splash, firstWidget ? *firstWidget : *this);
  for (TirselSideBar* bar : sideBars()) bar->togglePin();
  // The action stays visible but disabled, with the reason in its tool tip, unlike the upscaling
  // toggle below, which disappears from its tool bars.
  if (!host.dlssDenoiserAvailable()) {
    captures->recordPrevizAction()->setEnabled(false);
    captures->recordPrevizAction()->setToolTip(windowText("This action is disabled because it requires the DLSS denoiser"));
  }
  // Without DLSS upscaling the interactive upscaling goes, with the
  // separator before it.
  RenderSettingsWidgets& settings = panelParts.renderSettings;
  if (!host.dlssUpscalingAvailable() && settings.upscaleInteractive != nullptr) {
    // An action can sit in several widgets; it is taken out of tool bars only and is not deleted.
    for (QObject* owner : settings.upscaleInteractive->associatedObjects())
      if (auto* bar = qobject_cast<QToolBar*>(owner)) bar->removeAction(settings.upscaleInteractive);
    if (settings.upscaleSeparator != nullptr) settings.upscaleSeparator->setVisible(false);
    // Null marks the toggle as absent for code that tests the pointer, as the condition above
    // does.
    settings.upscaleInteractive = nullptr;
  }
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // A screen 1900 wide gets the small size, one 1920 wide the large one. This is only a starting
  // size, set before restoreWindowState reads the stored one.
  if (screen && screen->geometry().width() < 1901)
    resize(1240, 680);
  else
    resize(1880, 1000);
  restoreWindowState();
  if (namedDialogs) namedDialogs->finishInitialization();
  // Before any scene, a right click on a camera field restores the start
  // settings.
  refreshCameraOptions();
  // Comes after the restore, so that a stored layout cannot bring the hidden parts back.
  if (props.headless()) {
    // Only the viewport, over the whole screen.
    for (TirselSideBar* bar : sideBars()) {
      // togglePin flips the state, so it may run only on a pinned bar; on a floating one it would
      // pin it.
      if (bar->isPinned()) bar->togglePin();
      bar->hide();
    }
    for (QWidget* part : {panelParts.leftSideBar, panelParts.rightSideBar, panelParts.topBar, tools,
                          static_cast<QWidget*>(strip)})
      part->hide();
    if (animationBar != nullptr) animationBar->hide();
    toggleFullscreen();
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Collects what restoring and saving both need, so the two cannot drift apart. The braces fill the
// fields by position, so the order must match the struct's declaration. The callbacks capture the
// window, so the bundle should be used at once and not kept.
WindowPersistence TirselMainWindow::persistence() {
  return {*this,
          props,
          host.shortcutBindings(),
          [this](int id) { applyShortcut(id, host.shortcutBindings()[static_cast<size_t>(id)]); },
          folders,
          recentLists,
          sideBars(),
          [this](QSettings& ini) { readAssetBrowserState(ini); },
          [this](QSettings& ini) { writeAssetBrowserState(ini); },
          resolutionEditor};
}

std::array<TirselSideBar*, 2> TirselMainWindow::sideBars() const { return {panelParts.leftTabs, panelParts.rightTabs}; }

// Serves all watched objects in one place, told apart by pointer. Returning true swallows the
// event, and whatever no branch claims goes on to QMainWindow. The casts to mouse and key events
// rely on the type being tested before them.
bool TirselMainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Reaching the viewport puts away the floating side panels after their
  // delay.
  if (watched == frame && event->type() == QEvent::Enter)
    for (TirselSideBar* bar : sideBars())
      if (!bar->isPinned() && !bar->autoHider().timer.isActive()) bar->autoHider().timer.start();
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    // The click is swallowed only if the widget is enabled and a tool dialog was really opened;
    // otherwise it reaches the widget as an ordinary right click.
    if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->isEnabled() && toolBars->openToolDialog(watched))
      return true;
  }
  // The placement windows' keys keep driving the viewport's tools.
  if ((watched == panelParts.placeLights.panel || watched == panelParts.placeDecals.panel) &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    // Presses and releases are both forwarded, as a release kept back would leave the navigation
    // with a key still held down.
    host.handleNavigationInput(*static_cast<QKeyEvent*>(event));
    return true;
  }
  const std::array<QWidget*, 5>& panels = panelParts.launcher.panels;
  const bool inPanel = std::find(panels.begin(), panels.end(), watched) != panels.end();
  if (inPanel && event->type() == QEvent::MouseMove) return true;
  // Through the launcher, so that the toggles follow; the dialog's own
  // Escape would hide the panel and leave its toggle checked. A launcher
  // button passes Escape on to its bar.
  if ((inPanel || watched == panelParts.launcher.bar) && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    closeToolPanels(panelParts.launcher);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TirselMainWindow::restoreWindowState() {
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  WindowPersistence state = persistence();
  // Cleared because the loop below applies the binding of every registered command once the
  // restore is complete. Leaving it set would apply the stored ones twice.
  state.applyShortcut = nullptr;
  ::restoreWindowState(ini, state);
  // Restored bindings and the defaults of those not stored alike.
  for (const auto& [id, action] : commandActions) applyShortcut(id, host.shortcutBindings()[static_cast<size_t>(id)]);
  // The recent-file lists have just been read, so a menu filled before that would be out of date.
  rebuildRecentFilesMenu();
}

void TirselMainWindow::saveWindowState() {
  // The settings reach the disk when this object goes out of scope, at the end of the function.
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  ::saveWindowState(ini, persistence());
}

// Answers whether the caller may go on and drop the present scene. Console mode and an unmodified
// scene go on without asking.
bool TirselMainWindow::askToSaveChanges() {
  if (host.consoleMode() || !host.sceneModified()) return true;
  switch (boxes->show(QMessageBox::Warning, this, windowTitleText(),
                      QStringLiteral("The scene has been modified.\nDo you want to save your changes to a .pellorn file?"),
                      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
    case QMessageBox::Save:
      // The result of saving decides: if saveConfig returns false, the caller stops as it does
      // after Cancel, and the changes are not lost.
      return saveConfig();
    case QMessageBox::Discard:
      return true;
    default:
      // Also reached when the box is dismissed with Escape, which counts as Cancel.
      return false;
  }
}

void TirselMainWindow::closeEvent(QCloseEvent* event) {
  // Asked before anything is shut down, so that a refusal leaves the host and all windows as they
  // were.
  if (!askToSaveChanges()) {
    event->ignore();
    return;
  }
  host.onQuit();
  // Cuts the dock's signals first, so that closing the windows below does not run handlers
  // connected to it.
  if (ambrelDock) ambrelDock->disconnect();
  // Windows without a parent, such as an undocked debug log, would otherwise stay on screen after
  // the main window has closed.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this) window->close();
  event->accept();
}

void TirselMainWindow::keyPressEvent(QKeyEvent* event) {
  // The viewport's keys were offered to the navigation on their way here.
  if (QApplication::focusWidget() != view) host.handleNavigationInput(*event);
  QMainWindow::keyPressEvent(event);
}

void TirselMainWindow::keyReleaseEvent(QKeyEvent* event) {
  // The same focus test as for presses, so the navigation is offered both halves of a keystroke
  // once from here.
  if (QApplication::focusWidget() != view) host.handleNavigationInput(*event);
  QMainWindow::keyReleaseEvent(event);
}

void TirselMainWindow::moveEvent(QMoveEvent* event) {
  // An open tool panel is closed when the window moves, not moved along; resizeEvent does the
  // same.
  closeToolPanels(panelParts.launcher);
  QMainWindow::moveEvent(event);
}

void TirselMainWindow::resizeEvent(QResizeEvent* event) {
  closeToolPanels(panelParts.launcher);
  QMainWindow::resizeEvent(event);
}

bool TirselMainWindow::event(QEvent* event) {
  // First-person navigation takes keys that are also shortcuts as key
  // presses; so does the focused viewport's key handling for the keys it
  // sees first (another focused widget, a list searching as one types, keeps
  // them or leaves them to the actions).
  if (event->type() == QEvent::ShortcutOverride &&
      (host.firstPersonNavigation() ||
       (QApplication::focusWidget() == view && takenByViewportKeys(*static_cast<QKeyEvent*>(event)))))
    event->accept();
  if (event->type() == QEvent::StatusTip) {
    // QMainWindow would look for a status bar of its own, while this window's bar sits in the
    // strip, so tips are shown here. The empty tip that Qt sends when the pointer leaves an action
    // clears the message the same way.
    showStatusMessage(static_cast<QStatusTipEvent*>(event)->tip(), kResultMessageMs);
    event->accept();
    return true;
  }
  return QMainWindow::event(event);
}

// Compares the pressed key with the current bindings of the viewport's commands, so rebinding a
// command changes at once which keys the viewport claims.
bool TirselMainWindow::takenByViewportKeys(const QKeyEvent& event) const {
  const int chord = keyChord(event.key(), event.nativeVirtualKey(), event.modifiers());
  const ShortcutBindings& bindings = host.shortcutBindings();
  return std::any_of(kViewportKeyCommands.begin(), kViewportKeyCommands.end(), [&](int id) {
    const int bound = bindings[static_cast<size_t>(id)];
    // 0 stands for an unbound command and must not match, or a key event whose chord came out as 0
    // would be claimed by it.
    return bound != 0 && bound == chord;
  });
}

QMessageBox::StandardButton TirselMainWindow::ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
  return showMessageBox(icon, this, title, text, buttons);
}

QString TirselMainWindow::sceneFolder() const {
  const QString scene = host.sceneProps().filenameScene();
  // canonicalPath resolves symbolic links and is empty for a file that does not exist, so callers
  // get an empty folder both for an unnamed scene and for one that has vanished.
  return scene.isEmpty() ? QString() : QFileInfo(scene).canonicalPath();
}

void TirselMainWindow::updateStatusBanner(int bits, bool on) { banner->update(bits, on); }

// Null for an id without a registered action, so callers have to test the result.
QAction* TirselMainWindow::commandAction(int commandId) const {
  const auto found = commandActions.find(commandId);
  return found == commandActions.end() ? nullptr : found->second;
}

void TirselMainWindow::showStatusMessage(const QString& text, int timeoutMs) {
  QStatusBar& bar = *strip->statusBar();
  // The colour follows the words in the text. "error" is tested first, so a message with both
  // words turns red, while "Loaded with 2 warnings" turns yellow. The sheet is reset only when one
  // is set, which spares restyling the bar for every plain message.
  if (text.contains(QLatin1String("error"), Qt::CaseInsensitive))
    bar.setStyleSheet(QStringLiteral("QStatusBar { color: red }"));
  else if (text.contains(QLatin1String("warning"), Qt::CaseInsensitive))
    bar.setStyleSheet(QStringLiteral("QStatusBar { color: yellow }"));
  else if (!bar.styleSheet().isEmpty())
    bar.setStyleSheet(QString());
  bar.showMessage(text, timeoutMs);
}

void TirselMainWindow::updateStatusStats(const kldx::RenderStats& stats) {
  strip->showRenderStats(stats);
  // Asked anew with every statistics update, so the headset's display appears and disappears with
  // its session.
  if (const std::optional<HeadsetStatus> headset = host.headsetStatus())
    strip->showHeadset(headset->systemName, headset->sessionState);
  else
    strip->hideHeadset();
}

void TirselMainWindow::setLoadProgress(float fraction) { strip->setLoadProgress(fraction); }

void TirselMainWindow::setRenderDevicesText(const QStringList& names) { strip->setRenderDevices(names); }

void TirselMainWindow::showDebugLog() {
  // Has to be read before showFor, which replaces a detached dialog. Only a new dialog is
  // connected: connecting a reused one again would deliver each filter request several times. The
  // connection of a replaced dialog ends with its deletion.
  const bool fresh = !debugLog || debugLog->detached();
  DebugLogDialog::showFor(debugLog, host.logViewing(), this, openUrl);
  if (fresh) connect(this, &TirselMainWindow::setLogFilter, debugLog.data(), &DebugLogDialog::setLevelFilter);
}

void TirselMainWindow::onWarningOrErrorChange(int numWarnings, int numErrors) {
  strip->showCounts(numWarnings, numErrors);
}

void TirselMainWindow::updateLiveLinkHostIndicator() {
  strip->showLiveLinkHost(host.liveLinkHostKind(), host.liveLinkHostDescription());
}

// Sets a command's key and shows it in the tool tip; key 0 removes both. Ids without an action are
// ignored.
void TirselMainWindow::applyShortcut(int commandId, int key) {
  const auto found = commandActions.find(commandId);
  if (found == commandActions.end()) return;
  QAction* action = found->second;
  const QKeySequence sequence = key ? QKeySequence(key) : QKeySequence();
  action->setShortcut(sequence);
  static const QRegularExpression keySuffix(QStringLiteral(" \\[.*\\]$"));
  QString tip = action->toolTip();
  // Removes the suffix of the previous call before adding the new one: "Save [Ctrl+S]" rebound to
  // F5 becomes "Save [F5]", not "Save [Ctrl+S] [F5]".
  tip.remove(keySuffix);
  if (key) tip += QStringLiteral(" [") + sequence.toString(QKeySequence::NativeText) + QLatin1Char(']');
  action->setToolTip(tip);
}

// Names the next undo and redo steps in the actions' texts. Camera and scene steps have separate
// pairs of commands, and one call updates one pair. An empty name means that there is no step,
// which disables the action.
void TirselMainWindow::updateUndoRedoActions(int lastOperation, bool camera, const QString& undoName,
                                             const QString& redoName) {
  const auto update = [this](int id, const QString& text, bool enabled) {
    const auto found = commandActions.find(id);
    if (found == commandActions.end()) return;
    found->second->setText(text);
    found->second->setEnabled(enabled);
  };
  const auto tr = [](const char* text) { return QCoreApplication::translate("TirselMainWindow", text); };
  if (camera) {
    // With nothing to undo the text falls back to "Undo Camera"; a step named "Orbit" gives "Undo
    // Orbit".
    update(kUndoCameraCommand, undoName.isEmpty() ? tr("Undo Camera") : tr("Undo ") + undoName, !undoName.isEmpty());
    update(kRedoCameraCommand, redoName.isEmpty() ? tr("Redo Camera") : tr("Redo ") + redoName, !redoName.isEmpty());
  } else {
    update(kUndoCommand, tr("&Undo ") + undoName, !undoName.isEmpty());
    update(kRedoCommand, tr("&Redo ") + redoName, !redoName.isEmpty());
  }
  // A name of a single space still enables its action, as it is not empty, but gives no message.
  const auto named = [](const QString& name) { return !name.isEmpty() && name != QLatin1String(" "); };
  // The names look crossed because they describe the state after the operation: undoing "Move"
  // makes "Move" the next redo step, so its name arrives as redoName and the message reads "Undo
  // Move". A redo works the other way round.
  if (lastOperation == 1 && named(redoName)) showStatusMessage(tr("Undo ") + redoName, kUndoMessageMs);
  if (lastOperation == 2 && named(undoName)) showStatusMessage(tr("Redo ") + undoName, kUndoMessageMs);
}

QMessageBox::StandardButton TirselMainWindow::showMessageBox(QMessageBox::Icon icon, QWidget* parent,
                                                             const QString& title, const QString& text,
                                                             QMessageBox::StandardButtons buttons) {
  // In console mode reports print instead of opening a window; a question is
  // still asked, as only its answer can tell the caller what to do.
  if (host.consoleMode() && icon != QMessageBox::Question) {
    // Information and a box without an icon are both printed as "Info".
    const char* kind = icon == QMessageBox::Critical ? "Critical" : icon == QMessageBox::Warning ? "Warning" : "Info";
    std::printf("%s: %s\n", kind, text.toUtf8().constData());
    // Returned whichever buttons were offered, so a caller that reports with other buttons must
    // cope with Ok in console mode.
    return QMessageBox::Ok;
  }
  // A null parent stands for this window.
  return boxes->show(icon, parent ? parent : this, title, text, buttons);
}

// All four drag events go to the same WindowDrops object, which gets the event itself and so can
// accept or refuse it.
void TirselMainWindow::dragEnterEvent(QDragEnterEvent* event) { drops->enter(*event); }

void TirselMainWindow::dragMoveEvent(QDragMoveEvent* event) { drops->move(*event); }

void TirselMainWindow::dragLeaveEvent(QDragLeaveEvent*) { drops->leave(); }

void TirselMainWindow::dropEvent(QDropEvent* event) { drops->drop(*event); }

// The version is not used; the menus get just the name and the address.
void TirselMainWindow::onUpdateAvailable(const QVersionNumber& /*version*/, const QString& name, const QString& url) {
  menus->onUpdateAvailable(name, url);
}

void TirselMainWindow::onUpdateNotAvailable() { menus->onUpdateNotAvailable(); }
