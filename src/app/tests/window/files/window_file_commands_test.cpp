// The File and Edit menus' scene commands in the window on a private X
// display: a new scene, a saved configuration that keeps the view and brings
// it back (opened with its scene and as configuration only), the scene's
// folder in the file manager, and the user's defaults.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

#include "app/render/viewport/core_viewport_rendering.h"
#include "kldx/config/config_load.h"
#include "props/scene_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

using Pose = ViewportRendering::CameraPose;

bool samePlace(const Pose& a, const Pose& b) {
  const auto near = [](const KUtils::Vector& u, const KUtils::Vector& v) {
    return std::abs(u.x - v.x) < 1e-3f && std::abs(u.y - v.y) < 1e-3f && std::abs(u.z - v.z) < 1e-3f;
  };
  return near(a.transform.m.c0, b.transform.m.c0) && near(a.transform.m.c1, b.transform.m.c1) &&
         near(a.transform.m.c2, b.transform.m.c2) && near(a.transform.offset, b.transform.offset);
}

class WindowFileCommandsTest : public WindowAppTest {
 protected:
  Pose pose() { return renderer->renderCameraPose(); }

  // The sample opened through File > Open Scene, the camera turned away
  // from the scene file's view, and the configuration saved as `path`
  // through File > Save Scene As; the view saved.
  Pose openTurnAndSaveAs(const QString& path) {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    EXPECT_EQ(app->sceneProps().filenameMainKLScene(), QString(SAMPLE_SCENE));
    const Pose original = pose();
    renderer->turnCamera(25.0f, -10.0f);
    renderer->setCameraRoll(4.0f);
    runFor(200);
    EXPECT_FALSE(samePlace(original, pose()));
    chooseFile(path);
    trigger("File", "Save Scene As...");
    return pose();
  }
};

TEST_F(WindowFileCommandsTest, ASavedConfigurationKeepsTheViewAndOpeningItBringsItBack) {
  const QString saved = dir.filePath("view.pellorn");
  const Pose view = openTurnAndSaveAs(saved);
  ASSERT_TRUE(QFileInfo::exists(saved));
  EXPECT_EQ(app->sceneProps().filenameScene(), saved);
  // The file itself holds the view, not a camera at the origin.
  const std::unique_ptr<kldx::ConfigLoad> reader = kldx::createConfigLoader();
  ASSERT_FALSE(reader->loadFile(saved.toUtf8().constData()));
  SceneProps scratch;
  KUtils::Transform stored{KUtils::Matrix::identity(), {}};
  float roll = 0.0f;
  reader->loadCamera(scratch, stored, roll);
  EXPECT_TRUE(samePlace({stored, roll, 0}, view));
  EXPECT_NEAR(roll, view.rollDegrees, 1e-3);

  // A new scene forgets the scene and its view.
  trigger("File", "New Scene");
  EXPECT_TRUE(app->sceneProps().filenameScene().isEmpty());
  EXPECT_TRUE(app->sceneProps().filenameMainKLScene().isEmpty());
  EXPECT_EQ(renderer->rendererNumber("env_use_texture"), 2.0);
  EXPECT_EQ(renderer->rendererNumber("env_cloud_enable"), 1.0);

  // Opening the configuration opens its scene under the saved view.
  chooseFile(saved);
  trigger("File", "Open Scene...");
  EXPECT_EQ(app->sceneProps().filenameMainKLScene(), QString(SAMPLE_SCENE));
  EXPECT_TRUE(samePlace(pose(), view));
  EXPECT_NEAR(pose().rollDegrees, view.rollDegrees, 1e-3);
}

TEST_F(WindowFileCommandsTest, OpenSceneAsConfigOnlyAppliesTheViewToTheSceneThatIsOpen) {
  const QString saved = dir.filePath("view.pellorn");
  const Pose view = openTurnAndSaveAs(saved);
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  ASSERT_FALSE(samePlace(pose(), view));
  chooseFile(saved);
  trigger("File", "Open Scene as Config Only...");
  EXPECT_TRUE(samePlace(pose(), view));
  // The scene stays the one open, named by its own file.
  EXPECT_EQ(app->sceneProps().filenameScene(), QString(SAMPLE_SCENE));
}

TEST_F(WindowFileCommandsTest, OpenSceneLocationHandsTheScenesFolderToTheFileManager) {
  // The desktop's opener of this session: a script that notes what it was
  // asked to open. The note appears whole (written aside, then renamed), so
  // the test never reads a file the script is still writing.
  const QString opened = dir.filePath("opened.txt");
  QFile opener(dir.filePath("xdg-open"));
  ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
  opener.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1.part' && mv '%1.part' '%1'\n").arg(opened).toUtf8());
  opener.close();
  opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const EnvironmentOverride path("PATH", dir.path() + QStringLiteral(":") + qEnvironmentVariable("PATH"));
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  trigger("File", "Open Scene Location");
  const QDeadlineTimer deadline(5000);
  while (!QFileInfo::exists(opened) && !deadline.hasExpired()) runFor(20);
  QFile note(opened);
  ASSERT_TRUE(note.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(note.readAll()).trimmed(),
            QUrl::fromLocalFile(QFileInfo(QString(SAMPLE_SCENE)).absolutePath()).toString());
}

TEST_F(WindowFileCommandsTest, SaveSceneSettingsAsDefaultWritesTheDefaultsThatTheNextSceneTakes) {
  const QString defaults =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/defaults.pellorn");
  QFile::remove(defaults);
  app->sceneProps().setCamAvatarHeight(2.3);
  QString question;
  pressButton(QMessageBox::Yes, &question);
  trigger("Edit", "Save Scene Settings as Default");
  EXPECT_TRUE(question.startsWith(QStringLiteral("Confirm Settings Overwrite"))) << question.toStdString();
  ASSERT_TRUE(QFileInfo::exists(defaults));
  app->sceneProps().setCamAvatarHeight(1.8);
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  EXPECT_NEAR(app->sceneProps().camAvatarHeight(), 2.3, 1e-3);
  QFile::remove(defaults);
}

}  // namespace
