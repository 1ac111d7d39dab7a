// The user's work in the main window on a private X display over the
// bundled sample, driven by the mouse, the keyboard and dropped files: an
// irreversible delete counts as a change that Quit asks about; a dropped
// image or look-up table is one undo step; a dropped folder asks before its
// scene tests replace the scene, writes nothing into itself and runs no
// program it carries; a dropped
// file nothing imports says why; a video capture asks where to go; the
// light being placed is what the transform fields move, and a deselection
// empties the Details box.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QImage>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "log_capture.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/scene_props.h"

#include "gui/browsers/scene_outliner.h"
#include "app/editing/creation/object_creation.h"
#include "gui/dialogs/render/video_start_dialog.h"
#include "gui/transform_panel.h"
#include "kldx/core_editing.h"
#include "kldx/scene_editing.h"
#include "gui/panels/status/status_strip.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowUserWorkTest : public WindowAppTest {
 protected:
  WindowUserWorkTest() { keepsApplication = true; }
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(200);
  }
  // The text of option `key` of `options`; empty for none.
  static QString optionText(kldx::PropertyList* options, const char* key) {
    const kldx::Property* option = options ? options->find(key) : nullptr;
    return option ? QString::fromUtf8(option->value().asString().ptr()) : QString();
  }
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // A small blue environment, wider than high.
  QString writeBlueImage() {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(QColor(20, 40, 220));
    const QString path = folder.filePath(QStringLiteral("blue sky.png"));
    EXPECT_TRUE(image.save(path));
    return path;
  }
  // A 2 x 2 x 2 look-up table that swaps red and blue.
  QString writeSwapTable() {
    QByteArray text = "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
      for (int g = 0; g < 2; ++g)
        for (int r = 0; r < 2; ++r) text += QByteArray::number(b) + ' ' + QByteArray::number(g) + ' ' + QByteArray::number(r) + '\n';
    return write(QStringLiteral("swap.cube"), text);
  }

  KUtils::Vector placeOf(int32_t id) const {
    return app->editing()->core().scene().transformTree().getTransform(id).offset;
  }

  QTemporaryDir folder;
};

// The sphere's row deleted with the Delete key, its question answered Yes,
// is a change no undo takes back: File > Quit asks whether to save it, and
// Cancel keeps the window open.
TEST_F(WindowUserWorkTest, DeletingAnObjectInTheOutlinerMakesQuitAskAboutSaving) {
  openSample();
  const int32_t sphere = sceneObjectNamed("sphere");
  ASSERT_GE(sphere, 0);
  clickOutlinerRow(sphere);
  TirselTreeWidget& tree = window->sceneOutliner()->tree();
  ASSERT_TRUE(tree.hasFocus());
  QString confirmation;
  pressButton(QMessageBox::Yes, &confirmation);
  QTest::keyClick(&tree, Qt::Key_Delete);
  runFor(100);
  EXPECT_TRUE(confirmation.contains(QStringLiteral("irreversible"))) << confirmation.toStdString();
  ASSERT_LT(sceneObjectNamed("sphere"), 0);

  QString question;
  pressButton(QMessageBox::Cancel, &question);
  trigger("File", "Quit");
  runFor(100);
  EXPECT_TRUE(question.contains(QStringLiteral("The scene has been modified"))) << question.toStdString();
  EXPECT_TRUE(window->isVisible());
}

// A dropped image becomes the environment's texture and a dropped look-up
// table the post-processing's, each as one undo step that marks the scene
// modified; Edit > Undo puts the previous file back.
TEST_F(WindowUserWorkTest, ADroppedImageOrLookUpTableIsOneUndoStep) {
  openSample();
  struct DroppedFile {
    const char* what;
    QString path;
    kldx::PropertyList* options;
    const char* key;
  };
  for (const DroppedFile& c : {DroppedFile{"image", writeBlueImage(), app->rendererOptions(), "env_image_path"},
                               DroppedFile{"look-up table", writeSwapTable(), app->postProcessingOptions(), "lut_path"}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.options, nullptr);
    const QString before = optionText(c.options, c.key);
    const int steps = app->undoHistory().stack(false).position();
    ASSERT_FALSE(app->sceneModified());
    ASSERT_TRUE(dropFileOnViewport(c.path));
    runFor(100);
    EXPECT_EQ(optionText(c.options, c.key), c.path);
    EXPECT_EQ(app->undoHistory().stack(false).position(), steps + 1);
    EXPECT_TRUE(app->sceneModified());
    undoFromEditMenu();
    runFor(100);
    EXPECT_EQ(optionText(c.options, c.key), before);
    EXPECT_FALSE(app->sceneModified());
  }
}

