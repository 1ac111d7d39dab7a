// Camera moves to a slot's view: the views between two views, instant and
// animated moves with their undo, and the camera keys that load slots.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QThread>

#include <cmath>

#include "app/editing/app_editing.h"
#include "app/navigation/camera_moves.h"
#include "app_fixture.h"
#include "gui/log/log_manager.h"
#include "props/app_props.h"
#include "props/kldx_property_desc.h"
#include "props/scene_props.h"
#include "undo_fakes.h"
#include "vector_expectations.h"

namespace {

// A view at `position` turned by `degrees` about z.
CameraView turnedView(const KUtils::Vector& position, float degrees, float roll = 0.0f) {
  const float r = degrees * 3.14159265f / 180.0f;
  KUtils::Transform transform{{{std::cos(r), std::sin(r), 0}, {-std::sin(r), std::cos(r), 0}, {0, 0, 1}}, position};
  return {transform, roll, 35.0f};
}

class CameraMovesTest : public AppTest {
 protected:
  TirselApp& start() {
    return makeApp(false, [this](FakeRenderer& r) { fake = &r; });
  }
  // A slot of the view turned by `degrees`, at `resolution`.
  CameraConfig* slotAt(TirselApp& application, float degrees, QSize resolution = {}) {
    ViewportRendering::CameraPose pose;
    pose.transform = turnedView({degrees, 0, 0}, degrees).transform;
    pose.cameraType = 0;
    fake->setCameraPose(pose);
    CameraConfig* slot = application.addCameraSlot(QString());
    if (slot && resolution.isValid()) slot->resolution = resolution;
    return slot;
  }
  KUtils::Vector position() const { return fake->renderCameraPose().transform.offset; }
  void pressKey(TirselApp& application, int key) {
    const QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    application.handleNavigationInput(event);
  }

  FakeRenderer* fake = nullptr;
};

}  // namespace

TEST_F(CameraMovesTest, TheViewBetweenTwoViewsMovesInAStraightLineAndKeepsItsAxesOrthonormal) {
  const CameraView from = turnedView({0, 0, 0}, 0.0f, 10.0f);
  const CameraView to = turnedView({4, 2, 0}, 90.0f, 30.0f);
  struct BetweenCase {
    double t;
    KUtils::Vector position;
    float degrees;
    float roll;
  };
  for (const BetweenCase& c : {BetweenCase{0.0, {0, 0, 0}, 0.0f, 10.0f}, BetweenCase{0.5, {2, 1, 0}, 45.0f, 20.0f},
                               BetweenCase{1.0, {4, 2, 0}, 90.0f, 30.0f}}) {
    SCOPED_TRACE(c.t);
    const CameraView view = interpolateCameraView(from, to, c.t);
    expectNearVector(view.transform.offset, c.position, 1e-5f);
    expectNearVector(view.transform.m.c0, turnedView({}, c.degrees).transform.m.c0, 1e-5f);
    expectNearVector(view.transform.m.c1, turnedView({}, c.degrees).transform.m.c1, 1e-5f);
    expectNearVector(view.transform.m.c2, {0, 0, 1}, 1e-5f);
    EXPECT_FLOAT_EQ(view.rollAngle, c.roll);
    EXPECT_FLOAT_EQ(view.focalLength, 35.0f);
  }
}

// An instant move lands on the slot's view with its resolution and camera
// type at once; its undo step returns to the view before it.
TEST_F(CameraMovesTest, AnInstantMoveLandsAtOnceAndItsUndoReturns) {
  TirselApp& application = start();
  CameraConfig* target = slotAt(application, 90.0f, {640, 360});
  target->cameraType = 2;
  slotAt(application, 0.0f);
  const KUtils::Vector before = position();
  application.onCamLoad(target, true);
  EXPECT_FALSE(application.cameraMoving());
  expectNearVector(position(), {90, 0, 0}, 1e-4f);
  EXPECT_EQ(application.sceneProps().camType(), 2);
  EXPECT_EQ(calls->resolutions.back(), application.interactiveResolution());
  EXPECT_EQ(application.lastUsedCamera(), target);
  application.onEditUndo(true);
  expectNearVector(position(), before, 1e-4f);
  EXPECT_EQ(application.sceneProps().camType(), 0);
}

