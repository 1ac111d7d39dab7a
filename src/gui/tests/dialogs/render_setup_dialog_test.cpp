// The render setup, its elements dialog and its queue, offscreen, on an
// application double that records what the dialog hands it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>
#include <vector>

#include "gui/dialogs/render/render_elements_dialog.h"
#include "gui/dialogs/render/render_queue_item_widget.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/tests/gui_test_app.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "props/app_props.h"

namespace {

// The application as the dialog sees it: saved cameras, scene states and
// the tasks it was handed; messages are recorded and answered.
class RecordingServices final : public RenderSetupServices {
 public:
  QStringList cameraNames() const override {
    QStringList names;
    for (const auto& camera : cameras) names.push_back(camera->objectName());
    return names;
  }
  // The pointer stays owned by the cameras vector. The first camera of that name wins if two share
  // it, and an unknown name gives null.
  CameraConfig* findCameraByName(const QString& name) const override {
    for (const auto& camera : cameras)
      if (camera->objectName() == name) return camera.get();
    return nullptr;
  }
  CameraConfig* addCameraOfView(const QString& nameSuffix) override {
    // The number is the count of cameras plus one, padded with zeros to three digits: with none
    // saved and the suffix " (render queue)" the name becomes "Camera 001 (render queue)". It
    // counts cameras and does not look for a free name.
    return addCamera(QStringLiteral("Camera %1").arg(cameras.size() + 1, 3, 10, QLatin1Char('0')) + nameSuffix);
  }
  QPixmap currentViewPicture() const override { return viewPicture; }
  QStringList sceneStateNames() const override { return states; }
  // A name that is not in the list gives -1, as indexOf does, so an empty states list knows no
  // state at all.
  int indexOfSceneState(const QString& name) const override { return int(states.indexOf(name)); }
  QStringList cameraGroupNames() const override { return groups; }
  int cameraGroupSceneState(int) const override { return -1; }
  QSize requestedRenderResolution() const override { return {1280, 720}; }
  QSize effectiveRenderResolution() const override { return {1280, 720}; }
  QSize resolutionWidgetSize() const override { return {0, 0}; }
  // Stands in for the frame text parser with single frames only. " 12 " gives first and end frame
  // 12, a count of 1 and the list "12"; "1-5", an empty text or "-3" returns false and leaves the
  // task as it was.
  bool normalizeFrameRangeText(OfflineRenderTaskInfo& task, const QString& text) const override {
    bool ok = false;
    const int frame = text.trimmed().toInt(&ok);
    if (!ok || frame < 0) return false;
    task.firstFrame = task.endFrame = frame;
    task.frameCount = 1;
    task.frameList = QString::number(frame);
    return true;
  }
  // Tasks are kept in the order they arrive and are not run, so a test can compare the whole
  // sequence afterwards.
  void addTask(std::shared_ptr<BaseTaskInfo> task) override { tasks.push_back(std::move(task)); }
  int countEnabledMultiMattes() const override { return multimattes; }
  QString chooseImageOutputFile() override { return chosenFile; }
  QString chooseVideoOutputFile(int) override { return chosenFile; }
  // Returns the preset answer at once instead of opening a box, which would wait for a click and
  // stall the offscreen run. Tests read the recorded title and text to learn which check spoke.
  QMessageBox::StandardButton showMessage(QMessageBox::Icon icon, QWidget*, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons) override {
    messages.push_back({icon, title, text});
    return answer;
  }
  RenderMemoryBytes offlineRenderMemory(int width, int height, bool, bool, bool, unsigned) const override {
    // Sixteen bytes per pixel, whatever the other settings: 1920 x 1080 gives 33177600. Widening
    // the width first makes the whole product 64 bit, so large sizes do not overflow int.
    return {int64_t(width) * height * 16, 0, 0};
  }
  RenderMemoryBytes viewportMemory() const override { return {}; }
  std::pair<int64_t, int64_t> gpuMemoryUsedAndTotal() const override { return {0, 0}; }
  AvailableDenoisers availableDenoisers() const override { return {}; }
  AnimationFrames animationFrames() const override { return {}; }
  QString outputFolder() const override { return {}; }
  void onRenderSetupCancelled() override {}
  void onStartedBatchSize(int) override {}

  // Gives tests a saved camera of 1920 x 1080, in no group unless one is passed. The returned
  // pointer stays valid when more cameras are added, because the vector moves its unique_ptrs and
  // not the cameras they own.
  CameraConfig* addCamera(const QString& name, int group = -1) {
    auto camera = std::make_unique<CameraConfig>();
    camera->setObjectName(name);
    camera->resolution = {1920, 1080};
    camera->cameraGroupIndex = group;
    cameras.push_back(std::move(camera));
    return cameras.back().get();
  }

