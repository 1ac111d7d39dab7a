#pragma once
// One ray through a top-level structure with DXR's rules: instance masks,
// ray, instance and geometry flags, triangle culling, any-hit decisions and
// intersection code for boxes. What shaders run is left to the hooks.

#include <array>

#include "raytracing/accel.h"
#include "gpu/raytracing.h"

namespace gpu {

struct TraceRequest {
  std::array<float, 3> origin;
  float tMin;
  std::array<float, 3> direction;
  float tMax;
  UINT flags;
  UINT mask;
};

struct TraceHit {
  bool hit = false;
  UINT instanceIndex = 0;
  UINT geometryIndex = 0;
  UINT primitiveIndex = 0;
  float t = 0;
  UINT hitKind = 0;
  const AccelInstance* instance = nullptr;
  const AccelGeometry* geometry = nullptr;
  // Triangle barycentrics, or what an intersection shader reported.
  std::array<BYTE, D3D12_RAYTRACING_MAX_ATTRIBUTE_SIZE_IN_BYTES> attributes{};
  // The ray in the instance's object space, and its current end.
  std::array<float, 3> objectOrigin{};
  std::array<float, 3> objectDirection{};
};

class TraceHooks {
 public:
  enum class Verdict { Accept, Ignore, AcceptAndEnd };
  virtual ~TraceHooks() = default;
  // A candidate hit of a non-opaque geometry.
  virtual Verdict anyHit(const TraceHit& candidate, const TraceRequest& ray) = 0;
  // Runs the intersection code of a box; each hit it reports goes through
  // `report`, which says whether the hit was accepted.
  class Reporter {
   public:
    virtual bool report(float t, UINT hitKind, const void* attributes, UINT size) = 0;
    virtual float currentT() const = 0;

   protected:
    ~Reporter() = default;
  };
  // False when the box has no intersection code (it is then hit where the
  // ray enters it).
  virtual bool intersect(const TraceHit& candidate, const TraceRequest& ray, Reporter& reporter) = 0;
};

// `top` must be a top level. Masks go to Embree when it supports them.
TraceHit traceRay(const AccelStructure& top, const TraceRequest& ray, bool nativeMasks, TraceHooks* hooks);

}  // namespace gpu
