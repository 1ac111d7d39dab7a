#include "app/navigation/walkthrough_keyframes.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr size_t kWalkthroughFocalIndex = 13;
constexpr ptrdiff_t kWalkthroughTransformFloats = 12;

// The camera did not move between the two frames: same view, same lens.
bool sameWalkthroughView(const CameraKeyframe& a, const CameraKeyframe& b) {
  return std::equal(a.begin(), a.begin() + kWalkthroughTransformFloats, b.begin()) &&
         a[kWalkthroughFocalIndex] == b[kWalkthroughFocalIndex];
}

}  // namespace

void trimWalkthroughKeyframes(std::vector<CameraKeyframe>& keyframes) {
  if (keyframes.size() < 2) return;
  // End: back from the second-to-last frame over the final still run.
  size_t lastKept = keyframes.size() - 1;
  while (lastKept > 0 && sameWalkthroughView(keyframes[lastKept - 1], keyframes[lastKept])) --lastKept;
  keyframes.resize(lastKept + 1);
  // Start: the frames that equal the one after them.
  size_t still = 0;
  while (still + 1 < keyframes.size() && sameWalkthroughView(keyframes[still], keyframes[still + 1])) ++still;
  if (still == 0 || still + 1 >= keyframes.size()) return;
  keyframes.erase(keyframes.begin(), keyframes.begin() + static_cast<ptrdiff_t>(still));
  const float start = keyframes.front()[kCameraKeyframeTime];
  for (CameraKeyframe& keyframe : keyframes) keyframe[kCameraKeyframeTime] -= start;
}
