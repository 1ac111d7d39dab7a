// The window's reactions to the live-link servers and the scene file, the
// import dialog, full screen, and the save commands.

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <initializer_list>

#include "gui/files/import_file_filters.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/panels/status/status_banner.h"
#include "gui/panels/status/status_strip.h"
#include "gui/main_window/tirsel_main_window.h"

#include "gui/animation_bar.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/main_window/window_host.h"
#include "kldx/livelink/host/live_link_host.h"
#include "props/app_props.h"
#include "props/scene_props.h"

// Brings banners, home button, menus and status line in step with the link's state. The connected
// case returns early; what follows it is for a link that waits or is down.
void TirselMainWindow::onLiveLinkToggled(const kldx::LiveLinkInfo& info) {
  const bool connected = kldx::LiveLinkHost::hostConnected(info.state);
  bool session = false;
  if (connected) {
    QString text;
    const int sessionState = host.dalmoSessionState(text);
    // A session is asked for only while a host is connected; states 2 and 3 count as one, and
    // without a connection it stays false.
    session = sessionState == 2 || sessionState == 3;
  }
  if (connected) {
    updateStatusBanner(StatusBanner::LiveLink, true);
    if (session) updateStatusBanner(StatusBanner::Session, true);
  } else {
    // Both banners go together, since a session cannot outlast its link.
    updateStatusBanner(StatusBanner::LiveLink | StatusBanner::Session, false);
  }
  if (panelParts.homeButton) panelParts.homeButton->setEnabled(!connected);
  menus->showLiveLinkState(info, connected, session);
  if (connected) {
    showStatusMessage(windowText("Kelo live link established on port %1").arg(info.link1Port), kResultMessageMs);
    return;
  }
  QString message;
  // Only state 1 has a text. Any other unconnected state passes on an empty message.
  if (info.state == 1)
    message += windowText("Waiting for live link on port %1 and %2").arg(info.link1Port).arg(info.link2Port);
  showStatusMessage(message, kResultMessageMs);
  strip->liveLinkHostLabel()->hide();
}

// Switches the window between editing its own scene and following a host. Live means either that
// the scene came over the link or that the state says a host is connected, so one of the two is
// enough.
void TirselMainWindow::applyLiveLinkMode(int state) {
  // Lets pending events finish before the panels change, but holds back clicks and keys, which
  // could otherwise act on a half-switched window.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const bool live = host.liveLinkScene() || kldx::LiveLinkHost::hostConnected(state);
  if (live && ambrelDock) toggleAmbrelBrowser(false, Qt::RightDockWidgetArea);
  // A host's session says whether its lights and objects may be edited
  // here; their tabs go while they may not and come back at their place.
  const bool lightsEditable = !live || host.liveLinkJobFlag(1);
  const bool objectsEditable = !live || host.liveLinkJobFlag(2);
  TirselSideBar& tabs = *panelParts.rightTabs;
  for (const auto& [key, editable] : {std::pair{QStringLiteral("Lights"), lightsEditable},
                                      std::pair{QStringLiteral("Objects"), objectsEditable}}) {
    if (editable)
      tabs.restorePanelTab(key);
    else if (const int index = tabs.tabIndexForKey(key); index >= 0)
      tabs.removeTab(index);
  }
  if (TirselSceneStatesWidget* sceneStates = sceneStatesPanel()) sceneStates->setLinkedEditing(lightsEditable, objectsEditable, !live);
  menus->showAssetLibraryMenu(!live);
  for (QToolBar* bar : panelParts.toolBars) {
    bar->setVisible(!live);
    bar->setEnabled(!live);
  }
  // Triggered with its check kept, so that its handler applies it again.
  QAction* ambrelBrowser = menus->ambrelBrowserAction();
  // A disabled action ignores trigger(), so it is enabled for the moment and gets its final state
  // after the call.
  ambrelBrowser->setEnabled(true);
  {
    const QSignalBlocker quiet(ambrelBrowser);
    // trigger() flips the check, so it is flipped silently beforehand: a checked action becomes
    // unchecked here and checked again by the trigger, and its handler runs with the original
    // value.
    ambrelBrowser->setChecked(!ambrelBrowser->isChecked());
  }
  ambrelBrowser->trigger();
  ambrelBrowser->setEnabled(!live);
  ambrelBrowser->setVisible(!live);
  captures->recordPrevizAction()->setEnabled(!live && host.sceneAnimated());
}