// A dropped folder asks before its scene tests replace the scene, and says
// so when there are unsaved changes: No keeps the scene. Yes starts its
// scene tests, whose results go where the program keeps its own files, in a
// folder named in the log that two folders of one name do not share; the
// dropped folder gets nothing written into it, and the comparison tool it
// carries is never run.
TEST_F(WindowUserWorkTest, ADroppedFolderAsksFirstAndRunsNothingItCarries) {
  openSample();
  ASSERT_TRUE(dropFileOnViewport(writeBlueImage()));
  runFor(100);
  ASSERT_TRUE(app->sceneModified());
  const QString ran = folder.filePath(QStringLiteral("ran"));
  const auto makeTests = [&](const QString& parent) {
    const QString tests = folder.filePath(parent + QStringLiteral("/tests"));
    EXPECT_TRUE(QDir().mkpath(tests));
    EXPECT_TRUE(QFile::copy(QString(SAMPLE_SCENE), tests + QStringLiteral("/room.klscene")));
    // A reference unlike any rendering, so that a comparison would be made.
    QImage other(4, 4, QImage::Format_RGB32);
    other.fill(QColor(250, 0, 0));
    EXPECT_TRUE(other.save(tests + QStringLiteral("/room.png")));
    for (const QString& at : {tests, QFileInfo(tests).absolutePath()}) {
      const QString tool = at + QStringLiteral("/perceptualdiff");
      QFile script(tool);
      EXPECT_TRUE(script.open(QIODevice::WriteOnly));
      script.write("#!/bin/sh\necho ran > '" + ran.toUtf8() + "'\n");
      script.close();
      QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return tests;
  };
  const QString tests = makeTests(QStringLiteral("first"));

  QString question;
  pressButton(QMessageBox::No, &question);
  ASSERT_TRUE(dropFileOnViewport(tests));
  runFor(100);
  EXPECT_TRUE(question.startsWith(QStringLiteral("Run scene tests?"))) << question.toStdString();
  EXPECT_TRUE(question.contains(QStringLiteral("unsaved changes"))) << question.toStdString();
  EXPECT_FALSE(app->testSuite().isActive());
  EXPECT_EQ(app->sceneProps().filenameMainKLScene(), QString(SAMPLE_SCENE));
  EXPECT_TRUE(app->sceneModified());

  // Where each run's results go, from the log.
  const auto runAndFindResults = [&](const QString& dropped) {
    const RenderLogCapture log;
    pressButton(QMessageBox::Yes);
    EXPECT_TRUE(dropFileOnViewport(dropped));
    const std::string named = "Scene test results of \"" + dropped.toStdString() + "\" go to \"";
    QString results;
    const QDeadlineTimer deadline(10000);
    while (results.isEmpty() && !deadline.hasExpired()) {
      runFor(20);
      for (const std::string& line : log.lines)
        if (const size_t at = line.find(named); at != std::string::npos) {
          const std::string rest = line.substr(at + named.size());
          results = QString::fromStdString(rest.substr(0, rest.find('"')));
        }
    }
    const QString file = results + QStringLiteral("/test_results.txt");
    while (!QFile::exists(file) && !deadline.hasExpired()) runFor(20);
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    // The run judges its test: the comparison has had its chance to run.
    while (app->testSuite().isActive() && !app->testSuite().isFinished() && !deadline.hasExpired()) runFor(20);
    return results;
  };
  const QString firstResults = runAndFindResults(tests);
  EXPECT_TRUE(firstResults.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)))
      << firstResults.toStdString();
  EXPECT_EQ(QDir(tests).entryList(QDir::Files),
            (QStringList{QStringLiteral("perceptualdiff"), QStringLiteral("room.klscene"), QStringLiteral("room.png")}));

  const QString secondResults = runAndFindResults(makeTests(QStringLiteral("second")));
  EXPECT_FALSE(secondResults.isEmpty());
  EXPECT_NE(secondResults, firstResults);
  EXPECT_FALSE(QFile::exists(ran)) << "a tool the dropped folder carries ran";
}

