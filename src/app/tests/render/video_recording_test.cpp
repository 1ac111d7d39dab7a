// Video recording from the application: generated names, the location
// probe, the rate, size and sound each kind of recording asks for, the
// frames each rendered frame adds, the preview's frames and its end, on an
// encoder double; and a short capture of the sample through the
// presentation renderer's encoder, read back from the file.
#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QImage>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "app/startup/task_info.h"
#include "app/render/video/video_encoding.h"
#include "app_fixture.h"
#include "log_capture.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/device/app_renderer.h"
#include "capture_test_support.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "sample_scene_app_fixture.h"

namespace {

// Records what it is asked; a start fails with `startError` when set.
class FakeVideoEncoding final : public VideoEncoding {
 public:
  struct Start {
    QString fileName;
    int width = 0;
    int height = 0;
    int rate = 0;
    bool audio = false;
    bool av1 = false;
  };
  bool startEncoding(const QByteArray& fileName, int width, int height, int rate, bool audio, bool av1) override {
    starts.push_back({QString::fromUtf8(fileName), width, height, rate, audio, av1});
    error = startError;
    running = error.isEmpty();
    return running;
  }
  bool isEncoding() const override { return running; }
  bool encodesPresentedFrames() const override { return false; }
  void encodeFrame(const QImage& image, int count) override {
    frames += count;
    sizes.push_back(image.size());
    if (frames >= failAfterFrames && failAfterFrames > 0) {
      error = QStringLiteral("encoder gone");
      running = false;
    }
  }
  void endEncoding() override {
    ++ends;
    running = false;
  }
  QString encoderError() const override { return error; }

  std::vector<Start> starts;
  std::vector<QSize> sizes;
  int frames = 0;
  int ends = 0;
  bool running = false;
  QString startError;
  QString error;
  int failAfterFrames = 0;
};

class VideoRecordingTest : public AppTest {
 protected:
  TirselApp& start(bool console = false) {
    TirselApp& application = makeApp(console, [this](FakeRenderer& r) { fake = &r; });
    auto made = std::make_unique<FakeVideoEncoding>();
    encoder = made.get();
    application.setVideoEncoding(std::move(made));
    application.setUrlOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    return application;
  }

  FakeRenderer* fake = nullptr;
  FakeVideoEncoding* encoder = nullptr;
  std::vector<QUrl> opened;
};

}  // namespace

// A generated name is the scene file's without its extension (in any case),
// or "Pellorn" in the current folder, then the date and time and ".mp4";
// the probe leaves the empty file there.
TEST_F(VideoRecordingTest, AGeneratedNameFollowsTheSceneFileOrPellornWithTheDateAndTime) {
  TirselApp& application = start();
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  struct GeneratedNameCase {
    QString scene;
    QString base;
  };
  for (const GeneratedNameCase& c : {GeneratedNameCase{dir.filePath("Harbour.KLSCENE"), dir.filePath("Harbour")},
                                     GeneratedNameCase{dir.filePath("dock.klscene"), dir.filePath("dock")},
                                     GeneratedNameCase{dir.filePath("plain.usd"), dir.filePath("plain.usd")},
                                     GeneratedNameCase{QString(), QStringLiteral("Pellorn")}}) {
    SCOPED_TRACE(c.scene.toStdString());
    application.sceneProps().setFilenameScene(c.scene);
    EXPECT_TRUE(application.startVideoEncoding(false, QString(), true));
    const QString name = encoder->starts.back().fileName;
    const QRegularExpression stamped(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(c.base) + R"(_\d\d-\d\d-\d\d_\d\d-\d\d-\d\d-\d\d\d\.mp4)"));
    EXPECT_TRUE(stamped.match(name).hasMatch()) << name.toStdString();
    EXPECT_TRUE(QFileInfo(name).exists());
    EXPECT_EQ(application.videoFileName(), name);
    application.endEncoding();
  }
  QDir::setCurrent(previous);
}

