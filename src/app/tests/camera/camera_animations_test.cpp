// The camera items the application makes for the camera track: the spans
// of pauses, shots and transitions, shots that follow their slots, and the
// camera placed as their times change.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEasingCurve>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "anim/camera_animation.h"
#include "app_fixture.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "undo_fakes.h"
#include "vector_expectations.h"

namespace {

// A renderer whose scene animation runs from 1 s to 5 s.
struct RangedRenderer : FakeRenderer {
  using FakeRenderer::FakeRenderer;
  std::optional<std::pair<double, double>> animationTimeRange() const override { return std::pair{1.0, 5.0}; }
};

// A key at `x` on the x axis, at `ms`.
CameraKeyframe shotKeyAt(float x, float ms) {
  CameraKeyframe key{1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0, 0, 35, 0, ms};
  return key;
}

class CameraAnimationsTest : public AppTest {
 protected:
  TirselApp& start() {
    auto made = std::make_unique<RangedRenderer>(calls);
    renderer = made.get();
    return makeAppOn(std::move(made));
  }
  CameraConfig* slotWith(TirselApp& application, std::vector<CameraKeyframe> keys) {
    CameraConfig* slot = application.addCameraSlot(QString());
    slot->keyframes = std::move(keys);
    return slot;
  }
  float cameraX() const { return renderer->renderCameraPose().transform.offset.x; }

  RangedRenderer* renderer = nullptr;
};

}  // namespace

// At least 0.1 s (the single-precision tenth) whatever the transition time.
TEST_F(CameraAnimationsTest, PausesAndTransitionsLastTheTransitionTimeButNoLessThanATenth) {
  TirselApp& application = start();
  CameraConfig* slot = slotWith(application, {shotKeyAt(0, 0)});
  auto* shot = application.createCameraAnimation(slot);
  struct ClipSpanCase {
    float transitionTime;
    double seconds;
  };
  for (const ClipSpanCase& c : {ClipSpanCase{0.0f, 0.1f}, ClipSpanCase{-2.0f, 0.1f}, ClipSpanCase{0.05f, 0.1f},
                                ClipSpanCase{3.0f, 3.0}}) {
    SCOPED_TRACE(c.transitionTime);
    application.appProps().setCamTransitionTime(c.transitionTime);
    NullAnimation* pause = application.createNullAnimation();
    CameraTransitionAnimation* transition = application.createCameraTransitionAnimation(shot, shot);
    ASSERT_TRUE(pause && transition);
    EXPECT_EQ(pause->parent(), &application);
    EXPECT_EQ(pause->start(), 0.0);
    EXPECT_DOUBLE_EQ(pause->duration(), c.seconds);
    EXPECT_DOUBLE_EQ(transition->duration(), c.seconds);
    EXPECT_EQ(transition->fromCamera(), shot);
    EXPECT_EQ(transition->easing, 0);
  }
  EXPECT_EQ(application.createCameraAnimation(nullptr), nullptr);
}

TEST_F(CameraAnimationsTest, AShotLastsItsRecordingOrTheScenesRangeAndFollowsItsSlot) {
  TirselApp& application = start();
  CameraConfig* recorded = slotWith(application, {shotKeyAt(0, 0), shotKeyAt(1, 1000), shotKeyAt(2, 2500)});
  CameraConfig* still = slotWith(application, {shotKeyAt(0, 0)});
  CameraConfig* sceneCamera = slotWith(application, {shotKeyAt(0, 0), shotKeyAt(1, 900)});
  sceneCamera->sceneFileCamera = true;
  struct ShotSpanCase {
    CameraConfig* slot;
    double seconds;
    int frames;
  };
  for (const ShotSpanCase& c : {ShotSpanCase{recorded, 2.5, 3}, ShotSpanCase{still, 0.0, 1},
                                ShotSpanCase{sceneCamera, 4.0, 2}}) {
    SCOPED_TRACE(c.slot->objectName().toStdString());
    CameraAnimation* shot = application.createCameraAnimation(c.slot);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->parent(), &application);
    EXPECT_EQ(shot->start(), 0.0);
    EXPECT_DOUBLE_EQ(shot->duration(), c.seconds);
    EXPECT_EQ(shot->startFrame(), 0);
    // A still slot's shot is a cut between its transitions.
    EXPECT_EQ(shot->isTransient(), c.seconds == 0.0);
    EXPECT_EQ(shot->camera, c.slot);
    EXPECT_FLOAT_EQ(shot->bendiness, 0.5f);
    EXPECT_EQ(shot->objectName(), c.slot->objectName());
  }
  const QPointer<CameraAnimation> shot = application.createCameraAnimation(recorded);
  recorded->setObjectName("Fly-through");
  EXPECT_EQ(shot->objectName(), "Fly-through");
  // The slot goes at the next turn of the event loop, its shot at the one
  // after.
  application.onCamDelete(recorded);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(shot.isNull());
}

