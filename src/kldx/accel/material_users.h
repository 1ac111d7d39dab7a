#pragma once
// What a bottom-level structure needs of the material registry: the user
// count of each material and the flag that tells the registry its set of
// used materials changed.
#include <cstdint>

namespace kldx {

// The id of "no material".
inline constexpr int32_t kNoMaterialId = 0x7fffffff;

class MaterialUsers {
 public:
  virtual ~MaterialUsers() = default;
  // The user count of `materialId`, or null for an unknown material.
  virtual int32_t* userCount(int32_t materialId) = 0;
  virtual void setMaterialsChanged() = 0;
};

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