  struct Message {
    QMessageBox::Icon icon;
    QString title, text;
  };
  // Owns the cameras; queue entries and tests hold plain pointers into it, so a camera must not be
  // removed while an entry still names it.
  std::vector<std::unique_ptr<CameraConfig>> cameras;
  QStringList states;
  QStringList groups;
  // The view's picture as the application hands it out.
  QPixmap viewPicture;
  int multimattes = 0;
  QString chosenFile;
  // Questions are answered with Yes unless a test sets something else before the dialog asks.
  QMessageBox::StandardButton answer = QMessageBox::Yes;
  std::vector<Message> messages;
  std::vector<std::shared_ptr<BaseTaskInfo>> tasks;
};

// Builds a new dialog on fresh services for each test. The dialog is declared last and therefore
// destroyed first, while the services and properties it was built on still exist.
class RenderSetupDialogTest : public gui_test::GuiTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    dialog = std::make_unique<TirselRenderStartDialog>(services, props, nullptr);
    // Fills the denoiser list with its single fallback entry. The list can be filled only once, so
    // a test that needs another denoiser has to build its own dialog.
    dialog->populateDenoisers(false, false, false);
  }
  // A still or sequence entry writing `file`, as the configuration reader
  // appends one.
  std::shared_ptr<RenderTaskUiData> queued(const QString& file, int first, int last, int types = kOutputImage) {
    // The entry is assembled by hand and skips the dialog's own checks, which lets tests queue
    // frame ranges the dialog might not accept. It has no camera unless the test sets one. The
    // path goes to the image field when the image bit is set, otherwise to the video field, so
    // exactly one of the two is filled.
    auto entry = std::make_shared<RenderTaskUiData>();
    entry->renderTask = std::make_shared<OfflineRenderTaskInfo>();
    entry->renderTask->firstFrame = first;
    entry->renderTask->endFrame = last;
    entry->outputTypes = types;
    entry->fps = 24;
    (types & kOutputImage ? entry->renderTask->outputFile : entry->renderTask->outputVideoFile)
        .assign(file.toUtf8().constData());
    return entry;
  }
  QString path(const QString& name) const { return folder.filePath(name); }

  QTemporaryDir folder;
  RecordingServices services;
  AppProps props;
  std::unique_ptr<TirselRenderStartDialog> dialog;
};

// --- Render elements dialog ---

TEST_F(RenderSetupDialogTest, TheElementsDialogTicksTheFlagsItIsGivenAndCountsTheMultimattes) {
  TirselRenderElementsDialog elements(nullptr);
  std::vector<unsigned> changed;
  QObject::connect(&elements, &TirselRenderElementsDialog::changed, [&changed](uint flags) { changed.push_back(flags); });
  elements.setElements(0x4008, 2);
  // Bits 3 and 14 are set, one inside the group of eight components and one outside it, so the
  // flags must survive the round trip in both places.
  EXPECT_EQ(elements.elementFlags(), 0x4008u);
  EXPECT_EQ(elements.multiMattes->text(), "Multi Mattes (2)");
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back(), 0x4008u);
  changed.clear();
  // Setting the same flags again must not emit the signal; the record was cleared just before so
  // that a repeated emission would show.
  elements.setElements(0x4008, 2);
  EXPECT_TRUE(changed.empty());

  // The group box couples its eight components by clicks only.
  elements.setElements(0, 0);
  elements.backToBeauty->click();
  // 0x7F8 is bits 3 to 10, the eight components, all ticked by one click on the group box.
  EXPECT_EQ(elements.elementFlags(), 0x7F8u);
  QCheckBox* specular = elements.elementBoxes[1];
  ASSERT_EQ(specular->text(), "Specular");
  // Unticking one component takes only its bit 0x10 away, leaving 0x7E8, and also unticks the
  // group box, which stands for the complete set.
  specular->click();
  EXPECT_FALSE(elements.backToBeauty->isChecked());
  EXPECT_EQ(elements.elementFlags(), 0x7F8u & ~0x10u);
  // setChecked emits no clicked signal, so the box can be ticked without its components. Setting
  // the flags to 0 then leaves it ticked, which shows that the flags do not drive the group box
  // either.
  elements.backToBeauty->setChecked(true);
  elements.setElements(0, 0);
  EXPECT_TRUE(elements.backToBeauty->isChecked());
}

// --- Opening ---

TEST_F(RenderSetupDialogTest, PrepareProposesAnOutputNameOfTheTypeInTheFolder) {
  struct Case {
    int outputType;
    const char* expected;
  };
  for (const Case& c : {Case{kOutputImage, "C:/out/render.png"}, Case{kOutputMp4, "C:/out/render.mp4"},
                        Case{kOutputMkv, "C:/out/render.mkv"}, Case{kOutputImage | kOutputMp4, "C:/out/render.png"}}) {
    // An empty field makes prepare propose a name in every round; otherwise the name of the
    // previous round would still be there. When image and video are written together, the image
    // extension is used.
    dialog->outputFileEdit->clear();
    dialog->outputTypeCombo->setCurrentIndex(dialog->outputTypeCombo->findData(c.outputType));
    dialog->prepare("C:/out", 0, 100, 30, false);
    EXPECT_EQ(dialog->outputFileEdit->text(), c.expected) << c.outputType;
  }
}

