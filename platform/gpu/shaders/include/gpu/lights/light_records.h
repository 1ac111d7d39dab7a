#pragma once
// The light list's records and the light tree's nodes as the shaders read
// them, and the views kernels read them through.

#include "gpu/d3d12.h"

namespace gpu::shaders {

// The light list's records as the shaders read them (208 bytes).
struct LightRecord {
  UINT flags;
  float diffuse;
  float specular;
  UINT shadowBias;
  INT treeLeaf;
  INT texture;
  float emission[3];
  float lightToWorld[9];  // three columns
  float position[3];
  float worldToLight[9];
  float inverseOffset[3];
  UINT kindBlock[16];
  INT importanceMap;
  INT mapResolution;
  UINT objectId;
};
static_assert(sizeof(LightRecord) == 208);

// The flag of a rectangle or mesh light with a baked light texture.
inline constexpr UINT kLightBakedTexture = 1u << 20;

// A node of the light tree (24 bytes): a leaf's light index, or the
// bitwise NOT of the first of two adjacent children.
struct LightTreeRecord {
  INT link;
  INT parent;
  float centre[3];
  float squaredDiagonal;
};
static_assert(sizeof(LightTreeRecord) == 24);

// Records where a kernel reads them, such as a bound buffer.
template <class Record>
class LightRecordView {
 public:
  virtual UINT size() const = 0;
  virtual Record operator[](UINT index) const = 0;

 protected:
  ~LightRecordView() = default;
};

// The tree's nodes.
using LightTreeView = LightRecordView<LightTreeRecord>;

}  // namespace gpu::shaders
