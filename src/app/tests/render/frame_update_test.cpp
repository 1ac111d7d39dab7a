// The frame step on a renderer double: a failed frame's question and status
// text, the status banner's idle state, camera slots following the scene's
// camera moves, the neighbours fed each frame (3D mouse, scene statistics,
// timeline animation), the render statistics kept, camera thumbnails and a
// review session's thumbnail job.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anim/camera_animation.h"
#include "anim/camera_config.h"
#include "app/sessions/session_thumbnail_exchange.h"
#include "app/startup/task_info.h"
#include "app/sessions/session_thumbnail_job.h"
#include "app/navigation/space_mouse_navigating.h"
#include "app/timeline/timeline_animating.h"
#include "app_fixture.h"
#include "gui/panels/status/status_banner.h"
#include "gui/main_window/tirsel_main_window.h"

namespace {

StatusBanner* banner() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<TirselMainWindow*>(widget)) return window->statusBanner();
  return nullptr;
}

constexpr char kRenderError[] = "RENDER ERROR! Most likely insufficient GPU memory. Check debug log for error messages.";

// A run without a window has no one to answer: a frame failing for memory
// asks nothing, says why once a streak and ends the run with code 1,
// whether or not safe allocations are on; the status text still shows.
TEST_F(AppTest, AMemoryFailureWithoutAWindowSaysWhyAndEndsTheRun) {
  for (const bool safe : {true, false}) {
    FakeRenderer* fake = nullptr;
    TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
    a.appProps().setSafeAllocations(safe);
    a.appProps().setSnapshotAutoClose(true);
    fake->failAtFrame = calls->frames;
    testing::internal::CaptureStdout();
    a.updateAndRenderFrame();
    a.updateAndRenderFrame();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("Reload unsafely?"), std::string::npos) << printed;
    const std::string reason = "ERROR: Scene is not properly loaded, likely due to insufficient GPU memory.\n";
    size_t said = 0;
    for (size_t at = printed.find(reason); at != std::string::npos; at = printed.find(reason, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << printed;
    EXPECT_EQ(a.requestedExit(), 1) << safe;
    EXPECT_EQ(a.appProps().safeAllocations(), safe);
    EXPECT_EQ(a.statusText(), kRenderError) << safe;
    calls = std::make_shared<FakeRenderer::Calls>();
  }
}

// A frame that fails for another reason than memory (a scene that did not
// load) is no reason to offer a reload without safe allocations.
TEST_F(AppTest, AFailureNotForMemoryAsksNothing) {
  FakeRenderer* fake = nullptr;
  TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  a.appProps().setSafeAllocations(true);
  fake->failsForMemory = false;
  fake->failAtFrame = calls->frames;
  testing::internal::CaptureStdout();
  a.updateAndRenderFrame();
  a.updateAndRenderFrame();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("Reload unsafely?"), std::string::npos) << printed;
  EXPECT_TRUE(a.appProps().safeAllocations());
}

TEST_F(AppTest, TheBannerShowsIdleWhileTheImageIsComplete) {
  FakeRenderer* fake = nullptr;
  TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  ASSERT_NE(banner(), nullptr);
  a.updateAndRenderFrame();
  EXPECT_EQ(banner()->stateBits() & StatusBanner::Idle, 0);
  fake->completeFrom = calls->frames;
  // The banner refreshes at most every 30 ms.
  for (int i = 0; i < 100 && (banner()->stateBits() & StatusBanner::Idle) == 0; ++i) {
    QThread::msleep(2);
    a.updateAndRenderFrame();
  }
  EXPECT_NE(banner()->stateBits() & StatusBanner::Idle, 0);
  fake->completeFrom = -1;
  for (int i = 0; i < 100 && (banner()->stateBits() & StatusBanner::Idle) != 0; ++i) {
    QThread::msleep(2);
    a.updateAndRenderFrame();
  }
  EXPECT_EQ(banner()->stateBits() & StatusBanner::Idle, 0);
}

