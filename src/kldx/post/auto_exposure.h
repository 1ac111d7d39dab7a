#pragma once
// The CPU side of the chain's auto exposure: the reduction's dispatches,
// each shrinking the render by 8 x 4 until one value remains, and the ring
// of frame time stamps from which the shader learns how many recent frames
// lie inside the adaptation window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kldx {

struct AutoExposureDispatch {
  uint32_t groupsX = 0;
  uint32_t groupsY = 0;
  // This dispatch's input size: the render size, then the previous groups.
  uint32_t inputWidth = 0;
  uint32_t inputHeight = 0;
  bool last = false;

  bool operator==(const AutoExposureDispatch&) const = default;
};

// None for a render of one pixel (or none).
std::vector<AutoExposureDispatch> autoExposureDispatches(uint32_t renderWidth, uint32_t renderHeight);

class AutoExposureRing {
 public:
  static constexpr int32_t kEntries = 254;

  void reset() {
    writeIndex_ = 0;
    count_ = 0;
  }
  // Stores `nowMs` at the write index.
  void stamp(int64_t nowMs) { stamps_[static_cast<size_t>(writeIndex_)] = nowMs; }
  // The number of recent frames to average: offline, the valid entries up to
  // one window of frames at `frameRate`; interactive, those from the oldest
  // one younger than the window to the newest; at least 1.
  int32_t frameCount(int64_t nowMs, bool offline, float windowSeconds, float frameRate) const;
  // Moves on, except in offline frames of a sequence other than its first
  // sample.
  void advance(bool offline, float frameRate, bool firstSample);

  int32_t writeIndex() const { return writeIndex_; }
  int32_t count() const { return count_; }

 private:
  std::array<int64_t, kEntries> stamps_{};
  int32_t writeIndex_ = 0;
  int32_t count_ = 0;
};

}  // namespace kldx
