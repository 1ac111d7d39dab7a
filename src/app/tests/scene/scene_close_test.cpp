/*
 * Runs the whole application object through loading, editing, reloading, saving and closing, and
 * checks what belongs to one scene and ends with it. The undo history decides whether the scene
 * counts as modified; loading another scene empties it together with the object states. Scene
 * files and configurations are written to temporary folders, and a configuration beside or around
 * a scene becomes the file the scene is known by. The last test compares the session and scene
 * reports with and without the user's consent.
 */
#include <QString>

#include <vector>

#include "app_fixture.h"
#include "gui/main_window/window_host.h"
#include "props/scene_props.h"

namespace {

TEST_F(AppTest, SceneEditsCountUntilTheSceneIsClosedOrAnotherLoads) {
  TirselApp& a = makeApp();
  ASSERT_TRUE(a.loadScene(dir.filePath("first.klscene")));
  EXPECT_FALSE(a.sceneModified());
  EXPECT_TRUE(a.changeScenePropWithUndo("camFov", 90.0, false));
  EXPECT_TRUE(a.sceneModified());
  a.onEditUndo(false);
  EXPECT_FALSE(a.sceneModified());
  a.onEditRedo(false);
  EXPECT_TRUE(a.sceneModified());

  // Gives the next load an object state to clear; without it the null check below would prove
  // nothing.
  a.objectStates().registerObject(3, {}, 0);
  ASSERT_TRUE(a.loadScene(dir.filePath("second.klscene")));
  EXPECT_FALSE(a.sceneModified());
  // The redone edit was still on this stack when the second scene loaded, so a count of 0 shows
  // that loading empties the history.
  EXPECT_EQ(a.undoHistory().stack(false).count(), 0);
  EXPECT_EQ(a.objectStates().find(3), nullptr);
  EXPECT_EQ(a.sceneProps().filenameScene(), dir.filePath("second.klscene"));

  // Set by hand so that closing has something to reset. Left at their defaults, these properties
  // would pass the checks even if closeScene() did not touch them.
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
  // The fake's frames may take no measurable time: the resolution counts
  // show them.
  const SceneEndFigures figures = a.sceneFrameStatistics().figures(0);
  // The dominant resolution takes the whole share, 1.0, over the three frames.
  EXPECT_EQ(figures.dominantRelativeTime, 1.0f);
  EXPECT_GT(figures.dominantWidth, 0u);
  EXPECT_GT(figures.dominantHeight, 0u);
}

}  // namespace