// An animated move takes the transition time, one step a frame, and
// passes through views between the two.
TEST_F(CameraMovesTest, AnAnimatedMoveStepsEachFrameUntilItsTimeIsOver) {
  TirselApp& application = start();
  application.appProps().setCamTransitionTime(0.2f);
  CameraConfig* target = slotAt(application, 40.0f);
  slotAt(application, 0.0f);
  application.onCamLoad(target, false);
  ASSERT_TRUE(application.cameraMoving());
  bool between = false;
  for (int frame = 0; frame < 200 && application.cameraMoving(); ++frame) {
    QThread::msleep(5);
    application.updateAndRenderFrame();
    between = between || (position().x > 1.0f && position().x < 39.0f);
  }
  EXPECT_FALSE(application.cameraMoving());
  EXPECT_TRUE(between);
  expectNearVector(position(), {40, 0, 0}, 1e-4f);
}

TEST_F(CameraMovesTest, TheCameraKeysLoadTheHomeNextPreviousAndNumberedSlots) {
  TirselApp& application = start();
  application.appProps().setCamTransitionTime(0.0f);
  for (int i = 0; i < 12; ++i) slotAt(application, static_cast<float>(i));
  struct KeyCase {
    int key;
    float slot;  // the slot whose view the camera has afterwards
  };
  // The last slot made is the current one.
  for (const KeyCase& c : {KeyCase{Qt::Key_PageDown, 0}, KeyCase{Qt::Key_PageDown, 1}, KeyCase{Qt::Key_PageUp, 0},
                           KeyCase{Qt::Key_PageUp, 11}, KeyCase{Qt::Key_F1, 1}, KeyCase{Qt::Key_F11, 11},
                           KeyCase{Qt::Key_F12, 11}, KeyCase{Qt::Key_Home, 0}}) {
    SCOPED_TRACE(c.key);
    pressKey(application, c.key);
    expectNearVector(position(), {c.slot, 0, 0}, 1e-4f);
  }
}

namespace {

// Frames a box of the test's choosing from ten units behind its centre.
struct FramingRenderer : FakeRenderer {
  using FakeRenderer::FakeRenderer;
  std::optional<FrameBox> frameBox() const override { return box; }
  std::optional<FramedView> framedView(const KUtils::Vector& centre, float radius) const override {
    framedRadius = radius;
    return FramedView{{KUtils::Matrix::identity(), centre + KUtils::Vector{0, 0, 10}}, 0.0f};
  }
  std::optional<FrameBox> box;
  mutable float framedRadius = 0.0f;
};

class FrameViewTest : public AppTest {
 protected:
  TirselApp& start() {
    auto made = std::make_unique<FramingRenderer>(calls);
    framing = made.get();
    TirselApp& application = makeAppOn(std::move(made));
    application.appProps().setCamTransitionTime(0.0f);
    return application;
  }
  bool logged(const char* text) {
    const QReadLocker lock(&app->logLock());
    app->logManager().rebuildFiltered();
    return std::string(app->logManager().filteredHtml()).find(text) != std::string::npos;
  }
  FramingRenderer* framing = nullptr;
};

}  // namespace

// Z frames the box as one camera undo step; a box of almost no size logs
// the warning and leaves the camera; an empty scene changes nothing.
TEST_F(FrameViewTest, FrameViewMovesToTheFramedViewRefusesATinyBoxAndIgnoresAnEmptyScene) {
  TirselApp& application = start();
  const QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier);
  application.handleNavigationInput(z);
  expectNearVector(framing->renderCameraPose().transform.offset, {0, 0, 0});
  EXPECT_FALSE(logged("Cannot frame view!"));

  framing->box = ViewportRendering::FrameBox{{1, 2, 3}, 5e-7f};
  application.handleNavigationInput(z);
  expectNearVector(framing->renderCameraPose().transform.offset, {0, 0, 0});
  EXPECT_TRUE(logged("Cannot frame view!"));

  framing->box = ViewportRendering::FrameBox{{1, 2, 3}, 4.0f};
  application.handleNavigationInput(z);
  EXPECT_FLOAT_EQ(framing->framedRadius, 4.0f);
  expectNearVector(framing->renderCameraPose().transform.offset, {1, 2, 13});
  application.onEditUndo(true);
  expectNearVector(framing->renderCameraPose().transform.offset, {0, 0, 0});
}

namespace {

// Levels a camera as a renderer with a camera does: the level transform of
// the test's choosing, counting the view-settings write-backs.
struct LevellingRenderer : FakeRenderer {
  using FakeRenderer::FakeRenderer;
  std::optional<KUtils::Transform> levelledCameraTransform() const override { return level; }
  void restoreCameraSettings() override { ++restores; }
  std::optional<KUtils::Transform> level;
  int restores = 0;
};

}  // namespace