// The range 0 to 0 holds a single frame, so there is no sequence to render. The last frame still
// keeps a minimum of 1, one above the highest first frame.
TEST_F(RenderSetupDialogTest, AStillOnlyAnimationForcesStillModeAndAllCountsTheSavedCameras) {
  dialog->prepare(QString(), 0, 0, 24, false);
  EXPECT_FALSE(dialog->sequenceRadio->isEnabled());
  EXPECT_TRUE(dialog->stillImageRadio->isChecked());
  EXPECT_EQ(dialog->firstFrameSpin->maximum(), 0);
  EXPECT_EQ(dialog->lastFrameSpin->minimum(), 1);
  EXPECT_FALSE(dialog->enqueueAllRadio->isEnabled());
  for (const char* name : {"A", "B", "C"}) services.addCamera(name);
  // The cameras were added behind the dialog's back, so prepare has to run again before the "All"
  // choice is enabled and counts them.
  dialog->prepare(QString(), 0, 0, 24, false);
  EXPECT_TRUE(dialog->enqueueAllRadio->isEnabled());
  EXPECT_EQ(dialog->enqueueAllRadio->text(), "All (3)");
}

TEST_F(RenderSetupDialogTest, TheOutputTypeFitsTheNamesExtension) {
  struct Case {
    const char* name;
    int type;
    const char* expected;
  };
  // An extension is replaced only when it does not fit the output type. "shot.exr" stays for image
  // plus video because it fits the image part, and a name without an extension gets none here;
  // that happens later, in checkOutputFile.
  for (const Case& c : {Case{"shot.png", kOutputMp4, "shot.mp4"}, Case{"shot.mp4", kOutputImage, "shot.png"},
                        Case{"shot.exr", kOutputImage | kOutputMkv, "shot.exr"}, Case{"shot.jpg", kOutputMkv, "shot.mkv"},
                        Case{"shot", kOutputMp4, "shot"}}) {
    dialog->outputFileEdit->setText(c.name);
    const int index = dialog->outputTypeCombo->findData(c.type);
    // The slot is called directly with the index, so it runs even when the combo box already shows
    // that entry and would emit nothing.
    dialog->onOutputTypeChanged(index);
    EXPECT_EQ(dialog->outputFileEdit->text(), c.expected) << c.name;
  }
}

// Frames are rescaled by new rate over old rate, here 60 / 30 = 2: first frame 30 becomes 60, last
// frame 90 becomes 180, and the end of the animation moves from 300 to 600. The first frame may go
// up to 599, so that at least one frame follows it.
TEST_F(RenderSetupDialogTest, AChangedFrameRateKeepsTheAnimationsTimeSpan) {
  dialog->prepare(QString(), 0, 300, 30, false);
  dialog->setSequenceMode(true);
  dialog->firstFrameSpin->setValue(30);
  dialog->lastFrameSpin->setValue(90);
  dialog->fpsSpin->setValue(60);
  EXPECT_EQ(dialog->firstFrameSpin->minimum(), 0);
  EXPECT_EQ(dialog->firstFrameSpin->maximum(), 599);
  EXPECT_EQ(dialog->lastFrameSpin->minimum(), 1);
  EXPECT_EQ(dialog->lastFrameSpin->maximum(), 600);
  EXPECT_EQ(dialog->firstFrameSpin->value(), 60);
  EXPECT_EQ(dialog->lastFrameSpin->value(), 180);
}

// --- Camera types ---