// An interactive recording takes the viewport's size, the capture rate and
// sound; an offline sequence's takes the sequence rate and never sound; a
// preview's the animation's own rate at the render resolution.
TEST_F(VideoRecordingTest, EachKindOfRecordingTakesItsRateSizeAndSound) {
  TirselApp& application = start();
  application.appProps().setCaptureVideoFramerate(25);
  application.appProps().setCaptureAudio(true);
  application.appProps().setEnableAV1(true);
  application.appProps().setSequenceFPS(12.5f);
  RenderLogCapture log;
  ASSERT_TRUE(application.startVideoEncoding(false, dir.filePath("live.mp4"), false));
  const FakeVideoEncoding::Start live = encoder->starts.back();
  EXPECT_EQ(live.fileName, dir.filePath("live.mp4"));
  EXPECT_EQ((std::array{live.width, live.height, live.rate}), (std::array{0, 0, 25000}));
  EXPECT_TRUE(live.audio);
  EXPECT_TRUE(live.av1);
  application.endEncoding();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Starting video capture: " + dir.filePath("live.mp4").toStdString() + "\n",
                                                 "Ending video capture\n"}));
  // Its end fills the interval it was started in with the last picture.
  EXPECT_EQ(encoder->frames, 1);
  const int liveFrames = encoder->frames;

  // A sequence of three frames of two samples: one video frame each, at
  // the sequence's rate and the snapshot size, the recording ended with it.
  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputVideoFile = dir.filePath("sequence.mp4").toUtf8().constData();
  job->firstFrame = 0;
  job->endFrame = 2;
  job->samples = 2;
  job->width = 320;
  job->height = 180;
  application.addTask(job);
  for (int i = 0; i < 40 && (i < 2 || application.state() == StateRenderingOffline); ++i) application.onIdleTick();
  ASSERT_EQ(encoder->starts.size(), 2u);
  const FakeVideoEncoding::Start sequence = encoder->starts.back();
  EXPECT_EQ((std::array{sequence.width, sequence.height, sequence.rate}), (std::array{320, 180, 12500}));
  EXPECT_FALSE(sequence.audio);
  EXPECT_EQ(encoder->frames - liveFrames, 3);
  EXPECT_FALSE(encoder->running);

  // A preview of an animation that gives no times: 24 frames a second.
  fake->animation = std::pair{10, 58};
  application.onStartAnimPreviz(dir.filePath("previz.mp4"), false);
  const FakeVideoEncoding::Start previz = encoder->starts.back();
  EXPECT_EQ(previz.width, application.interactiveResolution().width());
  EXPECT_EQ(previz.height, application.interactiveResolution().height());
  EXPECT_EQ(previz.rate, 24000);
  application.onStopAnimPreviz();
}

// Fixed-rate pacing: a recording at 50 frames a second adds as many frames
// as 20-ms intervals have passed, whatever the render rate.
TEST_F(VideoRecordingTest, AnInteractiveRecordingAddsAFrameForEachIntervalThatPassed) {
  TirselApp& application = start();
  application.appProps().setCaptureVideoFramerate(50);
  QElapsedTimer sinceStart;
  sinceStart.start();
  ASSERT_TRUE(application.startVideoEncoding(false, dir.filePath("paced.mp4"), false));
  QElapsedTimer clock;
  clock.start();
  application.updateAndRenderFrame();
  // One frame at once, and one more for each interval a busy machine let
  // pass before the first frame started.
  EXPECT_GE(encoder->frames, 1) << "the first frame is due at once";
  EXPECT_LE(encoder->frames, 1 + static_cast<int>(sinceStart.elapsed() / 20));
  // Frames are counted when a frame starts: the intervals are those passed
  // by the start of the last one, however long its rendering takes.
  qint64 lastStart = 0;
  for (int i = 0; i < 5; ++i) {
    QThread::msleep(45);
    lastStart = clock.elapsed();
    application.updateAndRenderFrame();
  }
  const auto intervals = static_cast<int>(lastStart / 20);
  EXPECT_GE(encoder->frames, intervals - 1);
  EXPECT_LE(encoder->frames, intervals + 2);
  EXPECT_LT(encoder->sizes.size(), static_cast<size_t>(encoder->frames)) << "late frames repeat one image";
  application.endEncoding();
  // Without a recording no frame is encoded.
  const int frames = encoder->frames;
  application.updateAndRenderFrame();
  EXPECT_EQ(encoder->frames, frames);
}

