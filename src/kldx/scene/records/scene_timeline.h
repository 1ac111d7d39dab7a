#pragma once
// The scene's animation: its sequences, the time they stand at and the
// range and rate the scene file gives.
#include "kldx/params/kldx_anim_sequence.h"

namespace kldx {

struct SceneTimeline {
  AnimSequenceRegistry animation;
  double currentTime = 0.0;
  float animationTime = 0.0f;
  float animationFrame = 0.0f;
  bool animatedValuesChanged = false;
  bool animatedShading = false;
  double framesPerUnit = 24.0;
  bool framesPerUnitKnown = false;
  bool fixedTimeBase = false;
  bool animated = false;
  double animationStart = 0.0;
  double animationEnd = 0.0;
};

}  // namespace kldx
