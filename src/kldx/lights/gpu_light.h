#pragma once
// One light as the shaders sample it: a 208-byte record of the light list's
// structured buffer, with its kind, flags, emission, both transforms and
// a block of kind-specific values.

#include <cstddef>
#include <cstdint>

#include "kutils/maths/vector.h"

namespace kldx {

struct GPULight {
  // A fresh record: full diffuse, specular and emission, no texture, no
  // tree leaf, the identity transform and a zero kind block.
  GPULight();

  // Writes both transforms from a light-to-world transform; a singular
  // matrix leaves a zero world-to-light transform.
  void setTransform(const KUtils::Transform& lightToWorld);

  uint32_t flags = 0;  // bits 0-3 the kind
  float diffuse = 1;
  float specular = 1;
  uint32_t shadowBias = 0;  // the float's bits
  int32_t treeLeaf = -1;
  int32_t texture = -1;
  float emission[3] = {1, 1, 1};
  KUtils::Matrix lightToWorld{};
  KUtils::Vector position{};
  KUtils::Matrix worldToLight{};
  KUtils::Vector inverseOffset{};
  uint32_t kindBlock[16] = {};  // offsets 132 to 195
  int32_t importanceMap = -1;
  int32_t mapResolution = 0;
  uint32_t objectId = 0;
};

static_assert(sizeof(GPULight) == 208);
static_assert(offsetof(GPULight, emission) == 24);
static_assert(offsetof(GPULight, lightToWorld) == 36);
static_assert(offsetof(GPULight, position) == 72);
static_assert(offsetof(GPULight, worldToLight) == 84);
static_assert(offsetof(GPULight, inverseOffset) == 120);
static_assert(offsetof(GPULight, kindBlock) == 132);
static_assert(offsetof(GPULight, importanceMap) == 196);
static_assert(offsetof(GPULight, objectId) == 204);

}  // namespace kldx
