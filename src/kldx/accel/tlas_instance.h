#pragma once
// One instance of the top-level structure: what the scene gives when it adds
// one, the slot the instance table keeps, and the record shaders read by
// InstanceID.
#include <array>
#include <cstddef>
#include <cstdint>

#include "kldx/material_records/material_users.h"
#include "kutils/maths/vector.h"

namespace kldx {

struct TLASBLASEntry;

// Flags-word bits: bits 0-23 name the material.
inline constexpr uint32_t kMaterialIndexBits = 0xffffff;
inline constexpr uint32_t kNoMaterialBit = 0x1000000;
inline constexpr uint32_t kAddedMaterialBit = 0x2000000;
inline constexpr uint32_t kSceneMaterialBit = 0x4000000;
inline constexpr uint32_t kMaterialFixedBit = 0x8000000;
inline constexpr uint32_t kCullingAllowedBit = 0x10000000;
inline constexpr uint32_t kSelectedBit = 0x20000000;
// Only in the instance data copy.
inline constexpr uint32_t kMirroredBit = 0x40000000;
inline constexpr uint32_t kFaceVisibilityBit = 0x80000000;

// The flags word naming a material: a scene id (0 or above) or an added
// one (negative, its complement is the index); the none id and indices past
// 24 bits name no material.
uint32_t packMaterialId(int32_t materialId);
// The material a flags word names, the none id when it names none.
int32_t materialKey(uint32_t flags);

// Change bits of an instance since the last update.
namespace InstanceDirty {
inline constexpr uint32_t Transform = 0x01;
inline constexpr uint32_t Flags = 0x02;
inline constexpr uint32_t Mask = 0x04;
inline constexpr uint32_t HitFlags = 0x08;
inline constexpr uint32_t IncludeExclude = 0x10;
inline constexpr uint32_t BoxRecord = 0x20;
inline constexpr uint32_t Addresses = 0x40;
}  // namespace InstanceDirty

// D3D12_RAYTRACING_INSTANCE_FLAGS as the descriptors carry them.
inline constexpr uint32_t kHitCullDisable = 1;
inline constexpr uint32_t kHitForceOpaque = 4;
inline constexpr uint32_t kHitForceNonOpaque = 8;

inline constexpr uint32_t kDefaultMask = 0x3f;
// Bit 7 of an instance mask keeps its low six bits from the material's.
inline constexpr uint32_t kMaskFixedBit = 0x80;

// A box-scaled instance of the unit decal box: words 0-12 are the decal's
// projection parameters, then the box minimum and maximum.
struct TLASBoxRecord {
  std::array<uint32_t, 13> projection{};
  KUtils::Vector minimum;
  KUtils::Vector maximum;
};
static_assert(sizeof(TLASBoxRecord) == 19 * 4);

// Optional per-instance values; each is taken only when its bit is set.
struct InstanceAttributes {
  static constexpr uint32_t HasObjectId = 0x001;
  static constexpr uint32_t HasHandle = 0x002;
  static constexpr uint32_t HasNameId = 0x004;
  static constexpr uint32_t HasSceneNameHash = 0x008;
  static constexpr uint32_t HasInstancerId = 0x010;
  static constexpr uint32_t HasColour = 0x020;
  static constexpr uint32_t HasUVOffset = 0x040;
  static constexpr uint32_t HasUVWScale = 0x080;
  static constexpr uint32_t HasUVWScale0 = 0x100;
  static constexpr uint32_t HasThumbnailTarget = 0x200;
  // A fast-morph mesh: its structure is refitted rather than compacted.
  static constexpr uint32_t FastMorph = 0x400;