// A sequence whose video cannot start, or whose encoder fails on its first
// frame, ends at once without saving a frame.
TEST_F(VideoRecordingTest, ASequenceWhoseVideoCannotStartOrFailsEndsUnsaved) {
  TirselApp& application = start();
  const struct {
    const char* what;
    const char* startError;
    int failAfterFrames;
    int frames;
  } cases[] = {{"refused at the start", "Encoding device initialization failed", 0, 0},
               {"failing on the first frame", "", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    encoder->startError = QString::fromUtf8(c.startError);
    encoder->failAfterFrames = c.failAfterFrames;
    encoder->frames = 0;
    encoder->starts.clear();
    auto job = std::make_shared<OfflineRenderTaskInfo>();
    job->outputVideoFile = dir.filePath("clip.mp4").toUtf8().constData();
    job->outputFile = dir.filePath("frame.png").toUtf8().constData();
    job->firstFrame = 0;
    job->endFrame = 4;
    job->samples = 1;
    application.addTask(job);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i) application.onIdleTick();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(application.state(), StateRenderingInteractive);
    EXPECT_EQ(encoder->starts.size(), 1u);
    EXPECT_EQ(encoder->frames, c.frames);
    EXPECT_TRUE(QDir(dir.path()).entryList({"frame*.png"}).isEmpty());
  }
}

// A folder that cannot be written leaves the record action unchecked and
// no recording; an encoder that refuses or fails is reported. In console
// mode the texts are printed.
TEST_F(VideoRecordingTest, AnUnwritableLocationAndEncoderErrorsAreReportedAndRecordNothing) {
  TirselApp& application = start(true);
  const QString unwritable = dir.filePath("missing/folder/clip.mp4");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(application.startVideoEncoding(false, unwritable, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't write to file location\n");
  EXPECT_TRUE(encoder->starts.empty());
  EXPECT_FALSE(application.recordingVideo());

  encoder->startError = QStringLiteral("Failed to initailize NVENC.");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(application.startVideoEncoding(false, dir.filePath("refused.mp4"), false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to initailize NVENC.\n");
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("refused.mp4")));

  // A failure while recording is reported once; nothing more is encoded.
  encoder->startError.clear();
  encoder->failAfterFrames = 1;
  ASSERT_TRUE(application.startVideoEncoding(false, dir.filePath("failing.mp4"), false));
  testing::internal::CaptureStdout();
  application.updateAndRenderFrame();
  application.updateAndRenderFrame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "encoder gone\n");
  EXPECT_EQ(encoder->frames, 1);
}

TEST_F(VideoRecordingTest, TheWindowsRecordActionIsUncheckedWhenTheLocationCannotBeWritten) {
  TirselApp& application = start();
  TirselMainWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<TirselMainWindow*>(widget)) window = found;
  ASSERT_NE(window, nullptr);
  QAction* record = window->quickRecordAction();
  window->onRecordVideo(dir.filePath("missing/clip.mp4"), false);
  EXPECT_FALSE(record->isChecked());
  EXPECT_FALSE(application.recordingVideo());
}

TEST_F(VideoRecordingTest, QuickRecordThatTheEncoderRefusesComesBackUncheckedWithoutAFile) {
  TirselApp& application = start();
  encoder->startError = QStringLiteral("Encoding device initialization failed");
  TirselMainWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<TirselMainWindow*>(widget)) window = found;
  ASSERT_NE(window, nullptr);
  QAction* record = window->quickRecordAction();
  const QString clip = dir.filePath("refused.mp4");
  window->onRecordVideo(clip, false);
  EXPECT_FALSE(record->isChecked());
  EXPECT_FALSE(application.recordingVideo());
  EXPECT_FALSE(QFileInfo::exists(clip));
}

