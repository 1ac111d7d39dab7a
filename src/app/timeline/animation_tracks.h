#pragma once
// The application's animation tree: one parallel root with the sequential
// tracks "Scene Animation" (unclamped, holding the scene's own animation),
// "Cameras Animation" and "Sun Animation" (holding the sun animation), all
// parented to the application object.

#include <optional>
#include <utility>

#include "anim/animation_group.h"
#include "anim/scene_animation.h"
#include "anim/sun_animation.h"

class AnimationTracks {
 public:
  explicit AnimationTracks(QObject* owner);

  // A scene was loaded: the scene track holds the scene animation alone
  // (its pauses go), reset to the scene's animation range (none: an empty
  // span).
  void sceneLoaded(const std::optional<std::pair<double, double>>& range);
  // The scene was cleared: the camera track's items go, the sun animation
  // is reset and alone on its track again.
  void sceneCleared();
  // The sun animation alone on its track, reset.
  void resetSun();
  // Empties the track; its items go but for the scene and sun animations.
  void clear(AnimationGroupSequential& track);

  AnimationGroupParallel* const root;
  AnimationGroupSequential* const scene;
  AnimationGroupSequential* const cameras;
  AnimationGroupSequential* const sun;
  SceneAnimation* const sceneAnimation;
  SunAnimation* const sunAnimation;
};
