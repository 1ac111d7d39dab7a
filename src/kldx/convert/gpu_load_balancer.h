#pragma once
// How many of a frame's work units each GPU renders when several GPUs share
// one image. The frame is cut into 8 units per GPU; the render core records
// every GPU's frame time each frame, and once a window of five frames is full
// the split follows the GPUs' measured speeds, every GPU keeping at least 2
// units. KLDX_FORCE_LOAD_BALANCE ("12;4" for two GPUs) fixes the split.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kldx {

class GPULoadBalancer {
 public:
  static constexpr int kUnitsPerGpu = 8;
  static constexpr int kWindow = 5;

  // Reads the forced split from KLDX_FORCE_LOAD_BALANCE.
  explicit GPULoadBalancer(int gpuCount);
  // `forcedSplit` (null: none) is used when it holds exactly one ';'-separated
  // part per GPU, each part's leading decimal number (0 when it has none)
  // being that GPU's share; otherwise every GPU starts with 8 units.
  GPULoadBalancer(int gpuCount, const char* forcedSplit);

  // One frame's times in microseconds, one per GPU, with the extra time added
  // to GPU 0 and the reserve that sets GPU 0's smallest share. Ignored with a
  // forced split, a single GPU or a count of times that differs.
  void record(std::span<const uint64_t> frameTimes, uint64_t extraTime, uint64_t reserveTime);

  // Splits anew once the window is full; true when a share changed, which
  // starts a new window. False, changing nothing, when forced, with fewer
  // than two GPUs, or when a GPU's times add up to 0.
  bool update();

  bool forced() const { return forced_; }
  // One per GPU when there are at least two, else none.
  int gpuCount() const { return static_cast<int>(gpus_.size()); }
  int share(int gpu) const { return gpus_.at(static_cast<size_t>(gpu)).share; }

 private:
  struct GpuRecord {
    std::array<uint64_t, kWindow> times{};
    double weight = 0.0;
    int share = kUnitsPerGpu;
  };

  bool forced_ = false;
  int position_ = 0;
  int samples_ = 0;
  std::array<uint64_t, kWindow> extraTimes_{};
  std::array<uint64_t, kWindow> reserveTimes_{};
  std::vector<GpuRecord> gpus_;
};

}  // namespace kldx