// X levels the camera as one "Level Camera" step of the camera undo stack:
// the view takes the level transform without roll, the camera settings of
// the moment stay, and undo gives back the tilted and rolled view.
TEST_F(CameraMovesTest, TheLevelKeyMovesToTheLevelViewWithoutRollAsOneCameraUndoStep) {
  auto made = std::make_unique<LevellingRenderer>(calls);
  LevellingRenderer* levelling = made.get();
  TirselApp& application = makeAppOn(std::move(made));
  application.appProps().setCamTransitionTime(0.0f);
  ViewportRendering::CameraPose tilted;
  tilted.transform = {{{1, 0, 0}, {0, 0.8f, 0.6f}, {0, -0.6f, 0.8f}}, {3, 4, 5}};
  tilted.rollDegrees = 12.0f;
  levelling->setCameraPose(tilted);
  levelling->editView().focusDistance = 7.5f;

  pressKey(application, Qt::Key_X);
  EXPECT_EQ(application.undoHistory().stack(true).count(), 0) << "no camera, no step";

  const KUtils::Transform level{KUtils::Matrix::identity(), {3, 4, 5}};
  levelling->level = level;
  const int restoresBefore = levelling->restores;
  pressKey(application, Qt::Key_X);
  EXPECT_GT(levelling->restores, restoresBefore);
  EXPECT_FALSE(application.cameraMoving());
  const ViewportRendering::CameraPose now = levelling->renderCameraPose();
  expectNearVector(now.transform.m.c1, {0, 1, 0}, 1e-5f);
  expectNearVector(now.transform.m.c2, {0, 0, 1}, 1e-5f);
  expectNearVector(now.transform.offset, {3, 4, 5}, 1e-5f);
  EXPECT_FLOAT_EQ(now.rollDegrees, 0.0f);
  EXPECT_DOUBLE_EQ(application.sceneProps().camFocusDistance(), 7.5);
  ASSERT_EQ(application.undoHistory().stack(true).count(), 1);
  EXPECT_STREQ(application.undoHistory().stack(true).top()->name(), "Level Camera");

  application.onEditUndo(true);
  const ViewportRendering::CameraPose back = levelling->renderCameraPose();
  expectNearVector(back.transform.m.c1, {0, 0.8f, 0.6f}, 1e-5f);
  EXPECT_FLOAT_EQ(back.rollDegrees, 12.0f);
}

// An instant move to where a running move is going joins it: one undo step,
// whose undo returns to the view before the first move.
TEST_F(CameraMovesTest, AnInstantMoveToTheRunningMovesTargetMergesIntoItsUndoStep) {
  TirselApp& application = start();
  application.appProps().setCamTransitionTime(30.0f);
  CameraConfig* target = slotAt(application, 50.0f);
  slotAt(application, 0.0f);
  const KUtils::Vector before = position();
  application.onCamLoad(target, false);
  ASSERT_TRUE(application.cameraMoving());
  application.onCamLoad(target, true);
  EXPECT_EQ(application.undoHistory().stack(true).count(), 1);
  expectNearVector(position(), {50, 0, 0}, 1e-4f);
  // The next frame ends the joined move where it is.
  application.updateAndRenderFrame();
  EXPECT_FALSE(application.cameraMoving());
  expectNearVector(position(), {50, 0, 0}, 1e-4f);
  application.onEditUndo(true);
  expectNearVector(position(), before, 1e-4f);
}

