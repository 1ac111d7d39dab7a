#include "app/camera_scene_state_transition.h"

#include <algorithm>

#include "app/camera_config.h"
#include "app/camera_timeline.h"

namespace {

// The sub-state of `kind` the shot's slot's scene state names; "NONE" for
// anything but a shot with a scene state of the model.
QString shotSubState(const TimelineClip* item, SubStateType kind, const SceneStatesModel& model) {
  const auto* shot = qobject_cast<const CameraShotClip*>(item);
  const CameraConfig* slot = shot ? shot->slot() : nullptr;
  if (!slot || slot->sceneStateIndex < 0 || slot->sceneStateIndex >= static_cast<int>(model.sceneStates.size()))
    return kNoSubStateName;
  return model.subStateNames(slot->sceneStateIndex).of(kind);
}

// The transition time behind (`total`) and of the whole change (`span`)
// between the shot naming `from` before and the shot naming `to` after.
double changeFactor(const std::vector<TimelineClip*>& track, std::size_t position, SubStateType kind,
                    const QString& from, const QString& to, const SceneStatesModel& model, double elapsed) {
  double total = 0.0;
  double span = 0.0;
  for (std::size_t k = position + 1; k-- > 0;) {
    const auto* transition = qobject_cast<const CameraTransitionClip*>(track[k]);
    if (!transition) continue;
    if (k != position) {
      total += transition->duration();
      span += transition->duration();
    }
    if (shotSubState(transition->before(), kind, model) == from) break;
  }
  for (std::size_t j = position; j < track.size(); ++j) {
    const auto* transition = qobject_cast<const CameraTransitionClip*>(track[j]);
    if (!transition) continue;
    span += transition->duration();
    if (shotSubState(transition->after(), kind, model) == to) break;
  }
  return (total + elapsed) / span;
}

}  // namespace

CameraSceneStateBlend cameraSceneStateBlend(const CameraTransitionClip& transition,
                                            const std::vector<TimelineClip*>& track, const SceneStatesModel& model,
                                            double elapsed) {
  CameraSceneStateBlend blend;
  const auto at = std::ranges::find(track, &transition);
  if (at == track.end()) return blend;
  blend.onTrack = true;
  const auto position = static_cast<std::size_t>(at - track.begin());
  for (std::size_t t = 0; t < kSubStateTypeCount; ++t) {
    const auto kind = static_cast<SubStateType>(t);
    QString from = kNoSubStateName;
    for (std::size_t k = position; k-- > 0;) {
      if (QString name = shotSubState(track[k], kind, model); name != kNoSubStateName) {
        from = std::move(name);
        break;
      }
    }
    QString to = kNoSubStateName;
    for (std::size_t k = position + 1; k < track.size(); ++k) {
      if (QString name = shotSubState(track[k], kind, model); name != kNoSubStateName) {
        to = std::move(name);
        break;
      }
    }
    // With one end unnamed the kind switches to the named one and stays.
    if (from == kNoSubStateName) from = to;
    if (to == kNoSubStateName) to = from;
    const bool blends = from != kNoSubStateName && from != to;
    blend.factors[t] = blends ? changeFactor(track, position, kind, from, to, model, elapsed) : elapsed;
    blend.from.of(kind) = std::move(from);
    blend.to.of(kind) = std::move(to);
  }
  return blend;
}
