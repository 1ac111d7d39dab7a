// The scene-states panel over the program's own renderer and the bundled
// sample: the states the load made are listed, and creating, choosing,
// renaming and deleting states are steps of the scene history that the
// panel follows, undone too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

#include <string>

#include "app/editing/object_states.h"
#include "gui/browsers/scene_states_panel.h"
#include "gui/widgets/buttons/clickable_label.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/layout/state_status_widget.h"
#include "gui/main_window/tirsel_main_window.h"
#include "sample_scene_app_fixture.h"
#include "scene_states/program_scene_states.h"

namespace {

class SampleSceneStatesPanelTest : public SampleSceneAppTest {
 protected:
  void SetUp() override {
    SampleSceneAppTest::SetUp();
    if (HasFatalFailure()) return;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TirselMainWindow*>(widget)) window = found;
    ASSERT_NE(window, nullptr);
    panel = window->sceneStatesPanel();
    ASSERT_NE(panel, nullptr);
  }
  QStringList rowNames() const {
    QStringList names;
    for (int row = 0; row < panel->list().count(); ++row) names << panel->list().item(row)->text();
    return names;
  }
  QString selectedName() const {
    const QList<QListWidgetItem*> selected = panel->list().selectedItems();
    return selected.size() == 1 ? selected.front()->text() : QString();
  }
  std::string topStep() { return app->undoHistory().stack(false).top()->name(); }

  TirselMainWindow* window = nullptr;
  TirselSceneStatesWidget* panel = nullptr;
};

// The load applies no state, so none is chosen yet.
TEST_F(SampleSceneStatesPanelTest, TheLoadedScenesStatesAreListed) {
  EXPECT_EQ(rowNames(), QStringList{"ORIGINAL SCENE"});
  EXPECT_TRUE(panel->list().selectedItems().isEmpty());
}

TEST_F(SampleSceneStatesPanelTest, CreatingAndChoosingStatesAreStepsThePanelFollows) {
  const int steps = app->undoHistory().stack(false).count();
  panel->onCreateSceneState("Evening");
  EXPECT_EQ(rowNames(), (QStringList{"ORIGINAL SCENE", "Evening"}));
  EXPECT_EQ(selectedName(), "Evening");
  EXPECT_EQ(topStep(), "Create Scene State");

  panel->list().item(0)->setSelected(true);
  EXPECT_EQ(app->sceneStates().currentSceneStateName, "ORIGINAL SCENE");
  EXPECT_EQ(topStep(), "Change Scene State");
  EXPECT_EQ(app->undoHistory().stack(false).count(), steps + 2);

  app->onEditUndo(false);
  EXPECT_EQ(app->sceneStates().currentSceneStateName, "Evening");
  EXPECT_EQ(selectedName(), "Evening");
  app->onEditUndo(false);
  EXPECT_EQ(rowNames(), QStringList{"ORIGINAL SCENE"});
}

TEST_F(SampleSceneStatesPanelTest, RenamingAndDeletingAStateChangeTheModelAndTheList) {
  panel->onCreateSceneState("Evening");
  panel->onSceneStateNameStartEdit(panel->list().item(1));
  QLineEdit editor;
  editor.setText("Dusk");
  panel->onSceneStateNameFinishEdit(&editor);
  EXPECT_EQ(app->sceneStates().sceneStateNames(), (QStringList{"ORIGINAL SCENE", "Dusk"}));
  EXPECT_EQ(rowNames(), (QStringList{"ORIGINAL SCENE", "Dusk"}));
  EXPECT_EQ(topStep(), "Rename Scene State");

  panel->onItemEntered(panel->list().item(1));
  panel->onDeleteSceneState(panel->hovered());
  EXPECT_EQ(app->sceneStates().sceneStateNames(), QStringList{"ORIGINAL SCENE"});
  EXPECT_EQ(rowNames(), QStringList{"ORIGINAL SCENE"});
  app->onEditUndo(false);
  EXPECT_EQ(rowNames(), (QStringList{"ORIGINAL SCENE", "Dusk"}));
}

}  // namespace

namespace {

const telemetry::FeaturesUsed* featuresOf(TirselApp& app) { return app.usageTelemetry().recorded(); }

}  // namespace

