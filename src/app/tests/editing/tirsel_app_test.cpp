/*
 * Runs the application object through whole jobs and checks what comes out: frames rendered, image
 * files, state, status text, log lines and exit code. A fake renderer stands in for the GPU in
 * nearly every test and writes what it is asked to do into the shared record `calls`. The usual
 * path is to build the app, set its properties, queue tasks, then tick it by hand or until it asks
 * to exit, and compare the record and the folder with the expected values. Properties and tasks
 * must be in place before the ticks that use them. Loops over cases build a new app for each case,
 * often with a new record so that counts start from nothing.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QReadWriteLock>
#include <QSettings>

#include <algorithm>
#include <array>
#include <set>

#include "anim/camera_animation.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/timeline/frame_list.h"
#include "app/process_entry.h"
#include "kldx/render_log.h"
#include "app_fixture.h"
#include "kutils/files/temp_files.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"
#include "props/scene_props.h"
#include "test_paths.h"

namespace {

// Size and frame range keep the task type's defaults; a test that needs others sets them on the
// returned job before queueing it.
std::shared_ptr<OfflineRenderTaskInfo> renderJob(const QString& output, int samples) {
  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputFile = output.toUtf8().constData();
  job->samples = samples;
  return job;
}

// Sorted by name, so the result can be compared with a literal list whatever order the files were
// written in. A missing folder gives an empty list, as an empty folder does.
QStringList images(const QTemporaryDir& dir) { return QDir(dir.path()).entryList({"*.png"}, QDir::Files, QDir::Name); }

// Without a device the system lacks what the program needs: the start
// fails with the reason, and with telemetry the failed start is reported.
TEST_F(AppTest, AStartWithoutADeviceFailsWithTheReasonAndReportsTheFailedStart) {
  // Both overrides exist before the app is built and last to the end of the test, so the
  // constructor and init() run under them.
  const FeedbackConsent agreed("1");
  const AdapterOverride noDevices({});
  app = std::make_unique<TirselApp>(handOver(std::make_unique<FakeRenderer>(calls)), false, true);
  // Capture starts right before init() and stops right after it. The comparison is exact, so one
  // more line printed to standard output during the start would fail it.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(app->init());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "<p>No suitable GPU device found! A DXR-compatible device is required.</p>\n");
  EXPECT_EQ(app->presentationRenderer(), nullptr);
  const telemetry::EventSessionStart& start = app->sessionStartReport();
  EXPECT_FALSE(start.session_id().empty());
  EXPECT_TRUE(start.init_failed());
  // The time is reported although the start broke off early.
  EXPECT_GT(start.init_time_sec(), 0.0f);
}

TEST_F(AppTest, AStillRendersItsSamplesSavesOnceAndAutoCloses) {
  TirselApp& a = makeApp();
  a.appProps().setSnapshotAutoClose(true);
  a.appProps().setSnapshotDenoiseIntermediate(false);
  auto job = renderJob(dir.filePath("still.png"), 3);
  // A size unlike the viewport's, so that the switch to it and the switch back can be told apart
  // in the record.
  job->width = 64;
  job->height = 48;
  a.addTask(job);
  tickUntilExit();
  // One frame is one sample.
  EXPECT_EQ(calls->frames, 3);
  EXPECT_EQ(images(dir), QStringList{"still.png"});
  const QImage saved(dir.filePath("still.png"));
  EXPECT_EQ(saved.size(), QSize(64, 48));
  // The job's own count has become the application's setting.
  EXPECT_EQ(a.appProps().snapshotSamples(), 3);
  EXPECT_EQ(a.state(), StateRenderingInteractive);
  EXPECT_EQ(a.currentOfflineJob().offlineState, OfflineNone);
  EXPECT_EQ(a.requestedExit(), 0);
  // Rendered at the snapshot size, then back at the viewport's.
  ASSERT_GE(calls->resolutions.size(), 2u);
  // The check above protects this index: with a single entry, size() - 2 would wrap round to a
  // huge unsigned number.
  EXPECT_EQ(calls->resolutions[calls->resolutions.size() - 2], QSize(64, 48));
  EXPECT_EQ(calls->resolutions.back(), a.interactiveResolution());
  // Intermediate samples skip denoising, the last one is denoised.
  std::vector<bool> skips;
  // The options are recorded as name and value pairs in the order they were sent, so the filtered
  // list has one entry for each time this option was set.
  for (const auto& [name, value] : calls->options)
    if (name == "skip_denoising") skips.push_back(value.toBool());
  EXPECT_EQ(skips, (std::vector<bool>{true, true, false}));
}

// A job that ends before its last sample leaves no skipped denoising behind:
// the next interactive frame is denoised.
TEST_F(AppTest, InteractiveFramesAfterAnAbortedJobAreDenoised) {
  TirselApp& a = makeApp();
  a.appProps().setSnapshotDenoiseIntermediate(false);
  a.addTask(renderJob(dir.filePath("long.png"), 50));
  // Starts the job without rendering, so the test itself decides how many frames run before the
  // abort.
  a.processTasks();
  ASSERT_EQ(a.state(), StateRenderingOffline);
  a.updateAndRenderFrame();
  a.updateAndRenderFrame();
  // Two of 50 samples are done, so the last sample, which would switch denoising on again by
  // itself, is never reached.
  a.onFileAbortSnapshot();
  // Two frames follow the abort: the first has to switch skipping off, and the second shows that
  // the option is not sent again.
  a.updateAndRenderFrame();
  a.updateAndRenderFrame();
  std::vector<bool> skips;
  for (const auto& [name, value] : calls->options)
    if (name == "skip_denoising") skips.push_back(value.toBool());
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
  // recorded.
  ASSERT_FALSE(skips.empty());
  EXPECT_FALSE(skips.back());
  EXPECT_EQ(std::count(skips.begin(), skips.end(), false), 1) << "switched off once";
}

TEST_F(AppTest, ASequenceNumbersEveryFrameItRenders) {
  TirselApp& a = makeApp(false, [](FakeRenderer& r) { r.animation = std::pair{0, 15}; });
  // The record is emptied after the load so that what follows counts the job alone. It is emptied
  // in place because the renderer shares the object; a new pointer would leave the renderer
  // writing to the old one.
  ASSERT_TRUE(a.loadScene("animated.klscene", QString(), false, 0, 0));
  *calls = FakeRenderer::Calls{};
  a.appProps().setSnapshotAutoClose(true);
  auto job = renderJob(dir.filePath("seq.png"), 2);
  // The range has a gap: frames 1, 2 and 4 are wanted, and 3 must be skipped.
  ASSERT_TRUE(normalizeFrameRangeText(*job, "1-2,4"));
  job->currentFrame = job->firstFrame;
  a.addTask(job);
  tickUntilExit();
  // Three animation frames with two samples each make six rendered frames.
  EXPECT_EQ(calls->frames, 6);
  // The animation moves once per sequence frame, not once per sample, so there are three entries
  // and not six.
  EXPECT_EQ(calls->animationFrames, (std::vector<int>{1, 2, 4}));
  // The frame number goes between base name and extension, padded to five digits.
  EXPECT_EQ(images(dir), (QStringList{"seq.00001.png", "seq.00002.png", "seq.00004.png"}));
  // The sequence's frames render at its frame rate; frames outside it at 0.
  EXPECT_EQ(calls->sequenceFrameRates, std::vector<float>(6, static_cast<float>(a.appProps().sequenceFPS())));
  // One more frame after the job has ended, which makes it an interactive one.
  a.updateAndRenderFrame();
  EXPECT_EQ(calls->sequenceFrameRates.back(), 0.0f);
  EXPECT_EQ(a.requestedExit(), 0);
}

TEST_F(AppTest, ASequenceIsClampedToTheAnimationOrFailsOutsideIt) {
  struct Case {
    int first, end;
    QStringList files;
    std::optional<int> exit;
  };
  // The animation covers frames 0 to 15. The range 13 to 20 is cut to 13, 14 and 15 and ends with
  // code 0; 20 to 30 has no frame in common with it, so nothing is written and the code is 1.
  for (const Case& c : {Case{13, 20, {"c.00013.png", "c.00014.png", "c.00015.png"}, 0}, Case{20, 30, {}, 1}}) {
    // Files of the case before would show up in images(dir), so the folder is removed and made
    // again under the same path.
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    calls = std::make_shared<FakeRenderer::Calls>();
    TirselApp& a = makeApp(true, [](FakeRenderer& r) { r.animation = std::pair{0, 15}; });
    a.appProps().setSnapshotAutoClose(true);
    auto job = renderJob(dir.filePath("c.png"), 1);
    // Both ends of the range are inclusive.
    job->firstFrame = job->currentFrame = c.first;
    job->endFrame = c.end;
    a.addTask(job);
    // A task behind the render shows that the queue ends empty either way, whether the render
    // succeeds or fails.
    a.addTask(std::make_shared<LoadSceneTaskInfo>("after"));
    tickUntilExit();
    EXPECT_EQ(images(dir), c.files) << c.first;
    EXPECT_EQ(a.requestedExit(), c.exit) << c.first;
    EXPECT_TRUE(a.tasks().empty());
  }
}

// With a timeline its frames bound the sequence: the camera track may run
// past the scene's own animation.
TEST_F(AppTest, ASequenceIsHeldToTheTimelinesFramesWhenItHasAny) {
  struct Case {
    int first, end;
    int firstFile, lastFile;
  };
  // Frames 13 to 20 all render although the scene's animation stops at 15. Frames 45 to 60 are cut
  // at 48, the timeline's last frame.
  for (const Case& c : {Case{13, 20, 13, 20}, Case{45, 60, 45, 48}}) {
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    calls = std::make_shared<FakeRenderer::Calls>();
    TirselApp& a = makeApp(true, [](FakeRenderer& r) { r.animation = std::pair{0, 15}; });
    a.appProps().setSnapshotAutoClose(true);
    // Two seconds at 24 frames a second.
    NullAnimation* pause = a.createNullAnimation();
    // The span is in seconds: 2.0 times 24 gives 48, and frame 48 itself still counts.
    pause->setSpan(0.0, 2.0);
    a.animationTracks().cameras->insertAnimation(pause, -1);
    auto job = renderJob(dir.filePath("c.png"), 1);
    job->firstFrame = job->currentFrame = c.first;
    job->endFrame = c.end;
    a.addTask(job);
    tickUntilExit();
    QStringList files;
    // Builds the expected names from the two ends; the second case gives c.00045.png to
    // c.00048.png, four files.
    for (int frame = c.firstFile; frame <= c.lastFile; ++frame)
      files << QStringLiteral("c.%1.png").arg(frame, 5, 10, QLatin1Char('0'));
    EXPECT_EQ(images(dir), files) << c.first;
    EXPECT_EQ(a.requestedExit(), 0) << c.first;
  }
}

TEST_F(AppTest, AStillOfANamedFrameRendersThatFrame) {
  struct Case {
    QString frames;  // empty: no frame named
    std::vector<int> animationFrames;
  };
  // With "7" the renderer is moved to frame 7 once, for both samples. With no frame named it is
  // not moved at all. The file name stays without a number in both cases.
  for (const Case& c : {Case{"7", {7}}, Case{"", {}}}) {
    calls = std::make_shared<FakeRenderer::Calls>();
    TirselApp& a = makeApp(true, [](FakeRenderer& r) { r.animation = std::pair{0, 15}; });
    ASSERT_TRUE(a.loadScene("animated.klscene", QString(), false, 0, 0));
    // Drops whatever frames the load itself set, so that just the job's are compared.
    calls->animationFrames.clear();
    a.appProps().setSnapshotAutoClose(true);
    auto job = renderJob(dir.filePath("frame.png"), 2);
    if (!c.frames.isEmpty()) {
      ASSERT_TRUE(normalizeFrameRangeText(*job, c.frames));
      job->currentFrame = job->firstFrame;
    }
    a.addTask(job);
    tickUntilExit();
    EXPECT_EQ(calls->animationFrames, c.animationFrames) << c.frames.toStdString();
    EXPECT_EQ(images(dir), QStringList{"frame.png"}) << c.frames.toStdString();
    EXPECT_EQ(a.requestedExit(), 0);
  }
}

TEST_F(AppTest, InteractiveFramesPauseAtTheSampleThresholdOfflineFramesDoNot) {
  struct Case {
    bool pauseOnSamples;
    bool testScene;
    int interactive;  // the threshold of interactive frames
  };
  // Interactive frames get 4000 only when pausing is on and the scene is not a test scene; either
  // condition alone brings it to 0. The job's frames get 0 in all three cases.
  for (const Case& c : {Case{true, false, 4000}, Case{false, false, 0}, Case{true, true, 0}}) {
    calls = std::make_shared<FakeRenderer::Calls>();
    TirselApp& a = makeApp();
    a.appProps().setPauseOnSamplesReached(c.pauseOnSamples);
    a.sceneProps().setIsTestScene(c.testScene);
    // No task is queued yet, so this tick renders an interactive frame and records the first of
    // the three thresholds.
    a.onIdleTick();
    // Two samples match the two ticks below: the first tick both starts the job and renders, so
    // the record ends at exactly three entries.
    a.addTask(renderJob(dir.filePath("t.png"), 2));
    a.onIdleTick();
    a.onIdleTick();
    EXPECT_EQ(calls->sampleThresholds, (std::vector<int>{c.interactive, 0, 0})) << c.pauseOnSamples << c.testScene;
  }
}

TEST_F(AppTest, AHeadlessRunThatClosesAfterItsWorkEndsWhenNoneIsLeft) {
  for (const bool autoClose : {true, false}) {
    TirselApp& a = makeApp(autoClose);
    a.appProps().setSnapshotAutoClose(autoClose);
    a.addTask(std::make_shared<LoadSceneTaskInfo>(dir.filePath("s.klscene")));
    a.onIdleTick();  // loads the scene
    // An optional is false only when it is empty, so an exit request with code 0 would fail here
    // too.
    EXPECT_FALSE(a.requestedExit());
    EXPECT_EQ(a.sceneProps().filenameScene(), dir.filePath("s.klscene"));
    // A fixed number of ticks, because without auto-close the app is expected never to ask for an
    // exit.
    for (int i = 0; i < 3; ++i) a.onIdleTick();
    EXPECT_EQ(a.requestedExit(), autoClose ? std::optional<int>(0) : std::nullopt) << autoClose;
  }
}

// Choice 1, the interactive denoiser every machine has, stored as the
// choice: no fallback box waits for an answer when a window test runs on its
// own.
void storeRunningDenoiser() {
  // The settings object writes its changes out at the latest when it goes out of scope, so the
  // choice is stored before the caller builds its app.
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  ini.setValue("Preferences/denoiserChoice", 1);
}

TEST_F(AppTest, TheWindowShowsTheRenderedImage) {
  storeRunningDenoiser();
  acceptAgreements();
  auto renderer = std::make_unique<FakeRenderer>(calls);
  TirselApp a(handOver(std::move(renderer)), false, false);
  ASSERT_TRUE(a.init());
  EXPECT_TRUE(a.viewportImage().isNull());
  a.onIdleTick();
  const QImage shown = a.viewportImage();
  ASSERT_FALSE(shown.isNull());
  // The fake's gradient after one sample, at the requested size fitted
  // into the viewport's inside.
  EXPECT_EQ(shown.size(), a.fitInteractiveResolution(QSize(1280, 720), false, true));
  // Makes the check above mean something: if the fitted size equalled the requested one, an image
  // that was never fitted would pass as well.
  EXPECT_NE(shown.size(), QSize(1280, 720));
  EXPECT_EQ(shown.pixel(5, 3), qRgb(20, 12, 20));
}

TEST_F(AppTest, TheWindowShowsTheSampleSceneAsTheSystemRendererDrawsIt) {
  storeRunningDenoiser();
  acceptAgreements();
  // The factory for the real renderer takes the place of the fake, so this test draws actual
  // pixels and leaves `calls` unused.
  TirselApp a(makeSystemRenderer, false, false);
  ASSERT_TRUE(a.init());
  // A quarter of the requested size keeps the frames quick.
  a.appProps().setResolutionFilter(0);
  ASSERT_TRUE(a.loadScene(SAMPLE_SCENE));
  // Counts the distinct colours of an image. A null image has no rows, so it gives 0.
  const auto colours = [](const QImage& image) {
    std::set<QRgb> found;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) found.insert(image.pixel(x, y));
    return found.size();
  };
  // Each presented image reaches the viewport through the event loop.
  for (int i = 0; i < 100 && colours(a.viewportImage()) <= 8; ++i) {
    // Up to 8 colours, which includes the 0 of a null image, count as no picture yet. The limit of
    // 100 rounds ends the loop if none ever arrives.
    a.onIdleTick();
    QCoreApplication::processEvents();
  }
  const QImage shown = a.viewportImage();
  // The swap chain's image, at the viewport's size.
  EXPECT_EQ(shown.size(), a.viewportInnerSize() + QSize(4, 4));
  // The loop may also have ended by running out of rounds, so its condition is checked once more.
  EXPECT_GT(colours(shown), 8u);
  // Kept for a person to look at.
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  EXPECT_TRUE(shown.save(QString(PELLORN_SHOTS_DIR) + "/window_sample.png"));
}

TEST_F(AppTest, TheApplicationCarriesTheProgramIconAndStyleSheet) {
  // True comes first and false second, so the second pass shows that the property is overwritten
  // and not merely set once.
  for (const bool second : {true, false}) {
    setUpApplication(*application, second);
    EXPECT_EQ(application->property("separate_log_file").toBool(), second);
    EXPECT_FALSE(QApplication::windowIcon().pixmap(32, 32).isNull());
    EXPECT_TRUE(application->styleSheet().contains("QMainWindow"));
  }
  // Style sheet and icon belong to the whole application and would otherwise stay set after this
  // test.
  application->setStyleSheet({});
  QApplication::setWindowIcon({});
}

// What the "Grid Overlay" panel writes reaches the renderer before the
// next frame, in white lines (the panel has no colour choice).
TEST_F(AppTest, TheGridOverlaySettingsReachTheRendererBeforeEachFrame) {
  TirselApp& a = makeApp();
  GridOverlaySettings* grid = a.gridOverlaySettings();
  ASSERT_NE(grid, nullptr);
  grid->enabled = true;
  grid->flipVertical = true;
  grid->type = 2;
  grid->lineWidth = 7;
  // Three different channel values show that the colour is passed on unchanged and in order,
  // although the panel offers no choice.
  grid->color = {0.5f, 0.25f, 1.0f};
  a.updateAndRenderFrame();
  ASSERT_FALSE(calls->gridOverlays.empty());
  // One overlay block is sent for each frame rendered, even when nothing has changed since the
  // last.
  EXPECT_EQ(calls->gridOverlays.size(), static_cast<size_t>(calls->frames));
  // This reference is good only until the next frame, which adds to the list and may move its
  // entries; the last check therefore calls back() again.
  const kldx::GridOverlayBlock& shown = calls->gridOverlays.back();
  EXPECT_EQ(shown.enabled, 1);
  EXPECT_EQ(shown.flipHorizontal, 0);
  EXPECT_EQ(shown.flipVertical, 1);
  EXPECT_EQ(shown.type, 2);
  EXPECT_EQ(shown.lineWidth, 7);
  EXPECT_EQ(shown.color, (std::array<float, 3>{0.5f, 0.25f, 1.0f}));
  grid->enabled = false;
  a.updateAndRenderFrame();
  EXPECT_EQ(calls->gridOverlays.back().enabled, 0);
}

// The start hands the renderer the readout's font atlas once, drawn into
// the glyph table's rectangles: the digit "0" has white texels in its cell.
TEST_F(AppTest, TheStartHandsTheRendererTheReadoutFontAtlas) {
  makeApp();
  // Stops the test before front() if no atlas was handed over.
  ASSERT_EQ(calls->fontAtlases.size(), 1u);
  const QImage& atlas = calls->fontAtlases.front();
  ASSERT_EQ(atlas.size(), QSize(256, 256));
  // Counts the texels that are not fully transparent in the first cell, 6 wide and 10 high, so 60
  // at most. More than 4 is enough to show that a glyph was drawn there.
  int inked = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 6; ++x) inked += qAlpha(atlas.pixel(x, y)) > 0 ? 1 : 0;
  EXPECT_GT(inked, 4);
}

TEST_F(AppTest, TheSampleCounterFollowsTheRenderer) {
  struct Case {
    int lag;
    int frames;
    bool warned;
  };
  // A job of 5 samples takes as many extra frames as the renderer lags behind: 5, 6 and 7. A lag
  // of 1 is tolerated silently, while a lag of 2 (actual 1, expected 3) is logged. The case that
  // warns comes last, so its line cannot be in the log when the first two are read.
  for (const Case& c : {Case{0, 5, false}, Case{1, 6, false}, Case{2, 7, true}}) {
    calls = std::make_shared<FakeRenderer::Calls>();
    TirselApp& a = makeApp(false, [&](FakeRenderer& r) {
      r.lagAtFrame = 3;
      r.lag = c.lag;
    });
    a.appProps().setSnapshotAutoClose(true);
    a.addTask(renderJob(dir.filePath("lag.png"), 5));
    tickUntilExit();
    EXPECT_EQ(calls->frames, c.frames) << c.lag;
    QFile log(a.logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().contains("Sampling counter desynchronized (actual 1, expected 3). Applying correction."),
              c.warned)
        << c.lag;
  }
}

TEST_F(AppTest, AFailedFrameEndsAConsoleRunWithCodeOne) {
  // Frames count from 0, so the first sample renders and the second fails, leaving the job with
  // one of its four samples.
  TirselApp& a = makeApp(true, [](FakeRenderer& r) { r.failAtFrame = 1; });
  a.appProps().setSnapshotAutoClose(true);
  a.addTask(renderJob(dir.filePath("fail.png"), 4));
  // The failure must also drop this job, which is why the queue ends empty and no image appears.
  a.addTask(renderJob(dir.filePath("next.png"), 4));
  tickUntilExit();
  EXPECT_EQ(a.requestedExit(), 1);
  EXPECT_TRUE(images(dir).isEmpty());
  EXPECT_TRUE(a.tasks().empty());
  EXPECT_EQ(a.state(), StateRenderingInteractive);
}

// A failing renderer gets one status text however many frames fail; the
// first frame that renders again clears it.
TEST_F(AppTest, ARenderFailureShowsOneStatusTextUntilAFrameRenders) {
  // Keeps a plain pointer to the renderer so the test can repair it later; it is valid only as
  // long as the app lives.
  FakeRenderer* renderer = nullptr;
  TirselApp& a = makeApp(false, [&](FakeRenderer& r) {
    r.failAtFrame = 1;
    renderer = &r;
  });
  const QString error = "RENDER ERROR! Most likely insufficient GPU memory. Check debug log for error messages.";
  a.updateAndRenderFrame();
  EXPECT_EQ(a.statusText(), "");
  a.updateAndRenderFrame();
  EXPECT_EQ(a.statusText(), error);
  // Overwrites the error text, so that a second report of the same streak would be seen.
  a.onCoreProgress("Loading textures", 1, 2);
  a.updateAndRenderFrame();
  EXPECT_EQ(a.statusText(), "Loading textures") << "a streak reports once";
  // No frame has the number -1, so rendering works again from here.
  renderer->failAtFrame = -1;
  // Puts a text up again, so that the next check proves the clearing and not just an empty start.
  a.onCoreProgress("Compiling", 1, 2);
  a.updateAndRenderFrame();
  EXPECT_EQ(a.statusText(), "");
  // Failed frames are not counted: one frame rendered before the streak and one after it.
  EXPECT_EQ(calls->frames, 2);
}

TEST_F(AppTest, AnImageThatCannotBeWrittenEndsAConsoleRunWithCodeOne) {
  TirselApp& a = makeApp(true);
  a.appProps().setSnapshotAutoClose(true);
  // The folder does not exist and is not created, so both samples render and saving is the step
  // that fails.
  a.addTask(renderJob(dir.filePath("missing-folder/still.png"), 2));
  tickUntilExit();
  EXPECT_EQ(calls->frames, 2);
  EXPECT_EQ(a.requestedExit(), 1);
  EXPECT_EQ(a.state(), StateRenderingInteractive);
}

TEST_F(AppTest, AWaitTaskHoldsTheNextRenderUntilTheFirstHasEnded) {
  TirselApp& a = makeApp();
  a.addTask(renderJob(dir.filePath("a.png"), 3));
  a.addTask(std::make_shared<OfflineWaitDoneTaskInfo>());
  a.addTask(renderJob(dir.filePath("b.png"), 2));
  a.onIdleTick();
  // The first job has left the queue; the wait task and the second job are still in it.
  EXPECT_EQ(a.tasks().size(), 2u);
  EXPECT_EQ(a.state(), StateRenderingOffline);
  // The queue is already empty while the second job still renders, so the state has to be checked
  // too. The limit of 20 ticks stops a run that hangs.
  for (int i = 0; i < 20 && (!a.tasks().empty() || a.state() != StateRenderingInteractive); ++i) {
    // Checked before each tick: the second image must never exist without the first.
    EXPECT_FALSE(QFile::exists(dir.filePath("b.png")) && !QFile::exists(dir.filePath("a.png")));
    a.onIdleTick();
  }
  EXPECT_EQ(calls->frames, 5);
  EXPECT_EQ(images(dir), (QStringList{"a.png", "b.png"}));
  EXPECT_FALSE(a.requestedExit());  // no auto-close outside console runs
}

TEST_F(AppTest, SceneTasksLoadOrFailTheConsoleRun) {
  for (const bool loads : {true, false}) {
    TirselApp& a = makeApp(true, [&](FakeRenderer& r) { r.loadSucceeds = loads; });
    a.appProps().setSnapshotAutoClose(true);
    a.addTask(std::make_shared<LoadSceneTaskInfo>(dir.filePath("s.klscene")));
    // Queued behind the load, so the value 77 arrives only if the load succeeded, and within the
    // same single tick.
    a.addTask(std::make_shared<SetAppPropertyTaskInfo>("snapshotSamples", QVariant(77)));
    a.onIdleTick();
    EXPECT_EQ(a.lastSceneLoadFailed(), !loads);
    EXPECT_EQ(a.sceneProps().filenameScene(), loads ? dir.filePath("s.klscene") : QString());
    EXPECT_EQ(a.requestedExit(), loads ? std::nullopt : std::optional<int>(1));
    EXPECT_EQ(a.appProps().snapshotSamples(), loads ? 77 : 100);  // a failure empties the queue
  }
}

TEST_F(AppTest, OpeningDispatchesByKind) {
  struct Case {
    QString path;
    bool loads;
  };
  // Upper and lower case in the extension make no difference. A scene file loads; the two other
  // file kinds, a folder and an empty path return false and leave the scene name empty.
  for (const Case& c : {Case{dir.filePath("scene.KLSCENE"), true}, Case{dir.filePath("Scene.PELLORN"), false},
                        Case{dir.filePath("x.KLDX"), false}, Case{dir.path(), false}, Case{QString(), false}}) {
    calls = std::make_shared<FakeRenderer::Calls>();
    TirselApp& a = makeApp();
    EXPECT_EQ(a.onFileOpen(c.path), c.loads) << c.path.toStdString();
    EXPECT_EQ(a.sceneProps().filenameScene(), c.loads ? c.path : QString());
  }
  // The last extension decides, so a name with ".kldx" in the middle is still a scene.
  EXPECT_TRUE(isConfigFile("a.Kldx"));
  EXPECT_FALSE(isConfigFile("a.kldx.klscene"));
}

// Its initialisation throws.
class ThrowingApp : public TirselApp {
 public:
  using TirselApp::TirselApp;
  // run() reaches this override through the virtual call, so the exception starts inside run() and
  // has to be caught there.
  bool init() override { throw std::runtime_error("broken on purpose"); }
};

TEST_F(AppTest, AnExceptionInRunWritesOneCrashReportAndEndsMinusOne) {
  const QString dump = QString::fromUtf8(KUtils::getTempFolder()) +
                       QStringLiteral("Pellorn_b2926312_p%1.dmp").arg(QCoreApplication::applicationPid());
  // A file left by an earlier process with the same id would make the later check pass without a
  // new report.
  QFile::remove(dump);
  {
    // The inner block destroys the app before the report file is looked for and removed.
    ThrowingApp a(handOver(std::make_unique<FakeRenderer>(calls)), true, true);
    EXPECT_EQ(a.run({"pellorn", "-q"}), -1);
    QFile log(a.logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Unhandled exception: broken on purpose"));
  }
  EXPECT_TRUE(QFile::exists(dump));
  QFile::remove(dump);
}

TEST_F(AppTest, PausingFollowsTheOfflineJob) {
  TirselApp& a = makeApp();
  a.onPauseRender(1);
  EXPECT_EQ(a.state(), StateRenderingInteractivePaused);
  a.onPauseRender(0);
  EXPECT_EQ(a.state(), StateRenderingInteractive);
  a.addTask(renderJob(dir.filePath("p.png"), 5));
  // This tick starts the job and already renders its first sample.
  a.onIdleTick();
  const int frames = calls->frames;
  a.onPauseRender(1);
  EXPECT_EQ(a.state(), StateRenderingOfflinePaused);
  a.updateAndRenderFrame();  // a paused frame counts no sample
  EXPECT_EQ(calls->frames, frames);
  a.onPauseRender(0);
  EXPECT_EQ(a.state(), StateRenderingOffline);
  // Renders the remaining samples; the limit of 10 ticks covers the four that are left.
  for (int i = 0; i < 10 && a.state() == StateRenderingOffline; ++i) a.onIdleTick();
  // Exactly five in total: the pause neither added a sample nor lost one.
  EXPECT_EQ(calls->frames, 5);
  EXPECT_TRUE(QFile::exists(dir.filePath("p.png")));
}

TEST_F(AppTest, CommandLineOutcomesBecomeExitCodes) {
  struct Case {
    QStringList arguments;
    int code;
  };
  for (const Case& c : {Case{{"pellorn", "-lp=0"}, 2}, Case{{"pellorn", "-v"}, 0}}) {
    // Each command line gets an app of its own, so no state is carried from one run() to the next.
    TirselApp a(handOver(std::make_unique<FakeRenderer>(calls)), true, true);
    EXPECT_EQ(a.run(c.arguments), c.code) << c.arguments.join(' ').toStdString();
  }
}

}  // namespace

TEST_F(AppTest, RendererLinesReachTheLogViewAndItsFileAndCountAsSceneWarnings) {
  TirselApp& app = makeApp();
  // -1 can never be a count, so it shows whether the signal came at all. Declared before the
  // connection's scope object, it is also destroyed after it.
  int warningsSignalled = -1;
  // The application signals again while the fixture tears it down: the
  // connection ends with the local it writes.
  const QObject scope;
  QObject::connect(&app.logManager(), &LogManager::sceneWarningOrErrorChange, &scope,
                   [&](int warnings, int) { warningsSignalled = warnings; });
  // The start's own warnings (what the system checks could not read) are
  // counted before.
  const auto started = static_cast<int>(app.logManager().warnings().size());
  // The angle brackets are chosen on purpose: the log view has to escape them, while the file
  // keeps them as they are.
  kldx::logWarning("Texture '%s' not found", "<wood>.png");
  EXPECT_EQ(warningsSignalled, started + 1);
  // Hiding the level makes the filtered text out of date but does not delete the line, which
  // returns once the level is shown again.
  app.setLogLevelEnabled(LogManager::kWarning, false);
  {
    const QReadLocker lock(&app.logLock());
    ASSERT_TRUE(app.logManager().rebuildNeeded());
    app.logManager().rebuildFiltered();
    EXPECT_EQ(std::string(app.logManager().filteredHtml()).find("wood"), std::string::npos);
  }
  app.setLogLevelEnabled(LogManager::kWarning, true);
  // Capitals against the lower-case "wood" in the message show that the search ignores case.
  app.setLogSearchText(u"WOOD");
  {
    // The lock is held over both the rebuild and the reading of the text, and is released at the
    // end of the block.
    const QReadLocker lock(&app.logLock());
    app.logManager().rebuildFiltered();
    EXPECT_NE(std::string(app.logManager().filteredHtml()).find("[Wrn] Texture '&lt;wood&gt;.png' not found<br>"),
              std::string::npos);
  }
  QFile file(app.logFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray lines = file.readAll();
  EXPECT_TRUE(lines.contains(" [inf] === ")) << lines.toStdString();
  EXPECT_TRUE(lines.contains(" [Wrn] Texture '<wood>.png' not found\n")) << lines.toStdString();
}
