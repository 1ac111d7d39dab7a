/*
 * Yields a shot's poses at its trimmed ends and builds the curved path a transition follows
 * between two shots. buildPath takes the end pose of one shot and the start pose of the next, and
 * adds the outer shots of the neighbouring transitions when there are any. The keys go to
 * buildPathSegments in time order.
 */
#include "anim/camera_animation.h"

#include <algorithm>
#include <vector>

namespace {

PathTransform transformOfKey(const CameraPoseKey& key) {
  PathTransform transform{};
  std::copy_n(key.begin(), transform.size(), transform.begin());
  return transform;
}

}  // namespace

CameraPoseKey CameraAnimation::startState() const {
  // An untrimmed shot takes the first key as recorded, whatever its time. The slot must hold a
  // key, since front() of an empty vector is undefined.
  if (trimStart() == 0.0) return camera->keyframes.front();
  return camera->sampleKeys(start() + trimStart());
}

CameraPoseKey CameraAnimation::endState() const {
  if (trimEnd() == 0.0) return camera->keyframes.back();
  return camera->sampleKeys(end() - trimEnd());
}

void CameraTransitionAnimation::setFromCamera(CameraAnimation* shot) { follow(from, shot); }

void CameraTransitionAnimation::setToCamera(CameraAnimation* shot) { follow(to, shot); }

void CameraTransitionAnimation::follow(QPointer<CameraAnimation>& end, CameraAnimation* shot) {
  // The old shot is let go first, or its destruction would still delete this transition.
  if (end) disconnect(end, &QObject::destroyed, this, &QObject::deleteLater);
  end = shot;
  if (end) connect(end, &QObject::destroyed, this, &QObject::deleteLater);
}

TransitionPath CameraTransitionAnimation::buildPath() const {
  if (!from || !to || !from->camera || !to->camera) return {};
  const double a = duration();
  // The single-precision times of the keys beyond the neighbours.
  const auto single = [](double t) { return static_cast<double>(static_cast<float>(t)); };
  std::vector<TransitionPathKey> keys;
  // The neighbouring transition is looked for two siblings back, past the shot in between.
  const auto* before = previousSibling ? qobject_cast<const CameraTransitionAnimation*>(previousSibling->previousSibling)
                                       : nullptr;
  if (before && before->from && before->from->camera)
    keys.push_back(makePathKey(single(-a), single(a), transformOfKey(before->from->endState()), before->easing,
                               before->from->bendiness));
  // The keys are spaced by this transition's own duration, however long the neighbours last: with
  // a duration of 2 they stand at -2, 0, 2 and 4.
  keys.push_back(makePathKey(0.0, a, transformOfKey(from->endState()), easing, from->bendiness));
  keys.push_back(makePathKey(a, 2.0 * a, transformOfKey(to->startState()), easing, to->bendiness));
  const auto* after =
      nextSibling ? qobject_cast<const CameraTransitionAnimation*>(nextSibling->nextSibling) : nullptr;
  if (after && after->to && after->to->camera)
    keys.push_back(makePathKey(single(2.0 * a), single(3.0 * a), transformOfKey(after->to->startState()),
                               after->easing, after->to->bendiness));
  return buildPathSegments(keys);
}
