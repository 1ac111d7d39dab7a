#pragma once
// The frame-to-frame state of the many-light sampler's constants: how many
// initial light samples to take and which reservoir slot the frame writes.
#include <cstdint>

namespace kldx {

// clamp(L, 4, 8) plus up to 8 more as the local light count L passes
// 100, 1000 and 10000.
int rtxdiInitialLightSamples(int64_t localLights);

// The words of one frame's reservoir choice.
struct ReservoirChoice {
  bool temporalReuse = false;  // reuse of the previous frame's reservoirs
  int slot = 0;
  bool slotIsZero = true;
};

class ReservoirSlot {
 public:
  // The choice for this frame. The first frame after a reset has no history
  // to reuse; later frames alternate slots while temporal reuse is on.
  ReservoirChoice next(bool temporalReuse);
  // Forgets the history (the next frame starts over).
  void reset() { stored_ = -1; }
  int stored() const { return stored_; }

 private:
  int stored_ = -1;
};

}  // namespace kldx
