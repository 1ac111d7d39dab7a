#pragma once
// The scatter engine works with z up. A y-up scene goes in through S, which
// maps (x, y, z) to (x, -z, y), and comes back through its inverse.
#include <array>
#include <cstddef>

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
  // S⁻¹·E·S: an engine transform back in the scene's frame, each of a
  // scatter's copies once. The entries are those of the product moved and
  // negated, with the product's zeros: a negative zero comes out positive
  // (adding +0 does that), as every entry of the product is a +0 plus one
  // entry and zero times the others (for finite entries).
  Harnel::AffineTm out(const Harnel::AffineTm& e) const {
    if (!active_) return e;
    Harnel::AffineTm r;
    const auto& m = e.rows;
    // S⁻¹·E takes the rows x, z, -y; then ·S the columns x, z, -y.
    const std::array<std::array<float, 4>, 3> p{{{m[0][0] + 0.0f, m[0][1] + 0.0f, m[0][2] + 0.0f, m[0][3] + 0.0f},
                                                 {m[2][0] + 0.0f, m[2][1] + 0.0f, m[2][2] + 0.0f, m[2][3] + 0.0f},
                                                 {-m[1][0] + 0.0f, -m[1][1] + 0.0f, -m[1][2] + 0.0f, -m[1][3] + 0.0f}}};
    for (size_t k = 0; k < 3; ++k) r.rows[k] = {p[k][0], p[k][2], -p[k][1] + 0.0f, p[k][3]};
    return r;
  }

 private:
  static Harnel::AffineTm forward() { return {{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}}}}; }
  static Harnel::AffineTm backward() { return {{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}}}}; }

  bool active_ = false;
};

}  // namespace kldx
