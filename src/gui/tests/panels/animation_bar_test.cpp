/*
 * Tests the animation bar against a fake playback, a fake timeline and a clock that moves only
 * when a test moves it. Edits to the bar's boxes go out to the two fakes, and the undo steps they
 * make arrive in a real undo stack through the callback given to the bar. Tests then compare three
 * sides: what the boxes show, what the fakes received, and what the stack holds or restores.
 * Several tests clear a fake's log after construction, because building the bar already sends
 * values.
 */
#include "gui/animation_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QObject>
#include <QRadioButton>
#include <QSpinBox>

#include <memory>
#include <vector>

#include "gui/main_window/main_window_texts.h"
#include "gui_test_app.h"
#include "undo/undo_stack.h"

namespace {

// Speed, looping and frame rate are stored and read back, so undo can be checked on them. Forced
// sizes and resolution changes are just logged: renderSize stays 1280 by 720 whatever the bar asks
// for.
class FakeAnimationPlayback final : public AnimationPlayback {
 public:
  double speed() const override { return speedValue; }
  void setSpeed(double value) override { speedValue = value; }
  bool looping() const override { return loopingValue; }
  void setLooping(bool value) override { loopingValue = value; }
  double fps() const override { return fpsValue; }
  void setFps(double value) override { fpsValue = value; }
  int frameCount() const override { return 100; }
  void setForcedRenderSize(QSize size) override { forced.push_back(size); }
  QSize renderSize() const override { return render; }
  bool offlineRenderRunning() const override { return offline; }
  void onResolutionChange(int width, int height) override { resolutionChanges.emplace_back(width, height); }

  double speedValue = 1.0;
  bool loopingValue = false;
  double fpsValue = 25.0;
  std::vector<QSize> forced;
  QSize render{1280, 720};
  bool offline = false;
  std::vector<QSize> resolutionChanges;
};

class FakeAnimationTimeline final : public AnimationTimeline {
 public:
  void setSnapFrames(int frames) override { snapFrames.push_back(frames); }
  void setTimeDisplayMode(int mode) override { displayModes.push_back(mode); }
  void onTimelineChange() override { ++timelineChanges; }
  void setShotMode(bool on) override { shotMode = on; }
  void setAutoTransition(bool on) override { autoTransition = on; }

  std::vector<int> snapFrames;
  std::vector<int> displayModes;
  int timelineChanges = 0;
  bool shotMode = false;
  bool autoTransition = true;
};

class AnimationBarClock final : public UndoClock {
 public:
  // Tests count in milliseconds while the undo code reads microseconds, so 2000 here is reported
  // as 2000000.
  int64_t microseconds() const override { return nowMs * 1000; }
  int64_t nowMs = 0;
};

class AnimationBarTest : public gui_test::GuiTest {
 protected:
  AnimationBarTest() {
    bar = std::make_unique<AnimationBar>(
        playback, &timeline,
        [this](std::unique_ptr<Action> action) {
          // Offers the new step to the newest one first and pushes it only when that one did not
          // absorb it. Quick repeats of one edit can thus end as a single step.
          Action* top = stack.top();
          if (top == nullptr || top->merge(*action) != Action::kMerged) stack.push(std::move(action));
        },
        nullptr, clock);
  }

