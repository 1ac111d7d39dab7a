/*
 * Drives the scene state panel against a fake model that writes each request down as a line of
 * text. The tests select rows, click or call the panel's slots, then compare the recorded lines,
 * which also fixes their order. The fake never alters its own list or current state when asked to,
 * so row numbers hold through a test and a test that needs another state sets it itself. Warnings
 * and the answer to the delete question pass through hooks into the fixture's members.
 */
#include "gui/scene_states_panel.h"

#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include <vector>

#include "gui_test_app.h"

namespace {

// Four scene states, the temporary "CURRENT" among them, "Day" current.
class FakeSceneStates final : public SceneStateEditing {
 public:
  FakeSceneStates() {
    SubStateNames day;
    day.lights = "Sun";
    day.environment = "Sky";
    // The order matters, as the tests address rows by number: 1 is "Day", 2 the temporary state
    // and 3 "Night".
    list = {{kOriginalSceneName, {}}, {"Day", day}, {kCurrentStateName, {}}, {"Night", {}}};
  }
  std::vector<SceneStateEntry> sceneStateList() const override { return list; }
  QString currentSceneStateName() const override { return current; }
  // Gives the base name itself when it is free, else the first free one with a number: with "Scene
  // state" in the list the answer is "Scene state 1". Names are compared with case.
  QString uniqueSceneStateName(const QString& base) const override {
    const auto taken = [this](const QString& name) {
      return std::any_of(list.begin(), list.end(), [&name](const SceneStateEntry& entry) { return entry.name == name; });
    };
    QString candidate = base;
    for (int counter = 1; taken(candidate); ++counter) candidate = QStringLiteral("%1 %2").arg(base).arg(counter);
    return candidate;
  }
  std::array<bool, kSubStateTypeCount> exclusiveSubStates(int) const override { return exclusive; }
  void changeSceneState(int previousIndex, int index) override {
    calls.push_back(QStringLiteral("change %1 %2").arg(previousIndex).arg(index));
  }
  void createSceneState(const QString& name, int index) override {
    calls.push_back(QStringLiteral("create %1 at %2").arg(name).arg(index));
  }
  void updateSceneState(int index, const SubStateNames& previous) override {
    // The lights name alone is enough to tell the states apart: "Sun" for "Day", "NONE" for
    // "Night".
    calls.push_back(QStringLiteral("update %1 from %2").arg(index).arg(previous.lights));
  }
  void deleteSceneState(int index, const SubStateNames&, const QString& name,
                        const std::array<bool, kSubStateTypeCount>& deleteSubStates) override {
    QString flags;
    // One digit for each sub-state type in array order, so "10000" deletes the first type only,
    // which the delete test uses for the lights.
    for (bool flag : deleteSubStates) flags += flag ? QLatin1Char('1') : QLatin1Char('0');
    calls.push_back(QStringLiteral("delete %1 %2 %3").arg(index).arg(name, flags));
  }
  void renameSceneState(const QString& previous, const QString& name) override {
    calls.push_back(QStringLiteral("rename %1 %2").arg(previous, name));
  }
  void refreshSceneStateViews() override { calls.push_back("refresh"); }

  std::vector<SceneStateEntry> list;
  QString current = "Day";
  std::array<bool, kSubStateTypeCount> exclusive{};
  std::vector<QString> calls;
};

class SceneStatesPanelTest : public gui_test::GuiTest {
 protected:
  SceneStatesPanelTest() {
    panel.refreshFromModel();
    panel.show();
  }
  TirselSceneStatesWidget::Hooks hooks() {
    TirselSceneStatesWidget::Hooks made;
    made.openCreateDialog = [this] { ++createDialogsOpened; };
    made.warn = [this](const QString& title, const QString& text) { warnings.push_back(title + ": " + text); };
    made.askKeepSubStates = [this] {
      // The question goes into the same list as the model's calls, so a test sees that it came
      // before the deletion.
      states.calls.push_back("asked");
      return answer;
    };
    return made;
  }
  QListWidgetItem* row(int index) const { return panel.list().item(index); }

