// Unsaved work in the main window on a private X display over the bundled
// sample, by the menus, the keyboard, the creation bar and dropped files:
// every command that replaces the scene asks before changes are lost, what
// counts as a change is what a save writes, and a file the program refuses
// leaves the open scene in place.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <vector>

#include "gui/camera_lister/camera_lister.h"
#include "props/kldx_property.h"
#include "props/scene_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowUnsavedWorkTest : public WindowAppTest {
 protected:
  WindowUnsavedWorkTest() { keepsApplication = true; }
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(200);
  }
  QString environmentImage() const {
    const kldx::Property* option = app->rendererOptions() ? app->rendererOptions()->find("env_image_path") : nullptr;
    return option ? QString::fromUtf8(option->value().asString().ptr()) : QString();
  }
  // A blue environment image dropped on the view: one edit of the scene.
  QString dropBlueSky() {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(QColor(20, 40, 220));
    const QString path = folder.filePath(QStringLiteral("blue sky.png"));
    EXPECT_TRUE(image.save(path));
    EXPECT_TRUE(dropFileOnViewport(path));
    runFor(100);
    return path;
  }

  QTemporaryDir folder;
};

// After an edit, Open Scene, an entry of Recent Files and Reload Scene each
// ask before the edit is lost: No keeps the scene with its edit, Yes opens.
TEST_F(WindowUnsavedWorkTest, OpenRecentAndReloadAskBeforeAnEditIsLost) {
  openSample();
  const QString sky = dropBlueSky();
  ASSERT_EQ(environmentImage(), sky);
  ASSERT_TRUE(app->sceneModified());
  // Each command declines the question into `question`.
  struct Command {
    const char* what;
    std::function<void(QString& question)> choose;
  };
  const QString recent = QFileInfo(QString(SAMPLE_SCENE)).fileName();
  for (const Command& c :
       {Command{"Open Scene",
                [this](QString& question) {
                  // The question follows the file chooser's answer.
                  chooseFile(SAMPLE_SCENE, [&question] { pressButton(QMessageBox::No, &question); });
                  trigger("File", "Open Scene...");
                }},
        Command{"Recent Files",
                [this, &recent](QString& question) {
                  pressButton(QMessageBox::No, &question);
                  trigger("Recent Files", recent);
                }},
        Command{"Reload Scene", [this](QString& question) {
                  pressButton(QMessageBox::No, &question);
                  trigger("File", "Reload Scene");
                }}}) {
    SCOPED_TRACE(c.what);
    QString question;
    c.choose(question);
    runFor(100);
    EXPECT_TRUE(question.startsWith(QStringLiteral("Open new scene and lose changes?"))) << question.toStdString();
    EXPECT_EQ(environmentImage(), sky);
    EXPECT_TRUE(app->sceneModified());
  }
  pressButton(QMessageBox::Yes);
  trigger("File", "Reload Scene");
  runFor(200);
  EXPECT_NE(environmentImage(), sky);
  EXPECT_FALSE(app->sceneModified());
  EXPECT_EQ(app->sceneProps().filenameMainKLScene(), QString(SAMPLE_SCENE));
}

// A camera made from the creation bar is saved with the scene: Ctrl+Q asks
// about it (Cancel keeps the window) and so does File > New Scene (No keeps
// the camera).
TEST_F(WindowUnsavedWorkTest, ACameraFromTheCreationBarIsAChangeQuitAndNewAskAbout) {
  openSample();
  ASSERT_FALSE(app->sceneModified());
  const CreationToolBarWidgets& creation = window->panelWidgets().creation;
  ASSERT_NE(creation.camera, nullptr);
  const int cameras = window->cameraLister()->cameraCount();
  // The bar's camera button, or its entry in the bar's overflow menu where
  // the bar is too narrow for it.
  if (QWidget* button = creation.bar->widgetForAction(creation.camera); button && button->isVisible()) {
    clickOn(*button);
  } else {
    QToolButton* more = nullptr;
    for (QToolButton* found : creation.bar->findChildren<QToolButton*>())
      if (found->inherits("QToolBarExtension") && found->isVisible()) more = found;
    ASSERT_NE(more, nullptr) << "the creation bar shows no camera button";
    chooseFromMenu(*more, creation.camera->text().remove(QLatin1Char('&')));
  }
  runFor(200);
  ASSERT_EQ(window->cameraLister()->cameraCount(), cameras + 1);

  QString question;
  pressButton(QMessageBox::Cancel, &question);
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  runFor(100);
  EXPECT_TRUE(question.contains(QStringLiteral("The scene has been modified"))) << question.toStdString();
  EXPECT_TRUE(window->isVisible());

  question.clear();
  pressButton(QMessageBox::No, &question);
  trigger("File", "New Scene");
  runFor(100);
  EXPECT_TRUE(question.startsWith(QStringLiteral("Open new scene and lose changes?"))) << question.toStdString();
  EXPECT_EQ(window->cameraLister()->cameraCount(), cameras + 1);
  EXPECT_EQ(app->sceneProps().filenameMainKLScene(), QString(SAMPLE_SCENE));
}

// Clicking an object selects it and changes nothing a save writes: a new
// scene follows without a question.
TEST_F(WindowUnsavedWorkTest, ASelectionAloneIsNoChange) {
  openSample();
  const int32_t sphere = sceneObjectNamed("sphere");
  ASSERT_GE(sphere, 0);
  clickOutlinerRow(sphere);
  ASSERT_EQ(app->selectedObjectIds(), std::vector<int32_t>{sphere});
  const DeclinedBoxes boxes;
  trigger("File", "New Scene");
  runFor(100);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(app->sceneProps().filenameMainKLScene().isEmpty());
}

// A scene file the program refuses leaves the scene that was open: its box
// gives the reason in words, without the functions and codes of the log's
// chain, and says where it returns to.
TEST_F(WindowUnsavedWorkTest, ARefusedFileKeepsTheOpenSceneAndSaysWhyInWords) {
  openSample();
  const int32_t sphere = sceneObjectNamed("sphere");
  ASSERT_GE(sphere, 0);
  const QString broken = folder.filePath(QStringLiteral("broken.klscene"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"format\": \"klscene\", \"version\": 1, \"plugins\": [ not json");
  file.close();
  const DeclinedBoxes boxes;
  chooseFile(broken);
  trigger("File", "Open Scene...");
  runFor(300);
  ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QLatin1Char('|')).toStdString();
  const QString said = boxes.texts.front();
  const QString title = QStringLiteral("Error loading scene: ");
  ASSERT_TRUE(said.startsWith(title)) << said.toStdString();
  const QString first = said.mid(title.size()).section(QLatin1Char('\n'), 0, 0);
  EXPECT_FALSE(first.isEmpty());
  EXPECT_FALSE(first.startsWith(QLatin1Char('['))) << said.toStdString();
  EXPECT_FALSE(first.contains(QStringLiteral("::"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("Press OK to return to ") + QFileInfo(QString(SAMPLE_SCENE)).fileName()))
      << said.toStdString();
  EXPECT_EQ(app->sceneProps().filenameMainKLScene(), QString(SAMPLE_SCENE));
  EXPECT_GE(sceneObjectNamed("sphere"), 0);
  EXPECT_TRUE(app->lastSceneLoadFailed());
}

}  // namespace