TEST_F(RenderSetupDialogTest, EachCameraTypeHasItsAspectAndLimits) {
  struct Case {
    int type;
    bool topBottom;
    int width, height;
    double aspect;
    int minWidth, maxHeight;
  };
  dialog->prepare(QString(), 0, 0, 24, false);
  // With 360 by 180 as the field of view, type 3 expects an aspect of 2 and type 4 twice that, or
  // 1 when top/bottom is ticked.
  dialog->fovXSpin->setValue(360);
  dialog->fovYSpin->setValue(180);
  // The width is the kept height of 720 times the aspect, for example 720 x 6 = 4320. The limits
  // follow the aspect too: the least width is 128 times the aspect (6 gives 768), and the greatest
  // height is 16384 divided by it and rounded down (6 gives 2730, 12 gives 1365).
  for (const Case& c : {Case{1, false, 4320, 720, 6, 768, 2730}, Case{2, false, 8640, 720, 12, 1536, 1365},
                        Case{3, false, 1440, 720, 2, 256, 8192}, Case{4, false, 2880, 720, 4, 512, 4096},
                        Case{4, true, 720, 720, 1, 128, 16384}}) {
    dialog->topBottomCheck->setChecked(c.topBottom);
    dialog->cameraTypeCombo->setCurrentIndex(dialog->cameraTypeCombo->findData(c.type));
    // Called by hand because the last two rows share type 4: the combo index does not change
    // between them, so no index signal would announce the new top/bottom setting.
    dialog->onCameraTypeChanged();
    EXPECT_EQ(dialog->widthSpin->value(), c.width) << c.type;
    EXPECT_EQ(dialog->heightSpin->value(), c.height) << c.type;
    EXPECT_DOUBLE_EQ(dialog->aspectSpin->value(), c.aspect) << c.type;
    EXPECT_EQ(dialog->widthSpin->minimum(), c.minWidth) << c.type;
    EXPECT_EQ(dialog->heightSpin->maximum(), c.maxHeight) << c.type;
    EXPECT_TRUE(dialog->motionBlurCheck->isHidden()) << c.type;
    EXPECT_FALSE(dialog->outputTypeCombo->isEnabled()) << c.type;
  }
  dialog->topBottomCheck->setChecked(false);
  // Stereo cube at 8640 x 720: Top/Bottom halves the width and doubles the height.
  dialog->cameraTypeCombo->setCurrentIndex(2);
  // A real click is needed here, since it is the user's toggle that converts the current size. The
  // aspect falls from 12 to 3, as half the width meets double the height, and the greatest height
  // becomes 16384 / 3, rounded down to 5461.
  dialog->topBottomCheck->click();
  EXPECT_EQ(dialog->widthSpin->value(), 4320);
  EXPECT_EQ(dialog->heightSpin->value(), 1440);
  EXPECT_DOUBLE_EQ(dialog->aspectSpin->value(), 3);
  EXPECT_EQ(dialog->heightSpin->maximum(), 5461);

  // The flat types restore their own size and show Motion Blur again.
  dialog->cameraTypeCombo->setCurrentIndex(0);
  // The size is set while the flat type is current; the switch to another type and back must not
  // leave that type's size behind.
  dialog->setResolution(1920, 1080);
  dialog->cameraTypeCombo->setCurrentIndex(3);
  dialog->cameraTypeCombo->setCurrentIndex(0);
  EXPECT_EQ(QSize(dialog->widthSpin->value(), dialog->heightSpin->value()), QSize(1920, 1080));
  EXPECT_FALSE(dialog->motionBlurCheck->isHidden());
  EXPECT_TRUE(dialog->outputTypeCombo->isEnabled());
  // Orthographic shows its width.
  dialog->cameraTypeCombo->setCurrentIndex(5);
  EXPECT_FALSE(dialog->orthoWidthSpin->isHidden());
}

TEST_F(RenderSetupDialogTest, TheAspectFollowsTheWidthOrLocksTheHeight) {
  dialog->prepare(QString(), 0, 0, 24, false);
  dialog->resolutionPresetCombo->setCurrentIndex(5);  // a fixed preset
  dialog->lockAspectAction->setChecked(false);
  dialog->setResolution(1280, 720);
  dialog->widthSpin->setValue(1000);
  // 1000 / 720 is 1.3889; the tolerance leaves room for a spin box that rounds to three decimals.
  EXPECT_NEAR(dialog->aspectSpin->value(), 1.389, 0.0005);
  EXPECT_EQ(dialog->heightSpin->value(), 720);
  // The size is put back before locking, so that the locked aspect is 16:9. Locked at 1000 x 720,
  // a width of 1920 would give a height of about 1382 instead of 1080.
  dialog->setResolution(1280, 720);
  dialog->lockAspectAction->trigger();
  ASSERT_TRUE(dialog->lockAspectAction->isChecked());
  dialog->widthSpin->setValue(1920);
  EXPECT_EQ(dialog->heightSpin->value(), 1080);
  // A typed preset size selects that preset; one of no source shows none.
  EXPECT_EQ(dialog->resolutionPresetCombo->currentText(), "FHD 1080p");
  // Unlocked again, the new width leaves the height at 1080, and 1904 x 1080 belongs to no preset.
  dialog->lockAspectAction->trigger();
  dialog->widthSpin->setValue(1904);
  EXPECT_EQ(dialog->resolutionPresetCombo->currentIndex(), -1);
}

// --- Denoiser and memory ---