// A preview plays the scene animation one frame per rendered frame from its
// first, records each, and ends after the last; the setting after it opens
// the file, its folder or nothing.
// A pause is not made up for: the first frame after it adds one frame, not
// one for each interval the pause lasted.
// The intervals a slow last frame spanned are filled with its picture when
// the recording ends; a recording ended while paused adds none.
TEST_F(VideoRecordingTest, TheEndFillsTheIntervalsSinceTheLastFrameUnlessPaused) {
  TirselApp& application = start();
  application.appProps().setCaptureVideoFramerate(50);
  struct EndCase {
    bool paused;
  };
  for (const EndCase c : {EndCase{false}, EndCase{true}}) {
    SCOPED_TRACE(c.paused);
    ASSERT_TRUE(application.startVideoEncoding(false, dir.filePath("slow.mp4"), false));
    // The intervals are counted from the last frame's own time, taken while
    // it renders: the bound's clock starts before it (a slow build renders
    // for many intervals).
    QElapsedTimer slow;
    slow.start();
    application.updateAndRenderFrame();
    const int before = encoder->frames;
    if (c.paused) application.onPauseRender(1);
    QThread::msleep(200);
    application.endEncoding();
    const int added = encoder->frames - before;
    if (c.paused) {
      EXPECT_EQ(added, 0);
      application.onPauseRender(0);
    } else {
      EXPECT_GE(added, 9) << "10 intervals of 20 ms passed";
      EXPECT_LE(added, static_cast<int>(slow.elapsed() / 20) + 2);
    }
  }
}

TEST_F(VideoRecordingTest, APausedRecordingGoesOnWithoutTheFramesOfThePause) {
  TirselApp& application = start();
  application.appProps().setCaptureVideoFramerate(50);
  ASSERT_TRUE(application.startVideoEncoding(false, dir.filePath("paused.mp4"), false));
  application.updateAndRenderFrame();
  const int before = encoder->frames;
  application.onPauseRender(1);
  QThread::msleep(300);
  application.onPauseRender(0);
  application.updateAndRenderFrame();
  EXPECT_LE(encoder->frames - before, 2) << "15 intervals passed while paused";
  application.endEncoding();
}

TEST_F(VideoRecordingTest, APreviewRecordsEveryAnimationFrameOnceAndOpensWhatTheSettingSays) {
  TirselApp& application = start();
  struct PrevizEndCase {
    int action;
    QString opened;
  };
  const QString file = dir.filePath("previz.mp4");
  for (const PrevizEndCase& c : {PrevizEndCase{1, file}, PrevizEndCase{2, dir.path()}, PrevizEndCase{0, QString()}}) {
    SCOPED_TRACE(c.action);
    application.appProps().setActionAfterPrevizSave(c.action);
    fake->animation = std::pair{3, 7};
    ASSERT_TRUE(application.loadScene("animated.klscene"));
    RenderLogCapture log;
    calls->animationFrames.clear();
    opened.clear();
    encoder->frames = 0;
    application.onStartAnimPreviz(file, false);
    EXPECT_TRUE(application.previewingAnimation());
    EXPECT_TRUE(application.isUserInteracting()) << "the animation plays";
    for (int i = 0; i < 20 && application.previewingAnimation(); ++i) application.updateAndRenderFrame();
    EXPECT_FALSE(application.previewingAnimation());
    EXPECT_FALSE(application.isUserInteracting());
    EXPECT_TRUE(std::ranges::any_of(log.lines, [](const std::string& line) {
      return line.starts_with("Previz video generated in ") && line.ends_with(" s\n");
    }));
    EXPECT_EQ(calls->animationFrames, (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(encoder->frames, 5);
    EXPECT_FALSE(application.recordingVideo());
    if (c.opened.isEmpty()) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], QUrl::fromLocalFile(c.opened));
    }
  }
  // Stopping playback ends a preview early; without one it does nothing.
  application.onStartAnimPreviz(file, false);
  application.onToggleAnimation(false);
  EXPECT_FALSE(application.previewingAnimation());
  EXPECT_FALSE(application.recordingVideo());
  const int ends = encoder->ends;
  application.onStopAnimPreviz();
  EXPECT_EQ(encoder->ends, ends);

  // A preview whose recording could not start still plays, and its end
  // reports no saved file and opens nothing.
  application.appProps().setActionAfterPrevizSave(1);
  encoder->startError = QStringLiteral("Encoding device initialization failed");
  opened.clear();
  application.onStartAnimPreviz(file, false);
  EXPECT_TRUE(application.previewingAnimation());
  for (int i = 0; i < 20 && application.previewingAnimation(); ++i) application.updateAndRenderFrame();
  EXPECT_FALSE(application.previewingAnimation());
  EXPECT_TRUE(opened.empty());
}

