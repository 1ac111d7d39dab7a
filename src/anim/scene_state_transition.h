#pragma once
// Which sub-states each type moves between during one transition of the
// camera track, and how far along it is. A type changes across every
// transition from the shot that last names a sub-state of it to the shot
// that names one next; shots naming none and pauses do not interrupt it,
// and only transition time counts (a held shot pauses the change).

#include <QList>
#include <QString>

#include <vector>

#include "scene_states/scene_states_model.h"

class Animation;
class CameraTransitionAnimation;

class SceneStateTransition {
 public:
  // `transition` at `elapsed` seconds from its start, over the items of
  // its camera track in order.
  SceneStateTransition(const CameraTransitionAnimation* transition, const QList<Animation*>& track,
                       const SceneStatesModel& model, double elapsed);

  // The sub-state of `type` the item's slot's scene state names; "NONE" for
  // anything but a shot with a scene state of the model.
  QString subStateAt(SubStateType type, qsizetype index) const;
  // The first sub-state of `type` named after the transition.
  QString nextNamedSubState(SubStateType type) const;
  void computeFactors(double elapsed);

  const CameraTransitionAnimation* transition;
  const QList<Animation*>& track;
  SubStateNames fromNames;
  SubStateNames toNames;
  // By type once computed; a type with nothing to blend (a "NONE" end, or
  // equal names) keeps the elapsed time, which applies its sub-state
  // whatever it is. Empty when the transition is not on the track.
  std::vector<double> factors;
  // The transition's index in the track; -1 when it is not there.
  qsizetype position = -1;

 private:
  const SceneStatesModel& model;
};