// A slot's scene state is applied when the move to it ends; the move's
// temporary "CURRENT" state is gone by then.
TEST_F(CameraMovesTest, TheSlotsSceneStateIsAppliedAtTheEndOfTheMoveAndCurrentIsGone) {
  undo_test::SceneStatesFixture states;
  states.addStored(SubStateType::Lights, "Dusk");
  states.model.sceneStates.push_back({"Evening", {}});
  states.model.sceneStates[0].subStates.lights = "Dusk";
  TirselApp& application = start();
  application.setSceneStateEditing(&states.app);
  application.appProps().setCamTransitionTime(0.2f);
  CameraConfig* target = slotAt(application, 20.0f);
  target->sceneStateIndex = 0;
  slotAt(application, 0.0f);
  application.onCamLoad(target, false);
  ASSERT_TRUE(application.cameraMoving());
  EXPECT_TRUE(application.hasCurrentSceneState());
  EXPECT_EQ(states.model.sceneStateNames(), (QStringList{"Evening", "CURRENT"}));
  EXPECT_NE(states.model.currentSceneStateName, "Evening");
  for (int frame = 0; frame < 200 && application.cameraMoving(); ++frame) {
    QThread::msleep(5);
    application.updateAndRenderFrame();
  }
  EXPECT_FALSE(application.cameraMoving());
  EXPECT_FALSE(application.hasCurrentSceneState());
  EXPECT_EQ(states.model.sceneStateNames(), QStringList{"Evening"});
  EXPECT_EQ(states.model.currentSceneStateName, "Evening");
  EXPECT_EQ(states.current(SubStateType::Lights), "Dusk");
  // Each step blended the lights from the present sub-state (unedited, so
  // "CURRENT" names it) towards "Dusk", ending at 1; the kinds the state
  // names "NONE" were left alone.
  const auto& blends = states.model.store().blends;
  ASSERT_FALSE(blends.empty());
  float last = 0.0f;
  for (const undo_test::FakeStore::Blend& blend : blends) {
    if (blend.kind == SubStateType::Lights) {
      EXPECT_EQ(blend.from, kOriginalSceneName);
      EXPECT_EQ(blend.to, "Dusk");
      EXPECT_GE(blend.factor, last);
      last = blend.factor;
    } else {
      EXPECT_EQ(blend.from, kNoSubStateName);
      EXPECT_EQ(blend.to, kNoSubStateName);
    }
  }
  EXPECT_FLOAT_EQ(last, 1.0f);
  // Undoing the move takes the camera back, not the scene.
  states.model.store().blends.clear();
  application.onEditUndo(true);
  for (int frame = 0; frame < 200 && application.cameraMoving(); ++frame) {
    QThread::msleep(5);
    application.updateAndRenderFrame();
  }
  expectNearVector(position(), {0, 0, 0}, 1e-4f);
  EXPECT_TRUE(states.model.store().blends.empty());
}

// A scene closed during a move takes its "CURRENT" state with it: the next
// scene's last state is not taken for it.
TEST_F(CameraMovesTest, ClosingTheSceneDuringAMoveForgetsItsTemporarySceneState) {
  undo_test::SceneStatesFixture states;
  states.model.sceneStates.push_back({"Evening", {}});
  TirselApp& application = start();
  application.setSceneStateEditing(&states.app);
  application.appProps().setCamTransitionTime(30.0f);
  CameraConfig* target = slotAt(application, 20.0f);
  application.onCamLoad(target, false);
  ASSERT_TRUE(application.hasCurrentSceneState());
  application.closeScene();
  EXPECT_FALSE(application.hasCurrentSceneState());
  EXPECT_FALSE(application.cameraMoving());

  // The next scene's states.
  states.model.sceneStates = {{"Morning", {}}};
  application.appProps().setCamTransitionTime(0.0f);
  application.onCamLoad(slotAt(application, 5.0f), false);
  EXPECT_EQ(states.model.sceneStateNames(), QStringList{"Morning"});
}

// A move between two scene cameras ends following the target's; a start
// that follows none, or the same camera, keeps the renderer's choice.
TEST_F(CameraMovesTest, AMoveBetweenTwoSceneCamerasEndsFollowingTheTargets) {
  TirselApp& application = start();
  application.appProps().setCamTransitionTime(0.0f);
  CameraConfig* target = slotAt(application, 30.0f);
  target->sceneCamera = 7;
  struct SceneCameraCase {
    int32_t followed;
    int32_t after;
  };
  for (const SceneCameraCase& c : {SceneCameraCase{3, 7}, SceneCameraCase{-1, -1}, SceneCameraCase{7, 7}}) {
    SCOPED_TRACE(c.followed);
    fake->setActiveSceneCamera(c.followed);
    application.onCamLoad(target, true);
    EXPECT_EQ(fake->activeSceneCamera(), c.after);
  }
  // Undoing the first case's kind of move goes back to the start's camera.
  slotAt(application, 0.0f);
  fake->setActiveSceneCamera(3);
  application.onCamLoad(target, true);
  ASSERT_EQ(fake->activeSceneCamera(), 7);
  application.onEditUndo(true);
  EXPECT_EQ(fake->activeSceneCamera(), 3);
}

