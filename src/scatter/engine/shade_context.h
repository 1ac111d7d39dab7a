#pragma once
// Where a map is evaluated: a point of a target triangle with its normal
// and map channel coordinates, and the target's transforms, its box in
// object space and its reference point.
#include <cstdint>
#include <limits>
#include <vector>

#include "harnel/geometry.h"
#include "harnel/maths.h"
#include "harnel/shading.h"

namespace Harnel::Scatter {

struct DistributionTriangle;

class ShadeContext final : public NullShadeContext {
 public:
  ShadeContext() = default;
  ShadeContext(const AffineTm& objectToWorld, const Box3& bounds, Dir up, Pos origin)
      : objectToWorld(objectToWorld),
        worldToObject(objectToWorld.inverse()),
        boundsMin(bounds.min),
        boundsMax(bounds.max),
        origin(origin),
        up(up),
        valid(true) {}

  const DistributionTriangle* triangle = nullptr;
  // All bits set until a point is given.
  Pos position{nanValue(), nanValue(), nanValue()};
  Dir normal{nanValue(), nanValue(), nanValue()};
  // One coordinate per map channel.
  std::vector<Dir> uvw;
  AffineTm objectToWorld;
  AffineTm worldToObject;
  Pos boundsMin, boundsMax;
  Pos origin;
  uint8_t flag = 0;
  Dir up{0, 0, 1};
  bool valid = false;

  // Codes other than 0 to 3 stop.
  DPos getPoint(int32_t space) const override;
  Dir getBoxCoordinate() const override;
  Dir getNormal() const override { return normal; }
  // The channel's coordinate, the channels repeating past the last; zero
  // without channels.
  Dir getUVW(int32_t channel) const override;
  // Code 4 the triangle's first id, code 0 its second, other codes 0.
  Optional<int32_t> getIntAttribute(int32_t code) const override;
  AffineTm getWorldToObject() const override { return worldToObject; }
  // Code 0 the box in object space, 1 the world box of its corners; other
  // codes stop.
  Box3 getBounds(int32_t code) const override;
  DPos getOrigin() const override { return {origin.x, origin.y, origin.z}; }

 private:
  static float nanValue() { return std::numeric_limits<float>::quiet_NaN(); }
};

// The translation, rotation and scale maps of a generation, each optional.
struct TransformMaps {
  const Optional<ColorOrMap::Evaluator>* maps[3];
  bool any() const { return *maps[0] || *maps[1] || *maps[2]; }
  // Each present map's three values at the context's point, into
  // `translation`, `rotation` and `scale` in that order.
  void read(const IShadeContext& context, Optional<Dir>& translation, Optional<Dir>& rotation,
            Optional<Dir>& scale) const {
    Optional<Dir>* values[3] = {&translation, &rotation, &scale};
    for (int m = 0; m < 3; ++m) {
      if (!*maps[m]) continue;
      const AColor color = (*maps[m])->evaluateColor(context);
      *values[m] = Dir{color[0], color[1], color[2]};
    }
  }
};

}  // namespace Harnel::Scatter
