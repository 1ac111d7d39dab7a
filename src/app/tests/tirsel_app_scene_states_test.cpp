// The scene-states panel over the program's own renderer and the bundled
// sample: the states the load made are listed, and creating, choosing,
// renaming and deleting states are steps of the scene history that the
// panel follows, undone too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include <string>

#include "app/object_states.h"
#include "gui/scene_states_panel.h"
#include "gui/tirsel_main_window.h"
#include "sample_scene_app_fixture.h"
#include "scene_states/program_scene_states.h"

namespace {

// The window and the panel are borrowed from the running application; SetUp finds them anew for
// each test.
class SampleSceneStatesPanelTest : public SampleSceneAppTest {
 protected:
  void SetUp() override {
    SampleSceneAppTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // code below would go on without a loaded scene.
    if (HasFatalFailure()) return;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TirselMainWindow*>(widget)) window = found;
    ASSERT_NE(window, nullptr);
    panel = window->sceneStatesPanel();
    ASSERT_NE(panel, nullptr);
  }
  // Read from the list widget and not from the model, so a comparison shows what the panel
  // displays.
  QStringList rowNames() const {
    QStringList names;
    for (int row = 0; row < panel->list().count(); ++row) names << panel->list().item(row)->text();
    return names;
  }
  // Gives a name only when exactly one row is selected; none or several give an empty string.
  QString selectedName() const {
    const QList<QListWidgetItem*> selected = panel->list().selectedItems();
    return selected.size() == 1 ? selected.front()->text() : QString();
  }
  // The latest step of the scene history, so a step has to have been made before the call.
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

  // Selecting the row is enough to change the scene's current state.
  panel->list().item(0)->setSelected(true);
  EXPECT_EQ(app->sceneStates().currentSceneStateName, "ORIGINAL SCENE");
  EXPECT_EQ(topStep(), "Change Scene State");
  // Creating and choosing make exactly two steps: the selection the panel sets itself after a
  // creation adds none.
  EXPECT_EQ(app->undoHistory().stack(false).count(), steps + 2);

  app->onEditUndo(false);
  EXPECT_EQ(app->sceneStates().currentSceneStateName, "Evening");
  EXPECT_EQ(selectedName(), "Evening");
  // The first undo went back to Evening as the chosen state; this one takes back its creation, so
  // its row goes too.
  app->onEditUndo(false);
  EXPECT_EQ(rowNames(), QStringList{"ORIGINAL SCENE"});
}

TEST_F(SampleSceneStatesPanelTest, RenamingAndDeletingAStateChangeTheModelAndTheList) {
  panel->onCreateSceneState("Evening");
  // The start has to come before the finish: it tells the panel which state is being renamed, as
  // the finish is given only the editor with the new text.
  panel->onSceneStateNameStartEdit(panel->list().item(1));
  QLineEdit editor;
  editor.setText("Dusk");
  panel->onSceneStateNameFinishEdit(&editor);
  EXPECT_EQ(app->sceneStates().sceneStateNames(), (QStringList{"ORIGINAL SCENE", "Dusk"}));
  EXPECT_EQ(rowNames(), (QStringList{"ORIGINAL SCENE", "Dusk"}));
  EXPECT_EQ(topStep(), "Rename Scene State");

  // Entering the row makes it the hovered item, which the deletion on the next line is given.
  panel->onItemEntered(panel->list().item(1));
  panel->onDeleteSceneState(panel->hovered());
  EXPECT_EQ(app->sceneStates().sceneStateNames(), QStringList{"ORIGINAL SCENE"});
  EXPECT_EQ(rowNames(), QStringList{"ORIGINAL SCENE"});
  // Only the deletion is undone, so the state returns under its new name, Dusk, and not as
  // Evening.
  app->onEditUndo(false);
  EXPECT_EQ(rowNames(), (QStringList{"ORIGINAL SCENE", "Dusk"}));
}

}  // namespace
