/*
 * Checks which parts of the main window are shown, enabled and sized as its state changes:
 * interface hidden, icon size, always on top, headset, live link, headless and full screen. Each
 * test builds the window through the fixture, drives it by its own methods, its menu entries or
 * the shared settings, and reads the result from the widgets. Where a test is about what the
 * window finds at its start, the setting or host value is written before makeWindow is called.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QStatusBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include "gui/panels/status/status_strip.h"
#include "kldx/livelink/host/live_link_host.h"
#include "main_window_fixture.h"

namespace {

class MainWindowLayout : public gui_test::MainWindowTest {};

TEST_F(MainWindowLayout, HidingTheInterfaceRemembersWhatWasShownAndBringsItBack) {
  TirselMainWindow& main = makeWindow();
  main.show();
  main.showDebugLog();
  // Hidden before the interface is, so it must not be among the things the later show brings back;
  // the check on it near the end of the test relies on this.
  main.panelWidgets().rightSideBar->hide();  // hidden by the user: stays hidden
  const MainWindowPanelWidgets& panels = main.panelWidgets();
  main.setUiVisible(true);  // already shown: nothing changes
  EXPECT_TRUE(panels.topBar->isVisible());

  main.setUiVisible(false);
  for (QWidget* widget : {panels.topBar, main.toolStrip(), panels.leftSideBar, static_cast<QWidget*>(main.statusStrip()),
                          static_cast<QWidget*>(main.debugLogDialog())})
    EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
  EXPECT_TRUE(main.viewport()->isVisible());
  // By now the widgets are hidden already, so a list made afresh would be empty and the next show
  // would bring nothing back.
  main.setUiVisible(false);  // a second hide keeps the first list
  // In QStatusBar a timeout of 0 means no time limit, so the empty text checked at the end cannot
  // come from the message running out.
  main.showStatusMessage("hidden", 0);
  main.setUiVisible(true);
  for (QWidget* widget : {panels.topBar, main.toolStrip(), panels.leftSideBar, static_cast<QWidget*>(main.statusStrip()),
                          static_cast<QWidget*>(main.debugLogDialog())})
    EXPECT_TRUE(widget->isVisible()) << widget->metaObject()->className();
  EXPECT_FALSE(panels.rightSideBar->isVisible());
  EXPECT_TRUE(main.statusStrip()->statusBar()->currentMessage().isEmpty());
}

TEST_F(MainWindowLayout, IconSizesStayWithinSixteenAndThirtyTwoPixels) {
  TirselMainWindow& main = makeWindow();
  // Pairs of the size asked for and the size kept: 40 is cut to 32, 10 is raised to 16, and 20
  // lies within the range and stays.
  for (const auto& [asked, kept] : {std::pair{40, 32}, std::pair{10, 16}, std::pair{20, 20}}) {
    main.onChangeIconSize_internal(asked);
    EXPECT_EQ(props.iconSize(), kept) << asked;
    // Both the stored setting and the widgets must hold the limited size, not the one asked for.
    for (const QToolBar* bar : main.findChildren<QToolBar*>()) EXPECT_EQ(bar->iconSize(), QSize(kept, kept)) << asked;
    EXPECT_EQ(main.panelWidgets().pinButton->iconSize(), QSize(kept, kept)) << asked;
    // The top bar's buttons stay square.
    for (const QPushButton* button : {main.panelWidgets().homeButton, main.panelWidgets().pinButton})
      EXPECT_EQ(button->minimumWidth(), button->sizeHint().height()) << asked;
    // The navigation panel's buttons follow too.
    EXPECT_EQ(main.panelWidgets().render.pivotButton->iconSize(), QSize(kept, kept)) << asked;
  }
}

TEST_F(MainWindowLayout, AlwaysOnTopReachesTheWindowAndItsOwnWindowsAndKeepsThemShown) {
  TirselMainWindow& main = makeWindow();
  main.show();
  main.showAbout();
  // Qt hides a widget when its window flags change, so the window has to show itself and its about
  // dialog again; the visibility checks below cover that.
  props.setAlwaysOnTop(true);
  EXPECT_TRUE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(main.aboutDialog()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(main.isVisible());
  EXPECT_TRUE(main.aboutDialog()->isVisible());
  // Taking the flag away changes the window flags as well, so the window must again be shown
  // afterwards.
  props.setAlwaysOnTop(false);
  EXPECT_FALSE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(main.isVisible());
}

TEST_F(MainWindowLayout, TheHeadsetSettingsEntryShowsTheHeadsetButton) {
  TirselMainWindow& main = makeWindow();
  // The menu is found by its place in the bar, so a menu added before it would shift the index.
  // The entry's text must match with its ampersand.
  QAction* entry = menuEntry(main.mainMenuBar()->actions()[4]->menu(), "&(WIP) VR Settings");
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  EXPECT_TRUE(main.panelWidgets().headsetAction->isVisible());
  EXPECT_TRUE(entry->isChecked());
  // The second trigger takes the check mark and the button back, so the two stay in step in both
  // directions.
  entry->trigger();
  EXPECT_FALSE(main.panelWidgets().headsetAction->isVisible());
  EXPECT_FALSE(entry->isChecked());
}

TEST_F(MainWindowLayout, AHeadsetFoundAtStartShowsItsButtonAndChecksItsEntry) {
  // Set before the window is built, since nothing later in the test tells the window about a
  // headset.
  host.headsetPresent = true;
  TirselMainWindow& main = makeWindow();
  EXPECT_TRUE(main.panelWidgets().headsetAction->isVisible());
  QAction* entry = menuEntry(main.mainMenuBar()->actions()[4]->menu(), "&(WIP) VR Settings");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->isChecked());
}

TEST_F(MainWindowLayout, TheHomeButtonIsOffWhileAHostIsConnected) {
  TirselMainWindow& main = makeWindow();
  main.onLiveLinkToggled({2, 20701, 20702, true});
  EXPECT_FALSE(main.panelWidgets().homeButton->isEnabled());
  main.onLiveLinkToggled({1, 20701, 20702, false});
  EXPECT_TRUE(main.panelWidgets().homeButton->isEnabled());
}

TEST_F(MainWindowLayout, AHeadlessWindowShowsOnlyItsViewportFullScreen) {
  // Must come before makeWindow: the missing splash screen is checked as soon as the window is
  // built.
  props.setHeadless(true);
  TirselMainWindow& main = makeWindow();
  // Nobody sees a splash off screen.
  EXPECT_EQ(main.splashScreen(), nullptr);
  bool fullscreen = false;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&main, &TirselMainWindow::fullscreenToggled, &scope, [&fullscreen](bool on) { fullscreen = on; });
  // This is what shows the window; the test never calls show, yet the viewport must be visible and
  // the signal must have reported true.
  main.finishInitialization();
  EXPECT_TRUE(main.isFullScreen());
  EXPECT_TRUE(fullscreen);
  EXPECT_TRUE(main.viewport()->isVisible());
  const MainWindowPanelWidgets& panels = main.panelWidgets();
  for (QWidget* part : {panels.topBar, main.toolStrip(), panels.leftSideBar, panels.rightSideBar,
                        static_cast<QWidget*>(main.statusStrip())})
    EXPECT_FALSE(part->isVisible());
  EXPECT_EQ(main.splashScreen(), nullptr);  // the window was shown
}

TEST_F(MainWindowLayout, LeavingFullScreenRestoresTheMaximisedWindow) {
  TirselMainWindow& main = makeWindow();
  main.showMaximized();
  // Taken while maximised, to tell a return to the maximised state from a return to the normal
  // size.
  const QSize maximised = main.size();
  main.toggleFullscreen();
  EXPECT_TRUE(main.isFullScreen());
  main.toggleFullscreen();
  EXPECT_FALSE(main.isFullScreen());
  EXPECT_TRUE(main.isMaximized());
  EXPECT_EQ(main.size(), maximised);
}

TEST_F(MainWindowLayout, ThePrevizRecordingNeedsTheDlssDenoiser) {
  // Builds a new window for each value, after the host has been given it, so that the window meets
  // the value from its start.
  for (const bool dlss : {false, true}) {
    host.dlss = dlss;
    TirselMainWindow& main = makeWindow();
    main.finishInitialization();
    const QAction* previz = menuEntry(main.mainMenuBar()->actions()[4]->menu(), "Record Animation Previz Video...");
    ASSERT_NE(previz, nullptr);
    EXPECT_EQ(previz->isEnabled(), dlss);
    // Compares two truth values: without the denoiser the tool tip must be exactly this text, and
    // with it the tool tip must be anything else.
    EXPECT_EQ(previz->toolTip() == "This action is disabled because it requires the DLSS denoiser", !dlss);
  }
}

}  // namespace