namespace {

class SampleVideoTest : public SampleSceneAppTest {
 protected:
  kldx::Property& hdrOption() { return *app->postProcessingOptions()->find("hdr_on"); }
};

}  // namespace

// Three frames of an offline sequence of the sample, encoded by the
// presentation renderer's encoder: the file holds three H.264 pictures of
// the render size at the sequence's rate, and HDR output is left alone.
TEST_F(SampleVideoTest, ASequenceOfTheSampleWritesAClipOfItsFrames) {
  hdrOption().setValue(kldx::Variant(true));
  app->appProps().setCaptureAudio(true);
  app->appProps().setEnableAV1(false);
  const QString file = dir.filePath("sample.mp4");
  auto job = std::make_shared<OfflineRenderTaskInfo>();
  job->outputVideoFile = file.toUtf8().constData();
  job->firstFrame = 0;
  job->endFrame = 2;
  job->samples = 1;
  job->width = 64;
  job->height = 36;
  job->fps = 10.0f;
  app->addTask(job);
  for (int i = 0; i < 40 && (i < 2 || app->state() == StateRenderingOffline); ++i) frameTick();
  ASSERT_NE(app->state(), StateRenderingOffline);
  EXPECT_FALSE(app->recordingVideo());
  EXPECT_TRUE(hdrOption().value().asBool());

  const device_test::Clip clip = device_test::readClip(file.toStdString());
  ASSERT_EQ(clip.streams.size(), 1u) << "no sound in a sequence";
  EXPECT_EQ(clip.streams[0].codecId, AV_CODEC_ID_H264);
  EXPECT_EQ(clip.pictures.size(), 3u);
  EXPECT_EQ(clip.pictureWidth, 64);
  EXPECT_EQ(clip.pictureHeight, 36);
  const std::vector<device_test::ClipPacket> packets = clip.packetsOf(0);
  ASSERT_EQ(packets.size(), 3u);
  // A tenth of a second a frame.
  EXPECT_EQ(packets[1].pts - packets[0].pts, clip.streams[0].timeBaseDen / clip.streams[0].timeBaseNum / 10);
}

