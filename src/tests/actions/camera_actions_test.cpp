/*
 * Drives camera changes with a fake clock and checks what they apply, when they finish and how
 * they merge into one undo step. A SmoothChangeCameraAction registers a step through a callback;
 * the fixture keeps that action and step, and `frame()` calls it as the application would after a
 * test has moved the clock. `frame()` therefore needs a registered step, which a timed redo or
 * undo provides. CameraMoveAction has no transition and is checked through the fake core's camera
 * and its recorded resets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core_editing_fakes.h"
#include "undo/camera_actions.h"

namespace {

using undo_test::FakeClock;
using undo_test::FakeCore;
using undo_test::FakeWorld;
using undo_test::offsetX;
using undo_test::translation;

// Records what a transition did: the applier's progress, the finish calls and
// the step the application would call every frame.
class CameraTransition : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so the action must not outlive it. `start` and the settings
  // are fixed; tests vary the duration, target and kind.
  std::unique_ptr<SmoothChangeCameraAction> transition(double duration, const CameraView& target, int32_t kind = 3) {
    return std::make_unique<SmoothChangeCameraAction>(
        start, CameraSettings{}, target, CameraSettings{}, duration,
        [this](const CameraView& from, const CameraSettings&, const CameraView& to, const CameraSettings&,
               double t) { applied.push_back({offsetX(from.transform), offsetX(to.transform), t}); },
        [this](SmoothChangeCameraAction& action, SmoothChangeCameraAction::Step s) {
          // A null step means unregister. It clears the slot only for the action that holds it, so
          // an idle or instant action being destroyed cannot drop the step of a running one.
          if (s) {
            registered = &action;
            step = s;
          } else if (registered == &action) {
            registered = nullptr;
          }
        },
        [this] { ++finished; }, kind, clock);
  }

  // One frame of the application: calls the registered step.
  bool frame() { return (registered->*step)(); }

  struct Applied {
    float from;
    float to;
    double t;
  };

  FakeClock clock;
  CameraView start{translation(0), 0, 35};
  CameraView target{translation(10), 0, 35};
  std::vector<Applied> applied;
  SmoothChangeCameraAction* registered = nullptr;
  SmoothChangeCameraAction::Step step = nullptr;
  int finished = 0;
};

TEST_F(CameraTransition, AnInstantChangeLandsOnItsTargetAndFinishes) {
  // A negative duration behaves like zero: the target is applied within `redo()` at progress 1,
  // and no step is registered.
  for (double duration : {0.0, -1.0}) {
    applied.clear();
    finished = 0;
    auto action = transition(duration, target);
    action->redo();
    ASSERT_EQ(applied.size(), 1u) << duration;
    EXPECT_EQ(applied[0].to, 10.0f);
    EXPECT_EQ(applied[0].t, 1.0);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(action->isRunning());
    EXPECT_EQ(registered, nullptr);
    action->undo();
    EXPECT_EQ(applied.back().to, 0.0f);
    EXPECT_EQ(applied.back().t, 1.0);
  }
}

TEST_F(CameraTransition, ATimedChangeEasesInAndOutUntilItsDuration) {
  auto action = transition(2.0, target);
  action->redo();
  // A timed redo only registers its step; nothing is applied before the first frame.
  EXPECT_TRUE(applied.empty());
  ASSERT_EQ(registered, action.get());

  struct Frame {
    int64_t atMs;
    double eased;
    bool done;
  };
  // The expected values follow a quadratic ease over 2000 ms. At 500 ms the linear progress is
  // 0.25 and 2 * 0.25^2 = 0.125; at 1500 ms it is 0.75 and 1 - 2 * 0.25^2 = 0.875. The frame at
  // 2500 ms is past the end, so progress is held at 1 and the step returns true.
  for (const Frame& f : {Frame{500, 0.125, false}, Frame{1000, 0.5, false}, Frame{1500, 0.875, false},
                         Frame{2500, 1.0, true}}) {
    clock.setMs(f.atMs);
    EXPECT_EQ(frame(), f.done) << f.atMs;
    EXPECT_DOUBLE_EQ(applied.back().t, f.eased) << f.atMs;
    EXPECT_EQ(action->isRunning(), !f.done);
  }
  EXPECT_EQ(finished, 1);

  // Undo runs from the target back to the start.
  action->undo();
  clock.advanceMs(1000);
  frame();
  EXPECT_EQ(applied.back().from, 10.0f);
  EXPECT_EQ(applied.back().to, 0.0f);

  // The undo is only halfway through its 2 seconds, so the action is destroyed while its step is
  // registered and has to take it back.
  action.reset();
  EXPECT_EQ(registered, nullptr);
}

TEST_F(CameraTransition, AnInstantChangeToTheSameTargetMergesIntoARunningOne) {
  auto running = transition(2.0, target);
  running->redo();
  auto idle = transition(2.0, target);
  CameraView elsewhere = target;
  elsewhere.focalLength = 50;

  // Each refused merge breaks one condition: another focal length, a duration that is not instant,
  // a receiver that is not running, and other lens settings.
  EXPECT_EQ(running->merge(*transition(0.0, elsewhere)), Action::kNotMerged);
  EXPECT_EQ(running->merge(*transition(1.0, target)), Action::kNotMerged);
  EXPECT_EQ(idle->merge(*transition(0.0, target)), Action::kNotMerged);
  CameraSettings otherSettings;
  otherSettings.fNumber = 2.8f;
  SmoothChangeCameraAction otherLens(start, {}, target, otherSettings, 0.0, nullptr, nullptr, nullptr, 3, clock);
  EXPECT_EQ(running->merge(otherLens), Action::kNotMerged);

  auto instant = transition(0.0, target);
  instant->redo();
  ASSERT_EQ(running->merge(*instant), Action::kMerged);
  EXPECT_FALSE(running->isRunning());
  // From now on the merged step undoes and redoes at once.
  applied.clear();
  // A single application at progress 1, without any frame, shows that the merged action has taken
  // on the instant duration.
  running->undo();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].to, 0.0f);
  EXPECT_EQ(applied[0].t, 1.0);
}

TEST_F(CameraTransition, AMergedActionDestroyedAtOnceLeavesNoStepBehind) {
  auto running = transition(2.0, target);
  running->redo();
  ASSERT_EQ(running->merge(*transition(0.0, target)), Action::kMerged);
  // Merging ends the run but leaves the step registered until a later frame. Destruction has to
  // remove it, or the application would call a step on a destroyed action.
  ASSERT_EQ(registered, running.get());
  running.reset();
  EXPECT_EQ(registered, nullptr);
}

TEST_F(CameraTransition, NamesItselfByKind) {
  // An unknown kind such as 4 gives an empty name, not null.
  const std::pair<int32_t, const char*> names[] = {
      {0, "Move Camera"}, {1, "Switch Camera"}, {2, "Level Camera"}, {3, "Frame Selection/Scene"}, {4, ""}};
  for (const auto& [kind, name] : names) EXPECT_STREQ(transition(0, target, kind)->name(), name);
}

TEST(CameraMove, MovesWithinTheWindowMergeAndUndoToTheFirstStart) {
  FakeWorld world;
  FakeCore core(world);
  FakeClock clock;
  CameraMoveAction first(core, translation(0), translation(1), clock);
  EXPECT_STREQ(first.name(), "Camera Move");
  // `second` starts 999 ms after `first` and merges; `late` starts 1001 ms after `second` and
  // stays a separate undo step.
  clock.advanceMs(999);
  CameraMoveAction second(core, translation(1), translation(2), clock);
  ASSERT_EQ(first.merge(second), Action::kMerged);
  clock.advanceMs(1001);
  CameraMoveAction late(core, translation(2), translation(3), clock);
  EXPECT_EQ(first.merge(late), Action::kNotMerged);

  // The merged action spans 0 to 2: undo skips the intermediate position 1, and redo goes straight
  // to the end of the second move.
  first.undo();
  EXPECT_EQ(offsetX(core.fakeScene.camera.transform), 0.0f);
  // An undo is the user's move, not an animation's.
  EXPECT_FALSE(core.fakeScene.camera.animated);
  first.redo();
  EXPECT_EQ(offsetX(core.fakeScene.camera.transform), 2.0f);
  // One reset comes from the undo and one from the redo; constructing and merging the actions
  // request none.
  ASSERT_EQ(core.resets.size(), 2u);
  EXPECT_EQ(core.resets[0].reasons, kldx::CoreEditing::kResetCameraChanged);
  EXPECT_TRUE(core.resets[0].refreshGizmos);
  EXPECT_FALSE(core.resets[0].resetLightCache);
}

}  // namespace