// An empty name stands for a scene without a file: only the title is reset, and the recent files,
// the saved window state and the home window are left alone.
void TirselMainWindow::onSceneFilename_internal(const QString& fileName) {
  if (fileName.isEmpty()) {
    setWindowTitle(windowTitleText());
    return;
  }
  // canonicalFilePath is empty for a file that does not exist, in which case the name is listed as
  // it was given. Resolving links keeps one file from being listed under several paths.
  const QString path = QFileInfo(fileName).canonicalFilePath();
  if (!host.sceneProps().isTestScene()) recentLists[0].add(path.isEmpty() ? fileName : path);
  rebuildRecentFilesMenu();
  if (props.autoSaveIniFile()) saveWindowState();
  setWindowTitle(windowTitleText() + QStringLiteral(" - ") + QFileInfo(fileName).fileName());
  host.closeHomeWindow();
  // The loaded scene's animation may come at its own frame rate.
  if (animationBar) animationBar->refreshFps();
  if (timelineEditor) timelineEditor->resetView();
}

// The leading :: is needed: inside the class the bare name means this method, which would then
// call itself without end.
const QStringList& TirselMainWindow::importFileFilters() { return ::importFileFilters(); }

void TirselMainWindow::toggleFullscreen() {
  if (isFullScreen()) {
    if (statesBeforeFullscreen.testFlag(Qt::WindowMaximized)) {
      showMaximized();
      resize(sizeBeforeFullscreen);
    } else {
      showNormal();
    }
    Q_EMIT fullscreenToggled(false);
    return;
  }
  // Both are read before showFullScreen, as afterwards they would describe the full-screen window
  // and there would be nothing to go back to.
  statesBeforeFullscreen = windowState();
  sizeBeforeFullscreen = size();
  showFullScreen();
  Q_EMIT fullscreenToggled(true);
}

// The visibility of tools tells which state the window is in, so a repeated hide does not
// overwrite the list of widgets to bring back.
void TirselMainWindow::setUiVisible(bool show) {
  if (!show && tools->isVisible()) {
    hiddenUi.clear();
    const std::initializer_list<QWidget*> managed{panelParts.topBar, tools, panelParts.leftSideBar,
                                                  panelParts.rightSideBar, about.data(), debugLog.data(), strip};
    for (QWidget* widget : managed) {
      // Only what is visible now is hidden and remembered. A debug log that was closed before
      // stays closed when the rest returns.
      if (!widget || !widget->isVisible()) continue;
      widget->hide();
      hiddenUi.emplace_back(widget);
    }
  } else if (show && !tools->isVisible()) {
    strip->statusBar()->clearMessage();
    // The list holds QPointers, which turn null if a widget is deleted while hidden.
    for (const QPointer<QWidget>& widget : hiddenUi)
      if (widget) widget->show();
    hiddenUi.clear();
  }
}

void TirselMainWindow::onAlwaysOnTop(bool onTop) {
  // Nothing to change means no hiding and showing again, which would be seen as a flicker.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  // Changing a window's flags hides it: each is shown again as it was.
  const auto restack = [onTop](QWidget& widget) {
    // Read before the flag is set, because setting it hides the widget.
    const bool wasVisible = widget.isVisible();
    widget.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) widget.show();
  };
  restack(*this);
  // Child windows such as dialogs carry their own flags; those left without the hint could end up
  // behind a main window that stays on top.
  for (QObject* child : children())
    if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isWindow()) restack(*widget);
}

void TirselMainWindow::onChangeIconSize_internal(int pxSize) {
  // Sizes outside 16 to 32 are pulled to the nearer end: 48 becomes 32 and 10 becomes 16. The
  // setting at the end stores this limited value, not the requested one.
  const int side = std::clamp(pxSize, 16, 32);
  iconSize = QSize(side, side);
  for (QToolBar* bar : findChildren<QToolBar*>()) bar->setIconSize(iconSize);
  // The top bar's buttons stay square at the new size.
  for (QPushButton* button : {panelParts.homeButton, panelParts.pinButton}) {
    if (button == nullptr) continue;
    button->setIconSize(iconSize);
    // The height hint depends on the icon size, so the width is taken after that has been set.
    button->setFixedWidth(button->sizeHint().height());
  }
  for (TirselSideBar* bar : sideBars()) bar->setIconSize(iconSize);
  props.setIconSize(side);
}

void TirselMainWindow::onToggleHoverTabs_internal(int enableHover) {
  for (TirselSideBar* bar : sideBars()) bar->setHoverEnabled(enableHover != 0);
}

void TirselMainWindow::onEnableXR() {
  if (!panelParts.headsetAction) return;
  // The action's own visibility is the state that is switched; the menu's check is then read from
  // it, so the two cannot drift apart here.
  panelParts.headsetAction->setVisible(!panelParts.headsetAction->isVisible());
  menus->headsetSettingsAction()->setChecked(panelParts.headsetAction->isVisible());
}
