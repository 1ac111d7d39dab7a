/*
 * Drives the scene states panel against a fake model that records requests as lines of text and
 * never applies them to its own data. A test that needs another model state therefore edits the
 * fake's fields and calls refreshFromModel() itself. The create dialog, the warnings and the
 * question about sub-states are replaced with hooks that count, collect or return a preset answer,
 * so no test waits for a window. The comparison of the recorded lines checks both which requests
 * were made and their order. The last test draws the icon strip without a panel and looks at its
 * pixels.
 */
#include "gui/browsers/scene_states_panel.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>

#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "gui/widgets/layout/state_status_widget.h"

#include <vector>

#include "gui_test_app.h"

namespace {

// Four scene states, the temporary "CURRENT" among them, "Day" current.
class FakeSceneStates final : public SceneStateEditing {
 public:
  // The order fixes the indexes in the expected calls: the original scene is 0, "Day" 1, the
  // temporary state 2 and "Night" 3. Only "Day" names sub-states, and only Lights and Environment
  // have any to offer; the other kinds keep empty lists.
  FakeSceneStates() {
    SubStateNames day;
    day.lights = "Sun";
    day.environment = "Sky";
    list = {{kOriginalSceneName, {}}, {"Day", day}, {kCurrentStateName, {}}, {"Night", {}}};
    kinds[kindIndex(SubStateType::Lights)] = {{kOriginalSceneName, "Sun", "Moon"}, "Sun", false, false};
    kinds[kindIndex(SubStateType::Environment)] = {{kOriginalSceneName, "Sky"}, "Sky", false, false};
  }
  SubStateKindView subStatesOf(SubStateType kind) const override { return kinds[kindIndex(kind)]; }
  bool sceneStateChangedByHand() const override { return byHand; }
  void changeSubState(SubStateType kind, const QString& previous, const QString& name) override {
    // The number fills %1 first; the two-string arg() then fills %2 and %3 in one pass, so a
    // percent sign within the first name is not taken for a marker.
    calls.push_back(QStringLiteral("change kind %1 %2 %3").arg(kindIndex(kind)).arg(previous, name));
  }
  void createSubState(SubStateType kind) override { calls.push_back(QStringLiteral("create kind %1").arg(kindIndex(kind))); }
  void updateSubState(SubStateType kind) override { calls.push_back(QStringLiteral("update kind %1").arg(kindIndex(kind))); }
  void deleteSubState(SubStateType kind, const QString& name) override {
    calls.push_back(QStringLiteral("delete kind %1 %2").arg(kindIndex(kind)).arg(name));
  }
  void renameSubState(SubStateType kind, const QString& previous, const QString& name) override {
    calls.push_back(QStringLiteral("rename kind %1 %2 %3").arg(kindIndex(kind)).arg(previous, name));
  }
  std::vector<SceneStateEntry> sceneStateList() const override { return list; }
  QString currentSceneStateName() const override { return current; }
  // Returns the base itself when it is free, otherwise the first free numbered name: with "Scene
  // state" in the list the result is "Scene state 1". The comparison is case-sensitive, so "night"
  // would count as free beside "Night".
  QString uniqueSceneStateName(const QString& base) const override {
    const auto taken = [this](const QString& name) {
      return std::any_of(list.begin(), list.end(), [&name](const SceneStateEntry& entry) { return entry.name == name; });
    };
    QString candidate = base;
    for (int counter = 1; taken(candidate); ++counter) candidate = QStringLiteral("%1 %2").arg(base).arg(counter);
    return candidate;
  }
  // The same flags go out for every index, so a test sets them for the one state it is about to
  // delete.
  std::array<bool, kSubStateTypeCount> exclusiveSubStates(int) const override { return exclusive; }
  void changeSceneState(int previousIndex, int index) override {
    calls.push_back(QStringLiteral("change %1 %2").arg(previousIndex).arg(index));
  }
  void createSceneState(const QString& name, int index) override {
    calls.push_back(QStringLiteral("create %1 at %2").arg(name).arg(index));
  }
  // Only the Lights names are recorded, which is enough to tell the names to go back to from the
  // new ones.
  void updateSceneState(int index, const SubStateNames& previous, const SubStateNames& names) override {
    calls.push_back(QStringLiteral("update %1 from %2 to %3").arg(index).arg(previous.lights, names.lights));
  }
  void deleteSceneState(int index, const SubStateNames&, const QString& name,
                        const std::array<bool, kSubStateTypeCount>& deleteSubStates) override {
    QString flags;
    // One digit per kind in index order. Lights has index 0, so "10000" means that its sub-state
    // alone is deleted with the scene state.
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
  std::array<SubStateKindView, kSubStateTypeCount> kinds{};
  bool byHand = false;
  std::vector<QString> calls;
};

class SceneStatesPanelTest : public gui_test::GuiTest {
 protected:
  SceneStatesPanelTest() {
    panel.refreshFromModel();
    panel.show();
  }
  // Runs while the panel member is being initialised. The lambdas keep only the this pointer and
  // read the members when called, so a test can change answer at any time before the question
  // comes up.
  TirselSceneStatesWidget::Hooks hooks() {
    TirselSceneStatesWidget::Hooks made;
    made.openCreateDialog = [this] { ++createDialogsOpened; };
    made.warn = [this](const QString& title, const QString& text) { warnings.push_back(title + ": " + text); };
    made.askKeepSubStates = [this] {
      // The question goes into the same list as the model calls, which lets a test check that it
      // comes before the delete.
      states.calls.push_back("asked");
      return answer;
    };
    return made;
  }
  QListWidgetItem* row(int index) const { return panel.list().item(index); }

