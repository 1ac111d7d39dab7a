// Tools > High Quality Render in the window on a private X display: the
// render setup on the sample scene, its elements dialog and queue, a still
// rendered to its file, and the queue kept with the `.pellorn` file.

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfInputFile.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "app/render/viewport/core_viewport_rendering.h"
#include "gui/dialogs/render/render_elements_dialog.h"
#include "gui/dialogs/render/render_queue_item_widget.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "kldx/hub/core/tirsel_core.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class RenderSetupWindowTest : public WindowAppTest {
 protected:
  // The render setup opened from the Tools menu with the mouse.
  TirselRenderStartDialog* openRenderSetup() {
    QAction* entry = menuAction("Tools", "High Quality Render...");
    EXPECT_TRUE(entry && entry->isEnabled());
    if (!entry) return nullptr;
    chooseFromMenuBar(QStringLiteral("Tools"), QStringLiteral("High Quality Render..."));
    runFor(50);
    TirselRenderStartDialog* dialog = window->renderStartDialog();
    EXPECT_TRUE(dialog && dialog->isVisible());
    return dialog;
  }
  static void photograph(QWidget& widget, const char* name) {
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    const QString file = QString::fromUtf8(PELLORN_SHOTS_DIR) + "/" + QLatin1String(name);
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
  }
  static QCheckBox* elementBox(TirselRenderElementsDialog& elements, const QString& caption) {
    for (QCheckBox* box : elements.elementBoxes)
      if (box->text() == caption) return box;
    return nullptr;
  }
};

TEST_F(RenderSetupWindowTest, HighQualityRenderSavesAFourSampleStillWithItsElements) {
  openCopyOf(SAMPLE_SCENE);
  // A multimatte made from the outliner counts among the elements.
  QToolButton* matte = nullptr;
  for (QToolButton* button : window->findChildren<QToolButton*>())
    if (button->toolTip() == "Create new Multi Matte object") matte = button;
  ASSERT_TRUE(matte);
  clickRightTab(QStringLiteral("Objects"));
  clickOn(*matte);
  runFor(50);
  TirselRenderStartDialog* dialog = openRenderSetup();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->stillImageRadio->isChecked());
  EXPECT_EQ(dialog->stillImageRadio->text(), "Still image");
  photograph(*dialog, "render_setup_still.png");

  // Lighting and Z-Depth, in one EXR.
  clickOn(*dialog->renderElementsCheck, QPoint(6, dialog->renderElementsCheck->height() / 2));
  clickOn(*dialog->renderElementsSetupButton);
  runFor(50);
  TirselRenderElementsDialog* elements = dialog->renderElementsDialog;
  ASSERT_TRUE(elements && elements->isVisible());
  for (const char* caption : {"Lighting", "Z-Depth"}) {
    QCheckBox* box = elementBox(*elements, caption);
    ASSERT_TRUE(box) << caption;
    clickOn(*box, QPoint(6, box->height() / 2));
  }
  runFor(20);
  EXPECT_EQ(elements->multiMattes->text(), "Multi Mattes (1)");
  photograph(*elements, "render_elements.png");
  EXPECT_EQ(dialog->renderElementsCountLabel->text(), "(2)");
  clickOn(*elements->findChild<QPushButton*>("primaryButton"));
  runFor(50);

  typeInto(*dialog->samplesSpin, QStringLiteral("4"), Qt::Key_Tab);
  chooseInCombo(*dialog->resolutionPresetCombo, QStringLiteral("PC Video"));
  clickOn(*dialog->lockAspectButton);
  ASSERT_FALSE(dialog->lockAspectAction->isChecked());
  typeInto(*dialog->widthSpin, QStringLiteral("160"), Qt::Key_Tab);
  typeInto(*dialog->heightSpin, QStringLiteral("128"), Qt::Key_Tab);
  EXPECT_EQ(dialog->samplesSpin->value(), 4);
  EXPECT_EQ(dialog->widthSpin->value(), 160);
  EXPECT_EQ(dialog->heightSpin->value(), 128);
  const QString exr = dir.filePath("still.exr");
  typeInto(*dialog->outputFileEdit, exr, Qt::Key_Tab);
  clickOn(*dialog->startButton);
  EXPECT_FALSE(dialog->isVisible());

  const QDeadlineTimer deadline(8000);
  while (!QFileInfo::exists(exr) && !deadline.hasExpired()) runFor(50);
  ASSERT_TRUE(QFileInfo::exists(exr));
  runFor(50);
  Imf::InputFile file(exr.toStdString().c_str());
  const Imath::Box2i window = file.header().dataWindow();
  EXPECT_EQ(window.max.x - window.min.x + 1, 160);
  EXPECT_EQ(window.max.y - window.min.y + 1, 128);
  std::string names;
  for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
    names += std::string(it.name()) + " ";
  EXPECT_NE(names.find("Lighting"), std::string::npos) << names;
  EXPECT_NE(names.find("Z"), std::string::npos) << names;
  EXPECT_EQ(app->appProps().snapshotRenderElementsDefault(), 0xAu);

  // Again, with the elements in files of their own beside the PNG.
  dialog = openRenderSetup();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->renderElementsCheck->isChecked());
  clickOn(*dialog->separateFilesCheck, QPoint(6, dialog->separateFilesCheck->height() / 2));
  const QString png = dir.filePath("apart.png");
  typeInto(*dialog->outputFileEdit, png, Qt::Key_Tab);
  clickOn(*dialog->startButton);
  const auto written = [this] { return QDir(dir.path()).entryList({"apart*"}, QDir::Files); };
  const QDeadlineTimer apart(8000);
  while (written().size() < 3 && !apart.hasExpired()) runFor(50);
  const QStringList files = written();
  EXPECT_TRUE(files.contains("apart.png")) << files.join(' ').toStdString();
  EXPECT_EQ(files.filter("Lighting").size(), 1) << files.join(' ').toStdString();
  EXPECT_GE(files.size(), 3) << files.join(' ').toStdString();
}