// A slot tied to a scene camera that the scene moved takes the camera's view
// and roll and loses its thumbnail; the rest of its keyframe, a slot whose
// view already matches and slots of other cameras stay as they were.
TEST_F(AppTest, CameraSlotsFollowTheScenesCameraMoves) {
  FakeRenderer* fake = nullptr;
  TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  QPixmap picture(8, 8);
  picture.fill(Qt::red);
  struct SlotCase {
    int32_t camera;
    bool inMap;
    bool sameView;
    bool follows;
  };
  const std::vector<SlotCase> cases{{7, true, false, true}, {8, true, true, false}, {9, false, false, false}};
  std::vector<CameraConfig*> slots;
  std::vector<CameraKeyframe> before;
  for (const SlotCase& c : cases) {
    CameraConfig* slot = a.addCameraSlot(QStringLiteral("Cam %1").arg(c.camera), c.camera);
    ASSERT_NE(slot, nullptr);
    for (size_t i = 0; i < slot->keyframes.front().size(); ++i) slot->keyframes.front()[i] = 0.5f * float(i);
    slot->setPixmap(picture);
    slots.push_back(slot);
    before.push_back(slot->keyframes.front());
    std::array<float, 13> view{};
    for (size_t i = 0; i < view.size(); ++i) view[i] = c.sameView ? before.back()[i] : 100.0f + float(i);
    if (c.inMap) fake->changedCameras[c.camera] = view;
  }
  a.updateAndRenderFrame();
  for (size_t s = 0; s < cases.size(); ++s) {
    SCOPED_TRACE(cases[s].camera);
    const CameraKeyframe& key = slots[s]->keyframes.front();
    for (size_t i = 0; i < key.size(); ++i)
      EXPECT_FLOAT_EQ(key[i], cases[s].follows && i < 13 ? 100.0f + float(i) : before[s][i]) << i;
    EXPECT_EQ(slots[s]->thumbnail.isNull(), cases[s].follows);
  }
}

struct RecordingSpaceMouse : SpaceMouseNavigating {
  void setNavigationProperty(std::string_view name, double value) override { sets.emplace_back(name, value); }
  std::vector<std::pair<std::string, double>> sets;
};

// Each frame the 3D mouse learns the steady clock's milliseconds, but only
// when they moved on since the frame before.
TEST_F(AppTest, TheSpaceMouseGetsEachNewSteadyMillisecondOnce) {
  TirselApp& a = makeApp();
  RecordingSpaceMouse mouse;
  a.setSpaceMouseNavigating(&mouse);
  const auto steadyMs = [] {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
  };
  const double start = steadyMs();
  for (int i = 0; i < 20; ++i) a.updateAndRenderFrame();
  QThread::msleep(3);
  a.updateAndRenderFrame();
  const double end = steadyMs();
  a.setSpaceMouseNavigating(nullptr);
  ASSERT_GE(mouse.sets.size(), 2u);
  for (size_t i = 0; i < mouse.sets.size(); ++i) {
    EXPECT_EQ(mouse.sets[i].first, "frame.time");
    EXPECT_GE(mouse.sets[i].second, start);
    EXPECT_LE(mouse.sets[i].second, end);
    if (i > 0) {
      EXPECT_GT(mouse.sets[i].second, mouse.sets[i - 1].second) << "a time given twice";
    }
  }
}

struct RecordingStatsDialog : SceneStatsShowing {
  void updateGeomInfo(const SceneGeometryStats& stats) override { shown.push_back(stats); }
  std::vector<SceneGeometryStats> shown;
};

