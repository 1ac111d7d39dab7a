// The leaves of the timeline: camera slots' thumbnails, shots that play a
// slot's poses, transitions that go with their shots and follow their
// neighbours, the scene and sun animations, and the scene-state blend of a
// transition on the camera track.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>

#include <memory>
#include <vector>

#include "anim/animation_group.h"
#include "anim/camera_animation.h"
#include "anim/scene_animation.h"
#include "anim/scene_state_transition.h"
#include "anim/sun_animation.h"
#include "undo_fakes.h"

namespace {

// A key at `x` on the x axis at `ms`.
CameraPoseKey keyAt(float x, float ms) { return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0, 0, 35, 0, ms}; }

// Pixmaps (a camera slot's thumbnail) and deferred deletion need the
// application object.
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "pellorn_anim_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication application(argc, argv);
}

void deleteLaterObjects() {
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(CameraSlotThumbnail, ItIsScaledToTheThumbnailSizeAtTheDevicePixelRatio) {
  ensureApplication();
  struct RatioCase {
    qreal ratio;
    QSize pixels;
  };
  // 81 x 1.5 is 121.5, rounded up.
  for (const RatioCase& c : {RatioCase{1.0, {144, 81}}, RatioCase{1.5, {216, 122}}, RatioCase{2.0, {288, 162}}}) {
    SCOPED_TRACE(c.ratio);
    QPixmap frame(1600, 900);
    frame.fill(Qt::red);
    const QPixmap thumbnail = CameraConfig::scaledThumbnail(frame, c.ratio);
    EXPECT_EQ(thumbnail.size(), c.pixels);
    EXPECT_DOUBLE_EQ(thumbnail.devicePixelRatio(), c.ratio);
    EXPECT_EQ(thumbnail.toImage().pixel(c.pixels.width() / 2, c.pixels.height() / 2), qRgb(255, 0, 0));
    const QPixmap empty = CameraConfig::emptyThumbnail(c.ratio);
    EXPECT_EQ(empty.size(), c.pixels);
    EXPECT_EQ(empty.toImage().pixel(0, 0), qRgb(0, 0, 0));
  }
  // Another shape keeps its aspect; a pixmap of the size is kept as it is.
  QPixmap square(400, 400);
  square.fill(Qt::blue);
  EXPECT_EQ(CameraConfig::scaledThumbnail(square, 1.0).size(), QSize(81, 81));
  QImage exact(144, 81, QImage::Format_RGB32);
  exact.fill(Qt::black);
  exact.setPixel(3, 5, qRgb(1, 2, 3));
  EXPECT_EQ(CameraConfig::scaledThumbnail(QPixmap::fromImage(exact), 1.0).toImage().pixel(3, 5), qRgb(1, 2, 3));

  CameraConfig slot;
  QSignalSpy updated(&slot, &CameraConfig::thumbnailUpdated);
  slot.setPixmap(square);
  ASSERT_EQ(updated.count(), 1);
  EXPECT_EQ(slot.thumbnail.height(), qRound(81 * slot.thumbnail.devicePixelRatio()));
}

TEST(CameraShot, ItsStatesAreTheSlotsEndKeysOrThePosesAtItsTrims) {
  ensureApplication();
  CameraConfig slot(nullptr, -1);
  EXPECT_FALSE(slot.sceneFileCamera);
  EXPECT_TRUE(CameraConfig(nullptr, 3).sceneFileCamera);
  slot.keyframes = {keyAt(0, 0), keyAt(10, 2000)};
  CameraAnimation shot;
  shot.camera = &slot;
  shot.setSpan(0.0, 2.0);
  EXPECT_EQ(shot.startState()[9], 0.0f);
  EXPECT_EQ(shot.endState()[9], 10.0f);
  shot.setTrimStart(0.5);
  shot.setTrimEnd(1.0);
  EXPECT_FLOAT_EQ(shot.startState()[9], 2.5f);
  EXPECT_FLOAT_EQ(shot.endState()[9], 5.0f);
  // Shorter than two frames at 24 a second: a cut.
  EXPECT_FALSE(shot.isTransient());
  shot.setSpan(0.0, 0.04);
  EXPECT_TRUE(shot.isTransient());
}

TEST(CameraTransition, ItGoesWithEitherOfItsShotsButNotWithAShotItLeft) {
  ensureApplication();
  for (const bool deleteBefore : {true, false}) {
    SCOPED_TRACE(deleteBefore);
    auto* before = new CameraAnimation;
    auto* after = new CameraAnimation;
    auto* left = new CameraAnimation;
    const QPointer<CameraTransitionAnimation> transition = new CameraTransitionAnimation;
    transition->setFromCamera(left);
    transition->setFromCamera(before);
    transition->setToCamera(after);
    delete left;
    deleteLaterObjects();
    ASSERT_FALSE(transition.isNull()) << "the shot it left takes it along";
    delete (deleteBefore ? before : after);
    deleteLaterObjects();
    EXPECT_TRUE(transition.isNull());
    delete (deleteBefore ? after : before);
  }
}

// Alone between its shots the path has its two keys and two phantom ends,
// and runs straight; shots beyond neighbouring transitions add a key each.
TEST(CameraTransition, ItsPathTakesTheShotsBeyondItsNeighbours) {
  ensureApplication();
  std::vector<std::unique_ptr<CameraConfig>> slots;
  std::vector<std::unique_ptr<CameraAnimation>> shots;
  for (const float x : {0.0f, 10.0f, 20.0f, 30.0f}) {
    slots.push_back(std::make_unique<CameraConfig>());
    slots.back()->keyframes = {keyAt(x, 0)};
    shots.push_back(std::make_unique<CameraAnimation>());
    shots.back()->camera = slots.back().get();
  }
  std::vector<std::unique_ptr<CameraTransitionAnimation>> transitions;
  for (size_t i = 0; i + 1 < shots.size(); ++i) {
    transitions.push_back(std::make_unique<CameraTransitionAnimation>());
    transitions.back()->setFromCamera(shots[i].get());
    transitions.back()->setToCamera(shots[i + 1].get());
    transitions.back()->setSpan(0.0, 1.0);
  }
  CameraTransitionAnimation& middle = *transitions[1];
  EXPECT_EQ(middle.buildPath().size(), 4u);
  const TransitionPathPose straight = evaluatePath(middle.buildPath(), 0.5);
  EXPECT_FLOAT_EQ(straight.position[0], 15.0f);

  AnimationGroupSequential track;
  for (size_t i = 0; i < shots.size(); ++i) {
    track.insertAnimation(shots[i].get(), -1);
    if (i < transitions.size()) track.insertAnimation(transitions[i].get(), -1);
  }
  EXPECT_EQ(middle.buildPath().size(), 6u);
  EXPECT_EQ(transitions[0]->buildPath().size(), 5u);
  // Evenly spaced shots on a line: the curve stays on it.
  EXPECT_NEAR(evaluatePath(middle.buildPath(), 0.5).position[0], 15.0f, 1e-3f);
  track.reset();
  slots[1].reset();
  EXPECT_TRUE(middle.buildPath().empty()) << "its shot's slot is gone";
}

TEST(SceneAnimationTest, ItSignalsOnlyAChangedCameraAndResetsToItsDefaults) {
  SceneAnimation scene;
  EXPECT_TRUE(scene.isUnclamped());
  EXPECT_EQ(scene.useFlags, 511);
  QSignalSpy changed(&scene, &SceneAnimation::usedCamUIDChanged);
  scene.reset();
  scene.setUsedCamUID(SceneAnimation::UnsetCamera);
  EXPECT_EQ(changed.count(), 0);
  scene.setUsedCamUID(4);
  scene.setUsedCamUID(4);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toInt(), 4);
  scene.useFlags = SceneAnimation::UseCamera;
  scene.cameras.push_back({4, "Original Camera"});
  scene.setSpan(1.0, 3.0);
  scene.setTrimEnd(1.0);
  scene.reset();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(scene.usedCamUID(), SceneAnimation::UnsetCamera);
  EXPECT_EQ(scene.useFlags, 511);
  EXPECT_TRUE(scene.cameras.empty());
  EXPECT_EQ(scene.duration(), 0.0);
  EXPECT_EQ(scene.trimEnd(), 0.0);

  SunAnimation sun;
  sun.keys.push_back({});
  sun.setSpan(0.0, 10.0);
  sun.reset();
  EXPECT_TRUE(sun.keys.empty());
  EXPECT_EQ(sun.duration(), 0.0);
}