  // The panel receives a reference to states and hooks that use the members below, so it is
  // declared last: it is built after them and destroyed before them.
  FakeSceneStates states;
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  int createDialogsOpened = 0;
  std::vector<QString> warnings;
  TirselSceneStatesWidget panel{states, hooks()};
};

TEST_F(SceneStatesPanelTest, TheListShowsEveryStateWithTheTemporaryOneHiddenAndTheCurrentSelected) {
  ASSERT_EQ(panel.list().count(), 4);
  EXPECT_EQ(row(1)->text(), "Day");
  // The temporary state is hidden but keeps its row, so row numbers stay equal to model indexes
  // and "Night" is still row 3.
  EXPECT_TRUE(row(2)->isHidden());
  EXPECT_FALSE(row(3)->isHidden());
  EXPECT_EQ(panel.list().selectedItems(), QList<QListWidgetItem*>{row(1)});
  EXPECT_EQ(row(1)->toolTip(), "Environment:\tSky\nLights:\t\tSun\nObjects:\t\tNONE\nMaterials:\tNONE\nPost:\t\tNONE");
  // Filling the list and selecting the current row are not reported as a choice by the user.
  EXPECT_TRUE(states.calls.empty());
}

// Choosing a row makes its state current once; the loaded row again, or a
// refresh selecting it, changes nothing.
TEST_F(SceneStatesPanelTest, ChoosingARowChangesTheSceneStateOnce) {
  row(3)->setSelected(true);
  row(3)->setSelected(true);
  // The fake still says "Day" here, yet the expected call is "change 3 1": the previous index is
  // the row chosen last in the panel, not the model's current state.
  row(1)->setSelected(true);
  // The refresh now selects row 3 by itself. Neither that nor selecting it again adds a call, so
  // the list ends with two entries.
  states.current = "Night";
  panel.refreshFromModel();
  row(3)->setSelected(true);
  EXPECT_EQ(states.calls, (std::vector<QString>{"change 1 3", "change 3 1"}));
}

TEST_F(SceneStatesPanelTest, ANewStateTakesAFreeNameAndForbiddenNamesAreRefused) {
  // Takes the default name, so that the free name becomes "Scene state 1". The test does not
  // refresh the panel afterwards, and the expected creates are all at 4, just past the four rows
  // it was filled with.
  states.list.push_back({"Scene state", {}});
  // The window's pop-up names the state and comes back with the name.
  panel.createButton().click();
  EXPECT_EQ(createDialogsOpened, 1);
  // The button only opens the dialog; the model is asked once the name comes back through
  // onCreateSceneState().
  EXPECT_TRUE(states.calls.empty());
  panel.onCreateSceneState(states.uniqueSceneStateName(QStringLiteral("Scene state")));
  struct NameCase {
    QString name;
    QString warning;
  };
  // The two reserved names have their own message, while "Night" is refused as a duplicate.
  // "night" passes because case counts, and an empty name passes without a warning, which leaves
  // two spaces in its recorded call.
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
  // An item view places its open editors as children of its viewport, so counting the line edits
  // there tells whether a row is being edited.
  const auto editors = [this] { return panel.list().viewport()->findChildren<QLineEdit*>().size(); };
  // Row 0 is the original scene, for which no editor opens.
  panel.onSceneStateNameStartEdit(row(0));
  EXPECT_EQ(editors(), 0);
  panel.onSceneStateNameStartEdit(row(1));
  EXPECT_EQ(editors(), 1);
  // A separate line edit takes the place of the view's own, so the finishing step can be run with
  // several texts. The row comes from the start call above, which therefore has to run first.
  QLineEdit editor;
  for (const char* typed : {"Day", "Night", "DAY"}) {
    editor.setText(QString::fromLatin1(typed));
    panel.onSceneStateNameFinishEdit(&editor);
  }
  // "Day" is the unchanged name and asks for nothing. "Night" is taken, which gives the warning
  // and a refresh instead of a rename. "DAY" differs only in case and still counts as a new name.
  EXPECT_EQ(states.calls, (std::vector<QString>{"refresh", "rename Day DAY"}));
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(SceneStatesPanelTest, DeletingAsksOnlyForSubStatesThisStateAloneNames) {
  struct DeleteCase {
    const char* name;
    bool exclusiveLights;
    QMessageBox::StandardButton answer;
    std::vector<QString> calls;
  };
  // Yes keeps the sub-states, No deletes them with the scene state, and Cancel stops the whole
  // deletion. In the first case the answer is Cancel too, but nothing is exclusive, so it is never
  // asked for and the delete goes through.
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
    // Each round hovers the row again, because the tool window closes after every attempt, a
    // cancelled one included.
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
  // Hovering the original scene opens no tool window, so the update that follows is made without a
  // row and falls to "Day" at index 1.
  panel.onItemEntered(row(0));
  EXPECT_FALSE(panel.toolWindow().isVisible());
  panel.onUpdateSceneState();
  panel.onItemEntered(row(3));
  panel.onUpdateSceneState(panel.hovered());
  // The new names come from the sub-states in use, so both updates end in "Sun". The old ones come
  // from the row: "Night" names no lights, hence NONE.
  EXPECT_EQ(states.calls, (std::vector<QString>{"update 1 from Sun to Sun", "update 3 from NONE to Sun"}));
}

// The tool window's delete asks for a second click.
TEST_F(SceneStatesPanelTest, TheToolWindowsDeleteTakesADoubleClick) {
  panel.onItemEntered(row(3));
  panel.deleteControl().click();
  EXPECT_TRUE(states.calls.empty());
  panel.deleteControl().click();
  // No sub-state is exclusive by default, so the delete goes ahead without the question and all
  // five flags are 0.
  EXPECT_EQ(states.calls, std::vector<QString>{"delete 3 Night 00000"});
}

TEST_F(SceneStatesPanelTest, TheDetailsBoxListsEachKindsSubStatesAfterNoneAndSwitchesThem) {
  const SubStateType lights = SubStateType::Lights;
  QComboBox& box = panel.detailsComboBox(lights);
  EXPECT_EQ(panel.detailsLabel(lights).text(), "Lights state");
  EXPECT_EQ(panel.detailsLabel(SubStateType::PostProcessing).text(), "Post state");
  // NONE takes the first place before the three names the fake offers. A kind without names, such
  // as Objects below, has NONE as its single entry.
  ASSERT_EQ(box.count(), 4);
  EXPECT_EQ(box.itemText(0), "NONE");
  EXPECT_EQ(box.itemText(3), "Moon");
  EXPECT_EQ(box.currentText(), "Sun");
  EXPECT_EQ(panel.detailsComboBox(SubStateType::Objects).count(), 1);
  EXPECT_TRUE(states.calls.empty());

  // The previous name in the call is "Sun", the one the box showed before this choice.
  box.setCurrentIndex(0);
  EXPECT_EQ(states.calls, std::vector<QString>{"change kind 0 Sun NONE"});
  // The model keeps "Sun" current with "NONE" in force: the box says so.
  states.kinds[kindIndex(lights)].noneInForce = true;
  panel.refreshFromModel();
  EXPECT_EQ(box.currentText(), "NONE");

  // Updating the hovered state takes what the Details box shows.
  states.calls.clear();
  panel.onItemEntered(row(3));
  panel.updateControl().trigger();
  // The first NONE is what the row of "Night" names for Lights; the second is the entry now shown
  // in the box.
  EXPECT_EQ(states.calls, std::vector<QString>{"update 3 from NONE to NONE"});
}

TEST_F(SceneStatesPanelTest, AModifiedKindShowsItsWarningItsEditorsPageAndBothStatusLines) {
  const SubStateType environment = SubStateType::Environment;
  // isHidden() looks at the widget's own flag, so these checks hold even where a parent is not on
  // show.
  EXPECT_TRUE(panel.warningIcon(environment).isHidden());
  EXPECT_TRUE(panel.detailsStatus().isHidden());
  EXPECT_TRUE(panel.listerStatus().isHidden());
  EXPECT_EQ(panel.subStateEditor(environment).statusLine().currentIndex(), TirselStateStatusWidget::usingSelected);

  struct ModifiedCase {
    QString current;
    int editorPage;
  };
  // A changed sub-state such as "Sky" can be updated or saved as a new one. With the original
  // scene current, only creating is offered, so the editor shows a different page.
  for (const ModifiedCase& c : {ModifiedCase{"Sky", TirselStateStatusWidget::modifiedUpdateOrCreateSubState},
                                ModifiedCase{kOriginalSceneName, TirselStateStatusWidget::modifiedCreateSubState}}) {
    states.kinds[kindIndex(environment)].modified = true;
    states.kinds[kindIndex(environment)].current = c.current;
    panel.refreshFromModel();
    EXPECT_FALSE(panel.warningIcon(environment).isHidden()) << c.current.toStdString();
    EXPECT_TRUE(panel.warningIcon(SubStateType::Lights).isHidden());
    EXPECT_EQ(panel.subStateEditor(environment).statusLine().currentIndex(), c.editorPage);
    // The message about a modification has no clock running, unlike the one after a create, so it
    // is not on a timer.
    EXPECT_FALSE(panel.subStateEditor(environment).statusClock().isActive());
    for (TirselStateStatusWidget* line : {&panel.detailsStatus(), &panel.listerStatus()}) {
      EXPECT_FALSE(line->isHidden());
      // The scene state stays "Day" in both cases, so these two lines show the same page whichever
      // sub-state is current.
      EXPECT_EQ(line->currentIndex(), TirselStateStatusWidget::modifiedUpdateOrCreateState);
    }
  }
  // Sub-states switched by hand show both lines with nothing modified.
  states.kinds[kindIndex(environment)].modified = false;
  states.byHand = true;
  panel.refreshFromModel();
  EXPECT_TRUE(panel.warningIcon(environment).isHidden());
  EXPECT_FALSE(panel.detailsStatus().isHidden());
  EXPECT_FALSE(panel.listerStatus().isHidden());
}

TEST_F(SceneStatesPanelTest, TheEditorsReportTheirKindsStepsAndRenameOnlyToAnotherName) {
  TirselSubStateWidget& editor = panel.subStateEditor(SubStateType::Lights);
  EXPECT_EQ(editor.category(), "lights");
  EXPECT_EQ(panel.subStateEditor(SubStateType::PostProcessing).category(), "post");
  // The editor lists just the three names; the NONE entry belongs to the Details box.
  ASSERT_EQ(editor.names().count(), 3);
  EXPECT_EQ(editor.names().currentText(), "Sun");
  EXPECT_TRUE(editor.updateControl().isEnabled());
  // A kind without sub-states has nothing to update or delete.
  EXPECT_FALSE(panel.subStateEditor(SubStateType::Objects).updateControl().isEnabled());
  EXPECT_FALSE(panel.subStateEditor(SubStateType::Objects).deleteControl().isEnabled());

  // Two triggers in a row give two creates: unlike delete, create does not wait for a second one.
  editor.createControl().trigger();
  editor.createControl().trigger();
  EXPECT_EQ(editor.statusLine().currentIndex(), TirselStateStatusWidget::createdSubState);
  EXPECT_TRUE(editor.statusClock().isActive());
  editor.updateControl().click();
  // Delete takes a second click.
  editor.deleteControl().click();
  editor.deleteControl().click();
  ASSERT_NE(editor.names().lineEdit(), nullptr);
  // setText() does not send editingFinished, so the slot is called by hand. "Sun" is the current
  // name and must not lead to a rename.
  editor.names().lineEdit()->setText("Sun");
  editor.onEditingFinished();
  editor.names().lineEdit()->setText("Noon");
  editor.onEditingFinished();
  // Index 2 is "Moon". The expected call still has "Sun" as the previous name, since the fake did
  // not carry out the rename to "Noon".
  editor.names().setCurrentIndex(2);
  EXPECT_EQ(states.calls, (std::vector<QString>{"create kind 0", "create kind 0", "update kind 0",
                                                "delete kind 0 Sun", "rename kind 0 Sun Noon",
                                                "change kind 0 Sun Moon"}));
  EXPECT_EQ(editor.statusLine().currentIndex(), TirselStateStatusWidget::switchedSubState);

  // The scene as loaded is chosen but neither updated nor deleted.
  states.calls.clear();
  editor.setCurrentSubState(kOriginalSceneName);
  EXPECT_FALSE(editor.updateControl().isEnabled());
  EXPECT_EQ(editor.updateControl().toolTip(), "ORIGINAL SCENE sub state can't be Updated");
  // Called directly, past the disabled update button: the slots themselves must also refuse the
  // original scene.
  editor.onUpdateSubState();
  editor.onDeleteSubState();
  EXPECT_TRUE(states.calls.empty());
}

TEST_F(SceneStatesPanelTest, ALiveLinkSceneHidesTheLightsAndObjectsRowsAndStopsTheEditors) {
  // Lights is marked as modified so that its warning would normally show; the link has to hide it
  // together with its row.
  states.kinds[kindIndex(SubStateType::Lights)].modified = true;
  panel.refreshFromModel();
  panel.setLinkedEditing(false, false, false);
  EXPECT_TRUE(panel.detailsComboBox(SubStateType::Lights).isHidden());
  EXPECT_TRUE(panel.detailsLabel(SubStateType::Objects).isHidden());
  EXPECT_TRUE(panel.warningIcon(SubStateType::Lights).isHidden());
  EXPECT_FALSE(panel.detailsComboBox(SubStateType::Environment).isHidden());
  EXPECT_FALSE(panel.subStateEditor(SubStateType::Environment).isEnabled());
  // A refresh during the link must not make the names editable again. A combo box has a line edit
  // only while it is editable, hence the null pointer.
  panel.refreshFromModel();
  EXPECT_EQ(panel.subStateEditor(SubStateType::Environment).names().lineEdit(), nullptr);
  panel.setLinkedEditing(true, true, true);
  EXPECT_FALSE(panel.detailsComboBox(SubStateType::Lights).isHidden());
  // The warning returns without another refresh, because Lights is still modified.
  EXPECT_FALSE(panel.warningIcon(SubStateType::Lights).isHidden());
  EXPECT_TRUE(panel.subStateEditor(SubStateType::Environment).isEnabled());
}

// Five icons of 16 pixels from x = 2 on, 20 apart; a kind without a
// sub-state shows the "none" icon.
class SceneStateIconTest : public gui_test::GuiTest {};

TEST_F(SceneStateIconTest, TheStripShowsFiveIconsWithNoneForKindsWithoutASubState) {
  SubStateNames named;
  for (SubStateType kind : {SubStateType::Lights, SubStateType::Objects, SubStateType::Materials,
                            SubStateType::PostProcessing, SubStateType::Environment})
    named.of(kind) = "A";
  // The two strips differ only in whether the kinds have names, so each difference between them
  // comes from the choice of icon.
  const QImage none = makeSceneStateIcon(QSize(100, 20), SubStateNames{}).toImage();
  const QImage some = makeSceneStateIcon(QSize(100, 20), named).toImage();
  ASSERT_EQ(none.size(), QSize(100, 20));
  for (int icon = 0; icon < 5; ++icon) {
    // The last icon starts at 2 + 20 * 4 = 82 and covers columns 82 to 97. The gap is probed at x
    // + 17 = 99, the last column of the image.
    const int x = 2 + 20 * icon;
    // Row 1 lies just above the icons, which cover rows 2 to 17, so it has to be fully
    // transparent.
    EXPECT_EQ(qAlpha(some.pixel(x + 8, 1)), 0) << icon;
    EXPECT_EQ(qAlpha(some.pixel(x + 17, 10)), 0) << icon;
    EXPECT_GT(qAlpha(some.pixel(x + 8, 10)), 0) << icon;
    EXPECT_GT(qAlpha(none.pixel(x + 8, 10)), 0) << icon;
    // The "none" icon is not the kind's.
    bool differs = false;
    // Compares the 16 by 16 pixels of one icon place and stops at the first that differs.
    for (int y = 2; y < 18 && !differs; ++y)
      for (int dx = 0; dx < 16 && !differs; ++dx) differs = none.pixel(x + dx, y) != some.pixel(x + dx, y);
    EXPECT_TRUE(differs) << icon;
  }
}

}  // namespace