// Every rendered frame reads the scene's geometry counts and shows them; a
// paused frame only presents.
TEST_F(AppTest, EveryRenderedFrameShowsTheScenesGeometryCounts) {
  FakeRenderer* fake = nullptr;
  TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  RecordingStatsDialog dialog;
  a.setSceneStatsShowing(&dialog);
  fake->geometry.uniqueMeshes = 3;
  fake->geometry.instancedTriangles = 5'000'000'000;
  fake->geometry.segmentsWithoutBlas = 4;
  a.updateAndRenderFrame();
  fake->geometry.uniqueMeshes = 4;
  a.updateAndRenderFrame();
  a.onPauseRender(1);
  a.updateAndRenderFrame();
  a.setSceneStatsShowing(nullptr);
  ASSERT_EQ(dialog.shown.size(), 2u);
  EXPECT_EQ(dialog.shown[0].uniqueMeshes, 3);
  EXPECT_EQ(dialog.shown[0].instancedTriangles, 5'000'000'000);
  EXPECT_EQ(dialog.shown[0].segmentsWithoutBlas, 4);
  EXPECT_EQ(dialog.shown[1], fake->geometry);
  EXPECT_EQ(a.sceneGeometryStats(), fake->geometry);
}

struct RecordingTimeline : TimelineAnimating {
  void advance(double seconds) override { advances.push_back(seconds); }
  std::vector<double> advances;
};

// A timeline that does not loop stops playing at its end, and Play there
// starts it again from its start; a looping one plays on.
TEST_F(AppTest, PlayStopsAtTheEndOfATimelineAndStartsItAgainFromThere) {
  TirselApp& a = makeApp();
  AnimationTracks& tree = a.animationTracks();
  NullAnimation* hold = a.createNullAnimation();
  hold->setSpan(0.0, 0.1);
  tree.scene->insertAnimation(hold, 0);
  ASSERT_GT(tree.root->trimmedDuration(), 0.0);
  const auto playFor = [&a](int ms) {
    QElapsedTimer waited;
    waited.start();
    while (a.animationIsPlaying() && waited.elapsed() < ms) {
      a.updateAndRenderFrame();
      QThread::msleep(10);
    }
  };
  a.onToggleAnimation(true);
  playFor(3000);
  EXPECT_FALSE(a.animationIsPlaying()) << "the end stops the play";
  EXPECT_DOUBLE_EQ(tree.root->time(), tree.root->end());
  a.onToggleAnimation(true);
  EXPECT_TRUE(a.animationIsPlaying());
  EXPECT_DOUBLE_EQ(tree.root->time(), tree.root->start()) << "Play at the end starts again";

  tree.root->setLooping(true);
  playFor(400);
  EXPECT_TRUE(a.animationIsPlaying()) << "a loop has no end to stop at";
  a.onToggleAnimation(false);
}

// While the animation plays each frame advances the timeline by the wall
// time since its last advance, the first by the time since the press; a
// stop and a new start do not count the time stood still.
TEST_F(AppTest, ThePlayingTimelineAdvancesByTheTimeBetweenFrames) {
  TirselApp& a = makeApp();
  RecordingTimeline timeline;
  a.setTimelineAnimating(&timeline);
  a.updateAndRenderFrame();
  EXPECT_TRUE(timeline.advances.empty()) << "not playing";
  // The bounds are wall times measured around the frames, so that a loaded
  // machine's slow frames cannot break them.
  QElapsedTimer playing;
  playing.start();
  a.onToggleAnimation(true);
  a.updateAndRenderFrame();
  const double firstFrameAtMost = static_cast<double>(playing.nsecsElapsed()) * 1e-9;
  QThread::msleep(30);
  a.updateAndRenderFrame();
  const double secondFrameAtMost = static_cast<double>(playing.nsecsElapsed()) * 1e-9;
  a.onToggleAnimation(false);
  a.updateAndRenderFrame();
  QThread::msleep(60);
  QElapsedTimer restarted;
  restarted.start();
  a.onToggleAnimation(true);
  a.updateAndRenderFrame();
  const double thirdFrameAtMost = static_cast<double>(restarted.nsecsElapsed()) * 1e-9;
  a.onToggleAnimation(false);
  a.setTimelineAnimating(nullptr);
  ASSERT_EQ(timeline.advances.size(), 3u);
  EXPECT_GE(timeline.advances[0], 0.0);
  EXPECT_LE(timeline.advances[0], firstFrameAtMost) << "time from before the play counted";
  EXPECT_GE(timeline.advances[1], 0.030);
  EXPECT_LE(timeline.advances[0] + timeline.advances[1], secondFrameAtMost) << "time from before the play counted";
  EXPECT_LE(timeline.advances[2], thirdFrameAtMost) << "the time stood still counted";
}

// The render statistics are those of the last frame that rendered: a failed
// frame keeps them. The scene's report takes the most GPU memory a frame
// used.
TEST_F(AppTest, TheRenderStatisticsAreThoseOfTheLastRenderedFrame) {
  FakeRenderer* fake = nullptr;
  TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  fake->gpuMemory = 3u << 20;
  for (int i = 0; i < 3; ++i) a.updateAndRenderFrame();
  EXPECT_EQ(a.lastRenderStats().samples, 3u);
  EXPECT_EQ(a.lastRenderStats().gpuMemoryUsed, 3u << 20);
  fake->failAtFrame = calls->frames;
  fake->samples = 40;
  fake->gpuMemory = 5u << 20;
  a.updateAndRenderFrame();
  EXPECT_EQ(a.lastRenderStats().samples, 3u);
  fake->failAtFrame = -1;
  fake->gpuMemory = 1u << 20;
  a.updateAndRenderFrame();
  EXPECT_EQ(a.lastRenderStats().samples, 41u);
  EXPECT_EQ(a.sceneFrameStatistics().figures(0).maxGpuMemoryBytes, 3u << 20);
}

// The slot of the view shown takes the next good frame as its thumbnail:
// more than 4 samples, or any frame with the upscaling denoiser; the pixmap
// is the renderer's final image.
TEST_F(AppTest, ASlotsThumbnailIsTheNextGoodFrame) {
  struct GoodFrameCase {
    int denoiser;
    int framesBefore;  // frames that render without giving the thumbnail
  };
  for (const GoodFrameCase& c : {GoodFrameCase{0, 4}, GoodFrameCase{5, 0}}) {
    SCOPED_TRACE(c.denoiser);
    FakeRenderer* fake = nullptr;
    TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
    a.appProps().setDenoiserChoice(c.denoiser);
    CameraConfig* slot = a.addCameraSlot(QStringLiteral("View"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(a.pendingThumbnail(), slot);
    QSignalSpy updated(slot, &CameraConfig::thumbnailUpdated);
    fake->resetAccumulation();
    for (int i = 0; i < c.framesBefore; ++i) {
      a.updateAndRenderFrame();
      EXPECT_TRUE(slot->thumbnail.isNull()) << i;
    }
    a.updateAndRenderFrame();
    ASSERT_FALSE(slot->thumbnail.isNull());
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(a.pendingThumbnail(), nullptr);
    // The frame at the thumbnail's size.
    const QImage expected = CameraConfig::scaledThumbnail(QPixmap::fromImage(fake->finalImage(false))).toImage();
    const QImage got = slot->thumbnail.toImage();
    EXPECT_EQ(got.height(), CameraConfig::thumbnailSize.height());
    ASSERT_EQ(got.size(), expected.size());
    for (const QPoint at : {QPoint(0, 0), QPoint(37, 11), QPoint(expected.width() - 1, expected.height() - 1)})
      EXPECT_EQ(got.pixel(at), expected.pixel(at)) << at.x() << "," << at.y();
    // Loading a slot makes its next good frame its thumbnail again.
    slot->setPixmap(QPixmap());
    a.onCamLoad(slot, true);
    EXPECT_EQ(a.pendingThumbnail(), slot);
    for (int i = 0; i < 10 && a.pendingThumbnail(); ++i) a.updateAndRenderFrame();
    EXPECT_FALSE(slot->thumbnail.isNull());
    calls = std::make_shared<FakeRenderer::Calls>();
  }
}

// A render task's camera keeps its thumbnail: the task's frames are not
// the view the slot shows.
TEST_F(AppTest, ARenderTasksCameraTakesNoThumbnail) {
  TirselApp& a = makeApp();
  CameraConfig* slot = a.addCameraSlot(QStringLiteral("Queued"));
  ASSERT_NE(slot, nullptr);
  for (int i = 0; i < 10 && a.pendingThumbnail(); ++i) a.updateAndRenderFrame();
  a.addCameraSlot(QStringLiteral("Other"));
  for (int i = 0; i < 10 && a.pendingThumbnail(); ++i) a.updateAndRenderFrame();
  ASSERT_EQ(a.pendingThumbnail(), nullptr);
  QSignalSpy updated(slot, &CameraConfig::thumbnailUpdated);
  a.addTask(std::make_shared<SetCameraTaskInfo>(QStringLiteral("Queued")));
  for (int i = 0; i < 20; ++i) a.onIdleTick();
  EXPECT_EQ(a.lastUsedCamera(), slot) << "the task loaded the slot";
  EXPECT_EQ(updated.count(), 0);
}

// No thumbnail while a camera move runs; the move's end view gets it.
TEST_F(AppTest, NoThumbnailDuringACameraMove) {
  TirselApp& a = makeApp();
  a.appProps().setCamTransitionTime(0.2f);
  CameraConfig* target = a.addCameraSlot(QStringLiteral("Target"));
  a.addCameraSlot(QStringLiteral("Other"));
  for (int i = 0; i < 6; ++i) a.updateAndRenderFrame();
  target->setPixmap(QPixmap());
  a.onCamLoad(target, false);
  ASSERT_TRUE(a.cameraMoving());
  while (a.cameraMoving()) {
    EXPECT_TRUE(target->thumbnail.isNull());
    QThread::msleep(5);
    a.updateAndRenderFrame();
  }
  for (int i = 0; i < 10 && a.pendingThumbnail(); ++i) a.updateAndRenderFrame();
  EXPECT_FALSE(target->thumbnail.isNull());
}

struct RecordingExchange : SessionThumbnailExchange {
  struct Upload {
    QSize size;
    QString format;
    QString camera;
    int slot = -1;  // its place in the camera list
  };
  bool sessionConnected() const override { return connected; }
  std::optional<Request> takePendingRequest() override { return std::exchange(request, std::nullopt); }
  std::vector<PointOfInterest> sessionPoints() const override { return points; }
  void sendNoThumbnails() override { ++noThumbnails; }
  void uploadThumbnail(const QPixmap& thumbnail, const QString& imageFormat, const QString& cameraName,
                       int slotIndex) override {
    uploads.push_back({thumbnail.size(), imageFormat, cameraName, slotIndex});
  }
  void sendThumbnailsEnd(int count) override { ends.push_back(count); }

  bool connected = true;
  std::optional<Request> request;
  std::vector<PointOfInterest> points;
  int noThumbnails = 0;
  std::vector<Upload> uploads;
  std::vector<int> ends;
};

// A session's points of interest show once when it connects, and again for
// the next session; its request stays for the session's scene.
TEST_F(AppTest, ASessionsPointsShowOnceWhenItConnects) {
  TirselApp& a = makeApp();
  RecordingExchange exchange;
  exchange.connected = false;
  exchange.points = {{7, 4, {1, 2, 3}}, {8, 4, {4, 5, 6}}};
  exchange.request = SessionThumbnailExchange::Request{QSize(64, 32), QStringLiteral("PNG"), exchange.points};
  a.setSessionThumbnailExchange(&exchange);
  a.showSessionPoints();
  EXPECT_TRUE(calls->pointsOfInterest.empty());
  exchange.connected = true;
  a.showSessionPoints();
  a.showSessionPoints();
  ASSERT_EQ(calls->pointsOfInterest.size(), 2u);
  EXPECT_EQ(std::get<0>(calls->pointsOfInterest[1]), 8u);
  EXPECT_TRUE(exchange.request.has_value());
  EXPECT_EQ(a.sessionThumbnailJob(), nullptr);
  exchange.connected = false;
  a.showSessionPoints();
  exchange.connected = true;
  a.showSessionPoints();
  EXPECT_EQ(calls->pointsOfInterest.size(), 4u);
  a.setSessionThumbnailExchange(nullptr);
}

// A session's request visits every slot in order, uploads each thumbnail
// once at the session's size, tells how many were visited and comes back to
// the camera current at the start (unless that was the last one). A slot
// without a view is visited but sends nothing.
TEST_F(AppTest, ASessionsThumbnailJobVisitsEverySlotOnce) {
  struct JobCase {
    int startSlot;
    int viewlessSlot;  // -1: none
    std::vector<QString> uploaded;
  };
  const std::vector<JobCase> cases{{1, -1, {"A", "B", "C"}}, {2, -1, {"A", "B", "C"}}, {0, 1, {"A", "C"}}};
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.startSlot);
    TirselApp& a = makeApp();
    RecordingExchange exchange;
    a.setSessionThumbnailExchange(&exchange);
    std::vector<CameraConfig*> slots;
    for (const char* name : {"A", "B", "C"}) slots.push_back(a.addCameraSlot(QString::fromLatin1(name)));
    a.onCamLoad(slots[static_cast<size_t>(c.startSlot)], true);
    for (int i = 0; i < 8; ++i) a.updateAndRenderFrame();
    ASSERT_EQ(a.pendingThumbnail(), nullptr);
    if (c.viewlessSlot >= 0) slots[static_cast<size_t>(c.viewlessSlot)]->keyframes.clear();
    exchange.request = SessionThumbnailExchange::Request{QSize(64, 32), QStringLiteral("JPG"), {{4, 2, {1, 2, 3}}}};
    a.takeSessionRequest();
    ASSERT_NE(a.sessionThumbnailJob(), nullptr);
    EXPECT_EQ(calls->pointsOfInterest.size(), 1u);
    for (int i = 0; i < 40 && !a.sessionThumbnailJob()->done(); ++i) a.updateAndRenderFrame();
    for (int i = 0; i < 8; ++i) a.updateAndRenderFrame();
    ASSERT_TRUE(a.sessionThumbnailJob()->done());
    std::vector<QString> names;
    for (const RecordingExchange::Upload& upload : exchange.uploads) {
      names.push_back(upload.camera);
      EXPECT_EQ(upload.size, QSize(64, 32));
      EXPECT_EQ(upload.format, "JPG");
      EXPECT_EQ(upload.slot, upload.camera.at(0).unicode() - 'A');
    }
    EXPECT_EQ(names, c.uploaded);
    EXPECT_EQ(exchange.ends, std::vector<int>{3});
    EXPECT_EQ(a.lastUsedCamera(), slots[static_cast<size_t>(c.startSlot)]);
    EXPECT_EQ(exchange.noThumbnails, 0);
    a.setSessionThumbnailExchange(nullptr);
    calls = std::make_shared<FakeRenderer::Calls>();
  }
}

// A request comes with the host's scene, whose load replaces every slot:
// the job visits the new slots and ends on the one current at its first
// step.
TEST_F(AppTest, ASessionJobBegunBeforeASceneLoadEndsOnTheSlotCurrentAtItsFirstStep) {
  QTemporaryDir folder;
  FakeRenderer* fake = nullptr;
  TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  RecordingExchange exchange;
  a.setSessionThumbnailExchange(&exchange);
  for (const char* name : {"Old 1", "Old 2"}) a.addCameraSlot(QString::fromLatin1(name));
  for (int i = 0; i < 8; ++i) a.updateAndRenderFrame();
  exchange.request = SessionThumbnailExchange::Request{QSize(64, 32), QStringLiteral("PNG"), {}};
  a.takeSessionRequest();
  ASSERT_NE(a.sessionThumbnailJob(), nullptr);
  fake->cameras = {{1, QStringLiteral("A")}, {2, QStringLiteral("B")}, {3, QStringLiteral("C")}};
  ASSERT_TRUE(a.loadScene(folder.filePath("host.klscene")));
  // The closed scene's slots are gone before the next tick.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(a.cameraSlots().size(), 3u);
  CameraConfig* current = a.lastUsedCamera();
  ASSERT_NE(current, nullptr);
  ASSERT_NE(current, a.cameraSlots().back());
  for (int i = 0; i < 40 && !a.sessionThumbnailJob()->done(); ++i) a.updateAndRenderFrame();
  for (int i = 0; i < 8; ++i) a.updateAndRenderFrame();
  ASSERT_TRUE(a.sessionThumbnailJob()->done());
  std::vector<QString> names;
  for (const RecordingExchange::Upload& upload : exchange.uploads) names.push_back(upload.camera);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<QString>{"A", "B", "C"}));
  EXPECT_EQ(exchange.ends, std::vector<int>{3});
  EXPECT_EQ(a.lastUsedCamera(), current);
  a.setSessionThumbnailExchange(nullptr);
}