TEST_F(RenderSetupDialogTest, TheDenoiserListOffersWhatTheMachineRuns) {
  struct Case {
    bool optix, oidn, cpuOnly;
    QStringList texts;
  };
  for (const Case& c : {Case{false, false, false, {"Pellorn (fallback)"}},
                        Case{true, true, false, {"NVIDIA OptiX AI", "Intel Open Image Denoise"}},
                        Case{false, true, true, {"Intel Open Image Denoise (CPU)"}},
                        Case{true, false, false, {"NVIDIA OptiX AI"}}}) {
    // Each case needs its own dialog, since the list keeps what the first call put into it.
    TirselRenderStartDialog fresh(services, props, nullptr);
    fresh.populateDenoisers(c.optix, c.oidn, c.cpuOnly);
    fresh.populateDenoisers(true, true, false);  // a second call changes nothing
    QStringList texts;
    for (int i = 0; i < fresh.denoiserCombo->count(); ++i) texts.push_back(fresh.denoiserCombo->itemText(i));
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(fresh.denoiserCombo->currentIndex(), 0);
    if (c.cpuOnly) {
      // With a CPU-only denoiser the final pass option is ticked and locked, even while the
      // denoiser itself is switched off.
      fresh.denoiserCheck->setChecked(false);
      fresh.onDenoiserChanged();
      EXPECT_TRUE(fresh.onlyFinalPassCheck->isChecked());
      EXPECT_FALSE(fresh.onlyFinalPassCheck->isEnabled());
      EXPECT_FALSE(fresh.onlyFinalPassCheck->isHidden());
    }
    // The fallback denoiser has neither of these two options, so both are hidden rather than
    // disabled.
    if (!c.optix && !c.oidn) {
      fresh.onDenoiserChanged();
      EXPECT_TRUE(fresh.onlyFinalPassCheck->isHidden());
      EXPECT_TRUE(fresh.reduceFlickeringCheck->isHidden());
    }
  }
}

TEST_F(RenderSetupDialogTest, TheMemoryFiguresReadTheDifferenceAndColourTheTotal) {
  // Bytes are cut, not rounded, to whole millions. One byte short of a million is therefore 0 on
  // both sides, where the negative one shows no sign and the positive one a plus.
  EXPECT_EQ(memoryDifferenceText(-999999), "0 MB");
  EXPECT_EQ(memoryDifferenceText(-1000000), "-1 MB");
  EXPECT_EQ(memoryDifferenceText(999999), "+0 MB");
  dialog->setMemoryBaseline(0, 100000000, {});
  struct Case {
    int64_t total;
    const char* colour;
  };
  // With a total of 100 MB the colour changes at exact shares: 89 percent is still green, 90
  // percent is already yellow and 100 percent is red. Both borders belong to the higher level.
  for (const Case& c : {Case{89000000, "#589800"}, Case{90000000, "#ffce4f"}, Case{100000000, "#e74549"}}) {
    dialog->setMemoryRequirements(c.total, 0, 0);
    EXPECT_TRUE(dialog->totalMemLabel->styleSheet().contains(c.colour)) << c.total;
    EXPECT_EQ(dialog->totalMemLabel->text(), QStringLiteral("+%1 / 100 MB").arg(c.total / 1000000));
  }
}

// --- Checks and names ---

TEST_F(RenderSetupDialogTest, EntriesConflictOnTheSameFileAndOverlappingFrames) {
  dialog->appendToQueue(queued(path("still.png"), 0, 0), true);
  dialog->appendToQueue(queued(path("seq.png"), 1, 10), true);
  dialog->appendToQueue(queued(path("clip.mp4"), 1, 10, kOutputMp4), true);
  struct Case {
    QString file;
    int first, last;
    bool conflict;
  };
  // Paths are compared without regard to case and after resolving "..". Frame ranges include both
  // ends, so 10-20 meets the queued 1-10 at frame 10 while 11-20 does not. A video conflicts
  // whatever the frames, here 0 against 1-10, because all its frames share one file. A reversed
  // range such as 20-10 overlaps nothing.
  for (const Case& c : {Case{path("still.png"), 0, 0, true}, Case{path("STILL.png"), 0, 0, true},
                        Case{path("x/../still.png"), 0, 0, true}, Case{path("still.png"), 1, 5, false},
                        Case{path("seq.png"), 10, 20, true}, Case{path("seq.png"), 11, 20, false},
                        Case{path("seq.png"), 0, 0, false}, Case{path("clip.mp4"), 0, 0, true},
                        Case{path("seq.png"), 20, 10, false}}) {
    EXPECT_EQ(dialog->hasOutputConflict(nullptr, c.file, c.first, c.last), c.conflict)
        << c.file.toStdString() << " " << c.first << "-" << c.last;
  }
}