// From 0 to 10 on x over 2 s: at 1 s the camera is half-way, with the
// slot's camera settings.
TEST_F(CameraAnimationsTest, AShotsTimePlacesItsSlotsPoseAtThatTime) {
  TirselApp& application = start();
  CameraConfig* slot = slotWith(application, {shotKeyAt(0, 0), shotKeyAt(10, 2000)});
  slot->settings.focusDist = 6.0f;
  CameraAnimation* shot = application.createCameraAnimation(slot);
  shot->timeChanged(1.0);
  EXPECT_FLOAT_EQ(cameraX(), 5.0f);
  EXPECT_DOUBLE_EQ(application.sceneProps().camFocusDistance(), 6.0);
  shot->timeChanged(9.0);
  EXPECT_FLOAT_EQ(cameraX(), 10.0f);
  // The scene file's camera stays at its first pose.
  slot->sceneFileCamera = true;
  shot->timeChanged(1.0);
  EXPECT_FLOAT_EQ(cameraX(), 0.0f);
}

// A shot of a slot tied to a scene camera makes that camera the render
// camera at its time; a slot tied to none leaves the choice alone.
TEST_F(CameraAnimationsTest, AShotsTimeMakesItsSlotsSceneCameraTheRenderCamera) {
  TirselApp& application = start();
  CameraConfig* tied = slotWith(application, {shotKeyAt(0, 0)});
  tied->sceneCamera = 12;
  CameraConfig* free = slotWith(application, {shotKeyAt(3, 0)});
  CameraAnimation* tiedShot = application.createCameraAnimation(tied);
  CameraAnimation* freeShot = application.createCameraAnimation(free);
  renderer->setActiveSceneCamera(4);
  tiedShot->timeChanged(0.0);
  EXPECT_EQ(renderer->activeSceneCamera(), 12);
  renderer->setActiveSceneCamera(4);
  freeShot->timeChanged(0.0);
  EXPECT_EQ(renderer->activeSceneCamera(), 4);
  EXPECT_FLOAT_EQ(cameraX(), 3.0f);
}

