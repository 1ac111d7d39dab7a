#pragma once
// The review session's points of interest as one frame showed them, handed
// on with that frame's downloaded image.
#include <cstdint>
#include <vector>

namespace kldx {

struct FramePointOfInterest {
  int32_t id = 0;
  // In the frame's own pixels.
  float x = 0.0f;
  float y = 0.0f;
  float distance = 0.0f;
};
using FramePointsOfInterest = std::vector<FramePointOfInterest>;

}  // namespace kldx
