/*
 * Checks the tab bars at the window's two sides and the page stacks that belong to them: tab
 * order, pinning, live-link filtering, hover opening, icon size and hiding. A stack counts as
 * pinned when its parent's grid layout holds it, and as floating otherwise. Pinning happens in
 * finishInitialization, not in the constructor, so tests that depend on it make that call first.
 * Properties and stored settings are prepared before the window is built wherever its start
 * depends on them.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>

#include <memory>

#include "gui/browsers/scene_states_panel.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/windows/widget_auto_hider.h"
#include "main_window_fixture.h"
#include "widget_events.h"

namespace {

class MainWindowSideBars : public gui_test::MainWindowTest {
 protected:
  // Reads the tab data instead of the tab text, because the tabs show icons only and their text is
  // empty.
  static QStringList keysOf(const TirselSideBar& bar) {
    QStringList keys;
    for (int i = 0; i < bar.count(); ++i) keys << bar.tabData(i).toString();
    return keys;
  }
  // The grid column the stack is pinned into; -1 while it floats.
  static int pinnedColumn(const QWidget& stack) {
    // The cast gives null when the parent has no layout or one of another kind, and indexOf gives
    // -1 for a widget outside the grid, so both cases end as floating. The stack itself must have
    // a parent.
    auto* grid = qobject_cast<QGridLayout*>(stack.parentWidget()->layout());
    const int index = grid ? grid->indexOf(&stack) : -1;
    if (index < 0) return -1;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    return column;
  }
};

TEST_F(MainWindowSideBars, TheBarsHoldTheirTabsInPageOrderWithResourceIcons) {
  TirselMainWindow& main = makeWindow();
  const MainWindowPanelWidgets& panels = main.panelWidgets();
  EXPECT_EQ(keysOf(*panels.leftTabs), (QStringList{"Camera", "Color", "Render"}));
  EXPECT_EQ(keysOf(*panels.rightTabs), (QStringList{"Environment", "Lights", "Objects", "Materials", "States"}));
  EXPECT_EQ(panels.rightTabs->tabToolTip(4), QStringLiteral("Scene states tab / Double click to pin/unpin"));
  for (const TirselSideBar* bar : {panels.leftTabs, panels.rightTabs})
    for (int i = 0; i < bar->count(); ++i) {
      EXPECT_FALSE(bar->tabIcon(i).pixmap(16, 16).isNull()) << bar->tabData(i).toString().toStdString();
      EXPECT_TRUE(bar->tabText(i).isEmpty());
    }
}

TEST_F(MainWindowSideBars, TheLateSetUpPinsBothBarsBesideTheViewport) {
  TirselMainWindow& main = makeWindow();
  const MainWindowPanelWidgets& panels = main.panelWidgets();
  EXPECT_FALSE(panels.leftTabs->isPinned());
  main.finishInitialization();
  main.show();
  EXPECT_TRUE(panels.leftTabs->isPinned());
  EXPECT_TRUE(panels.rightTabs->isPinned());
  // Columns 0 and 2 leave column 1 free between the two stacks.
  EXPECT_EQ(pinnedColumn(*panels.leftSideBar), 0);
  EXPECT_EQ(pinnedColumn(*panels.rightSideBar), 2);
  EXPECT_TRUE(panels.leftSideBar->isVisible());
  EXPECT_TRUE(panels.rightSideBar->isVisible());
}

TEST_F(MainWindowSideBars, PinnedStatesAreSavedAndAStoredDifferenceUnpins) {
  {
    // The inner scope matters: the QSettings destructor writes pending changes to the file, so the
    // value is stored before the window is built.
    QSettings ini(pellornIniPath(), QSettings::IniFormat);
    ini.setValue("WindowState/LeftPinned", false);
  }
  TirselMainWindow& main = makeWindow();
  main.finishInitialization();
  const MainWindowPanelWidgets& panels = main.panelWidgets();
  EXPECT_FALSE(panels.leftTabs->isPinned());
  EXPECT_EQ(pinnedColumn(*panels.leftSideBar), -1);
  // Only the left bar has a stored value; the right one has none and ends up pinned.
  EXPECT_TRUE(panels.rightTabs->isPinned());

  // The right bar was pinned, so this toggle unpins it and both keys are expected to be saved as
  // false.
  panels.rightTabs->togglePin();
  main.saveWindowState();
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  EXPECT_EQ(ini.value("WindowState/LeftPinned"), QVariant(false));
  EXPECT_EQ(ini.value("WindowState/RightPinned"), QVariant(false));
}

TEST_F(MainWindowSideBars, AHeadlessWindowUnpinsAndHidesBothBars) {
  // Set before the window exists. The same finishInitialization call that pins the bars of a
  // normal window leaves them unpinned and hidden here.
  props.setHeadless(true);
  TirselMainWindow& main = makeWindow();
  main.finishInitialization();
  for (const TirselSideBar* bar : {main.panelWidgets().leftTabs, main.panelWidgets().rightTabs}) {
    EXPECT_FALSE(bar->isPinned());
    EXPECT_FALSE(bar->isVisible());
  }
  EXPECT_EQ(pinnedColumn(*main.panelWidgets().leftSideBar), -1);
}

TEST_F(MainWindowSideBars, LiveLinkEditingTakesAwayTheTabsTheHostKeepsAndBringsThemBackInPlace) {
  TirselMainWindow& main = makeWindow();
  TirselSideBar& tabs = *main.panelWidgets().rightTabs;
  const QStringList all{"Environment", "Lights", "Objects", "Materials", "States"};
  struct LiveLinkTabsCase {
    bool lights, objects;
    QStringList kept;
  };
  for (const LiveLinkTabsCase& row : {LiveLinkTabsCase{false, true, {"Environment", "Objects", "Materials", "States"}},
                                      LiveLinkTabsCase{true, false, {"Environment", "Lights", "Materials", "States"}},
                                      LiveLinkTabsCase{false, false, {"Environment", "Materials", "States"}},
                                      LiveLinkTabsCase{true, true, all}}) {
    // The second flag stands for lights and the third for objects. A flag that is false costs its
    // tab while live: {false, true} drops Lights and keeps Objects. Going back to mode 0 after
    // each row also shows that a returning tab lands in its old place, not at the end.
    host.jobFlags = {false, row.lights, row.objects, false};
    main.applyLiveLinkMode(2);
    EXPECT_EQ(keysOf(tabs), row.kept) << row.lights << row.objects;
    main.applyLiveLinkMode(0);  // not live: every tab, in its order
    EXPECT_EQ(keysOf(tabs), all) << row.lights << row.objects;
  }
  // A live-link scene counts as live whatever the servers say.
  host.jobFlags = {};
  // Mode 0 alone would bring back the full list; with a live scene and default flags, Lights and
  // Objects go as they do in mode 2. The left bar keeps its three tabs.
  host.liveScene = true;
  main.applyLiveLinkMode(0);
  EXPECT_EQ(keysOf(tabs), (QStringList{"Environment", "Materials", "States"}));
  EXPECT_EQ(keysOf(*main.panelWidgets().leftTabs), (QStringList{"Camera", "Color", "Render"}));
}

// The scene-states panel follows: the rows of the kinds the host keeps go,
// and no sub-state editor works while live.
TEST_F(MainWindowSideBars, LiveLinkEditingHidesTheStatesPanelsRowsTheHostKeepsAndStopsItsEditors) {
  TirselMainWindow& main = makeWindow();
  TirselSceneStatesWidget& panel = *main.sceneStatesPanel();
  // Objects may be edited in the job and lights may not, so the Lights row disappears while the
  // Objects row stays. The Objects editor is disabled all the same.
  host.jobFlags = {false, false, true, false};
  main.applyLiveLinkMode(2);
  // isHidden reports the widget's own explicit state. This window is not shown, so isVisible would
  // be false for the rows in either mode.
  EXPECT_TRUE(panel.detailsComboBox(SubStateType::Lights).isHidden());
  EXPECT_FALSE(panel.detailsComboBox(SubStateType::Objects).isHidden());
  EXPECT_FALSE(panel.subStateEditor(SubStateType::Objects).isEnabled());
  main.applyLiveLinkMode(0);
  EXPECT_FALSE(panel.detailsComboBox(SubStateType::Lights).isHidden());
  EXPECT_TRUE(panel.subStateEditor(SubStateType::Objects).isEnabled());
}

TEST_F(MainWindowSideBars, HoverOpeningFollowsItsSettingAndTheSlot) {
  props.setShowTabsOnHover(true);
  TirselMainWindow& main = makeWindow();
  const MainWindowPanelWidgets& panels = main.panelWidgets();
  EXPECT_TRUE(panels.leftTabs->isHoverEnabled());
  // Changed after the window was built, so the bars must follow the property while running and not
  // just read it at the start.
  props.setShowTabsOnHover(false);
  EXPECT_FALSE(panels.rightTabs->isHoverEnabled());
  main.onToggleHoverTabs_internal(1);
  EXPECT_TRUE(panels.leftTabs->isHoverEnabled());
  EXPECT_TRUE(panels.rightTabs->isHoverEnabled());
  main.onToggleHoverTabs_internal(0);
  EXPECT_FALSE(panels.rightTabs->isHoverEnabled());
}

TEST_F(MainWindowSideBars, IconSizesReachBothBars) {
  TirselMainWindow& main = makeWindow();
  const MainWindowPanelWidgets& panels = main.panelWidgets();
  // The bars do not take the size as given: a request for 40 results in icons of 32 by 32.
  main.onChangeIconSize_internal(40);
  EXPECT_EQ(panels.leftTabs->iconSize(), QSize(32, 32));
  EXPECT_EQ(panels.rightTabs->iconSize(), QSize(32, 32));
}

TEST_F(MainWindowSideBars, ReachingTheViewportStartsTheHideDelayOfFloatingBarsOnly) {
  TirselMainWindow& main = makeWindow();
  main.finishInitialization();
  const MainWindowPanelWidgets& panels = main.panelWidgets();
  // finishInitialization pinned both bars, so one toggle makes the left one float and leaves the
  // right one pinned for comparison.
  panels.leftTabs->togglePin();  // floating now
  QEvent enter(QEvent::Enter);
  // sendEvent delivers synchronously and does not take ownership, so the event can live on the
  // stack and the timers can be read straight afterwards.
  QCoreApplication::sendEvent(main.viewportFrame(), &enter);
  EXPECT_TRUE(panels.leftTabs->autoHider().timer.isActive());
  EXPECT_FALSE(panels.rightTabs->autoHider().timer.isActive());
}

TEST_F(MainWindowSideBars, ChoosingAnotherLeftPageClosesTheOpenAdvancedCameraDialogs) {
  // The placeholders with one advanced group whose dialog is open.
  class OneAdvancedGroupPanels final : public MainWindowPanels {
   public:
    // Builds the usual panels and then fills one advanced camera slot with a checked button, whose
    // checked state represents the open dialog. The button is a child of the window, which deletes
    // it.
    MainWindowPanelWidgets build(QWidget& window, QMenuBar& menus) override {
      MainWindowPanelWidgets panels = WindowPanelsBuilder().build(window, menus);
      auto* button = new QPushButton(QStringLiteral("Exposure"), &window);
      button->setCheckable(true);
      button->setChecked(true);
      panels.advancedCamera[2].button = button;
      return panels;
    }
  };
  props.setAdvCamParamsDialogs(true);
  WindowSeams seams = scriptedSeams();
  seams.panels = std::make_unique<OneAdvancedGroupPanels>();
  TirselMainWindow& main = makeWindow(std::move(seams));
  main.finishInitialization();
  main.show();
  TirselSideBar& tabs = *main.panelWidgets().leftTabs;
  QAbstractButton& open = *main.panelWidgets().advancedCamera[2].button;
  // Clicking Camera leaves the button checked. Clicking Render switches the stack to page 2, its
  // position in Camera, Color, Render, and that switch unchecks the button.
  gui_test::leftClick(tabs, tabs.tabRect(tabs.tabIndexForKey("Camera")).center());
  EXPECT_TRUE(open.isChecked());
  gui_test::leftClick(tabs, tabs.tabRect(tabs.tabIndexForKey("Render")).center());
  EXPECT_EQ(static_cast<QStackedWidget*>(main.panelWidgets().leftSideBar)->currentIndex(), 2);
  EXPECT_FALSE(open.isChecked());
}

}  // namespace