TEST_F(RenderSetupDialogTest, TypedNamesGetTheirExtensionAndTheNextNameIsNumbered) {
  dialog->prepare(QString(), 0, 0, 24, false);
  struct Case {
    QString typed;
    QString checked, proposed;
  };
  QDir(folder.path()).mkdir("out");
  // A name without a number continues with _2, and one that ends in a number counts up, 7 to 8,
  // even when nothing stands before the underscore. The extension keeps its spelling, as .JPEG
  // shows.
  for (const Case& c : {Case{path("out/render"), path("out/render.png"), path("out/render_2.png")},
                        Case{path("out/render.JPEG"), path("out/render.JPEG"), path("out/render_2.JPEG")},
                        Case{path("out/render_7.png"), path("out/render_7.png"), path("out/render_8.png")},
                        Case{path("out/_7.png"), path("out/_7.png"), path("out/_8.png")}}) {
    // Each round starts as a typed name, so that the missing extension is added by the check.
    dialog->outputNameFromBrowse = false;
    dialog->outputFileEdit->setText(c.typed);
    ASSERT_TRUE(dialog->checkOutputFile(nullptr, kOutputImage, 0, 0));
    EXPECT_EQ(dialog->outputFileEdit->text(), c.checked);
    OfflineRenderTaskInfo task;
    dialog->proposeNextOutputName(task);
    EXPECT_EQ(dialog->outputFileEdit->text(), c.proposed);
  }
  // A space or a character unfit for file names becomes one underscore each, so ">:" leaves two.
  // The suffix goes in front of the extension, and the folder is kept.
  EXPECT_EQ(cameraSuffixedName("render.png", "Front View"), "render_Front_View.png");
  EXPECT_EQ(cameraSuffixedName("a/shot.jpeg", "x<y>:z"), "a/shot_x_y__z.jpeg");
}

// Needs its own dialog, since the fixture's list already holds only the fallback entry.
TEST_F(RenderSetupDialogTest, TheAiDenoiserRefusesMoreThan55Megapixels) {
  TirselRenderStartDialog optix(services, props, nullptr);
  optix.populateDenoisers(true, false, false);
  optix.prepare(QString(), 0, 0, 24, false);
  optix.denoiserCheck->setChecked(true);
  optix.outputFileEdit->setText(path("big.png"));
  optix.resolutionPresetCombo->setCurrentIndex(5);
  optix.lockAspectAction->setChecked(false);
  // 8000 x 7000 is 56000000 pixels and is refused. The 7680 x 7200 tried below is 55296000 and
  // passes, so the limit is not a round 55 million but lies between these two sizes.
  optix.setResolution(8000, 7000);
  EXPECT_FALSE(optix.addCurrentSettingsToQueue(false));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].title, "Denoiser Error");
  optix.setResolution(7680, 7200);
  EXPECT_TRUE(optix.addCurrentSettingsToQueue(false));
  // Still the one message from the refusal, so the accepted size raised none.
  EXPECT_EQ(services.messages.size(), 1u);
}

TEST_F(RenderSetupDialogTest, ElementsInOneFileNeedExr) {
  dialog->prepare(QString(), 0, 0, 24, false);
  // A single element flag is enough for the refusal: it already means more than one image for the
  // file.
  dialog->setRenderElementFlags(0x8);
  dialog->separateFilesCheck->setChecked(false);
  dialog->outputFileEdit->setText(path("one.png"));
  EXPECT_FALSE(dialog->addCurrentSettingsToQueue(false));
  EXPECT_EQ(services.messages.back().text,
            "Can't save multiple elements to the same file if the format is not EXR.\nCheck 'Separate files' or switch "
            "to EXR.");
  dialog->outputFileEdit->setText(path("one.exr"));
  // Only the file name changed since the refusal, so the format alone decides.
  EXPECT_TRUE(dialog->addCurrentSettingsToQueue(false));
  ASSERT_EQ(dialog->renderQueue.size(), 1);
  // The offline job gets the element list and the separate-files switch.
  const OfflineRenderTaskInfo& task = *dialog->renderQueue[0]->renderTask;
  EXPECT_EQ(task.renderElements, 0x8u);
  EXPECT_EQ(task.multiFile, QVariant(false));
  EXPECT_EQ(QString::fromUtf8(task.outputFile.ptr()), path("one.exr"));
}

// --- Queue ---

