// The scene-state chooser of a camera tile over a scripted list of scene
// states: what it shows, what the opening click applies, what the menu
// offers and what a pick does.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <vector>

#include "gui/widgets/buttons/clickable_label.h"
#include "gui/widgets/render/scene_states_chooser.h"

namespace {

// Stands in for the scene: it records each applied index, even one out of range, but changes the
// current state only for an index that exists. A test can so tell what the chooser asked for from
// what became current.
class ScriptedStates final : public SceneStateChoosing {
 public:
  QStringList sceneStateNames() const override { return names; }
  QString currentSceneStateName() const override { return current; }
  void applySceneState(int index) override {
    applied.push_back(index);
    if (index >= 0 && index < names.size()) current = names[index];
  }
  void refreshSceneStateViews() override { ++refreshes; }

  // "CURRENT" is at index 3, so the long name keeps index 4 although it is only the fourth state
  // the menu offers. Reported indices count in this list.
  QStringList names{"ORIGINAL SCENE", "SAVED SCENE", "Day", "CURRENT",
                    "A scene state whose name is much longer than sixty pixels"};
  // Index 2 is current from the start, so a chooser on 2 has nothing to apply when it is opened,
  // while one on 0 has.
  QString current = "Day";
  std::vector<int> applied;
  int refreshes = 0;
};

// Keeps the menu's order. An entry without text, such as a separator, would give an empty string
// and fail the comparison.
QStringList menuTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) texts << action->text();
  return texts;
}

// Gives null when no entry has the text; the menu keeps ownership of the action.
QAction* entry(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

}  // namespace

TEST(SceneStatesChooserTest, NoStateShowsNoneAndItsClickAppliesNothing) {
  ScriptedStates states;
  TirselSceneStatesChooserWidget chooser(-1, states);
  EXPECT_EQ(chooser.label().text(), "NONE");
  // With false the call returns the open menu at once, so the test can inspect it and close it
  // itself.
  QMenu* menu = chooser.showSceneStateMenu(QPoint(0, 0), false);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(states.applied.empty());
  // "CURRENT" is left out; the reserved states are offered.
  EXPECT_EQ(menuTexts(*menu), (QStringList{"NONE", "ORIGINAL SCENE", "SAVED SCENE", "Day",
                                           "A scene state whose name is much longer than sixty pixels"}));
  menu->close();
}

TEST(SceneStatesChooserTest, TheOpeningClickMakesTheCamerasStateCurrentEvenWhenDismissed) {
  ScriptedStates states;
  TirselSceneStatesChooserWidget chooser(0, states);
  EXPECT_EQ(chooser.label().text(), "ORIGINAL SCENE");
  QMenu* menu = chooser.showSceneStateMenu(QPoint(0, 0), false);
  menu->close();
  // Closing without a pick does not undo the apply, which happened when the menu opened.
  EXPECT_EQ(states.applied, std::vector<int>{0});
  EXPECT_EQ(states.refreshes, 1);
  // Now current, a second click applies nothing more.
  chooser.showSceneStateMenu(QPoint(0, 0), false)->close();
  EXPECT_EQ(states.applied, std::vector<int>{0});
}

TEST(SceneStatesChooserTest, APickShowsTheNameElidedToSixtyPixelsWithTheFullNameAsToolTip) {
  ScriptedStates states;
  TirselSceneStatesChooserWidget chooser(2, states);
  QSignalSpy changes(&chooser, &TirselSceneStatesChooserWidget::sceneStateChanged);
  const QString longName = states.names[4];
  QMenu* menu = chooser.showSceneStateMenu(QPoint(0, 0), false);
  ASSERT_NE(entry(*menu, longName), nullptr);
  // Stands for the user's pick. Index 2 was already current, so opening applied nothing and 4 is
  // the sole entry in the record.
  entry(*menu, longName)->trigger();
  EXPECT_EQ(chooser.sceneStateIndex(), 4);
  EXPECT_EQ(states.applied, std::vector<int>{4});
  EXPECT_EQ(states.refreshes, 1);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).toInt(), 4);
  const QFontMetrics metrics(chooser.label().font());
  // Elided again with the label's own font, so the expected text fits whichever font the platform
  // supplies. The check after it makes sure the name really was too wide.
  EXPECT_EQ(chooser.label().text(), metrics.elidedText(longName, Qt::ElideMiddle, 60));
  EXPECT_NE(chooser.label().text(), longName);
  EXPECT_LE(metrics.horizontalAdvance(chooser.label().text()), 60);
  EXPECT_EQ(chooser.label().toolTip(), longName);

  // A short name has no tool tip; "NONE" leaves the model alone.
  chooser.chooseSceneState(2, "Day");
  EXPECT_EQ(chooser.label().text(), "Day");
  EXPECT_TRUE(chooser.label().toolTip().isEmpty());
  // Choosing none still emits a change, carrying -1, but applies nothing: three signals stand
  // against the two applied indices 4 and 2.
  chooser.chooseSceneState(-1, "NONE");
  EXPECT_EQ(chooser.label().text(), "NONE");
  EXPECT_EQ(chooser.sceneStateIndex(), -1);
  EXPECT_EQ(states.applied, (std::vector<int>{4, 2}));
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(changes.at(2).at(0).toInt(), -1);
}

// A press on the label opens the menu, which the chooser runs itself.
TEST(SceneStatesChooserTest, APressOnTheLabelOpensTheMenu) {
  ScriptedStates states;
  TirselSceneStatesChooserWidget chooser(-1, states);
  chooser.show();
  bool menuShown = false;
  // Queued before the press, because the press does not return until the menu closes; the timer
  // fires inside the menu's own event loop and closes it. Set up after the press, it would come
  // too late.
  QTimer::singleShot(0, &chooser, [&] {
    for (QMenu* menu : chooser.findChildren<QMenu*>()) {
      if (!menu->isVisible()) continue;
      menuShown = true;
      menu->close();
    }
  });
  QTest::mousePress(&chooser.label(), Qt::LeftButton);
  EXPECT_TRUE(menuShown);
  EXPECT_TRUE(states.applied.empty());
}

