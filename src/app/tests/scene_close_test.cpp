/*
 * Takes an application through loading, editing, undoing and closing scenes to check what each
 * step resets, then checks that rendered frames reach the scene's statistics.
 */
#include "app_fixture.h"
#include "props/scene_props.h"

namespace {

TEST_F(AppTest, SceneEditsCountUntilTheSceneIsClosedOrAnotherLoads) {
  TirselApp& a = makeApp();
  ASSERT_TRUE(a.loadScene(dir.filePath("first.klscene")));
  EXPECT_FALSE(a.sceneModified());
  EXPECT_TRUE(a.changeScenePropWithUndo("camFov", 90.0, false));
  EXPECT_TRUE(a.sceneModified());
  // Undoing the only edit clears the flag again, so it follows the undo position and not merely
  // whether an edit ever happened.
  a.onEditUndo(false);
  EXPECT_FALSE(a.sceneModified());
  a.onEditRedo(false);
  EXPECT_TRUE(a.sceneModified());

  // The redone edit and object 3 stay in place so the second load has something to clear.
  a.objectStates().registerObject(3, {}, 0);
  ASSERT_TRUE(a.loadScene(dir.filePath("second.klscene")));
  EXPECT_FALSE(a.sceneModified());
  EXPECT_EQ(a.undoHistory().stack(false).count(), 0);
  EXPECT_EQ(a.objectStates().find(3), nullptr);
  EXPECT_EQ(a.sceneProps().filenameScene(), dir.filePath("second.klscene"));

  // Set away from empty and false, so the checks after closing prove a reset.
  a.sceneProps().setFilenameMainKLScene("main.klscene");
  a.sceneProps().setMainSceneLoopAnimation(true);
  a.closeScene();
  EXPECT_EQ(a.sceneProps().filenameScene(), QString());
  EXPECT_EQ(a.sceneProps().filenameMainKLScene(), QString());
  EXPECT_FALSE(a.sceneProps().mainSceneLoopAnimation());
}

TEST_F(AppTest, RenderedFramesEnterTheSceneStatistics) {
  TirselApp& a = makeApp();
  ASSERT_TRUE(a.loadScene(dir.filePath("scene.klscene")));
  for (int i = 0; i < 3; ++i) a.updateAndRenderFrame();
  const SceneEndFigures figures = a.sceneFrameStatistics().figures(0);
  EXPECT_GT(figures.fpsAvg, 0.0f);
  EXPECT_EQ(figures.dominantRelativeTime, 1.0f);
  EXPECT_GT(figures.dominantWidth, 0u);
}

}  // namespace