namespace {

// The program's own scene states over one light's intensity, for moves that
// blend the scene: the edits a scene state needs, nothing else.
class MoveBlendEditing final : public AppEditing {
 public:
  MoveBlendEditing() {
    context_.group = registry_.newGroup("Light");
    kldx::Variant zero;
    zero.setFloat(0.0f);
    registry_.newProperty(context_, -1, "intensity", zero, "Intensity");
    light_.setGroup(context_.group);
    registry_.createProperties(context_.group, light_.properties(), nullptr);
  }
  kldx::Property& intensity() { return *light_.properties().find("intensity"); }
  // The user sets the intensity; the store records it.
  void edit(float value) {
    const kldx::Variant before = intensity().value();
    kldx::Variant now;
    now.setFloat(value);
    intensity().setValue(now);
    states.store().recordPropertyChange(intensity(), before);
  }

  SceneStatesModel& sceneStatesModel() override { return states; }
  void collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment& table) override { table = {}; }
  void applyMaterialAssignments(const TableOfModifiedMaterialAssignment&) override {}
  const ObjectPlacementMap& moveSnapshot() const override { return snapshot_; }
  void gui_updateSelection(const kldx::ObjectIdTable&, const kldx::ObjectIdTable&) override {}
  void gui_updateVisibility(const kldx::ObjectIdTable*, bool) override {}
  void markObjectsMoved(const kldx::ObjectIdTable*) override {}
  void markPivotsMoved(const kldx::ObjectIdTable*) override {}
  void onMaterialAssignmentApplied(const kldx::ObjectIdTable&, const std::vector<kldx::Material*>&,
                                   const std::vector<KUtils::CharString>&) override {}
  void onObjectRenamed(int32_t) override {}

  ProgramSceneStates states{std::function<void()>()};

 private:
  kldx::PropertyDescriptionsManager registry_;
  kldx::PropertyDescriptionsManager::NewPropertyContext context_;
  kldx::PropertyOwner light_;
  ObjectPlacementMap snapshot_;
};

}  // namespace

// A move to a slot with a scene state takes the scene along: each frame the
// light is as far from its present intensity to the target state's as the
// view is along its way, and the target's at the end.
TEST_F(CameraMovesTest, AMoveBlendsTheSceneFromThePresentStateToTheSlotsAsTheViewMoves) {
  MoveBlendEditing editing;
  // The lights are at their sub-state "Day"; "Night" is brighter.
  editing.edit(2.0f);
  const auto intensityOf = [&editing](float value) {
    kldx::Variant v;
    v.setFloat(value);
    return SubStateValues{{&editing.intensity(), v}};
  };
  const std::size_t lights = kindIndex(SubStateType::Lights);
  editing.states.store().storedContents.values[lights] = {{"Day", intensityOf(2.0f)}, {"Night", intensityOf(4.0f)}};
  editing.states.subStateNameList[lights] = QStringList{"Day", "Night"};
  editing.states.currentSubStateName[lights] = "Day";
  SubStateNames evening;
  evening.lights = "Night";
  editing.states.insertSceneState(0, evening, "Evening");
  TirselApp& application = start();
  application.setSceneStateEditing(&editing);
  application.appProps().setCamTransitionTime(0.4f);
  CameraConfig* target = slotAt(application, 40.0f);
  target->sceneStateIndex = 0;
  slotAt(application, 0.0f);
  application.onCamLoad(target, false);
  ASSERT_TRUE(application.cameraMoving());
  bool halfway = false;
  for (int frame = 0; frame < 400 && application.cameraMoving(); ++frame) {
    QThread::msleep(5);
    application.updateAndRenderFrame();
    if (!application.cameraMoving()) break;
    const float along = position().x / 40.0f;
    SCOPED_TRACE(along);
    EXPECT_NEAR(editing.intensity().value().asFloat(), 2.0f + 2.0f * along, 1e-3f);
    halfway = halfway || std::abs(along - 0.5f) < 0.2f;
  }
  EXPECT_TRUE(halfway);
  EXPECT_FALSE(application.cameraMoving());
  EXPECT_FLOAT_EQ(editing.intensity().value().asFloat(), 4.0f);
  EXPECT_EQ(editing.states.sceneStateNames(), QStringList{"Evening"});
  EXPECT_EQ(editing.states.currentSceneStateName, "Evening");
  EXPECT_EQ(editing.states.currentSubStateName[kindIndex(SubStateType::Lights)], "Night");
}
