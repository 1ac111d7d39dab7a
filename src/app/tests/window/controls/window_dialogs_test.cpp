// The program's message box and the small dialogs in the window on a
// private X display, reached from the menus with the sample scene open:
// a question answered by its styled button, the scene statistics, the
// render devices, the video capture start, the offline render's progress
// and the conversion of imported meshes and archives, each photographed.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>

#include <functional>

#include "app/imports/file_kinds.h"
#include "gui/dialogs/mesh_conversion_dialog.h"
#include "gui/dialogs/message_box.h"
#include "gui/dialogs/render/render_devices_dialog.h"
#include "gui/dialogs/render/render_progress_dialog.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/dialogs/scene_import_dialog.h"
#include "gui/dialogs/scene_stats_dialog.h"
#include "gui/dialogs/render/video_start_dialog.h"
#include "gui/browsers/material_browser.h"
#include "gui/browsers/material_list_widget.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/panels/status/status_strip.h"
#include "gui/widgets/layout/progress_bar.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "gui/widgets/render/viewport_widget.h"
#include "gui/widgets/windows/work_in_progress_popup.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowDialogsTest : public WindowAppTest {
 protected:
  void openSampleScene() {
    chooseFile(QString(SAMPLE_SCENE));
    trigger("File", "Open Scene...");
    runFor(300);
  }
  static void photograph(QWidget& widget, const char* name) {
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    const QString file = QString::fromUtf8(PELLORN_SHOTS_DIR) + "/" + QLatin1String(name);
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
  }
  // Imports `path` through File > Import..., lets `choose` set the
  // conversion offer's options, converts, and imports the cache as it is
  // placed; the offer's title.
  QString importThroughConversion(const QString& path, std::function<void(TirselParseToKLmeshDialog&)> choose) {
    QString conversionTitle;
    answerNextModal([&](QWidget& modal) {
      auto* files = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(files) << modal.metaObject()->className();
      answerNextModal([&](QWidget& offer) {
        auto* conversion = qobject_cast<TirselParseToKLmeshDialog*>(&offer);
        ASSERT_TRUE(conversion) << offer.metaObject()->className();
        conversionTitle = conversion->windowTitle();
        choose(*conversion);
        answerImportQuestion();
        for (QPushButton* button : conversion->findChildren<QPushButton*>())
          if (button->text() == "Convert and Import") return clickOn(*button);
        FAIL() << "no Convert button";
      });
      files->selectFile(path);
      QMetaObject::invokeMethod(files, "accept");
    });
    trigger("File", "Import...");
    runFor(300);
    return conversionTitle;
  }
  // Answers the question of how to import with Import (after the busy note
  // of a conversion, when one comes first).
  static void answerImportQuestion() {
    static std::function<void(QWidget&)> answerImport;
    answerImport = [](QWidget& question) {
      if (qobject_cast<WorkInProgressPopup*>(&question)) return answerNextModal(answerImport);
      auto* import = qobject_cast<TirselImportKLsceneDialog*>(&question);
      ASSERT_TRUE(import) << question.metaObject()->className();
      auto* description = import->findChild<QLabel*>("descriptionText");
      ASSERT_TRUE(description);
      EXPECT_TRUE(description->text().startsWith("Press <b>Import</b>")) << description->text().toStdString();
      photograph(*import, "scene_import.png");
      for (QPushButton* button : import->findChildren<QPushButton*>())
        if (button->text() == "Import") return clickOn(*button);
      FAIL() << "no Import button";
    };
    answerNextModal(answerImport);
  }
  // The outliner's objects whose names start with `name`.
  int outlinerCount(const QString& name) {
    return static_cast<int>(window->sceneOutliner()->tree().findItems(name, Qt::MatchStartsWith | Qt::MatchRecursive).size());
  }
  // Whether the outliner lists an object whose name starts with `name`,
  // waited for while the scene loads what was imported.
  bool outlinerLists(const QString& name) {
    QTreeWidget& tree = window->sceneOutliner()->tree();
    const QDeadlineTimer listed(20000);
    while (tree.findItems(name, Qt::MatchStartsWith | Qt::MatchRecursive).isEmpty() && !listed.hasExpired()) runFor(50);
    return !tree.findItems(name, Qt::MatchStartsWith | Qt::MatchRecursive).isEmpty();
  }
  // Closes `shown` as a person does on a display without a window manager's
  // close button: a click into its corner, clear of its controls, then Escape
  // to the widget that has the focus.
  static void closeByEscape(QDialog& shown) {
    clickOn(shown, QPoint(2, 2));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && (focused == &shown || shown.isAncestorOf(focused))) << shown.windowTitle().toStdString();
    QTest::keyClick(focused, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown.isVisible()) << shown.windowTitle().toStdString();
  }
  template <typename Dialog>
  Dialog* shownDialog() const {
    for (Dialog* dialog : window->findChildren<Dialog*>())
      if (dialog->isVisible()) return dialog;
    return nullptr;
  }
};