// "NONE" chosen in the Details box is a step, stays shown, and a scene state
// made afterwards names no lights.
TEST_F(SampleSceneStatesPanelTest, NoneInTheLightsStateBoxIsAStepAndNewStatesNameNoLights) {
  QComboBox& lights = panel->detailsComboBox(SubStateType::Lights);
  ASSERT_EQ(lights.itemText(0), "NONE");
  EXPECT_EQ(lights.currentText(), "ORIGINAL SCENE");
  lights.setCurrentIndex(0);
  EXPECT_EQ(topStep(), "Change Sub State");
  EXPECT_EQ(panel->detailsComboBox(SubStateType::Lights).currentText(), "NONE");
  // Switched by hand: both status lines tell that the state was left.
  EXPECT_FALSE(panel->detailsStatus().isHidden());
  EXPECT_FALSE(panel->listerStatus().isHidden());
  panel->onCreateSceneState("Dark");
  const int dark = app->sceneStates().indexOfSceneState("Dark");
  ASSERT_GE(dark, 0);
  EXPECT_EQ(app->sceneStates().subStateNames(dark).lights, "NONE");
  EXPECT_EQ(app->sceneStates().subStateNames(dark).environment, "ORIGINAL SCENE");
}

// The lights editor's Create names its sub-states itself, each a step.
TEST_F(SampleSceneStatesPanelTest, TwoCreatesInTheLightsEditorNameSubStateAndSubState1) {
  TirselSubStateWidget& editor = panel->subStateEditor(SubStateType::Lights);
  editor.createControl().trigger();
  EXPECT_EQ(topStep(), "Create Light Sub State");
  panel->subStateEditor(SubStateType::Lights).createControl().trigger();
  EXPECT_EQ(app->sceneStates().subStateNameList[kindIndex(SubStateType::Lights)],
            (QStringList{"ORIGINAL SCENE", "Sub State", "Sub State 1"}));
  EXPECT_EQ(panel->subStateEditor(SubStateType::Lights).names().currentText(), "Sub State 1");
  EXPECT_EQ(panel->detailsComboBox(SubStateType::Lights).currentText(), "Sub State 1");

  // Renaming it in the editor renames it everywhere; its own name is no step.
  const int steps = app->undoHistory().stack(false).count();
  panel->onSubStateRename("Sub State 1", SubStateType::Lights);
  EXPECT_EQ(app->undoHistory().stack(false).count(), steps);
  panel->onSubStateRename("Warm", SubStateType::Lights);
  EXPECT_EQ(topStep(), "Rename Sub State");
  EXPECT_EQ(app->sceneStates().subStateNameList[kindIndex(SubStateType::Lights)].last(), "Warm");
}

// The usage record counts the scene-state features only with consent; a
// scene state applied by an index outside the list counts as well.
TEST_F(SampleSceneStatesPanelTest, SceneStateFeaturesAreCountedOnlyWithConsent) {
  struct ConsentCase {
    bool consent;
    bool counted;
  };
  for (const ConsentCase c : {ConsentCase{false, false}, ConsentCase{true, true}}) {
    app->appProps().setTelemetryEnabled(c.consent);
    const telemetry::FeaturesUsed* before = featuresOf(*app);
    EXPECT_TRUE(before == nullptr || !before->scene_state_changed());
    app->applySceneState(-1);
    const telemetry::FeaturesUsed* after = featuresOf(*app);
    EXPECT_EQ(after != nullptr && after->scene_state_changed(), c.counted) << c.consent;
    panel->onSubStateSave(SubStateType::PostProcessing);
    panel->onSubStateChange("ORIGINAL SCENE", SubStateType::PostProcessing);
    panel->onCreateSceneState(c.consent ? "Counted" : "Uncounted");
    after = featuresOf(*app);
    EXPECT_EQ(after != nullptr && after->sub_state_created(), c.counted) << c.consent;
    EXPECT_EQ(after != nullptr && after->sub_state_changed(), c.counted) << c.consent;
    EXPECT_EQ(after != nullptr && after->scene_state_created(), c.counted) << c.consent;
  }
}

// A camera's chooser over the program's states: the click that opens it
// makes the camera's state current, a pick applies another, and neither is
// a step; the panel follows.
TEST_F(SampleSceneStatesPanelTest, TheChooserAppliesStatesWithoutStepsAndThePanelFollows) {
  panel->onCreateSceneState("Evening");
  const int steps = app->undoHistory().stack(false).count();
  TirselSceneStatesChooserWidget chooser(0, *app);
  EXPECT_EQ(chooser.label().text(), "ORIGINAL SCENE");
  QMenu* menu = chooser.showSceneStateMenu(QPoint(0, 0), false);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(app->sceneStates().currentSceneStateName, "ORIGINAL SCENE");
  EXPECT_EQ(selectedName(), "ORIGINAL SCENE");
  QAction* evening = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "Evening") evening = action;
  ASSERT_NE(evening, nullptr);
  evening->trigger();
  menu->close();
  EXPECT_EQ(app->sceneStates().currentSceneStateName, "Evening");
  EXPECT_EQ(selectedName(), "Evening");
  EXPECT_EQ(chooser.sceneStateIndex(), 1);
  EXPECT_EQ(app->undoHistory().stack(false).count(), steps);
}