namespace {

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed open ends
// this helper but not the calling test. The file is closed, and so written out, when the helper
// returns.
void writeSceneFixture(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// The window's reload command opens the file the scene came from again:
// the configuration it was opened through, which brings its scene; a scene
// without a file is left as it is.
TEST_F(AppTest, ReloadOpensTheSceneFileAgainAndNothingWithoutOne) {
  QTemporaryDir folder;
  writeSceneFixture(folder.filePath("a.klscene"), "scene");
  writeSceneFixture(folder.filePath("c.pellorn"), R"({"root_filename": "a.klscene"})");
  TirselApp& a = makeApp(true);
  WindowHost& host = a;
  ASSERT_TRUE(a.onFileOpen(folder.filePath("c.pellorn")));
  ASSERT_EQ(calls->loads.size(), 1u);
  // Makes the scene modified, so that the check after the reload shows the edit is gone.
  a.changeScenePropWithUndo("camFov", 80.0, false);
  host.onFileReloadScene();
  // The same scene path twice: one load from opening the configuration, one from the reload.
  // front() may be read because the ASSERT above found an entry.
  EXPECT_EQ(calls->loads, (std::vector<QString>{calls->loads.front(), calls->loads.front()}));
  EXPECT_EQ(a.sceneProps().filenameScene(), folder.filePath("c.pellorn"));
  EXPECT_FALSE(a.sceneModified());

  a.closeScene();
  host.onFileReloadScene();
  // Still the two loads from before: after closing there is no file name left to open.
  EXPECT_EQ(calls->loads.size(), 2u);
  EXPECT_EQ(a.sceneProps().filenameScene(), QString());
}

TEST_F(AppTest, ASceneAppliesItsCompanionConfigurationAndAConfigurationOpensItsScene) {
  struct CompanionCase {
    std::vector<const char*> companions;  // beside a.klscene, each with its roll as content
    const char* applied;                  // empty: none
  };
  for (const CompanionCase& c : {CompanionCase{{"a.pellorn", "a.kldx"}, "a.pellorn"},
                                 CompanionCase{{"a.kldx"}, "a.kldx"}, CompanionCase{{}, ""}}) {
    // A new folder for each case, so the companions of one case cannot be found by the next.
    QTemporaryDir folder;
    writeSceneFixture(folder.filePath("a.klscene"), "scene");
    // Counts up with each companion written: in the first case a.pellorn holds 10 and a.kldx 11. A
    // roll of 10 therefore tells that a.pellorn won.
    float roll = 10.0f;
    for (const char* name : c.companions)
      writeSceneFixture(folder.filePath(name), QByteArray(R"({"camera": {"roll_angle": )") +
                                                   QByteArray::number(roll++) + "}}");
    TirselApp& a = makeApp(true);
    ASSERT_TRUE(a.loadScene(folder.filePath("a.klscene")));
    // The first character of an empty string is its terminating zero, so the case without
    // companions gives false.
    const bool applied = *c.applied != 0;
    EXPECT_EQ(a.sceneProps().filenameScene(), folder.filePath(applied ? c.applied : "a.klscene"));
    EXPECT_EQ(a.cameraRoll(), applied ? 10.0f : 0.0f) << c.applied;
    // Ends the application while its folder still exists; the folder is removed at the end of the
    // pass. The reference a must not be used after this.
    app.reset();
  }

  QTemporaryDir folder;
  writeSceneFixture(folder.filePath("a.klscene"), "scene");
  writeSceneFixture(folder.filePath("c.pellorn"), R"({"root_filename": "a.klscene", "camera": {"roll_angle": 6}})");
  TirselApp& a = makeApp(true);
  EXPECT_TRUE(a.onFileOpen(folder.filePath("c.pellorn")));
  EXPECT_EQ(a.sceneProps().filenameScene(), folder.filePath("c.pellorn"));
  // Compares the file name alone, so the check does not depend on how the relative root was turned
  // into a path.
  EXPECT_EQ(QFileInfo(a.sceneProps().filenameMainKLScene()).fileName(), "a.klscene");
  EXPECT_EQ(a.cameraRoll(), 6.0f);
  // Saving writes the opened configuration again, naming its scene.
  a.changeScenePropWithUndo("camFov", 80.0, false);
  EXPECT_TRUE(a.saveSceneSettings());
  EXPECT_FALSE(a.sceneModified());
  QFile saved(folder.filePath("c.pellorn"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll().contains("a.klscene"));
}

}  // namespace

namespace {

TEST_F(AppTest, WithConsentTheSessionStartAndEachSceneEndAreFilled) {
  for (const bool consent : {true, false}) {
    // Made before the application, because the session start report is already filled, or left
    // empty, when makeApp() returns.
    const FeedbackConsent agreed(consent ? "1" : "0");
    TirselApp& a = makeApp();
    EXPECT_EQ(a.sessionStartReport().session_id().empty(), !consent);
    ASSERT_TRUE(a.loadScene(dir.filePath("first.klscene")));
    for (int i = 0; i < 3; ++i) a.updateAndRenderFrame();
    a.objectStates().registerObject(1, {}, 0);
    ASSERT_TRUE(a.loadScene(dir.filePath("second.klscene")));
    const telemetry::EventSceneEnd& end = a.lastSceneEndReport();
    // One check covers both passes: a width above 0 is expected with consent and a width of 0
    // without it.
    EXPECT_EQ(end.dominant_res().width() > 0, consent);
    EXPECT_EQ(end.duration_sec() >= 1, consent);
    // Without consent both ids are empty and so still equal.
    EXPECT_EQ(end.session_id(), a.sessionStartReport().session_id());
    EXPECT_EQ(a.objectStates().find(1), nullptr);  // cleared either way
    EXPECT_EQ(a.lastSceneSaveReport().no_save(), consent);
    EXPECT_EQ(a.lastSceneSaveReport().has_settings(), consent);
    app.reset();
  }
}

}  // namespace