// An interactive recording of the sample turns HDR output off while it runs
// and on again at its end, and its file decodes to what it encoded.
TEST_F(SampleVideoTest, AnInteractiveRecordingSwitchesHdrOffUntilItEnds) {
  // A quarter of the viewport: the sanitised build renders slowly.
  app->appProps().setResolutionFilter(3);
  renderer->setResolution(app->interactiveResolution());
  struct HdrRecordingCase {
    bool hdrBefore;
  };
  for (const HdrRecordingCase& c : {HdrRecordingCase{true}, HdrRecordingCase{false}}) {
    SCOPED_TRACE(c.hdrBefore);
    hdrOption().setValue(kldx::Variant(c.hdrBefore));
    // Few frames, H.264: the sanitised build's encoder is slow.
    app->appProps().setEnableAV1(false);
    app->appProps().setCaptureVideoFramerate(10);
    const QString file = dir.filePath(c.hdrBefore ? "hdr.mkv" : "plain.mkv");
    ASSERT_TRUE(app->startVideoEncoding(true, file, false))
        << app->interactiveResolution().width() << "x" << app->interactiveResolution().height() << " at "
        << app->appProps().captureVideoFramerate();
    EXPECT_TRUE(app->recordingVideo());
    EXPECT_FALSE(hdrOption().value().asBool());
    app->onPauseRender(0);
    ASSERT_EQ(app->currentPauseFlags(), 0);
    for (int i = 0; i < 3; ++i) {
      app->updateAndRenderFrame();
      QThread::msleep(100);
    }
    EXPECT_TRUE(app->recordingVideo());
    app->endEncoding();

    EXPECT_EQ(hdrOption().value().asBool(), c.hdrBefore);
    const device_test::Clip clip = device_test::readClip(file.toStdString());
    EXPECT_EQ(clip.format, "matroska,webm");
    EXPECT_GE(clip.pictures.size(), 2u);
    // An odd size loses its last row or column: the encoder takes even ones.
    EXPECT_EQ(clip.pictureWidth, app->interactiveResolution().width() & ~1);
    EXPECT_EQ(clip.pictureHeight, app->interactiveResolution().height() & ~1);
  }
}

// A viewport recording on the program's renderer is encoded by the
// presenter itself, from the frames the core draws for it: no second
// renderer lists the devices again, and the file's pictures are the
// rendered image.
TEST_F(SampleVideoTest, AViewportRecordingIsEncodedByThePresenterFromTheRenderedFrames) {
  app->appProps().setResolutionFilter(3);
  renderer->setResolution(app->interactiveResolution());
  hdrOption().setValue(kldx::Variant(false));
  app->appProps().setEnableAV1(false);
  app->appProps().setCaptureVideoFramerate(10);
  app->onPauseRender(0);
  ASSERT_EQ(app->currentPauseFlags(), 0);
  const QString file = dir.filePath("presented.mkv");
  RenderLogCapture log;
  ASSERT_TRUE(app->startVideoEncoding(true, file, false));
  const AppRenderer& presenter = *app->presentationRenderer();
  ASSERT_TRUE(presenter.encoder);
  EXPECT_TRUE(presenter.encoder->hasBitstreams());
  for (int i = 0; i < 3; ++i) {
    app->updateAndRenderFrame();
    QThread::msleep(100);
  }
  const QImage rendered = renderer->finalImage(false).convertToFormat(QImage::Format_RGBA8888);
  app->endEncoding();
  EXPECT_TRUE(std::none_of(log.lines.begin(), log.lines.end(),
                           [](const std::string& line) { return line.rfind("Device #", 0) == 0; }));

  const device_test::Clip clip = device_test::readClip(file.toStdString());
  ASSERT_GE(clip.pictures.size(), 2u);
  ASSERT_EQ(QSize(clip.pictureWidth, clip.pictureHeight), QSize(rendered.width() & ~1, rendered.height() & ~1));
  // The last picture is the last rendered image, channel by channel, within
  // the codec's loss.
  double difference = 0.0;
  int samples = 0;
  for (int y = 4; y < clip.pictureHeight; y += 8)
    for (int x = 4; x < clip.pictureWidth; x += 8) {
      const std::array<int, 4> got = clip.pixel(clip.pictures.size() - 1, x, y);
      const QColor want = rendered.pixelColor(x, y);
      difference += std::abs(got[0] - want.red()) + std::abs(got[1] - want.green()) + std::abs(got[2] - want.blue());
      samples += 3;
    }
  ASSERT_GT(samples, 0);
  EXPECT_LT(difference / samples, 6.0);
}