TEST_F(RenderSetupWindowTest, QueuedEntriesShowInSequenceModeAndSurviveThePellornFile) {
  openCopyOf(SAMPLE_SCENE);
  TirselRenderStartDialog* dialog = openRenderSetup();
  ASSERT_TRUE(dialog);
  // A still of the current view, which saves a camera for it.
  dialog->outputFileEdit->setText(dir.filePath("still.png"));
  dialog->addToQueueButton->click();
  ASSERT_EQ(dialog->renderQueue.size(), 1);
  // A sequence of images and one of video only, on 48 frames at 24 fps.
  dialog->hide();
  window->onDialogStartOffline(0, 48, 24);
  runFor(30);
  dialog->sequenceRadio->click();
  ASSERT_TRUE(dialog->sequenceRadio->isChecked());
  dialog->firstFrameSpin->setValue(5);
  dialog->lastFrameSpin->setValue(20);
  dialog->outputFileEdit->setText(dir.filePath("seq.png"));
  dialog->addToQueueButton->click();
  dialog->outputTypeCombo->setCurrentIndex(dialog->outputTypeCombo->findData(kOutputMp4));
  dialog->outputFileEdit->setText(dir.filePath("clip.mp4"));
  dialog->addToQueueButton->click();
  ASSERT_EQ(dialog->renderQueue.size(), 3);
  runFor(30);
  const auto titles = [dialog] {
    QStringList shown;
    // Widgets of a rebuilt list are hidden and go with the next events.
    for (auto* item : dialog->queueListWidget->findChildren<RenderQueueItemWidget*>())
      if (!item->isHidden()) shown.push_back(item->entry->taskName);
    shown.sort();
    return shown;
  };
  const QString viewCamera = dialog->renderQueue[0]->taskName;
  EXPECT_TRUE(viewCamera.endsWith(" (render queue)")) << viewCamera.toStdString();
  QStringList expectedTitles{viewCamera, "Render Task #2", "Render Task #3"};
  expectedTitles.sort();
  EXPECT_EQ(titles(), expectedTitles);
  photograph(*dialog, "render_setup_sequence_queue.png");

  // What each entry is, as text, before the save.
  const auto described = [](const RenderTaskUiData& entry) {
    const OfflineRenderTaskInfo& task = *entry.renderTask;
    return QStringList{entry.taskName,
                       QString::number(entry.outputTypes),
                       entry.camera ? entry.camera->objectName() : QString(),
                       QStringLiteral("%1-%2").arg(task.firstFrame).arg(task.endFrame),
                       QString::fromUtf8(task.outputFile.ptr() ? task.outputFile.ptr() : ""),
                       QString::fromUtf8(task.outputVideoFile.ptr() ? task.outputVideoFile.ptr() : ""),
                       QString::number(task.samples),
                       entry.taskSceneState}
        .join('|');
  };
  QStringList before;
  for (const auto& entry : dialog->renderQueue) before.push_back(described(*entry));
  const QString config = dir.filePath("queue.pellorn");
  ASSERT_TRUE(app->onFileSaveConfigAs(config));
  dialog->discardQueue();
  dialog->hide();
  ASSERT_TRUE(dialog->renderQueue.isEmpty());
  app->onFileOpenConfig(config, false);
  runFor(30);
  QStringList after;
  for (const auto& entry : dialog->renderQueue) after.push_back(described(*entry));
  EXPECT_EQ(after, before);
  // The dialog shows the last entry's setup.
  EXPECT_EQ(dialog->outputFileEdit->text(), dir.filePath("clip.mp4"));
  EXPECT_EQ(titles().size(), 3);
}