// A dropped file of a kind nothing imports is refused with the reason
// File > Import gives, and the scene is left as it was.
TEST_F(WindowUserWorkTest, ARefusedDropSaysWhy) {
  openSample();
  struct RefusedFile {
    QString name;
    QString reason;
  };
  for (const RefusedFile& c :
       {RefusedFile{QStringLiteral("notes.txt"), QStringLiteral("Import refused: This build imports no .txt files.")},
        RefusedFile{QStringLiteral("stage.usda"), QStringLiteral("Import refused: USD files (.usda) are imported only "
                                                                 "with the experimental features on")}}) {
    SCOPED_TRACE(c.name.toStdString());
    const QString path = write(c.name, "#usda 1.0\n");
    QString shown;
    pressButton(QMessageBox::Ok, &shown);
    ASSERT_TRUE(dropFileOnViewport(path));
    runFor(100);
    EXPECT_TRUE(shown.startsWith(c.reason)) << shown.toStdString();
    EXPECT_FALSE(app->sceneModified());
  }
}

// Tools > Record Viewport to Video File... and its Start open the Save
// Video chooser, which offers MP4 and Matroska: a cancelled chooser records
// nothing; a chosen file is recorded into, in the kind its extension or the
// chooser's choice names, and the stop message names it.
TEST_F(WindowUserWorkTest, AVideoCaptureAsksWhereToSaveAndItsStopNamesTheFile) {
  openSample();
  app->appProps().setEnableAV1(false);
  app->appProps().setCaptureAudio(false);
  // The chooser's answer is set once the start dialog shows, which is a
  // dialog too.
  const auto startFromTheDialog = [this](const std::function<void()>& answerChooser) {
    trigger("Tools", "Record Viewport to Video File...");
    runFor(50);
    TirselVideoStartDialog* start = window->videoStartDialog();
    ASSERT_TRUE(start && start->isVisible());
    answerChooser();
    clickOn(*start->startButton);
    runFor(100);
  };
  QStringList offered;
  startFromTheDialog([&offered] {
    answerNextModal([&offered](QWidget& modal) {
      auto* chooser = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(chooser) << modal.metaObject()->className();
      EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Save Video"));
      offered = chooser->nameFilters();
      chooser->reject();
    });
  });
  EXPECT_EQ(offered, (QStringList{QStringLiteral("MP4 (*.mp4)"), QStringLiteral("Matroska (*.mkv)")}));
  EXPECT_FALSE(app->recordingVideo());
  EXPECT_TRUE(QDir(QFileInfo(QString(SAMPLE_SCENE)).absolutePath()).entryList({QStringLiteral("*.mp4")}).isEmpty());

  // A name the user gives without an extension takes the kind chosen in the
  // chooser, which is what the file is written as.
  struct Named {
    const char* typed;
    const char* kind;
    const char* written;
    QByteArray head;
  };
  for (const Named& c : {Named{"walk.mkv", "MP4 (*.mp4)", "walk.mkv", QByteArray("\x1a\x45\xdf\xa3")},
                         Named{"stroll", "Matroska (*.mkv)", "stroll.mkv", QByteArray("\x1a\x45\xdf\xa3")},
                         Named{"run", "MP4 (*.mp4)", "run.mp4", QByteArray("ftyp")}}) {
    SCOPED_TRACE(c.typed);
    const QString typed = folder.filePath(QString::fromLatin1(c.typed));
    const QString clip = folder.filePath(QString::fromLatin1(c.written));
    startFromTheDialog([&typed, &c] {
      answerNextModal([typed, kind = QString::fromLatin1(c.kind)](QWidget& modal) {
        auto* chooser = qobject_cast<QFileDialog*>(&modal);
        ASSERT_TRUE(chooser) << modal.metaObject()->className();
        chooser->selectNameFilter(kind);
        chooser->selectFile(typed);
        QMetaObject::invokeMethod(chooser, "accept");
      });
    });
    ASSERT_TRUE(app->recordingVideo());
    runFor(500);
    trigger("Tools", "Stop Recording Viewport");
    runFor(100);
    EXPECT_FALSE(app->recordingVideo());
    QFile written(clip);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << clip.toStdString();
    const QByteArray start = written.read(16);
    EXPECT_TRUE(start.contains(c.head)) << start.toHex().toStdString();
    const QString said = window->statusStrip()->statusBar()->currentMessage();
    EXPECT_TRUE(said.contains(clip)) << said.toStdString();
  }
}