namespace {

// Shots A, B and C, each slot naming the scene state given (-1 none), with
// transitions T1 (2 s) and T2 (3 s) and a pause between B and T2.
class SceneStateTrack : public ::testing::Test {
 protected:
  // The slots' thumbnails need the application object.
  static void SetUpTestSuite() { ensureApplication(); }
  void build(const std::array<int, 3>& states) {
    SubStateNames day;
    day.lights = "Day";
    SubStateNames night;
    night.lights = "Night";
    fixture.model.sceneStates = {{"Day", day}, {"Night", night}};
    for (size_t i = 0; i < 3; ++i) {
      slots[i].sceneStateIndex = states[i];
      shots[i].camera = &slots[i];
    }
    for (size_t i = 0; i < 2; ++i) {
      transitions[i].setFromCamera(&shots[i]);
      transitions[i].setToCamera(&shots[i + 1]);
      transitions[i].setSpan(0.0, i == 0 ? 2.0 : 3.0);
    }
    track = {&shots[0], &transitions[0], &shots[1], &pause, &transitions[1], &shots[2]};
  }

  undo_test::SceneStatesFixture fixture;
  std::array<CameraConfig, 3> slots;
  std::array<CameraAnimation, 3> shots;
  std::array<CameraTransitionAnimation, 2> transitions;
  NullAnimation pause;
  QList<Animation*> track;
};

}  // namespace

