#pragma once
// The frame state the render core supplies before each frame, and what the
// frame update keeps from one frame to the next.
#include <cstdint>
#include <unordered_set>

#include "kldx/scene/records/per_frame_data.h"

namespace kldx {

class BLASWrapper;

struct SceneFrameState {
  int32_t frameCounter = 0;
  int32_t frameParity = 0;
  int32_t dispatchSplitting = 0;
  // The kind of scene test run the application reported: 2 a suite run, 1 a
  // folder run, 0 none.
  uint8_t testRunKind = 0;
  double framesPerSecond = 0.0;
  bool overlayUpdate = false;
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  PerFrameData perFrame;
  // The post chain's motion blur, which reads the previous frame's instance
  // data every frame; set before each frame update.
  bool motionBlur = false;
  // The moving-instance data was refreshed for a move, so the next frame
  // that holds no motion refreshes it once more to clear it.
  bool movingRefreshPending = false;
  // The previous frame's instance data stays as it is (the samples of an
  // offline image after its first); set before each frame update.
  bool motionHeld = false;
  // Set by the render core before each frame: the frame belongs to an
  // offline animation, whose moved structures are rebuilt, not refitted.
  bool offlineAnimationFrame = false;
  float lightCacheFactor = 0.5f;
  // Decals are present (the unit decal box has instances).
  bool decalsPresent = false;
  // The structures whose vertices moved this frame and last frame; a new
  // frame marks those that started or stopped moving.
  std::unordered_set<BLASWrapper*> animatedThisFrame;
  std::unordered_set<BLASWrapper*> animatedLastFrame;
};

}  // namespace kldx
