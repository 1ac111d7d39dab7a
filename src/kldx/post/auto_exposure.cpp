/*
 * Plans the reduction passes and counts the frames to average. In a frame, stamp() has to come
 * before advance(), because the write index marks the slot of the current frame.
 */
#include "kldx/post/auto_exposure.h"

#include <algorithm>

namespace kldx {

std::vector<AutoExposureDispatch> autoExposureDispatches(uint32_t width, uint32_t height) {
  std::vector<AutoExposureDispatch> dispatches;
  while (static_cast<uint64_t>(width) * height > 1) {
    AutoExposureDispatch d;
    d.inputWidth = width;
    d.inputHeight = height;
    // Rounding up keeps partial blocks: 1920 x 1080 gives 240 x 270, 30 x 68, 4 x 17, 1 x 5, 1 x 2
    // and 1 x 1, six dispatches.
    width = (width + 7) / 8;
    height = (height + 3) / 4;
    d.groupsX = width;
    d.groupsY = height;
    d.last = width == 1 && height == 1;
    dispatches.push_back(d);
  }
  return dispatches;
}

int32_t AutoExposureRing::frameCount(int64_t nowMs, bool offline, float windowSeconds, float frameRate) const {
  if (count_ == 0) return 1;
  if (offline) return std::min(count_, std::max(1, static_cast<int32_t>(windowSeconds * frameRate)));
  const auto window = static_cast<int64_t>(windowSeconds * 1000.0f);
  int32_t index = writeIndex_ - (count_ - 1);
  // Wraps to the oldest entry: write index 3 with 254 entries gives -250, then 4.
  if (index < 0) index += kEntries;
  for (int32_t n = count_; n > 1; --n) {
    if (nowMs - stamps_[static_cast<size_t>(index)] < window) return n;
    index = (index + 1) % kEntries;
  }
  return 1;
}

void AutoExposureRing::advance(bool offline, float frameRate, bool firstSample) {
  if (offline && frameRate > 0.0f && !firstSample) return;
  writeIndex_ = (writeIndex_ + 1) % kEntries;
  count_ = std::min(count_ + 1, kEntries);
}

}  // namespace kldx
