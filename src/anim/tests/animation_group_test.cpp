// Groups: the spans parallel and sequential groups take from their
// children, the times they hand down, sibling links and destroyed children.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <vector>

#include "anim/animation_group.h"

namespace {

// The caller owns the child, and the groups get only its raw pointer. The tests declare their
// groups before their children, so the children are destroyed first and leave the groups while
// these still exist.
std::unique_ptr<Animation> spanning(double start, double duration, double trimStart = 0, double trimEnd = 0) {
  auto a = std::make_unique<Animation>();
  a->setSpan(start, duration);
  a->setTrimStart(trimStart);
  a->setTrimEnd(trimEnd);
  return a;
}

// The first two children cover 1 to 3 and 0.5 to 1.5, so the group covers 0.5 to 3. The inner one,
// 1 to 1.5, touches neither edge.
TEST(AnimationGroupParallel, SpansItsChildrenAndKeepsItsSpanWhenAnInnerOneLeaves) {
  AnimationGroupParallel group;
  EXPECT_EQ(group.start(), 0.0);
  EXPECT_EQ(group.duration(), 0.0);
  auto a = spanning(1, 2), b = spanning(0.5, 1), inner = spanning(1, 0.5);
  group.insertAnimation(a.get(), -1);
  group.insertAnimation(b.get(), -1);
  EXPECT_DOUBLE_EQ(group.start(), 0.5);
  EXPECT_DOUBLE_EQ(group.end(), 3.0);
  group.insertAnimation(inner.get(), -1);
  // The second argument is the index the search starts from; the result is the index the child
  // had.
  EXPECT_EQ(group.removeAnimation(inner.get(), 0), 2);
  EXPECT_DOUBLE_EQ(group.start(), 0.5);
  EXPECT_DOUBLE_EQ(group.end(), 3.0);
  // A child's new span widens the group.
  a->setSpan(1, 5);
  EXPECT_DOUBLE_EQ(group.end(), 6.0);
  group.removeAnimation(a.get(), 0);
  // Only the child from 0.5 to 1.5 is left, so the group must shrink as well as grow.
  EXPECT_DOUBLE_EQ(group.end(), 1.5);
}

TEST(AnimationGroupParallel, HandsEveryChildTheSameTime) {
  AnimationGroupParallel group;
  auto early = spanning(0, 2), late = spanning(3, 2);
  group.insertAnimation(early.get(), -1);
  group.insertAnimation(late.get(), -1);
  group.setTime(1);
  EXPECT_DOUBLE_EQ(early->time(), 1.0);
  EXPECT_DOUBLE_EQ(late->time(), 3.0);  // clamped to its start
  // Past the early child's end at 2, so that one stays there while the late one follows.
  group.setTime(4.5);
  EXPECT_DOUBLE_EQ(early->time(), 2.0);
  EXPECT_DOUBLE_EQ(late->time(), 4.5);
}

// Children count by their trimmed durations: 4 - 1 - 1 = 2, then 0, then 5 - 1 - 1 = 3. A child's
// own start does not place it on the track; its order does.
TEST(AnimationGroupSequential, PlacesTheLocalTimeInTheChildThatHoldsIt) {
  AnimationGroupSequential track;
  auto first = spanning(0, 4, 1, 1), empty = spanning(0, 0), third = spanning(10, 5, 1, 1);
  track.insertAnimation(first.get(), -1);
  track.insertAnimation(empty.get(), -1);
  track.insertAnimation(third.get(), -1);
  EXPECT_DOUBLE_EQ(track.duration(), 5.0);  // 2 + 0 + 3
  // Time 2 is the border between the children: the first is at its trimmed end, 4 - 1 = 3, and the
  // third at its trimmed start, 10 + 1 = 11.
  track.setTime(2);
  EXPECT_DOUBLE_EQ(first->time(), 3.0);  // its trimmed end
  EXPECT_DOUBLE_EQ(third->time(), 11.0);
  track.setTime(3.5);
  // 3.5 less the 2 seconds before the third child is 1.5, counted from its trimmed start at 11.
  EXPECT_DOUBLE_EQ(third->time(), 12.5);
  // Past the end every child sits at its trimmed end ...
  track.setUnclamped(true);
  // The third child is handed 11 + (7 - 2) = 16 and clamps it to its trimmed end, 10 + 5 - 1 = 14.
  track.setTime(7);
  EXPECT_DOUBLE_EQ(first->time(), 3.0);
  // ... but an unclamped track hands the rest to its last child, which
  // clamps by its own rules.
  EXPECT_DOUBLE_EQ(third->time(), 14.0);
  third->setUnclamped(true);
  track.setTime(8);
  // With its own clamp off, the child keeps the whole rest of 8 - 2 = 6 seconds.
  EXPECT_DOUBLE_EQ(third->time(), 11.0 + 6.0);
}

TEST(AnimationGroupSequential, FollowsItsChildrensTrimsAndRemovals) {
  AnimationGroupSequential track;
  auto a = spanning(0, 2), b = spanning(0, 3);
  track.insertAnimation(a.get(), -1);
  track.insertAnimation(b.get(), -1);
  EXPECT_DOUBLE_EQ(track.duration(), 5.0);
  // The track must follow a trim made on the child directly, without a call on the track itself.
  b->setTrimEnd(1);
  EXPECT_DOUBLE_EQ(track.duration(), 4.0);
  track.removeAnimation(a.get(), 0);
  EXPECT_DOUBLE_EQ(track.duration(), 2.0);
  track.removeAnimation(b.get(), 0);
  EXPECT_DOUBLE_EQ(track.duration(), 0.0);
}

TEST(AnimationGroup, ADisabledGroupNeitherSignalsNorMovesItsChildren) {
  AnimationGroupParallel parallel;
  AnimationGroupSequential sequential;
  auto a = spanning(0, 5), b = spanning(0, 5);
  parallel.insertAnimation(a.get(), -1);
  sequential.insertAnimation(b.get(), -1);
  for (AnimationGroup* group : std::vector<AnimationGroup*>{&parallel, &sequential}) {
    group->setEnabled(false);
    // Created after the group is disabled, so it counts only what setTime emits.
    QSignalSpy times(group, &Animation::timeChanged);
    group->setTime(3);
    EXPECT_EQ(times.count(), 0);
  }
  EXPECT_EQ(a->time(), 0.0);
  EXPECT_EQ(b->time(), 0.0);
}

TEST(AnimationGroup, InsertsAtItsIndexOrAppendsAndKeepsSiblingLinks) {
  AnimationGroupSequential track;
  auto a = spanning(0, 1), b = spanning(0, 1), c = spanning(0, 1);
  EXPECT_EQ(track.insertAnimation(a.get(), -1), 0);
  // Index 7 is past the end of a list of one, so the child is appended and 1 is returned.
  EXPECT_EQ(track.insertAnimation(b.get(), 7), 1);
  EXPECT_EQ(track.insertAnimation(c.get(), 1), 1);
  ASSERT_EQ(track.children(), (QList<Animation*>{a.get(), c.get(), b.get()}));
  EXPECT_EQ(a->previousSibling, nullptr);
  EXPECT_EQ(a->nextSibling, c.get());
  EXPECT_EQ(c->previousSibling, a.get());
  EXPECT_EQ(c->nextSibling, b.get());
  EXPECT_EQ(b->nextSibling, nullptr);
  EXPECT_EQ(track.removeAnimation(c.get(), -1), -1);  // searched from the last entry only
  // A negative start counts from the end: -2 in a list of three begins at index 1, where the child
  // is.
  EXPECT_EQ(track.removeAnimation(c.get(), -2), 1);
  EXPECT_EQ(a->nextSibling, b.get());
  EXPECT_EQ(b->previousSibling, a.get());
}

// The same child sits twice in the track and once in the root, so the track lasts 1 + 2 + 2 = 5
// seconds. Its destruction must clear all three entries, or a group would keep a dangling pointer.
TEST(AnimationGroup, ADestroyedChildLeavesEveryGroupOncePerEntry) {
  AnimationGroupParallel root;
  AnimationGroupSequential track;
  auto keep = spanning(0, 1);
  auto gone = spanning(0, 2);
  track.insertAnimation(keep.get(), -1);
  track.insertAnimation(gone.get(), -1);
  track.insertAnimation(gone.get(), -1);
  root.insertAnimation(gone.get(), -1);
  EXPECT_DOUBLE_EQ(track.duration(), 5.0);
  QSignalSpy removed(&track, &AnimationGroup::animationRemoved);
  // This is the smart pointer's reset, which destroys the animation, not Animation::reset.
  gone.reset();
  EXPECT_EQ(removed.count(), 2);
  EXPECT_EQ(track.children(), QList<Animation*>{keep.get()});
  EXPECT_TRUE(root.children().isEmpty());
  EXPECT_DOUBLE_EQ(track.duration(), 1.0);
  EXPECT_DOUBLE_EQ(root.duration(), 0.0);
  // The surviving child must not keep a link to the destroyed one.
  EXPECT_EQ(keep->nextSibling, nullptr);
}

TEST(AnimationGroup, ResetEmptiesTheGroupAndAFrameRateReachesEveryChild) {
  AnimationGroupSequential track;
  auto a = spanning(0, 1), b = spanning(0, 2);
  track.insertAnimation(a.get(), -1);
  track.insertAnimation(b.get(), -1);
  track.setFps(30, false);
  EXPECT_EQ(a->fps(), 30.0);
  EXPECT_EQ(b->durationFrames(), 60);
  // 1 s and 2 s at 30 frames a second give 30 + 60 = 90 frames.
  EXPECT_EQ(track.durationFrames(), 90);
  // Emptying the group leaves its frame rate at 30, which the child inserted below then takes.
  track.reset();
  EXPECT_TRUE(track.children().isEmpty());
  EXPECT_EQ(track.duration(), 0.0);
  // A child inserted later takes the group's frame rate.
  auto c = spanning(0, 1);
  track.insertAnimation(c.get(), -1);
  EXPECT_EQ(c->fps(), 30.0);
}

}  // namespace
