// An animation's span, trims, clamped and looping times, frame numbers and
// signals.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>

#include "anim/animation.h"

namespace {

// One row of the time test: the span and trims in seconds, the time asked for and the time the
// animation should then hold.
struct TimeCase {
  const char* name;
  double start, duration, trimStart, trimEnd;
  bool looping, unclamped;
  double asked, expected;
};

// A scene may declare a span whose frames no int holds (a hundred million
// time codes at 24 frames a second): its frame counts stop at the largest
// int instead of overflowing.
TEST(Animation, FramesOfASpanPastAnyIntStopAtTheLargest) {
  Animation a;
  // At the default 24 frames a second this is 2.4e9 frames, above the largest 32-bit int,
  // 2147483647.
  a.setSpan(0, 1e8);
  a.setTrimEnd(1e8);
  EXPECT_EQ(a.durationFrames(), std::numeric_limits<int>::max());
  EXPECT_EQ(a.trimEndFrames(), std::numeric_limits<int>::max());
}

class AnimationTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(AnimationTime, HoldsTheTimeInsideTheTrimmedSpan) {
  const TimeCase& c = GetParam();
  Animation a;
  a.setSpan(c.start, c.duration);
  a.setTrimStart(c.trimStart);
  a.setTrimEnd(c.trimEnd);
  a.setLooping(c.looping);
  a.setUnclamped(c.unclamped);
  // Set last, because the span, the trims and both flags decide what becomes of the time asked
  // for.
  a.setTime(c.asked);
  EXPECT_DOUBLE_EQ(a.time(), c.expected);
  // Frames round to the nearest at the default rate: 4.25 s is frame 102.
  EXPECT_EQ(a.frame(), static_cast<int>(c.expected * 24 + 0.5));
}

// Trims of 2 and 3 on a 10 s span leave 2 to 7, five seconds long. The looping rows expect a time
// one such length away: 12 - 5 = 7 and 1 + 5 = 6. The row names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationTime,
    ::testing::Values(TimeCase{"PastTheEnd", 0, 10, 2, 3, false, false, 12, 7},
                      TimeCase{"LoopingPastTheEndWrapsThenClamps", 0, 10, 2, 3, true, false, 12, 7},
                      TimeCase{"LoopingBeforeTheStartWraps", 0, 10, 2, 3, true, false, 1, 6},
                      TimeCase{"BeforeTheStart", 0, 10, 2, 3, false, false, 1, 2},
                      TimeCase{"Inside", 0, 10, 2, 3, false, false, 4.25, 4.25},
                      TimeCase{"UnclampedRunsOn", 0, 10, 2, 3, false, true, 15, 15},
                      TimeCase{"ShiftedSpan", 5, 10, 0, 0, false, false, 1, 5},
                      TimeCase{"EmptySpan", 0, 0, 0, 0, false, false, 5, 0}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

TEST(Animation, ANewOneHasItsDefaultsAndAnEmptySpanStillReportsItsTime) {
  Animation a;
  EXPECT_EQ(a.fps(), 24.0);
  EXPECT_EQ(a.speed(), 1.0);
  EXPECT_TRUE(a.isEnabled());
  EXPECT_EQ(a.start(), 0.0);
  EXPECT_EQ(a.duration(), 0.0);
  QSignalSpy times(&a, &Animation::timeChanged);
  // The trimmed duration is 0: the equal time is forced through.
  a.setTime(5);
  a.setTime(0);
  // Both calls land on 0, the only time an empty span has, and each must signal although the time
  // did not change.
  ASSERT_EQ(times.count(), 2);
  EXPECT_EQ(times.at(0).at(0).toDouble(), 0.0);
}

TEST(Animation, SameTimeOrTrimTwiceSignalsOnce) {
  Animation a;
  a.setSpan(0, 10);
  QSignalSpy times(&a, &Animation::timeChanged);
  QSignalSpy offsets(&a, &Animation::offsetsChanged);
  a.setTime(3);
  a.setTime(3);
  a.setTrimStart(1);
  a.setTrimStart(1);
  EXPECT_EQ(times.count(), 1);
  ASSERT_EQ(offsets.count(), 1);
  EXPECT_EQ(offsets.at(0).at(0).toDouble(), 1.0);
  // A trim does not move the time.
  a.setTrimStart(5);
  // The held time may thus lie before the trimmed start, here 3 against 5.
  EXPECT_EQ(a.time(), 3.0);
}

struct SpanCase {
  double trimStart, trimEnd, newDuration;
  double expectedTrimStart, expectedTrimEnd;
};

class AnimationSpan : public ::testing::TestWithParam<SpanCase> {};

// The start trim is kept up to the new duration, and the end trim shrinks to what both trims
// leave. For trims 2 and 3 and a new duration of 6 that is 6 - 2 - 3 = 1; for 4 nothing is left,
// so 0. A start trim of 8 on a span of 5 becomes 5.
TEST_P(AnimationSpan, ANewSpanCutsTheTrimsToWhatIsLeft) {
  const SpanCase& c = GetParam();
  Animation a;
  a.setSpan(0, 10);
  a.setTrimStart(c.trimStart);
  a.setTrimEnd(c.trimEnd);
  QSignalSpy offsets(&a, &Animation::offsetsChanged);
  QSignalSpy spans(&a, &Animation::spanChanged);
  a.setSpan(0, c.newDuration);
  EXPECT_DOUBLE_EQ(a.trimStart(), c.expectedTrimStart);
  EXPECT_DOUBLE_EQ(a.trimEnd(), c.expectedTrimEnd);
  // Cut trims are not signalled on their own, so a listener that shows trims must also read them
  // again on spanChanged.
  EXPECT_EQ(offsets.count(), 0);
  ASSERT_EQ(spans.count(), 1);
  EXPECT_EQ(spans.at(0).at(1).toDouble(), c.newDuration);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimationSpan,
                         ::testing::Values(SpanCase{2, 3, 6, 2, 1}, SpanCase{2, 3, 4, 2, 0}, SpanCase{8, 1, 5, 5, 0},
                                           SpanCase{1, 1, 20, 1, 1}));

TEST(Animation, TheSameSpanChangesNothing) {
  Animation a;
  a.setSpan(1, 2);
  QSignalSpy spans(&a, &Animation::spanChanged);
  a.setSpan(1, 2);
  EXPECT_EQ(spans.count(), 0);
}

// Positions round to the nearest frame, while durations round down unless they miss a whole frame
// by very little: 0.99996 s is 23.999 frames and counts as 24, but 0.99 s is 23.76 and counts as
// 23.
TEST(Animation, FramesRoundToTheNearestAndDurationsForgiveRounding) {
  Animation a;
  a.setSpan(0.5 / 24, 1.0);
  EXPECT_EQ(a.startFrame(), 1);  // halves go up
  EXPECT_EQ(a.durationFrames(), 24);
  a.setSpan(0, 0.99996);
  EXPECT_EQ(a.durationFrames(), 24);
  a.setSpan(0, 0.99);
  EXPECT_EQ(a.durationFrames(), 23);
  a.setTrimStart(0.25);
  EXPECT_EQ(a.trimStartFrames(), 6);
  // 0.99 - 0.25 = 0.74 s is 17.76 frames, rounded down to 17.
  EXPECT_EQ(a.trimmedDurationFrames(), 17);
}

TEST(Animation, AFrameRateOfZeroBecomesOne) {
  Animation a;
  a.setFps(0, false);
  EXPECT_EQ(a.fps(), 1.0);
}

TEST(Animation, ANewFrameRateKeepsTheFramesOrTheTimes) {
  Animation a;
  a.setSpan(1, 2);
  a.setTime(2);
  // With true the frame numbers stay and the seconds change: start frame 24 at 48 frames a second
  // is 0.5 s.
  a.setFps(48, true);
  EXPECT_EQ(a.startFrame(), 24);
  EXPECT_EQ(a.durationFrames(), 48);
  EXPECT_DOUBLE_EQ(a.start(), 0.5);
  EXPECT_DOUBLE_EQ(a.duration(), 1.0);
  EXPECT_DOUBLE_EQ(a.time(), 1.0);  // frame 48 at 48 frames a second
  // With false the seconds stay and the frames are counted anew: 0.5 s is now frame 12, and the
  // time of 1 s is frame 24.
  a.setFps(24, false);
  EXPECT_DOUBLE_EQ(a.start(), 0.5);
  EXPECT_EQ(a.startFrame(), 12);
  EXPECT_EQ(a.frame(), 24);
}

TEST(Animation, AdvanceAndStepFollowSpeedAndDirection) {
  Animation a;
  a.setSpan(0, 10);
  a.setSpeed(2);
  // Advancing scales by the speed: 1.5 s at speed 2 moves 3 s, and 0.5 s in reverse moves back 1
  // s.
  a.advance(1.5);
  EXPECT_DOUBLE_EQ(a.time(), 3.0);
  a.setReversed(true);
  a.advance(0.5);
  EXPECT_DOUBLE_EQ(a.time(), 2.0);
  // A step is one frame whatever the speed: from 2 s, frame 48, it goes back to 47, and two steps
  // forward then reach 49.
  a.stepFrame();
  EXPECT_EQ(a.frame(), 47);
  a.setReversed(false);
  a.stepFrame();
  a.stepFrame();
  EXPECT_EQ(a.frame(), 49);
}

// Disabling silences the signal but does not freeze the time, so time and frame still have to be
// right.
TEST(Animation, ADisabledOneMovesSilently) {
  Animation a;
  a.setSpan(0, 10);
  a.setEnabled(false);
  QSignalSpy times(&a, &Animation::timeChanged);
  a.setTime(4);
  EXPECT_EQ(a.time(), 4.0);
  EXPECT_EQ(a.frame(), 96);
  EXPECT_EQ(times.count(), 0);
}

// The trims leave 1 to 8. Playing forward ends at 8 and playing in reverse ends at 1, so the same
// time can be finished in one direction only; a looping animation does not finish at either.
TEST(Animation, FinishesAtTheTrimmedEndItPlaysTowards) {
  Animation a;
  a.setSpan(0, 10);
  a.setTrimStart(1);
  a.setTrimEnd(2);
  a.setTime(8);
  EXPECT_TRUE(a.isFinished());
  a.setReversed(true);
  EXPECT_FALSE(a.isFinished());
  a.setTime(1);
  EXPECT_TRUE(a.isFinished());
  a.setLooping(true);
  EXPECT_FALSE(a.isFinished());
}

TEST(Animation, ResetClearsSpanAndTrims) {
  Animation a;
  a.setSpan(1, 5);
  a.setTrimStart(1);
  a.setTrimEnd(1);
  a.reset();
  EXPECT_EQ(a.start(), 0.0);
  EXPECT_EQ(a.duration(), 0.0);
  EXPECT_EQ(a.trimStart(), 0.0);
  EXPECT_EQ(a.trimEnd(), 0.0);
}

// newInstance finds only constructors marked Q_INVOKABLE and returns null otherwise, so this fails
// if the mark is lost. The caller owns the object and deletes it.
TEST(Animation, TheMetaTypeSystemMakesOneWithoutArguments) {
  QObject* made = Animation::staticMetaObject.newInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(qobject_cast<Animation*>(made), nullptr);
  delete made;
}

}  // namespace