TEST_F(WindowDialogsTest, AQuestionIsTheProgramBoxAnsweredByItsStyledButton) {
  QString seen;
  answerNextModal([&seen](QWidget& modal) {
    auto* box = qobject_cast<TirselMessageBox*>(&modal);
    ASSERT_TRUE(box) << modal.metaObject()->className();
    seen = box->windowTitle();
    EXPECT_FALSE(box->iconPixmap().isNull());
    photograph(*box, "message_box_question.png");
    auto* no = box->findChild<QPushButton*>("secondaryButton");
    ASSERT_TRUE(no);
    EXPECT_EQ(no->text(), "No");
    EXPECT_EQ(box->findChild<QPushButton*>("primaryButton")->text(), "Yes");
    clickOn(*no);
  });
  trigger("Edit", "Reset Default Scene Settings");
  EXPECT_EQ(seen, "Confirm Settings Reset");
}

TEST_F(WindowDialogsTest, TheMenusOpenTheStatisticsDevicesAndVideoCapture) {
  openSampleScene();
  runFor(200);
  QAction* statsEntry = menuAction("File", "Scene Stats...");
  ASSERT_TRUE(statsEntry);
  EXPECT_TRUE(statsEntry->isEnabled());
  trigger("File", "Scene Stats...");
  runFor(50);
  auto* stats = shownDialog<TirselSceneStatsDialog>();
  ASSERT_TRUE(stats) << window->findChildren<TirselSceneStatsDialog*>().size();
  EXPECT_TRUE(stats->loadInfoLabel->text().startsWith("Total load time: ")) << stats->loadInfoLabel->text().toStdString();
  EXPECT_TRUE(stats->geometryLabel->text().startsWith("Unique meshes: ")) << stats->geometryLabel->text().toStdString();
  EXPECT_TRUE(stats->unitsLabel->text().startsWith("Scene scale: ")) << stats->unitsLabel->text().toStdString();
  photograph(*stats, "scene_stats.png");
  closeByEscape(*stats);

  trigger("Edit", "Render Devices...");
  runFor(50);
  auto* devices = shownDialog<TirselDevicesDialog>();
  ASSERT_TRUE(devices);
  EXPECT_EQ(devices->windowTitle(), "Select Render Devices");
  EXPECT_EQ(devices->deviceList->count() > 0, renderer->deviceList().count() > 0);
  photograph(*devices, "render_devices.png");
  closeByEscape(*devices);

  trigger("Tools", "Record Viewport to Video File...");
  runFor(50);
  TirselVideoStartDialog* video = window->videoStartDialog();
  ASSERT_TRUE(video && video->isVisible());
  const QWidget* viewport = window->viewport();
  EXPECT_EQ(video->resolutionLabel->text(),
            QStringLiteral("Capture resolution is %1x%2").arg(viewport->width()).arg(viewport->height()));
  // No capture device here: the microphone stays off.
  EXPECT_FALSE(video->microphoneBox->isEnabled());
  photograph(*video, "video_capture.png");
  clickOn(*video->cancelButton);
  runFor(50);
  EXPECT_FALSE(video->isVisible());
}