// A host application's "startLiveLinkSequence" with "useUiParams" reaches the
// program as this record: the setup opens without its queue and with the
// still/sequence choice fixed by the request, and Cancel lets it go.
TEST_F(RenderSetupWindowTest, AHostsRequestForTheSetupOpensItWithoutTheQueue) {
  openCopyOf(SAMPLE_SCENE);
  struct Request {
    int first, end;
    bool sequence;
  };
  for (const Request request : {Request{0, 0, false}, Request{2, 12, true}}) {
    auto task = std::make_shared<OfflineRenderTaskInfo>();
    task->renderKind = 2;
    task->keepStateBetweenFrames = false;
    task->useUiParams = true;
    task->firstFrame = request.first;
    task->endFrame = request.end;
    app->addTask(task);
    runFor(100);
    TirselRenderStartDialog* dialog = window->renderStartDialog();
    ASSERT_TRUE(dialog && dialog->isVisible()) << request.end;
    EXPECT_FALSE(dialog->queuePanel->isVisible());
    EXPECT_FALSE(dialog->addToQueueButton->isVisible());
    EXPECT_FALSE(dialog->stillImageRadio->isEnabled());
    EXPECT_FALSE(dialog->sequenceRadio->isEnabled());
    EXPECT_EQ(dialog->sequenceRadio->isChecked(), request.sequence);
    if (request.sequence) photograph(*dialog, "render_setup_host_request.png");
    dialog->cancelButton->click();
    runFor(20);
    EXPECT_FALSE(dialog->isVisible());
  }
  // An ordinary opening afterwards has its queue again.
  TirselRenderStartDialog* dialog = openRenderSetup();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->queuePanel->isVisible());
  EXPECT_TRUE(dialog->stillImageRadio->isEnabled());
}

// The memory the setup counts an offline render's from is the render
// core's estimate of the outputs the view has now, at the size it renders
// inside (smaller than the view when a denoiser upscales).
TEST_F(RenderSetupWindowTest, TheViewsMemoryIsTheEstimateOfTheOutputsItRenders) {
  openCopyOf(SAMPLE_SCENE);
  auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
  ASSERT_TRUE(core);
  const kldx::OutputMemoryEstimate expected = core->core().estimateOutputMemory(core->core().outputSettings);
  const RenderMemoryBytes view = app->renderSetupServices()->viewportMemory();
  EXPECT_GT(view.pixelBuffers, 0);
  EXPECT_EQ(view.pixelBuffers, static_cast<int64_t>(expected.total));
  EXPECT_EQ(view.denoiser, static_cast<int64_t>(expected.postProcessing[0] + expected.postProcessing[1]));
  EXPECT_EQ(view.lightCache, static_cast<int64_t>(expected.sceneApart));
}

// Under this display's fonts the setup's switches and check boxes show
// their whole texts: none is narrower than its text needs, "All" with the
// count of the saved cameras too.
TEST_F(RenderSetupWindowTest, TheSetupsSwitchesAndCheckBoxesFitTheirTexts) {
  openCopyOf(SAMPLE_SCENE);
  QAbstractButton* create = window->panelWidgets().createCamera;
  ASSERT_TRUE(create);
  clickSideTab(false, QStringLiteral("Camera"));
  for (int made = 0; made < 2; ++made) {
    clickOn(*create);
    runFor(30);
  }
  TirselRenderStartDialog* dialog = openRenderSetup();
  ASSERT_TRUE(dialog);
  runFor(100);
  EXPECT_TRUE(dialog->enqueueAllRadio->text().startsWith(QLatin1String("All ("))) << dialog->enqueueAllRadio->text().toStdString();
  for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{
           dialog->stillImageRadio, dialog->sequenceRadio, dialog->enqueueOneRadio, dialog->enqueueGroupRadio,
           dialog->enqueueAllRadio, dialog->lightCacheCheck, dialog->responsiveDesktopCheck}) {
    ASSERT_TRUE(box->isVisible()) << box->text().toStdString();
    EXPECT_GE(box->width(), box->sizeHint().width()) << "\"" << box->text().toStdString() << "\" is cut";
  }
  photograph(*dialog, "render_setup_texts.png");
}

}  // namespace