// The job knows slots by identity: a slot made where a freed one was (at
// its very address) gets its own upload, and a visited slot that went is
// waited for no more.
TEST_F(AppTest, ASlotMadeWhereAFreedOneWasIsASlotOfItsOwnToTheSessionJob) {
  RecordingExchange exchange;
  SessionThumbnailJob job(exchange, QSize(16, 8), QStringLiteral("PNG"));
  QPixmap thumbnail(32, 16);
  thumbnail.fill(Qt::blue);
  alignas(CameraConfig) std::byte storage[sizeof(CameraConfig)];
  const auto remake = [&storage](CameraConfig* gone, const char* name) {
    if (gone) gone->~CameraConfig();
    auto* made = new (storage) CameraConfig;
    made->setObjectName(QString::fromLatin1(name));
    return made;
  };
  CameraConfig* slot = remake(nullptr, "First");
  ASSERT_EQ(job.step({slot}, nullptr), slot);
  EXPECT_TRUE(job.waiting());
  job.upload(*slot, 0, thumbnail);
  job.upload(*slot, 0, thumbnail);
  EXPECT_FALSE(job.waiting());

  slot = remake(slot, "Second");
  job.upload(*slot, 0, thumbnail);
  CameraConfig other;
  ASSERT_EQ(job.step({&other, slot}, nullptr), slot);
  slot = remake(slot, "Third");
  EXPECT_FALSE(job.waiting()) << "the visited slot went";
  job.upload(*slot, 0, thumbnail);
  EXPECT_EQ(job.step({&other, slot}, nullptr), nullptr);
  EXPECT_TRUE(job.done());
  slot->~CameraConfig();

  std::vector<QString> names;
  for (const RecordingExchange::Upload& upload : exchange.uploads) {
    names.push_back(upload.camera);
    EXPECT_EQ(upload.size, QSize(16, 8));
  }
  EXPECT_EQ(names, (std::vector<QString>{"First", "Second", "Third"}));
  EXPECT_EQ(exchange.ends, std::vector<int>{2});
}