TEST_F(SceneStateTrack, ALightChangeSpansTheTransitionsBetweenTheShotsThatNameIt) {
  struct BlendCase {
    std::array<int, 3> states;
    int transition;
    double elapsed;
    QString from, to;
    double factor;
  };
  for (const BlendCase& c : {
           // Day to Night across both; the held shot and the pause add nothing.
           BlendCase{{0, -1, 1}, 0, 1.0, "Day", "Night", 1.0 / 5.0},
           BlendCase{{0, -1, 1}, 1, 1.0, "Day", "Night", 3.0 / 5.0},
           // A and B alike: T1 blends nothing, T2 from B alone.
           BlendCase{{0, 0, 1}, 0, 1.0, "Day", "Day", 1.0},
           BlendCase{{0, 0, 1}, 1, 1.5, "Day", "Night", 0.5},
           // Nothing named before: the next name at once.
           BlendCase{{-1, -1, 1}, 0, 0.5, "Night", "Night", 0.5},
           // Nothing named at all.
           BlendCase{{-1, -1, -1}, 1, 0.5, "NONE", "NONE", 0.5},
       }) {
    SCOPED_TRACE(c.transition);
    SCOPED_TRACE(c.elapsed);
    build(c.states);
    const SceneStateTransition blend(&transitions[static_cast<size_t>(c.transition)], track, fixture.model,
                                     c.elapsed);
    ASSERT_EQ(blend.factors.size(), kSubStateTypeCount);
    EXPECT_EQ(blend.fromNames.lights, c.from);
    EXPECT_EQ(blend.toNames.lights, c.to);
    EXPECT_DOUBLE_EQ(blend.factors[kindIndex(SubStateType::Lights)], c.factor);
    EXPECT_DOUBLE_EQ(blend.factors[kindIndex(SubStateType::Objects)], c.elapsed);
  }
  // A transition off the track blends nothing.
  build({0, -1, 1});
  CameraTransitionAnimation elsewhere;
  const SceneStateTransition off(&elsewhere, track, fixture.model, 1.0);
  EXPECT_EQ(off.position, -1);
  EXPECT_TRUE(off.factors.empty());
  EXPECT_EQ(off.fromNames.lights, kNoSubStateName);
}
