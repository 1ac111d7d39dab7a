#pragma once
// Which sub-states each kind moves between during one transition of the
// camera track, and how far along it is. A kind changes across every
// transition from the shot that last names a sub-state of it to the shot
// that names one next; shots naming none and pauses do not interrupt it,
// and only transition time counts (a held shot pauses the change).

#include <QObject>

#include <array>
#include <vector>

#include "scene_states/scene_states_model.h"

class TimelineClip;
class CameraTransitionClip;

struct CameraSceneStateBlend {
  // False when the transition is not on the track: nothing is blended.
  bool onTrack = false;
  SubStateNames from;
  SubStateNames to;
  // By kind; a kind with nothing to blend (a "NONE" end, or equal names)
  // keeps the elapsed time, which applies its sub-state whatever it is.
  std::array<double, kSubStateTypeCount> factors{};
};

// The blend of `transition` at `elapsed` seconds from its start, over the
// items of its camera track in order.
CameraSceneStateBlend cameraSceneStateBlend(const CameraTransitionClip& transition,
                                            const std::vector<TimelineClip*>& track, const SceneStatesModel& model,
                                            double elapsed);