  FakeSceneStates states;
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  int createDialogsOpened = 0;
  std::vector<QString> warnings;
  // Must stay the last member: it is built from `states` and from hooks that use the members
  // above, so it has to be constructed after them and destroyed before them.
  TirselSceneStatesWidget panel{states, hooks()};
};

TEST_F(SceneStatesPanelTest, TheListShowsEveryStateWithTheTemporaryOneHiddenAndTheCurrentSelected) {
  ASSERT_EQ(panel.list().count(), 4);
  EXPECT_EQ(row(1)->text(), "Day");
  // The temporary state is hidden, not left out, so a row number equals the index in the model's
  // list.
  EXPECT_TRUE(row(2)->isHidden());
  EXPECT_FALSE(row(3)->isHidden());
  EXPECT_EQ(panel.list().selectedItems(), QList<QListWidgetItem*>{row(1)});
  // "Day" names only lights and environment; the types without a name read "NONE".
  EXPECT_EQ(row(1)->toolTip(), "Environment:\tSky\nLights:\t\tSun\nObjects:\t\tNONE\nMaterials:\tNONE\nPost:\t\tNONE");
  // Filling the list selects row 1, and that selection must not be taken for a choice by the user.
  EXPECT_TRUE(states.calls.empty());
}

// Choosing a row makes its state current once; the loaded row again, or a
// refresh selecting it, changes nothing.
TEST_F(SceneStatesPanelTest, ChoosingARowChangesTheSceneStateOnce) {
  // Gives "change 1 3"; the repeat gives nothing. Row 1 then gives "change 3 1", where 3 comes
  // from the panel's own record of the loaded row, as the fake still answers "Day".
  row(3)->setSelected(true);
  row(3)->setSelected(true);
  row(1)->setSelected(true);
  // Now the model's current state moves without a click. The refresh has to select row 3 and count
  // it as loaded, or the selection after it would add a third change.
  states.current = "Night";
  panel.refreshFromModel();
  row(3)->setSelected(true);
  EXPECT_EQ(states.calls, (std::vector<QString>{"change 1 3", "change 3 1"}));
}

TEST_F(SceneStatesPanelTest, ANewStateTakesAFreeNameAndForbiddenNamesAreRefused) {
  // Added after the constructor filled the panel, which is not refreshed here; the creations below
  // are expected at index 4.
  states.list.push_back({"Scene state", {}});
  // The window's pop-up names the state and comes back with the name.
  panel.createButton().click();
  EXPECT_EQ(createDialogsOpened, 1);
  // The button only opens the dialog; the creation waits for the name.
  EXPECT_TRUE(states.calls.empty());
  panel.onCreateSceneState(states.uniqueSceneStateName(QStringLiteral("Scene state")));
  struct NameCase {
    QString name;
    QString warning;
  };
  // An empty warning marks a name that is accepted. "night" passes beside "Night" because case
  // counts.
  const std::vector<NameCase> cases{
      {"CURRENT", "Forbidden name: CURRENT is an unique scene state and can't be used for new states."},
      {"ORIGINAL SCENE", "Forbidden name: ORIGINAL SCENE is an unique scene state and can't be used for new states."},
      {"Night", "Forbidden name: \"Night\" already exists. Your scene state must have a unique name."},
      {"night", ""},
      {"", ""},
  };
  for (const NameCase& c : cases) {
    warnings.clear();
    panel.onCreateSceneState(c.name);
    EXPECT_EQ(warnings, c.warning.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.warning}) << c.name.toStdString();
  }
  EXPECT_EQ(states.calls, (std::vector<QString>{"create Scene state 1 at 4", "create night at 4", "create  at 4"}));
}

TEST_F(SceneStatesPanelTest, ARenamedRowIsOneRenameAndATakenNameShowsTheOldOneAgain) {
  // An item view places its open editor under the viewport, so this counts the rows being edited.
  // The original scene in row 0 opens none.
  const auto editors = [this] { return panel.list().viewport()->findChildren<QLineEdit*>().size(); };
  panel.onSceneStateNameStartEdit(row(0));
  EXPECT_EQ(editors(), 0);
  panel.onSceneStateNameStartEdit(row(1));
  EXPECT_EQ(editors(), 1);
  // The slot takes the text from the editor it is given, so a loose one serves to finish the edit
  // begun on row 1.
  QLineEdit editor;
  // "Day" is unchanged and does nothing, "Night" is taken and gives a warning and a refresh, "DAY"
  // differs in case and is a rename. The old name stays "Day" throughout, as the fake renames
  // nothing.
  for (const char* typed : {"Day", "Night", "DAY"}) {
    editor.setText(QString::fromLatin1(typed));
    panel.onSceneStateNameFinishEdit(&editor);
  }
  EXPECT_EQ(states.calls, (std::vector<QString>{"refresh", "rename Day DAY"}));
  EXPECT_EQ(warnings.size(), 1u);
}

// Yes keeps the sub-states and clears the flags, No sets the flag of the exclusive type, and
// Cancel stops the deletion. With nothing exclusive there is no question, so the Cancel in the
// first case is never used.
TEST_F(SceneStatesPanelTest, DeletingAsksOnlyForSubStatesThisStateAloneNames) {
  struct DeleteCase {
    const char* name;
    bool exclusiveLights;
    QMessageBox::StandardButton answer;
    std::vector<QString> calls;
  };
  const std::vector<DeleteCase> cases{
      {"nothing of its own", false, QMessageBox::Cancel, {"delete 3 Night 00000"}},
      {"kept", true, QMessageBox::Yes, {"asked", "delete 3 Night 00000"}},
      {"deleted with it", true, QMessageBox::No, {"asked", "delete 3 Night 10000"}},
      {"cancelled", true, QMessageBox::Cancel, {"asked"}},
  };
  for (const DeleteCase& c : cases) {
    states.calls.clear();
    states.exclusive = {c.exclusiveLights, false, false, false, false};
    answer = c.answer;
    // Entering the row makes it the hovered one and shows the tool window. It is repeated for each
    // case because the deletion hides the window, even when cancelled.
    panel.onItemEntered(row(3));
    EXPECT_TRUE(panel.toolWindow().isVisible()) << c.name;
    panel.onDeleteSceneState(panel.hovered());
    EXPECT_EQ(states.calls, c.calls) << c.name;
    EXPECT_FALSE(panel.toolWindow().isVisible()) << c.name;
  }
}

// Update takes the names the row showed as those to go back to; without a
// row it acts on the current scene state.
TEST_F(SceneStatesPanelTest, UpdateActsOnTheHoveredRowOrTheCurrentState) {
  // The original scene offers no tool window, so the update that follows falls to the current
  // state, "Day" at index 1.
  panel.onItemEntered(row(0));
  EXPECT_FALSE(panel.toolWindow().isVisible());
  panel.onUpdateSceneState();
  panel.onItemEntered(row(3));
  panel.onUpdateSceneState(panel.hovered());
  EXPECT_EQ(states.calls, (std::vector<QString>{"update 1 from Sun", "update 3 from NONE"}));
}

}  // namespace
