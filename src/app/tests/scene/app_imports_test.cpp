// Imports through the application: the routing's host is the application.

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <string>

#include "app/live_link/remote_update_value.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app_fixture.h"
#include "appended_crate_scene.h"
#include "kldx/hub/core/camera_settings_cache.h"
#include "sample_scene_app_fixture.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "test_paths.h"

namespace {

// Each is one undo step that marks the scene modified; undone, the options
// are as they were.
TEST_F(AppTest, AnImportedImageBecomesTheEnvironmentTextureAndATableTheLookUpTable) {
  ASSERT_TRUE(makeAppOnSystemRenderer());
  TirselApp& a = *app;
  const auto text = [](kldx::PropertyList* options, const char* key) {
    const kldx::Property* option = options ? options->find(key) : nullptr;
    return option ? std::string(option->value().asString().ptr() ? option->value().asString().ptr() : "") : "none";
  };
  const auto number = [](kldx::PropertyList* options, const char* key) {
    const kldx::Property* option = options ? options->find(key) : nullptr;
    return option ? variantToQVariant(option->value()).toInt() : -1;
  };
  kldx::PropertyList* renderer = a.rendererOptions();
  kldx::PropertyList* post = a.postProcessingOptions();
  const std::string lookBefore = text(post, "lut_path");
  a.onFileImport("/i/sky.hdr", Qt::NoModifier, true, nullptr);
  a.onFileImport("/i/grade.cube", Qt::NoModifier, false, nullptr);
  EXPECT_EQ(text(renderer, "env_image_path"), "/i/sky.hdr");
  EXPECT_EQ(number(renderer, "env_use_texture"), 1);
  EXPECT_EQ(text(post, "lut_path"), "/i/grade.cube");
  EXPECT_EQ(number(post, "apply_lut"), 1);
  EXPECT_EQ(a.undoHistory().stack(false).count(), 2);
  EXPECT_TRUE(a.sceneModified());
  a.undoHistory().undo(false);
  EXPECT_EQ(text(post, "lut_path"), lookBefore);
  EXPECT_EQ(text(renderer, "env_image_path"), "/i/sky.hdr");
}

TEST_F(AppTest, ImportedFilesQueueTheirLoadsAndAppends) {
  TirselApp& a = makeApp();
  a.tasks().clear();
  a.onFileImport("/s/look.pellorn", Qt::ControlModifier, true, nullptr);
  ASSERT_EQ(a.tasks().size(), 1u);
  EXPECT_EQ(a.tasks().head().type, TaskLoadConfig);
  a.tasks().clear();
  // Merged at the origin: the experimental warning (printed in a headless
  // run) is shown once and remembered.
  a.appProps().setDropBehavior(2);
  a.onFileImport("/m/car.fbx", Qt::NoModifier, true, nullptr);
  ASSERT_EQ(a.tasks().size(), 1u);
  EXPECT_EQ(a.tasks().head().type, TaskAppendScene);
  EXPECT_TRUE(a.appProps().assimpExperimentalWarned());
  // Headless, the open-or-merge question cancels.
  a.tasks().clear();
  a.appProps().setDropBehavior(0);
  a.onFileImport("/s/room.klscene", Qt::NoModifier, true, nullptr);
  EXPECT_TRUE(a.tasks().empty());
}

TEST_F(AppTest, NothingIsImportedWhileAStillRenders) {
  TirselApp& a = makeApp();
  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputFile = dir.filePath("still.png").toUtf8().constData();
  job->samples = 50;
  a.addTask(job);
  a.processTasks();
  ASSERT_EQ(a.currentOfflineJob().offlineState, OfflineRendering);
  a.tasks().clear();
  a.onFileImport("/s/look.pellorn", Qt::NoModifier, true, nullptr);
  EXPECT_TRUE(a.tasks().empty());
}

TEST_F(AppTest, AnAppendTaskLoadsTheFileIntoTheSceneWithItsParts) {
  TirselApp& a = makeApp();
  a.appProps().setDropBehavior(2);
  a.onFileImport("/s/chair.klscene", Qt::NoModifier, true, nullptr);
  const int parts = AppendGeometry | AppendMaterials;
  a.onFileImport("/s/table.klscene", Qt::NoModifier, false, &parts);
  a.processTasks();
  a.appProps().setImportCameras(false);
  a.onFileImport("/s/broken.klscene", Qt::NoModifier, true, nullptr);
  a.processTasks();
  EXPECT_EQ(calls->appends, (std::vector<std::pair<QString, int32_t>>{
                                {"/s/chair.klscene", 15}, {"/s/table.klscene", 6}, {"/s/broken.klscene", 14}}));
  ASSERT_EQ(a.sceneAppends().appendedScenes().size(), 2u);
  EXPECT_STREQ(a.sceneAppends().appendedScenes()[1].fileName.ptr(), "/s/table.klscene");
  EXPECT_EQ(a.sceneAppends().appendedScenes()[1].partsFlags, 6);
  // A new scene forgets them.
  a.closeScene();
  EXPECT_TRUE(a.sceneAppends().appendedScenes().empty());
}

TEST_F(AppTest, AnAppendThatFailsEndsAConsoleRun) {
  TirselApp& a = makeApp(true);
  a.appProps().setSnapshotAutoClose(true);
  a.addTask(std::make_shared<AppendSceneTaskInfo>("/s/broken.klscene"));
  a.addTask(std::make_shared<SetAppPropertyTaskInfo>("snapshotSamples", QVariant(77)));
  a.onIdleTick();
  EXPECT_EQ(a.requestedExit(), 1);
  EXPECT_EQ(a.appProps().snapshotSamples(), 100);  // the queue was emptied
}

TEST_F(AppTest, AFileDraggedOntoTheWindowIsTakenFollowedOverTheViewportAndDroppedIntoTheScene) {
  TirselApp& a = makeApp();
  a.appProps().setDropBehavior(2);  // merged at the origin
  a.tasks().clear();
  TirselMainWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* main = qobject_cast<TirselMainWindow*>(widget)) window = main;
  ASSERT_TRUE(window);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/s/chair.klscene")});
  QDragEnterEvent enter({10, 10}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // A move reaches the viewport's mouse handling (once rendering runs: a
  // headless window never has the focus whose loss paused it).
  a.onPauseRender(0);
  calls->selectionPoints.clear();
  QDragMoveEvent move(window->viewport()->mapTo(window, QPoint(4, 3)), Qt::CopyAction, &data, Qt::LeftButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(window, &move);
  EXPECT_EQ(calls->selectionPoints.size(), 1u);
  QDropEvent drop({10, 10}, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  ASSERT_EQ(a.tasks().size(), 1u);
  EXPECT_EQ(a.tasks().head().type, TaskAppendScene);
  // A file of a kind nothing imports is taken too, for its drop to say why
  // (the window tests drop one); a drag without a local file is refused.
  QMimeData notes;
  notes.setUrls({QUrl::fromLocalFile("/s/notes.txt")});
  QDragEnterEvent taken({10, 10}, Qt::CopyAction, &notes, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &taken);
  EXPECT_TRUE(taken.isAccepted());
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.com/a.klscene"))});
  QDragEnterEvent refused({10, 10}, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

// Empty files of these names in the test's folder; their paths.
std::pair<QString, QString> emptySceneFiles(const QTemporaryDir& folder, const char* first, const char* second) {
  const std::pair<QString, QString> paths{folder.filePath(first), folder.filePath(second)};
  for (const QString& path : {paths.first, paths.second}) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  }
  return paths;
}

TEST_F(AppTest, OpeningASceneReplaysTheScenesItsConfigurationAppended) {
  TirselApp& a = makeApp();
  const auto [scene, moved] = emptySceneFiles(dir, "room.klscene", "chair.klscene");
  QFile config(dir.filePath("room.pellorn"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(R"({"version": 12, "changes": {"imports": [
      {"filename": "/gone/chair.klscene", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0], "parts_flags": 6}]}})");
  config.close();
  ASSERT_TRUE(a.loadScene(scene));
  // Found beside the configuration, appended with its own parts.
  const QString found = QFileInfo(moved).canonicalFilePath();
  EXPECT_EQ(calls->appends, (std::vector<std::pair<QString, int32_t>>{{found, 6}}));
  // Kept for the next save as the configuration recorded it.
  ASSERT_EQ(a.sceneAppends().appendedScenes().size(), 1u);
  const AppendedSceneEntry& entry = a.sceneAppends().appendedScenes().front();
  EXPECT_STREQ(entry.fileName.ptr(), "/gone/chair.klscene");
  EXPECT_EQ(entry.transform, (KUtils::Transform{KUtils::Matrix::identity(), {2, 0, 0}}));
  // Rendering is not left paused.
  EXPECT_EQ(a.currentPauseFlags(), 0);
}

TEST_F(AppTest, ASavedConfigurationAppendsItsScenesAgainWhenTheSceneReopens) {
  TirselApp& a = makeApp();
  const auto [room, chair] = emptySceneFiles(dir, "room.klscene", "chair.klscene");
  ASSERT_TRUE(a.loadScene(room));
  a.addTask(std::make_shared<AppendSceneTaskInfo>(chair));
  a.processTasks();
  ASSERT_EQ(a.sceneAppends().appendedScenes().size(), 1u);
  ASSERT_TRUE(a.configFiles().onFileSaveConfig());
  calls->appends.clear();
  ASSERT_TRUE(a.loadScene(room));
  EXPECT_EQ(calls->appends, (std::vector<std::pair<QString, int32_t>>{{chair, 15}}));
  EXPECT_EQ(a.sceneAppends().appendedScenes().size(), 1u);
}

// An appended file's box stands on the placement, its root is selected and
// its camera gets a slot.
// A loaded scene's camera reaches the scene properties: the sample's metres
// per unit and its camera's field of view.
TEST_F(SampleSceneAppTest, TheLoadedScenesCameraSettingsReachTheSceneProperties) {
  const SceneProps& props = app->sceneProps();
  const kldx::CameraSettingsCache settings = renderer->storeCameraSettings();
  renderer->restoreCameraSettings();
  EXPECT_GT(settings.metersPerSceneUnit, 0.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(props.renderMetersScale()), settings.metersPerSceneUnit);
  EXPECT_FLOAT_EQ(static_cast<float>(props.camFov()), settings.fieldOfViewDeg);
  EXPECT_FLOAT_EQ(static_cast<float>(props.camFocalLengthMM()), settings.focalLength);
}

TEST_F(SampleSceneAppTest, AnAppendedSceneStandsOnItsPlacementSelectedAndItsCameraGetsASlot) {
  TirselApp& a = *app;
  const QString crate = dir.filePath("crate.klscene");
  kldx_test::writeAppendedCrateScene(crate.toStdString());
  const size_t slotsBefore = a.cameraSlots().size();

  const KUtils::Transform placement{KUtils::Matrix::identity(), {0, 0, 7}};
  ASSERT_TRUE(a.sceneAppends().appendScene(crate, placement, true, false, nullptr));
  ASSERT_EQ(a.sceneAppends().appendedScenes().size(), 1u);
  const AppendedSceneEntry& entry = a.sceneAppends().appendedScenes().front();
  ASSERT_GE(entry.rootId, 0);
  EXPECT_GE(entry.sceneIndex, 0);

  const int32_t crateNode = nodeNamed("crate");
  ASSERT_GE(crateNode, 0);
  // The box's bottom centre (5, 0, -3) went to (0, 0, 7) (Y up): the crate
  // is centred one unit above it.
  const KUtils::Vector centre = scene().tree.getTransform(crateNode).offset;
  EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
  EXPECT_NEAR(centre.y, 1.0f, 1e-4f);
  EXPECT_NEAR(centre.z, 7.0f, 1e-4f);
  EXPECT_TRUE(scene().selection().contains(entry.rootId));
  EXPECT_EQ(scene().selection().count(), 1);

  ASSERT_EQ(a.cameraSlots().size(), slotsBefore + 1);
  const CameraConfig& slot = *a.cameraSlots().back();
  EXPECT_EQ(slot.objectName(), "crate_cam");
  ASSERT_GE(slot.sceneCamera, 0);
  EXPECT_TRUE(std::ranges::any_of(renderer->sceneCameras(), [&](const auto& camera) {
    return camera.first == slot.sceneCamera;
  }));
}

// A configuration's recorded move of one of the sample's objects is
// replayed when the configuration opens.
TEST_F(SampleSceneAppTest, AConfigurationsRecordedMoveIsReplayedOntoItsMainScenesObject) {
  const int32_t before = nodeNamed("sphere");
  ASSERT_GE(before, 0);
  const QString fullName = QString::fromUtf8(scene().tree.getFullName(before).ptr());
  QFile config(dir.filePath("moved.pellorn"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(QStringLiteral(R"({"version": 12, "root_filename": "%1", "changes": {"transforms": [
      {"scene_name": "%2", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0]}]}})")
                   .arg(QString::fromUtf8(SAMPLE_SCENE), fullName)
                   .toUtf8());
  config.close();
  ASSERT_TRUE(app->onFileOpen(config.fileName()));
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  EXPECT_EQ(scene().tree.getTransform(sphere).offset, (KUtils::Vector{0, 5, 0}));
}

// Opening a folder starts a run of the scene tests below it: the render
// core's scene hears the folder run and keeps its dispatch unsplit while
// the tests render, and hears the run's end.
TEST_F(CoreRendererAppTest, OpeningAFolderOfScenesRunsThemWithTheDispatchUnsplit) {
  QTemporaryDir folder;
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(SAMPLE_SCENE), folder.filePath("sample.klscene")));
  renderer->setDispatchSplitting(true, 0);
  ASSERT_NE(scene().dispatchSplitting, 0);
  ASSERT_TRUE(app->onFileOpen(folder.path()));
  EXPECT_EQ(scene().dispatchSplitting, 0);
  // The run over, the scene hears that too.
  for (int frame = 0; frame < 50 && QFileInfo(folder.filePath("sample.png")).size() == 0; ++frame)
    app->updateAndRenderFrame();
  EXPECT_TRUE(QFileInfo::exists(folder.filePath("sample.png")));
  EXPECT_EQ(scene().testRunKind, 0);
}

}  // namespace