TEST_F(WindowDialogsTest, AnOfflineRenderShowsItsProgressUntilAborted) {
  openSampleScene();
  QAction* entry = menuAction("Tools", "High Quality Render...");
  ASSERT_TRUE(entry && entry->isEnabled());
  trigger("Tools", "High Quality Render...");
  runFor(50);
  TirselRenderStartDialog* setup = window->renderStartDialog();
  ASSERT_TRUE(setup && setup->isVisible());
  // Many samples of a small image: the render runs while the test looks.
  // Tab ends each field: Return would press the dialog's Start button.
  typeInto(*setup->samplesSpin, QStringLiteral("5000"), Qt::Key_Tab);
  chooseInCombo(*setup->resolutionPresetCombo, QStringLiteral("PC Video"));
  clickOn(*setup->lockAspectButton);
  typeInto(*setup->widthSpin, QStringLiteral("160"), Qt::Key_Tab);
  typeInto(*setup->heightSpin, QStringLiteral("128"), Qt::Key_Tab);
  typeInto(*setup->outputFileEdit, dir.filePath("still.png"), Qt::Key_Tab);
  // What was typed is what the fields show: the aspect lock let both sizes stand.
  EXPECT_EQ(setup->samplesSpin->text(), QStringLiteral("5000"));
  EXPECT_EQ(setup->widthSpin->text(), QStringLiteral("160"));
  EXPECT_EQ(setup->heightSpin->text(), QStringLiteral("128"));
  clickOn(*setup->startButton);

  const QDeadlineTimer deadline(8000);
  TirselRenderProgressDialog* progress = nullptr;
  while (!deadline.hasExpired()) {
    runFor(20);
    progress = window->renderProgressDialog();
    if (progress && progress->frameBar->value() > 0) break;
  }
  ASSERT_TRUE(progress && progress->isVisible());
  EXPECT_EQ(progress->windowTitle(), "Rendering HQ snapshot");
  EXPECT_EQ(window->statusStrip()->bannerStateLabel()->text(), QStringLiteral("HQ RENDERING"));
  EXPECT_GT(progress->frameBar->value(), 0);
  photograph(*progress, "render_progress.png");
  clickOn(*progress->abortButton);
  runFor(100);
  EXPECT_FALSE(progress->isVisible());
  EXPECT_LT(app->state(), StateRenderingOffline);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("still.png")));
}

// An image saved through File > Save Image... into a folder of the user's
// makes the render setup propose that folder for its output.
TEST_F(WindowDialogsTest, TheRenderSetupProposesTheFolderOfTheLastSavedImage) {
  openSampleScene();
  runFor(200);
  const QString folder = dir.filePath(QStringLiteral("images"));
  ASSERT_TRUE(QDir().mkpath(folder));
  chooseFile(folder + QStringLiteral("/view.png"));
  trigger("File", "Save Image...");
  runFor(50);
  trigger("Tools", "High Quality Render...");
  runFor(50);
  TirselRenderStartDialog* setup = window->renderStartDialog();
  ASSERT_TRUE(setup && setup->isVisible());
  EXPECT_EQ(QFileInfo(setup->outputFileEdit->text()).absolutePath(), QFileInfo(folder).absoluteFilePath());
  clickOn(*setup->cancelButton);
  runFor(50);
  EXPECT_FALSE(setup->isVisible());
}

TEST_F(WindowDialogsTest, AnImportedPlyIsConvertedToAMeshCache) {
  openSampleScene();
  runFor(200);
  const QString ply = dir.filePath("tri.ply");
  QFile file(ply);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
             "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  file.close();

  const QString conversionTitle = importThroughConversion(ply, [](TirselParseToKLmeshDialog& conversion) {
    EXPECT_FALSE(conversion.flipYZ->isHidden());
    // The sample is Y-up as a PLY is: the conversion stands the mesh as a
    // direct import does, unflipped.
    EXPECT_FALSE(conversion.flipYZ->isChecked());
    photograph(conversion, "mesh_conversion.png");
  });
  EXPECT_EQ(conversionTitle, "Convert tri.ply to .klmesh?");
  // The cache goes to the program's cache, not beside the source.
  EXPECT_GT(QFileInfo(meshCacheCompanion(ply)).size(), 0);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("tri.klmesh")));
  // The converted cache is what the scene gains: the outliner lists it.
  EXPECT_TRUE(outlinerLists(QStringLiteral("tri")));
}