// While a light is placed it is the selection: the outliner's current row,
// the Details box and the transform fields all show it, and a value typed
// into Translate X moves the light, not the object selected before.
TEST_F(WindowUserWorkTest, TheLightBeingPlacedIsWhatTheTransformFieldsMove) {
  openSample();
  const int32_t sphere = sceneObjectNamed("sphere");
  ASSERT_GE(sphere, 0);
  clickOutlinerRow(sphere);
  ASSERT_EQ(app->selectedObjectIds(), std::vector<int32_t>{sphere});
  QToolButton* lightButton = window->panelWidgets().creation.lightButton;
  ASSERT_TRUE(lightButton);
  chooseFromMenu(*lightButton, QStringLiteral("Point"));
  runFor(100);
  ObjectCreation* creation = app->editing()->objectCreation();
  const int32_t light = creation->pendingLight();
  ASSERT_GE(light, 0);
  EXPECT_EQ(app->selectedObjectIds(), std::vector<int32_t>{light});
  TirselSceneOutlinerWidget* outliner = window->sceneOutliner();
  QTreeWidgetItem* current = outliner->tree().currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(outliner->tree().itemOf(light), current);

  const KUtils::Vector sphereAt = placeOf(sphere);
  QDoubleSpinBox* x = window->panelWidgets().transformPanel.groups[TransformFieldEditing::kTranslateRow].values[0];
  ASSERT_TRUE(x != nullptr && x->isVisible());
  typeInto(*x, QStringLiteral("3"));
  runFor(100);
  EXPECT_NEAR(placeOf(light).x, 3.0f, 1e-3f);
  EXPECT_NEAR(placeOf(sphere).x, sphereAt.x, 1e-5f);

  // Leaving the tool takes the unplaced light and gives the sphere back.
  QTest::keyClick(window->viewport(), Qt::Key_Escape);
  runFor(100);
  EXPECT_EQ(app->selectedObjectIds(), std::vector<int32_t>{sphere});
}

// A light's row clicked shows its panel; Escape in the viewport deselects
// it, and the Details box goes with the selection.
TEST_F(WindowUserWorkTest, ADeselectionEmptiesTheDetailsBox) {
  openSample();
  const int32_t key = sceneLightNamed(QStringLiteral("key_light"));
  ASSERT_GE(key, 0);
  clickOutlinerRow(key);
  TirselSceneOutlinerWidget* outliner = window->sceneOutliner();
  ASSERT_NE(outliner->detailsPanel(), nullptr);
  ASSERT_TRUE(outliner->detailsBox().isVisible());
  clickOn(*window->viewport(), QPoint(window->viewport()->width() / 2, 2));
  runFor(50);
  QTest::keyClick(window->viewport(), Qt::Key_Escape);
  runFor(100);
  ASSERT_TRUE(app->selectedObjectIds().empty());
  EXPECT_EQ(outliner->detailsPanel(), nullptr);
  EXPECT_FALSE(outliner->detailsBox().isVisible());
}

}  // namespace
