#pragma once
// What the ray-tracing structures need of the material registry: the user
// count of each material, the flag that tells the registry its set of used
// materials changed, and what each material needs of the structures and
// instances that use it; and the use counts objects change.
#include <cstdint>

#include "uv_channel_set.h"

namespace kldx {

// The id of "no material".
inline constexpr int32_t kNoMaterialId = 0x7fffffff;

class MaterialUsers {
 public:
  virtual ~MaterialUsers() = default;
  // The user count of `materialId`, or null for an unknown material.
  virtual int32_t* userCount(int32_t materialId) = 0;
  virtual void setMaterialsChanged() = 0;
  // The requirement block of `materialId`, or the registry's default block
  // when there is no such material.
  virtual const MaterialRequirementBlock& requirementsOf(int32_t materialId) const = 0;
  // Some scene draws the edges of its clay: every structure must carry what
  // the edges are drawn from.
  virtual bool anyEntryFlagged() const = 0;
};

// Material use counts of the material manager.
class MaterialUses {
 public:
  // Adds `delta` (+1 or -1) to the material's use count; the manager raises
  // its changed-use flag when a count leaves or reaches 0.
  virtual void changeUseCount(int32_t material, int delta) = 0;

 protected:
  ~MaterialUses() = default;
};

// Bits of a requirement block's flags word as instances read them: a
// material that is cut out or renders its visibility per ray is never
// opaque; one of those or a refracting one is hidden from the rays of mask
// bit 5.
inline constexpr uint32_t kRequirementNeedsAnyHit = 0x30000;
inline constexpr uint32_t kRequirementClearsMaskBit5 = 0x70000;
// What the edges of the clay need of every structure's requirements.
inline constexpr uint32_t kRequirementEdges = 0x60000000;

// The displacement settings a structure takes from its material.
struct DisplacementBlock {
  int32_t subdivisionMode = 0;  // > 0 fixed levels, < 0 automatic tessellation
  int32_t subdivisionExtra = 0;
  int32_t materialId = kNoMaterialId;
  int32_t materialExtra = 0;
  float amount = 0;
  float shift = 0;
  float rangeMin[3] = {};
  float rangeMax[3] = {};
  float textureScale[2] = {};
  float objectScale[3] = {};
};
static_assert(sizeof(DisplacementBlock) == 68);

}  // namespace kldx
