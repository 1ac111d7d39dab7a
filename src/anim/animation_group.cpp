/*
 * Keeps an ordered child list and passes the group's time and frame rate down it. Insertion and
 * removal run through the base class, which edits the list, signals the change and relinks the
 * siblings; the derived class then adjusts the span. Span signals from the children lead back to
 * updateSpan. While a destroyed child is being removed, dying_ marks it so that the span and link
 * code passes over it.
 */
#include "anim/animation_group.h"

#include <algorithm>
#include <limits>

AnimationGroup::AnimationGroup(QObject* parent) : Animation(parent) {}

int AnimationGroup::insertAnimation(Animation* anim, int index) {
  int at = index;
  if (index < 0 || index >= children_.size()) {
    at = static_cast<int>(children_.size());
    children_.append(anim);
  } else {
    children_.insert(index, anim);
  }
  anim->setFps(fps(), false);
  Q_EMIT animationAdded(anim);
  // Every entry of a destroyed child goes. By then it is a QObject only:
  // the removals compare its address and call nothing of it.
  connect(anim, &QObject::destroyed, this, [this, anim] {
    dying_ = anim;
    // The call is virtual, so a derived group corrects its span too. An animation inserted twice
    // takes two removals, and a third call returns -1 and ends the loop.
    while (removeAnimation(anim, 0) >= 0) {
    }
    dying_ = nullptr;
  });
  relinkSiblings();
  return at;
}

int AnimationGroup::removeAnimation(Animation* anim, int from) {
  const auto count = static_cast<int>(children_.size());
  // With 3 children, -1 searches from index 2 and -5 from index 0.
  const int first = from < 0 ? std::max(0, count + from) : from;
  int found = -1;
  for (int i = first; i < count; ++i) {
    if (children_[i] == anim) {
      found = i;
      break;
    }
  }
  if (found >= 0) {
    children_.removeAt(found);
    Q_EMIT animationRemoved(anim);
  }
  relinkSiblings();
  return found;
}

void AnimationGroup::relinkSiblings() {
  for (qsizetype i = 0; i < children_.size(); ++i) {
    // A child listed twice still has an entry here after its first removal, and writing its links
    // would touch a destroyed object.
    if (children_[i] == dying_) continue;
    children_[i]->previousSibling = i > 0 ? children_[i - 1] : nullptr;
    children_[i]->nextSibling = i + 1 < children_.size() ? children_[i + 1] : nullptr;
  }
}

// Passing the last index takes out exactly that entry, even when the same animation also stands
// earlier in the list.
void AnimationGroup::reset() {
  while (!children_.isEmpty()) removeAnimation(children_.last(), static_cast<int>(children_.size()) - 1);
}

void AnimationGroup::setFps(double fps, bool keepFrames) {
  Animation::setFps(fps, keepFrames);
  for (Animation* child : children_) child->setFps(fps, keepFrames);
}

AnimationGroupParallel::AnimationGroupParallel(QObject* parent) : AnimationGroup(parent) {}

int AnimationGroupParallel::insertAnimation(Animation* anim, int index) {
  const int at = AnimationGroup::insertAnimation(anim, index);
  if (at < 0) return at;
  connect(anim, &Animation::spanChanged, this, &AnimationGroupParallel::updateSpan);
  updateSpan();
  return at;
}

int AnimationGroupParallel::removeAnimation(Animation* anim, int from) {
  const int at = AnimationGroup::removeAnimation(anim, from);
  if (at < 0) return at;
  if (anim != dyingChild()) {
    disconnect(anim, &Animation::spanChanged, this, &AnimationGroupParallel::updateSpan);
    // Only a child on an edge of the span can shrink it: beside a child from 0 to 5, removing one
    // from 2 to 4 changes nothing.
    if (anim->start() == start() || anim->end() == end()) updateSpan();
  } else {
    updateSpan();
  }
  return at;
}

void AnimationGroupParallel::updateSpan() {
  // With no child counted, minStart stays above maxEnd and the span becomes 0, 0.
  double minStart = 1e99, maxEnd = -1e99;
  for (const Animation* child : children()) {
    // The further entries of a child being destroyed count no more.
    if (child == dyingChild()) continue;
    minStart = std::min(minStart, child->start());
    maxEnd = std::max(maxEnd, child->end());
  }
  if (minStart > maxEnd) {
    setSpan(0, 0);
  } else {
    setSpan(minStart, maxEnd - minStart);
  }
}

void AnimationGroupParallel::propagateTime(bool force) {
  if (!isEnabled()) return;
  Q_EMIT timeChanged(time());
  for (Animation* child : children()) child->setTime(time(), force);
}

AnimationGroupSequential::AnimationGroupSequential(QObject* parent) : AnimationGroup(parent) {}

int AnimationGroupSequential::insertAnimation(Animation* anim, int index) {
  const int at = AnimationGroup::insertAnimation(anim, index);
  if (at < 0) return at;
  setSpan(start(), duration() + anim->trimmedDuration());
  connect(anim, &Animation::spanChanged, this, &AnimationGroupSequential::updateSpan);
  connect(anim, &Animation::offsetsChanged, this, &AnimationGroupSequential::updateSpan);
  return at;
}

int AnimationGroupSequential::removeAnimation(Animation* anim, int from) {
  const int at = AnimationGroup::removeAnimation(anim, from);
  if (at < 0) return at;
  if (anim != dyingChild()) {
    disconnect(anim, &Animation::spanChanged, this, &AnimationGroupSequential::updateSpan);
    disconnect(anim, &Animation::offsetsChanged, this, &AnimationGroupSequential::updateSpan);
    // An emptied group gets exactly 0, so no rounding from the subtractions remains.
    setSpan(start(), children().isEmpty() ? 0.0 : duration() - anim->trimmedDuration());
  } else {
    updateSpan();
  }
  return at;
}

void AnimationGroupSequential::updateSpan() {
  double total = 0;
  for (const Animation* child : children())
    if (child != dyingChild()) total += child->trimmedDuration();
  setSpan(start(), total);
}

void AnimationGroupSequential::propagateTime(bool force) {
  if (!isEnabled()) return;
  Q_EMIT timeChanged(time());
  const double local = time() - start();
  double offset = start();
  const QList<Animation*>& list = children();
  for (qsizetype i = 0; i < list.size(); ++i) {
    Animation* child = list[i];
    const double d = child->trimmedDuration();
    // The comparison is strict, so a border belongs to the later child. In a group starting at 0
    // with trimmed durations 2 and 3, time 2.5 sets the first child to its trimmed end and puts
    // the second 0.5 past its trimmed start.
    const bool holdsTime = offset + d > local;
    const bool runsOn = i + 1 == list.size() && isUnclamped();
    if (holdsTime || runsOn) {
      child->setTime(child->trimStart() + child->start() + (local - offset), force);
      return;
    }
    child->setTime(child->end() - child->trimEnd(), force);
    offset += d;
  }
}