TEST_F(RenderSetupDialogTest, FittingTheQueueAdjustsOrDropsSequencesAndDropsStillsWithoutCamera) {
  CameraConfig* kept = services.addCamera("Kept");
  auto still = queued(path("s.png"), 0, 0);
  still->camera = kept;
  // A still without a camera has nothing left to show and is dropped, while the one with a saved
  // camera stays.
  auto gone = queued(path("g.png"), 0, 0);
  auto late = queued(path("late.png"), 90, 120);
  auto early = queued(path("early.png"), 0, 50);
  auto outside = queued(path("out.png"), 150, 200);
  auto slow = queued(path("slow.png"), 10, 20);
  slow->fps = 0;  // counts as 1 frame per second
  for (const auto& entry : {still, gone, late, early, outside, slow}) dialog->appendToQueue(entry, true);
  dialog->fitQueueToAnimation(5, 100, 24);
  EXPECT_EQ(dialog->renderQueue, (RenderQueueList{still, late, early}));
  EXPECT_EQ(late->renderTask->firstFrame, 90);
  EXPECT_EQ(late->renderTask->endFrame, 100);
  EXPECT_EQ(early->renderTask->firstFrame, 6);
  EXPECT_EQ(early->renderTask->endFrame, 50);
  // However many entries change, the user gets one message that sums up the adjusted sequences,
  // the removed ones and the removed cameras.
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].title, "Render queue changed");
  EXPECT_TRUE(services.messages[0].text.contains("for 2 sequence in"));
  EXPECT_TRUE(services.messages[0].text.contains("2 sequences were removed"));
  EXPECT_TRUE(services.messages[0].text.contains("One camera was removed"));
  // The box shows plain text: lines end in line breaks, never markup.
  EXPECT_FALSE(services.messages[0].text.contains(QLatin1Char('<')));
  // A frame rate of 0 behaves like 1.
  services.messages.clear();
  dialog->fitQueueToAnimation(0, 100, 0);
  EXPECT_EQ(dialog->renderQueue.size(), 3);
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(RenderSetupDialogTest, StartInAllModeQueuesEachSavedCameraAndLeavesTheQueueEmpty) {
  services.states = {"Day"};
  for (const char* name : {"A", "B", "C"}) services.addCamera(name)->sceneStateIndex = 0;
  dialog->prepare(QString(), 0, 0, 24, false);
  dialog->outputFileEdit->setText(path("render.png"));
  dialog->enqueueAllRadio->setChecked(true);
  std::vector<int> started;
  QObject::connect(dialog.get(), &TirselRenderStartDialog::startedBatchSize,
                   [&started](int count) { started.push_back(count); });
  dialog->startButton->click();
  std::vector<int> kinds;
  for (const auto& task : services.tasks) kinds.push_back(task->type);
  const std::vector<int> perCamera = {8, 9, 10, 10, 10, 10, 10, 10, 10, 1, 4};
  // One task of kind 12 opens the batch and one of kind 13 closes it, with the same eleven tasks
  // in between for each of the three cameras, 35 in all. The order matters, because tasks are
  // handed over as a sequence.
  std::vector<int> expected = {12};
  for (int camera = 0; camera < 3; ++camera) expected.insert(expected.end(), perCamera.begin(), perCamera.end());
  expected.push_back(13);
  EXPECT_EQ(kinds, expected);
  // The signal comes once and carries the number of renders, not the number of tasks.
  EXPECT_EQ(started, std::vector<int>{3});
  // The queue was empty before Start, so the entries made for this start do not stay in it. A
  // queue the user had filled is kept.
  EXPECT_TRUE(dialog->renderQueue.isEmpty());
  QStringList files;
  for (const auto& task : services.tasks)
    if (task->type == TaskOfflineRender)
      files.push_back(QFileInfo(static_cast<OfflineRenderTaskInfo&>(*task).outputFile.ptr()).fileName());
  EXPECT_EQ(files, (QStringList{"render_A.png", "render_B.png", "render_C.png"}));
  // The first task after the opening one selects camera A, before the tasks that render it.
  EXPECT_EQ(static_cast<SetCameraTaskInfo&>(*services.tasks[1]).name, "A");
}

TEST_F(RenderSetupDialogTest, AStateOfTheCameraIsSwitchedToAndAGroupAddedTwiceConflicts) {
  services.states = {"Evening"};
  services.groups = {"Front"};
  services.addCamera("A", 0)->sceneStateIndex = 0;
  // B joins the same group but gets no scene state, which its entry must show as "NONE".
  services.addCamera("B", 0);
  dialog->prepare(QString(), 0, 0, 24, false);
  dialog->outputFileEdit->setText(path("group.png"));
  dialog->enqueueGroupRadio->setChecked(true);
  ASSERT_TRUE(dialog->addCurrentSettingsToQueue(true));
  ASSERT_EQ(dialog->renderQueue.size(), 2);
  EXPECT_EQ(dialog->renderQueue[0]->taskSceneState, "Evening");
  EXPECT_EQ(dialog->renderQueue[1]->taskSceneState, "NONE");
  // The same group again would write the same camera files.
  dialog->outputFileEdit->setText(path("group.png"));
  // Refused as a whole: neither camera of the group is added, so the queue still holds two
  // entries.
  EXPECT_FALSE(dialog->addCurrentSettingsToQueue(true));
  EXPECT_EQ(dialog->renderQueue.size(), 2);
  EXPECT_EQ(services.messages.back().title, "Error");

  dialog->onStart();
  std::vector<int> kinds;
  for (const auto& task : services.tasks) kinds.push_back(task->type);
  // Only A names a state, so two renders come with a single switch.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), int(TaskSetSceneState)), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), int(TaskOfflineRender)), 2);
  // A started queue that was not empty stays for another start.
  EXPECT_EQ(dialog->renderQueue.size(), 2);
}