// A converted OBJ's cache imported a second time takes the materials its
// first import made: the Materials page lists the OBJ's materials once the
// first import is done, and the same list after the second.
TEST_F(WindowDialogsTest, AConvertedCacheImportedTwiceListsItsMaterialsOnce) {
  openSampleScene();
  runFor(200);
  const auto write = [this](const char* name, const char* text) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  };
  write("room.mtl", "newmtl painted\nKd 0.9 0.1 0.1\nnewmtl plain\nKd 0.1 0.1 0.9\n");
  write("room.obj",
        "mtllib room.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl painted\nf 1 2 3\nusemtl plain\nf 1 3 4\n");
  // The Materials page's list, read with the page open; the Objects page
  // opened again after.
  const auto listedMaterials = [this] {
    clickRightTab(QStringLiteral("Materials"));
    runFor(200);
    QStringList names;
    const TirselMaterialListWidget& list = window->materialBrowser()->list();
    for (int row = 0; row < list.count(); ++row) names << list.item(row)->text();
    clickRightTab(QStringLiteral("Objects"));
    return names;
  };
  importThroughConversion(dir.filePath("room.obj"), [](TirselParseToKLmeshDialog&) {});
  ASSERT_TRUE(outlinerLists(QStringLiteral("room")));
  const QStringList first = listedMaterials();
  for (const char* name : {"painted", "plain", "room"})
    EXPECT_EQ(first.count(QString::fromUtf8(name)), 1) << name << ": " << first.join(", ").toStdString();

  answerNextModal([cache = meshCacheCompanion(dir.filePath("room.obj"))](QWidget& modal) {
    auto* files = qobject_cast<QFileDialog*>(&modal);
    ASSERT_TRUE(files) << modal.metaObject()->className();
    answerImportQuestion();
    files->selectFile(cache);
    QMetaObject::invokeMethod(files, "accept");
  });
  trigger("File", "Import...");
  const QDeadlineTimer listed(20000);
  while (outlinerCount(QStringLiteral("room")) < 2 && !listed.hasExpired()) runFor(50);
  ASSERT_EQ(outlinerCount(QStringLiteral("room")), 2);
  const QStringList second = listedMaterials();
  EXPECT_EQ(second.join(", ").toStdString(), first.join(", ").toStdString());
}

TEST_F(WindowDialogsTest, AnImportedAlembicFrameIsConvertedToAMeshCache) {
  openSampleScene();
  runFor(200);
  const QString abc = dir.filePath("wobble.abc");
  ASSERT_TRUE(QFile::copy(QString(ALEMBIC_DATA) + "/houdini_animated_mesh.abc", abc));

  const QString conversionTitle = importThroughConversion(abc, [this](TirselParseToKLmeshDialog& conversion) {
    // An archive offers its frame and Alembic options, not the axis swap.
    EXPECT_TRUE(conversion.flipYZ->isHidden());
    EXPECT_FALSE(conversion.frameBox->isHidden());
    EXPECT_FALSE(conversion.alembicMode->isHidden());
    clickOn(*conversion.frameBox, checkBoxIndicator(*conversion.frameBox));
    EXPECT_TRUE(conversion.frameBox->isChecked());
    // Tab ends the field: Return would press the dialog's Convert button.
    typeInto(*conversion.frame, QStringLiteral("12"), Qt::Key_Tab);
    photograph(conversion, "mesh_conversion_alembic.png");
  });
  EXPECT_EQ(conversionTitle, "Convert wobble.abc to .klmesh?");
  const QString cache = meshCacheCompanion(abc);
  EXPECT_GT(QFileInfo(cache.left(cache.size() - 7) + QStringLiteral(".12.klmesh")).size(), 0);
  EXPECT_FALSE(QFileInfo::exists(cache));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("wobble.12.klmesh")));
  EXPECT_TRUE(outlinerLists(QStringLiteral("wobble")));
}

