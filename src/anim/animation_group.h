#pragma once
// Groups of animations: an ordered list of children that the group hands
// its time down to. A parallel group plays its children at the same time
// and spans them all; a sequential group plays them one after another and
// lasts as long as their trimmed durations together. The timeline's root
// is a parallel group of three sequential tracks.
//
// A group does not own its children: a child destroyed anywhere leaves
// every group that holds it.

#include <QList>

#include "anim/animation.h"

class AnimationGroup : public Animation {
  Q_OBJECT

 public:
  Q_INVOKABLE explicit AnimationGroup(QObject* parent = nullptr);

  // Inserts before the child at `index`, or appends when `index` is out of
  // range; the index it took. The same animation may be inserted twice.
  virtual int insertAnimation(Animation* anim, int index);
  // Removes the first entry of `anim` at or after `from` (counted from the
  // end when negative); the index it had, or -1.
  virtual int removeAnimation(Animation* anim, int from);

  const QList<Animation*>& children() const { return children_; }

  // Removes every child; the span follows from the removals.
  void reset() override;
  // The group's own frame rate first, then every child's.
  void setFps(double fps, bool keepFrames) override;

 Q_SIGNALS:
  void animationAdded(Animation* anim);
  void animationRemoved(Animation* anim);

 protected:
  // The child being destroyed while its entries are removed, else null:
  // nothing of it may be called then.
  const Animation* dyingChild() const { return dying_; }

 private:
  void relinkSiblings();

  QList<Animation*> children_;
  const Animation* dying_ = nullptr;
};

class AnimationGroupParallel : public AnimationGroup {
  Q_OBJECT

 public:
  Q_INVOKABLE explicit AnimationGroupParallel(QObject* parent = nullptr);

  int insertAnimation(Animation* anim, int index) override;
  int removeAnimation(Animation* anim, int from) override;
  // Every child gets the group's time unchanged.
  void propagateTime(bool force) override;

  // From the earliest child start to the latest child end.
  void updateSpan();
};

class AnimationGroupSequential : public AnimationGroup {
  Q_OBJECT

 public:
  Q_INVOKABLE explicit AnimationGroupSequential(QObject* parent = nullptr);

  int insertAnimation(Animation* anim, int index) override;
  int removeAnimation(Animation* anim, int from) override;
  // Children before the local time are set to their trimmed end, the one
  // that holds it to its place in it; later children are left alone. An
  // unclamped group hands a time past its end to its last child.
  void propagateTime(bool force) override;

  // As long as the children's trimmed durations together.
  void updateSpan();
};

Q_DECLARE_METATYPE(AnimationGroup*)
Q_DECLARE_METATYPE(AnimationGroupParallel*)
Q_DECLARE_METATYPE(AnimationGroupSequential*)