TEST_F(CameraAnimationsTest, ATransitionPlacesTheViewBetweenItsShotsAtTheEasedProgress) {
  TirselApp& application = start();
  application.appProps().setCamTransitionTime(1.0f);
  CameraConfig* first = slotWith(application, {shotKeyAt(-5, 0), shotKeyAt(0, 1000)});
  CameraConfig* second = slotWith(application, {shotKeyAt(10, 0), shotKeyAt(20, 1000)});
  CameraAnimation* before = application.createCameraAnimation(first);
  CameraAnimation* after = application.createCameraAnimation(second);
  CameraTransitionAnimation* transition = application.createCameraTransitionAnimation(before, after);
  transition->easing = QEasingCurve::InOutQuad;
  ASSERT_NE(transition, nullptr);
  // From the first shot's end (0) to the second's start (10), eased.
  transition->timeChanged(0.25);
  EXPECT_FLOAT_EQ(cameraX(), 1.25f);
  transition->timeChanged(0.5);
  EXPECT_FLOAT_EQ(cameraX(), 5.0f);
  // A shot beyond a following transition bends the path towards it.
  CameraConfig* third = slotWith(application, {shotKeyAt(20, 0)});
  third->keyframes.front()[10] = 10.0f;
  CameraAnimation* beyond = application.createCameraAnimation(third);
  AnimationGroupSequential& cameras = *application.animationTracks().cameras;
  for (Animation* item : std::initializer_list<Animation*>{
           before, transition, after, application.createCameraTransitionAnimation(after, beyond), beyond})
    cameras.insertAnimation(item, -1);
  transition->timeChanged(0.5);
  EXPECT_GT(std::fabs(renderer->renderCameraPose().transform.offset.y), 0.01f);
  cameras.reset();
  transition->timeChanged(0.6);
  EXPECT_FLOAT_EQ(renderer->renderCameraPose().transform.offset.y, 0.0f);

  // Between a shot and itself nothing moves; a transition goes with its
  // shot, which goes with its slot.
  CameraTransitionAnimation* itself = application.createCameraTransitionAnimation(before, before);
  const float x = cameraX();
  itself->timeChanged(0.5);
  EXPECT_FLOAT_EQ(cameraX(), x);
  const QPointer<CameraTransitionAnimation> gone = transition;
  application.onCamDelete(second);
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

namespace {

// A track of shots A, B and C joined by transitions T1 (2 s) and T2 (3 s),
// each shot's slot naming the scene state given (-1: none).
struct BlendTrack {
  std::array<CameraAnimation*, 3> shots{};
  std::array<CameraTransitionAnimation*, 2> transitions{};
};

}  // namespace

// Kinds move between the sub-states of the shots that name them, over the
// transition time between those shots only.
TEST_F(CameraAnimationsTest, ATransitionBlendsEachKindBetweenTheShotsThatNameItsSubStates) {
  undo_test::SceneStatesFixture states;
  SubStateNames day;
  day.lights = "Day";
  day.environment = "Clear";
  SubStateNames night;
  night.lights = "Night";
  night.environment = "Clear";
  states.model.sceneStates = {{"Day", day}, {"Night", night}};
  TirselApp& application = start();
  application.setSceneStateEditing(&states.app);
  struct TrackBlendCase {
    std::array<int, 3> sceneStates;  // of shots A, B, C
    int transition;                  // T1 or T2, by index
    double elapsed;
    QString lightsFrom;
    QString lightsTo;
    double lightsFactor;
  };
  for (const TrackBlendCase& c : {
           // Day to Night across both: the held shot B names nothing.
           TrackBlendCase{{0, -1, 1}, 0, 1.0, "Day", "Night", 1.0 / 5.0},
           TrackBlendCase{{0, -1, 1}, 1, 1.5, "Day", "Night", 3.5 / 5.0},
           // A and B alike: T1 blends nothing, T2 blends on its own.
           TrackBlendCase{{0, 0, 1}, 0, 1.0, "Day", "Day", 1.0},
           TrackBlendCase{{0, 0, 1}, 1, 1.5, "Day", "Night", 0.5},
           // Nothing named before: the kind switches to the next one.
           TrackBlendCase{{-1, -1, 1}, 0, 0.5, "Night", "Night", 0.5},
           // Nothing named after: it stays on the last one.
           TrackBlendCase{{0, -1, -1}, 1, 2.0, "Day", "Day", 2.0},
       }) {
    SCOPED_TRACE(c.transition);
    SCOPED_TRACE(c.elapsed);
    BlendTrack track;
    for (std::size_t i = 0; i < track.shots.size(); ++i) {
      CameraConfig* slot = slotWith(application, {shotKeyAt(static_cast<float>(i), 0)});
      slot->sceneStateIndex = c.sceneStates[i];
      track.shots[i] = application.createCameraAnimation(slot);
    }
    for (std::size_t i = 0; i < track.transitions.size(); ++i) {
      track.transitions[i] = application.createCameraTransitionAnimation(track.shots[i], track.shots[i + 1]);
      track.transitions[i]->setSpan(0.0, i == 0 ? 2.0 : 3.0);
    }
    AnimationGroupSequential& cameras = *application.animationTracks().cameras;
    cameras.reset();
    for (Animation* item : std::initializer_list<Animation*>{track.shots[0], track.transitions[0], track.shots[1],
                                                             track.transitions[1], track.shots[2]})
      cameras.insertAnimation(item, -1);
    undo_test::FakeStore& store = states.model.store();
    store.blends.clear();
    track.transitions[static_cast<std::size_t>(c.transition)]->timeChanged(c.elapsed);
    ASSERT_EQ(store.blends.size(), kSubStateTypeCount);
    const undo_test::FakeStore::Blend& lights = store.blends[kindIndex(SubStateType::Lights)];
    EXPECT_EQ(lights.from, c.lightsFrom);
    EXPECT_EQ(lights.to, c.lightsTo);
    EXPECT_FLOAT_EQ(lights.factor, static_cast<float>(c.lightsFactor));
    EXPECT_EQ(lights.kind, SubStateType::Lights);
    // Named alike wherever named: no blend, the time as the factor.
    const undo_test::FakeStore::Blend& environment = store.blends[kindIndex(SubStateType::Environment)];
    const bool anyNamed = c.sceneStates != std::array{-1, -1, -1};
    EXPECT_EQ(environment.from, anyNamed ? QString("Clear") : kNoSubStateName);
    EXPECT_EQ(environment.to, environment.from);
    EXPECT_FLOAT_EQ(environment.factor, static_cast<float>(c.elapsed));
    // No shot names objects.
    EXPECT_EQ(store.blends[kindIndex(SubStateType::Objects)].from, kNoSubStateName);
  }
  // A transition not on the track blends nothing.
  application.animationTracks().cameras->reset();
  states.model.store().blends.clear();
  CameraConfig* lone = slotWith(application, {shotKeyAt(0, 0)});
  auto* loneShot = application.createCameraAnimation(lone);
  CameraTransitionAnimation* other =
      application.createCameraTransitionAnimation(loneShot, application.createCameraAnimation(lone));
  other->timeChanged(0.05);
  EXPECT_TRUE(states.model.store().blends.empty());
}

// A camera state puts the view at its pose and the lens keys in line: in
// field-of-view mode the field of view of the state's focal length (or the
// focal length of the present field of view), else the state's focal
// length; an orthographic camera takes the state's width. The window's
// camera options keep the other lens key in step (its focal length found
// by bisection, to a few thousandths).
TEST_F(CameraAnimationsTest, ACameraStateSetsThePoseAndTheLensKeysByTheLensMode) {
  struct StateCase {
    const char* what;
    bool useFov;
    bool fovFromFocalLength;
    int cameraType;
    double fov;          // expected camFov
    double focalLength;  // expected camFocalLengthMM
    double orthoWidth;   // expected camOrthoWidth
  };
  // A 36 mm gate behind 35 mm focused far away sees 2 atan(18 / 35).
  const double fovOf35 = 2.0 * std::atan(18.0 / 35.0) * 180.0 / std::numbers::pi;
  const std::vector<StateCase> cases = {
      {"field of view from the focal length", true, false, 0, fovOf35, 35.0, 7.0},
      {"focal length from the field of view", true, true, 0, 60.0, 18.0 / std::tan(std::numbers::pi / 6.0), 7.0},
      {"focal length mode", false, false, 0, fovOf35, 35.0, 7.0},
      {"orthographic", false, false, 5, fovOf35, 35.0, 12.0},
  };
  TirselApp& application = start();
  SceneProps& scene = application.sceneProps();
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.what);
    scene.setRenderMetersScale(0.01);
    scene.setCamFilmGateMM(36.0);
    scene.setCamZoomFactor(1.0);
    scene.setCamFocusDistance(1e6);
    scene.setCamFov(60.0);
    scene.setCamFocalLengthMM(50.0);
    scene.setCamOrthoWidth(7.0);
    scene.setCamUseFov(c.useFov);
    scene.setCamType(c.cameraType);
    CameraKeyframe state = shotKeyAt(4.0f, 0.0f);
    state[12] = 15.0f;  // roll
    state[13] = 35.0f;  // focal length
    state[14] = 12.0f;  // orthographic width
    renderer->placeCamera({KUtils::Matrix::identity(), {}}, 0.0f);
    application.setViewCameraState(state, c.fovFromFocalLength);
    EXPECT_FLOAT_EQ(cameraX(), 4.0f);
    EXPECT_FLOAT_EQ(renderer->renderCameraPose().rollDegrees, 15.0f);
    EXPECT_NEAR(scene.camFov(), c.fov, 1e-3);
    EXPECT_NEAR(scene.camFocalLengthMM(), c.focalLength, 5e-3);
    EXPECT_DOUBLE_EQ(scene.camOrthoWidth(), c.orthoWidth);
  }
}

// A recorded slot's shot gives the render camera the slot's type and its
// field of view follows the pose; the scene file's camera keeps the type.
TEST_F(CameraAnimationsTest, AShotOfARecordedSlotGivesTheRenderCameraItsType) {
  TirselApp& application = start();
  SceneProps& scene = application.sceneProps();
  scene.setRenderMetersScale(0.01);
  scene.setCamFilmGateMM(36.0);
  scene.setCamFocusDistance(1e6);
  scene.setCamUseFov(true);
  CameraKeyframe key = shotKeyAt(0, 0);
  key[13] = 35.0f;
  CameraConfig* slot = slotWith(application, {key});
  slot->cameraType = 3;
  slot->settings.hfovDeg = 90.0f;
  CameraAnimation* shot = application.createCameraAnimation(slot);
  renderer->cameraType = -1;
  shot->timeChanged(0.0);
  EXPECT_EQ(renderer->cameraType, 3);
  EXPECT_NEAR(scene.camFov(), 2.0 * std::atan(18.0 / 35.0) * 180.0 / std::numbers::pi, 1e-3);
  slot->sceneFileCamera = true;
  renderer->cameraType = -1;
  shot->timeChanged(0.0);
  EXPECT_EQ(renderer->cameraType, -1);
}
