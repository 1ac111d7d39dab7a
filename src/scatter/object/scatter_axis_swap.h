#pragma once
// The scatter engine works with z up. A y-up scene goes in through S, which
// maps (x, y, z) to (x, -z, y), and comes back through its inverse.
#include "harnel/maths.h"

namespace kldx {

class ScatterAxisSwap {
 public:
  ScatterAxisSwap() = default;
  // `flipAxis` 3 always swaps, 1 swaps in a y-up scene, others never.
  ScatterAxisSwap(int32_t flipAxis, bool sceneYUp) : active_(flipAxis == 3 || (flipAxis == 1 && sceneYUp)) {}

  bool active() const { return active_; }
  Harnel::Dir in(Harnel::Dir p) const { return active_ ? Harnel::Dir{p.x, -p.z, p.y} : p; }
  Harnel::Dir out(Harnel::Dir p) const { return active_ ? Harnel::Dir{p.x, p.z, -p.y} : p; }
  // S, or the identity when inactive.
  Harnel::AffineTm matrix() const { return active_ ? forward() : Harnel::AffineTm{}; }
  // S·T·S⁻¹: a scene transform in the engine's frame.
  Harnel::AffineTm in(const Harnel::AffineTm& t) const { return active_ ? forward() * t * backward() : t; }
  // S⁻¹·E·S: an engine transform back in the scene's frame.
  Harnel::AffineTm out(const Harnel::AffineTm& e) const { return active_ ? backward() * e * forward() : e; }

 private:
  static Harnel::AffineTm forward() { return {{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}}}}; }
  static Harnel::AffineTm backward() { return {{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}}}}; }

  bool active_ = false;
};

}  // namespace kldx
