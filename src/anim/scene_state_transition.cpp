/*
 * Works out, for each sub-state type, the two names a camera transition moves between and its
 * progress along that change. The constructor finds the transition on the track, searches back and
 * ahead for the nearest named sub-states, then calls computeFactors, which relies on the names and
 * the position already being stored.
 */
#include "anim/scene_state_transition.h"

#include "anim/camera_animation.h"

namespace {

// The sub-state of `type` the shot's slot's scene state names; "NONE" for
// a missing shot or slot and a slot without a scene state of the model.
QString shotSubState(const Animation* item, SubStateType type, const SceneStatesModel& model) {
  const auto* shot = qobject_cast<const CameraAnimation*>(item);
  const CameraConfig* slot = shot ? shot->camera.data() : nullptr;
  if (!slot || slot->sceneStateIndex < 0 || slot->sceneStateIndex >= static_cast<int>(model.sceneStates.size()))
    return kNoSubStateName;
  return model.subStateNames(slot->sceneStateIndex).of(type);
}

}  // namespace

// The track and the model are kept by reference, so both must outlive this object.
SceneStateTransition::SceneStateTransition(const CameraTransitionAnimation* transition_,
                                           const QList<Animation*>& track_, const SceneStatesModel& model_,
                                           double elapsed)
    : transition(transition_), track(track_), model(model_) {
  position = track.indexOf(transition);
  if (position < 0) return;
  for (std::size_t t = 0; t < kSubStateTypeCount; ++t) {
    const auto type = static_cast<SubStateType>(t);
    QString from = kNoSubStateName;
    // Tests k before lowering it: from position 3 it visits 2, 1 and 0, nearest first.
    for (qsizetype k = position; k-- > 0;) {
      if (QString name = subStateAt(type, k); name != kNoSubStateName) {
        from = std::move(name);
        break;
      }
    }
    QString to = nextNamedSubState(type);
    // With one end unnamed the type switches to the named one and stays.
    if (from == kNoSubStateName) from = to;
    if (to == kNoSubStateName) to = from;
    fromNames.of(type) = std::move(from);
    toNames.of(type) = std::move(to);
  }
  computeFactors(elapsed);
}

QString SceneStateTransition::subStateAt(SubStateType type, qsizetype index) const {
  // QList::value gives null for an index outside the track, which ends as "NONE".
  return shotSubState(track.value(index), type, model);
}

QString SceneStateTransition::nextNamedSubState(SubStateType type) const {
  for (qsizetype k = position + 1; k < track.size(); ++k)
    if (QString name = subStateAt(type, k); name != kNoSubStateName) return name;
  return kNoSubStateName;
}

void SceneStateTransition::computeFactors(double elapsed) {
  factors.assign(kSubStateTypeCount, elapsed);
  for (std::size_t t = 0; t < kSubStateTypeCount; ++t) {
    const auto type = static_cast<SubStateType>(t);
    const QString& a = fromNames.of(type);
    const QString& b = toNames.of(type);
    if (a == kNoSubStateName || b == kNoSubStateName || a == b) continue;
    double total = 0.0;
    double span = 0.0;
    for (qsizetype k = position + 1; k-- > 0;) {
      const auto* item = qobject_cast<const CameraTransitionAnimation*>(track[k]);
      if (!item) continue;
      // The current transition adds only its elapsed time to the total; its full duration joins
      // the span in the loop below.
      if (k != position) {
        total += item->duration();
        span += item->duration();
      }
      if (shotSubState(item->fromCamera(), type, model) == a) break;
    }
    for (qsizetype j = position; j < track.size(); ++j) {
      const auto* item = qobject_cast<const CameraTransitionAnimation*>(track[j]);
      if (!item) continue;
      span += item->duration();
      if (shotSubState(item->toCamera(), type, model) == b) break;
    }
    // With A, a 2 s transition, an unnamed shot, a 3 s transition and B, 1 s into the second gives
    // (2 + 1) / 5 = 0.6.
    factors[t] = (total + elapsed) / span;
  }
}