// A request without a thumbnail size makes no job and says so; one outside a
// connected session is left alone.
// A size the peer sends that no screen has is no size either: the request
// would have each camera's frame scaled to gigabytes.
TEST_F(AppTest, ASessionRequestWithoutAUsableSizeWantsNoThumbnails) {
  TirselApp& a = makeApp();
  RecordingExchange exchange;
  a.setSessionThumbnailExchange(&exchange);
  a.addCameraSlot(QStringLiteral("A"));
  for (const QSize size : {QSize(0, 32), QSize(64, 0), QSize(4097, 32), QSize(64, 60000), QSize(-64, 32)}) {
    exchange.request = SessionThumbnailExchange::Request{size, QStringLiteral("PNG"), {}};
    a.takeSessionRequest();
  }
  EXPECT_EQ(exchange.noThumbnails, 5);
  EXPECT_EQ(a.sessionThumbnailJob(), nullptr);
  exchange.connected = false;
  exchange.request = SessionThumbnailExchange::Request{QSize(64, 32), QStringLiteral("PNG"), {}};
  a.takeSessionRequest();
  EXPECT_EQ(a.sessionThumbnailJob(), nullptr);
  EXPECT_TRUE(exchange.request.has_value()) << "taken outside a session";
  exchange.connected = true;
  exchange.request = SessionThumbnailExchange::Request{QSize(4096, 16), QStringLiteral("PNG"), {}};
  a.takeSessionRequest();
  EXPECT_NE(a.sessionThumbnailJob(), nullptr);
  EXPECT_EQ(exchange.noThumbnails, 5);
  a.setSessionThumbnailExchange(nullptr);
}

}  // namespace