  uint32_t flags = 0;
  int32_t objectId = 0;
  int32_t handle = 0;
  int32_t nameId = 0;
  int32_t sceneNameHash = 0;
  int32_t instancerId = 0;
  float colour[3] = {};
  float uvOffset[2] = {};
  float uvwScale0[2] = {1, 1};
  float uvwScale[2] = {1, 1};
  int32_t thumbnailTarget = 0;
};
static_assert(sizeof(InstanceAttributes) == 16 * 4);

// A slot of the instance table; a slot without an entry is free.
struct TLASInstance {
  TLASBLASEntry* entry = nullptr;
  uint32_t dirty = 0;
  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  uint32_t flags = kNoMaterialBit | kSceneMaterialBit;
  int32_t objectId = 0;
  int32_t handle = 0;
  int32_t nameId = 0;
  int32_t sceneNameHash = 0;
  int32_t instancerId = 0;
  float colour[3] = {};
  float uvOffset[2] = {};
  int32_t thumbnailTarget = 0;
  bool scaled = false;
  // The combined pair, then the uvw scale pair.
  float uvFactors[4] = {1, 1, 1, 1};
  uint32_t mask = kDefaultMask;
  uint32_t materialMask = kDefaultMask;
  uint32_t hitFlags = 0;
  uint64_t faceVisibility = ~uint64_t{0};
  // Any-hit code cuts a shape out of the geometry (a disc light's).
  bool shapeCutOut = false;
  uint64_t includeExclude = 0;
  int32_t firstDescriptor = -1;
  int32_t descriptorCount = 0;
  int32_t movingSlot = -1;
  int32_t boxRecord = -1;
  uint32_t effectiveMask = kDefaultMask;

  bool hasFaceVisibility() const { return faceVisibility != ~uint64_t{0}; }
  // The mask the descriptors carry: the material's mask narrows the low six
  // bits unless bit 7 fixes them.
  uint32_t computeEffectiveMask() const {
    return mask & kMaskFixedBit ? mask : mask & (materialMask | ~kDefaultMask);
  }
  // Recomputes hit flags and material mask from the flags word and, when
  // there is a registry, the requirements of its material; the dirty bits
  // of what changed.
  uint32_t applyMaterialFlags(const MaterialUsers* materials);
  // The transform, scaled to the box record's box when it has one.
  KUtils::Transform getWorldTransform(const TLASBoxRecord* box) const;
};

// The record shaders read per instance, 212 bytes.
struct HLSLInstanceData {
  float transform[12];
  float inverse[12];
  // Normal matrix, or the box record's projection words.
  uint32_t normal[9];
  float minimumInverseScale;
  uint32_t flags;
  int32_t movingSlot;
  int32_t faceVisibilityOffset;
  uint32_t includeExclude[2];
  int32_t objectId;
  int32_t handle;
  int32_t nameId;
  int32_t sceneNameHash;
  int32_t instancerId;
  // Colour and uv offset, or more projection words.
  uint32_t colourAndOffset[5];
  float uvFactors[4];
};
static_assert(sizeof(HLSLInstanceData) == 212);
static_assert(offsetof(HLSLInstanceData, inverse) == 48);
static_assert(offsetof(HLSLInstanceData, normal) == 96);
static_assert(offsetof(HLSLInstanceData, minimumInverseScale) == 132);
static_assert(offsetof(HLSLInstanceData, flags) == 136);
static_assert(offsetof(HLSLInstanceData, movingSlot) == 140);
static_assert(offsetof(HLSLInstanceData, faceVisibilityOffset) == 144);
static_assert(offsetof(HLSLInstanceData, includeExclude) == 148);
static_assert(offsetof(HLSLInstanceData, objectId) == 156);
static_assert(offsetof(HLSLInstanceData, instancerId) == 172);
static_assert(offsetof(HLSLInstanceData, colourAndOffset) == 176);
static_assert(offsetof(HLSLInstanceData, uvFactors) == 196);

// Writes an instance's record at `out`; a box instance leaves bytes 192-195
// as they are. `faceVisibilityOffset` is -1 without a list.
void writeInstanceData(const TLASInstance& instance, const TLASBoxRecord* box, int32_t faceVisibilityOffset,
                       uint8_t* out);

}  // namespace kldx