// The setup and the queue show the view's picture for a still of it, also
// while the camera saved for it waits for its thumbnail.
TEST_F(RenderSetupDialogTest, AStillOfTheCurrentViewSavesACameraOnceAndKeepsTheCurrentState) {
  // The picture must be set before prepare, which puts it on the setup's thumbnail.
  services.viewPicture = QPixmap(16, 9);
  services.viewPicture.fill(QColor(20, 40, 230));
  // Only the centre pixel is compared, so the check holds at whatever size the picture is shown.
  // The null test comes first, as an empty picture has no pixel to read.
  const auto blue = [](const QPixmap& picture) {
    return !picture.isNull() && picture.toImage().pixelColor(picture.width() / 2, picture.height() / 2) ==
                                    QColor(20, 40, 230);
  };
  dialog->prepare(QString(), 0, 0, 24, false);
  EXPECT_TRUE(blue(dialog->cameraThumbnail->pixmap()));
  dialog->outputFileEdit->setText(path("view.png"));
  ASSERT_TRUE(dialog->addCurrentSettingsToQueue(true));
  ASSERT_TRUE(dialog->addCurrentSettingsToQueue(true));
  // The second still of the same view uses the camera saved for the first one instead of adding
  // "Camera 002".
  ASSERT_EQ(services.cameras.size(), 1u);
  EXPECT_EQ(services.cameras[0]->objectName(), "Camera 001 (render queue)");
  ASSERT_EQ(dialog->renderQueue.size(), 2);
  EXPECT_EQ(dialog->renderQueue[1]->camera, services.cameras[0].get());
  // The first add moved the name field on from view.png, so the same settings added twice do not
  // write the same file.
  EXPECT_EQ(QFileInfo(dialog->renderQueue[1]->renderTask->outputFile.ptr()).fileName(), "view_2.png");
  for (const auto& entry : dialog->renderQueue) EXPECT_TRUE(blue(entry->thumbnail));
  // Started from Start, no camera is made: the still keeps the current state.
  dialog->discardQueue();
  TirselRenderStartDialog other(services, props, nullptr);
  other.populateDenoisers(false, false, false);
  other.prepare(QString(), 0, 0, 24, false);
  other.outputFileEdit->setText(path("other.png"));
  other.onStart();
  // Without this check the loop would pass with no tasks at all. The first dialog was never
  // started, so the tasks recorded here come from the second one.
  ASSERT_FALSE(services.tasks.empty());
  for (const auto& task : services.tasks) EXPECT_NE(task->type, int(TaskSetSceneState));
}

TEST_F(RenderSetupDialogTest, AnEntryLoadsBackIntoTheDialogAndItsWidgetSummarisesIt) {
  dialog->prepare(QString(), 0, 100, 24, false);
  dialog->setSequenceMode(true);
  dialog->outputFileEdit->setText(path("seq.exr"));
  dialog->samplesSpin->setValue(7);
  dialog->firstFrameSpin->setValue(10);
  dialog->lastFrameSpin->setValue(20);
  ASSERT_TRUE(dialog->addCurrentSettingsToQueue(true));
  const std::shared_ptr<RenderTaskUiData> entry = dialog->renderQueue.at(0);
  EXPECT_EQ(entry->taskName, "Render Task #1");
  // Widget, queue and test share this one entry, so a change made through the widget is seen in
  // the entry without reading it back.
  RenderQueueItemWidget widget(entry);
  EXPECT_TRUE(widget.summaryLabel->text().contains("10-20\n@ 24 fps"));
  EXPECT_TRUE(widget.toolTip().contains("Samples: 7"));
  EXPECT_TRUE(widget.toolTip().contains("Render Task #1 [Sequence]"));

  // Mode and samples are changed first, so the values checked below can only come from the loaded
  // entry.
  dialog->setSequenceMode(false);
  dialog->samplesSpin->setValue(99);
  dialog->loadTaskIntoDialog(entry);
  EXPECT_TRUE(dialog->sequenceRadio->isChecked());
  EXPECT_EQ(dialog->samplesSpin->value(), 7);
  EXPECT_EQ(dialog->firstFrameSpin->value(), 10);
  EXPECT_EQ(dialog->outputFileEdit->text(), path("seq.exr"));
  // Unchecking switches the entry off and leaves its buttons usable.
  widget.setChecked(false);
  EXPECT_FALSE(entry->taskEnabled);
  EXPECT_TRUE(widget.editButton->isEnabled());
  // An empty QVariant means the value was not set, which is shown differently from a plain off.
  EXPECT_EQ(RenderQueueItemWidget::onOffText(QVariant()), "N/A");
}

}  // namespace