// The About box's links, clicked where no program opens them (none on the
// PATH), each say so in a box that gives the address, in place of nothing.
TEST_F(WindowDialogsTest, AboutLinksSayWhatHappenedWithoutABrowser) {
  const EnvironmentOverride path("PATH", dir.path());
  chooseFromMenuBar(QStringLiteral("Help"), QStringLiteral("About..."));
  QDialog* about = window->aboutDialog();
  ASSERT_TRUE(about);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  int links = 0;
  for (QLabel* label : about->findChildren<QLabel*>()) {
    const QString text = label->text();
    if (!text.startsWith(QStringLiteral("<a href=\"")) || label->objectName() == QStringLiteral("openChangelog")) continue;
    const QString href = text.section(QLatin1Char('"'), 1, 1);
    SCOPED_TRACE(href.toStdString());
    ++links;
    QString said;
    pressButton(QMessageBox::Ok, &said);
    // On the link's words, which begin at the label's left.
    clickOn(*label, QPoint(label->sizeHint().width() / 2, label->height() / 2));
    const QDeadlineTimer answered(5000);
    while (said.isEmpty() && !answered.hasExpired()) runFor(20);
    EXPECT_TRUE(said.startsWith(QStringLiteral("No browser: "))) << said.toStdString();
    EXPECT_TRUE(said.contains(QUrl(href).toString())) << said.toStdString();
  }
  EXPECT_EQ(links, 3);
}

// Help > About and the box's "Open changelog" link, each clicked, show the
// changelog that lies beside the program; the build puts it and the
// quality presets beside the program as beside this test.
TEST_F(WindowDialogsTest, HelpAboutOpensTheChangelogBesideTheProgram) {
  for (const QString& name : {QStringLiteral("changelog.txt"), QStringLiteral("render_quality_presets.json")}) {
    QFile shipped(QString(PELLORN_BIN_DIR) + "/" + name);
    QFile here(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << shipped.fileName().toStdString();
    ASSERT_TRUE(here.open(QIODevice::ReadOnly)) << here.fileName().toStdString();
    const QByteArray contents = shipped.readAll();
    EXPECT_FALSE(contents.isEmpty()) << name.toStdString();
    EXPECT_EQ(contents, here.readAll()) << name.toStdString();
  }
  QFile changes(QCoreApplication::applicationDirPath() + QStringLiteral("/changelog.txt"));
  ASSERT_TRUE(changes.open(QIODevice::ReadOnly));
  const QString firstLine = QString::fromUtf8(changes.readLine()).trimmed();
  ASSERT_FALSE(firstLine.isEmpty());

  chooseFromMenuBar(QStringLiteral("Help"), QStringLiteral("About..."));
  QDialog* about = window->aboutDialog();
  ASSERT_TRUE(about);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  auto* link = about->findChild<QLabel*>(QStringLiteral("openChangelog"));
  ASSERT_TRUE(link && link->isVisible());
  clickOn(*link);
  QDialog* shown = nullptr;
  const QDeadlineTimer deadline(5000);
  while (!shown && !deadline.hasExpired()) {
    runFor(20);
    for (QDialog* dialog : window->findChildren<QDialog*>(QStringLiteral("changelog")))
      if (dialog->isVisible()) shown = dialog;
  }
  ASSERT_TRUE(shown) << "no changelog opened";
  auto* view = shown->findChild<QTextBrowser*>();
  ASSERT_TRUE(view);
  const QString text = view->toPlainText();
  EXPECT_TRUE(text.startsWith(firstLine)) << text.left(200).toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("file missing")));
  photograph(*shown, "about_changelog.png");
}

}  // namespace