  FakeAnimationPlayback playback;
  FakeAnimationTimeline timeline;
  AnimationBarClock clock;
  UndoStack stack{50};
  // Declared after the fakes, the clock and the stack it refers to, so it is destroyed before
  // them.
  std::unique_ptr<AnimationBar> bar;
};

TEST_F(AnimationBarTest, StartsFromTheAnimationAndTheEditorsDefaults) {
  EXPECT_DOUBLE_EQ(bar->fpsBox()->value(), 25.0);
  EXPECT_EQ(timeline.snapFrames, std::vector<int>{1});
  EXPECT_TRUE(bar->forceResolutionBox()->isChecked());
  EXPECT_EQ(bar->widthBox()->value(), 1280);
  EXPECT_EQ(bar->heightBox()->value(), 720);
  // 1280 / 720 is 1.77777..., which the box rounds to four decimals; the tight tolerance checks
  // that rounding.
  EXPECT_NEAR(bar->aspectBox()->value(), 1.7778, 1e-9);
  EXPECT_FALSE(bar->aspectBox()->isEnabled());
  EXPECT_TRUE(bar->editorSettingsPanel()->isHidden());
  EXPECT_TRUE(bar->playbackSettingsPanel()->isHidden());
  EXPECT_EQ(bar->objectName(), "bgDark");
}

TEST_F(AnimationBarTest, SpeedChangesAreUndoableAndStayInRange) {
  QDoubleSpinBox* speed = bar->speedBox();
  speed->setValue(20.0);
  EXPECT_DOUBLE_EQ(speed->value(), 10.0);
  // Two seconds pass between the edits so that they stay separate steps; the count of 2 below
  // depends on it.
  clock.nowMs += 2000;
  speed->setValue(0.0);
  EXPECT_DOUBLE_EQ(speed->value(), 0.01);
  EXPECT_DOUBLE_EQ(playback.speedValue, 0.01);
  ASSERT_EQ(stack.count(), 2);
  EXPECT_STREQ(stack.top()->name(), "Playback speed changed");
  ASSERT_TRUE(stack.undo());
  EXPECT_DOUBLE_EQ(speed->value(), 10.0);
  EXPECT_DOUBLE_EQ(playback.speedValue, 10.0);
}

TEST_F(AnimationBarTest, LockedAspectSetsTheOtherSide) {
  bar->widthBox()->setValue(1920);
  // The locked shape is 1280 by 720, so a width of 1920 gives 1920 * 720 / 1280 = 1080. In the
  // other direction a height of 360 gives 640.
  EXPECT_EQ(bar->heightBox()->value(), 1080);
  EXPECT_EQ(playback.forced.back(), QSize(1920, 1080));
  EXPECT_EQ(playback.resolutionChanges, std::vector<QSize>{QSize(1920, 1080)});

  bar->heightBox()->setValue(360);
  EXPECT_EQ(bar->widthBox()->value(), 640);

  // Unlocked, the aspect follows the two sizes.
  bar->lockAspectAction()->trigger();
  EXPECT_TRUE(bar->aspectBox()->isEnabled());
  bar->widthBox()->setValue(720);
  EXPECT_EQ(bar->heightBox()->value(), 360);
  // 720 / 360 is 2. Typing 1.5 afterwards keeps the height and gives a width of 360 * 1.5 = 540.
  EXPECT_NEAR(bar->aspectBox()->value(), 2.0, 1e-9);

  // An aspect typed in sets the width.
  bar->aspectBox()->setValue(1.5);
  EXPECT_EQ(bar->widthBox()->value(), 540);
}

TEST_F(AnimationBarTest, ForceResolutionOffHidesTheSizesAndReleasesTheSize) {
  // isVisible is false for a child of a hidden parent, so bar and panel must be shown first;
  // otherwise the checks below would pass without the box doing anything.
  bar->show();
  bar->playbackSettingsPanel()->show();
  bar->forceResolutionBox()->setChecked(false);
  EXPECT_FALSE(bar->widthBox()->isVisible());
  EXPECT_FALSE(bar->aspectBox()->isVisible());
  // A forced size of 0 by 0 is how the bar lets go of the size; no resolution change goes with it.
  EXPECT_EQ(playback.forced, std::vector<QSize>{QSize(0, 0)});
  EXPECT_TRUE(playback.resolutionChanges.empty());
  ASSERT_EQ(stack.count(), 1);
  EXPECT_STREQ(stack.top()->name(), "Force resolution changed");

  ASSERT_TRUE(stack.undo());
  EXPECT_TRUE(bar->forceResolutionBox()->isChecked());
  EXPECT_TRUE(bar->widthBox()->isVisible());
  EXPECT_EQ(playback.forced.back(), QSize(1280, 720));
}

TEST_F(AnimationBarTest, AnOfflineRenderKeepsTheResolution) {
  playback.offline = true;
  bar->widthBox()->setValue(1920);
  // The forced size is still passed on during an offline render; what is held back is the
  // resolution change.
  EXPECT_EQ(playback.forced.back(), QSize(1920, 1080));
  EXPECT_TRUE(playback.resolutionChanges.empty());
}

TEST_F(AnimationBarTest, FpsChangeKeepsTheSnapInFrames) {
  bar->snapBox()->setValue(12);
  timeline.snapFrames.clear();
  bar->fpsBox()->setValue(50.0);
  EXPECT_DOUBLE_EQ(playback.fpsValue, 50.0);
  EXPECT_EQ(timeline.timelineChanges, 1);
  // The snap is sent again as the same 12 frames, though at 50 fps they last half as long as at
  // 25.
  EXPECT_EQ(timeline.snapFrames, std::vector<int>{12});
  ASSERT_EQ(stack.count(), 1);
  EXPECT_STREQ(stack.top()->name(), "Animation FPS changed");
}

TEST_F(AnimationBarTest, ALaterLoadsFrameRateShowsWithoutAStep) {
  playback.fpsValue = 30.0;  // a scene of its own rate was loaded
  timeline.snapFrames.clear();
  bar->refreshFps();
  EXPECT_DOUBLE_EQ(bar->fpsBox()->value(), 30.0);
  EXPECT_EQ(stack.count(), 0);
  EXPECT_EQ(timeline.timelineChanges, 1);
  EXPECT_EQ(timeline.snapFrames, std::vector<int>{1});
  // The next change records the loaded rate as the one to go back to.
  bar->fpsBox()->setValue(60.0);
  ASSERT_EQ(stack.count(), 1);
  stack.undo();
  EXPECT_DOUBLE_EQ(playback.fpsValue, 30.0);
}

TEST_F(AnimationBarTest, EditorSettingsReachTheTimeline) {
  bar->timeDisplayBox()->setCurrentIndex(2);
  EXPECT_EQ(timeline.displayModes, std::vector<int>{2});
  EXPECT_EQ(timeline.timelineChanges, 1);
  bar->shotButton()->setChecked(true);
  EXPECT_TRUE(timeline.shotMode);
  bar->autoTransitionBox()->setChecked(false);
  EXPECT_FALSE(timeline.autoTransition);
}

TEST_F(AnimationBarTest, PlayAndLoopActions) {
  std::vector<bool> triggered;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(bar.get(), &AnimationBar::playTriggered, &scope, [&triggered](bool on) { triggered.push_back(on); });
  bar->playAction()->trigger();
  EXPECT_EQ(bar->playAction()->text(), "Pause");
  EXPECT_EQ(bar->playAction()->property(kIconPathProperty).toString(), ":/res/icons/pause.svg");
  EXPECT_EQ(triggered, std::vector<bool>{true});
  // setChecked changes the text through the toggled state but does not count as a trigger, so the
  // signal count stays at 1.
  bar->playAction()->setChecked(false);
  EXPECT_EQ(bar->playAction()->text(), "Play");
  EXPECT_EQ(triggered.size(), 1u);

  bar->loopAction()->trigger();
  EXPECT_TRUE(playback.loopingValue);
}

}  // namespace
