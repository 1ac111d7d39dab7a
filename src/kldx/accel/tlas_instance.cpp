/*
 * Turns an instance's flags word and transform into the values that tracing and shaders use. The
 * flags word carries the material id in packed form; the hit flags and material mask are derived
 * by unpacking that id and looking up the material's requirements. The shader record is built
 * separately from the same instance, with the flags word copied into it but neither the masks nor
 * the hit flags. A box record, when given, changes both the world transform and the meaning of
 * some record words.
 */
#include "tlas_instance.h"

#include <algorithm>
#include <cstring>

#include "kldx/material_records/material_users.h"

namespace kldx {

uint32_t packMaterialId(int32_t materialId) {
  if (materialId >= 0) {
    const bool none = materialId == kNoMaterialId || static_cast<uint32_t>(materialId) > kMaterialIndexBits;
    // The scene bit stays set beside the none bit, which matches the flags a fresh instance starts
    // with.
    return none ? kNoMaterialBit | kSceneMaterialBit : kSceneMaterialBit | static_cast<uint32_t>(materialId);
  }
  // The complement keeps added ids apart from scene id 0: -1 becomes index 0 and -3 becomes index
  // 2.
  const auto index = static_cast<uint32_t>(~materialId);
  return index > kMaterialIndexBits ? kNoMaterialBit | kAddedMaterialBit : kAddedMaterialBit | index;
}

// Undoes the packing, so 0x2000002 gives -3. Other bits are ignored, so an instance's whole flags
// word can be passed; if both kind bits are set, the added one wins.
int32_t materialKey(uint32_t flags) {
  if (flags & kAddedMaterialBit) {
    return flags & kNoMaterialBit ? kNoMaterialId : ~static_cast<int32_t>(flags & kMaterialIndexBits);
  }
  if ((flags & kSceneMaterialBit) && !(flags & kNoMaterialBit)) return static_cast<int32_t>(flags & kMaterialIndexBits);
  return kNoMaterialId;
}

// The caller must merge the returned bits into `dirty` and refresh `effectiveMask`; neither is
// touched here.
uint32_t TLASInstance::applyMaterialFlags(const MaterialUsers* materials) {
  const uint32_t oldHitFlags = hitFlags;
  const uint32_t oldMaterialMask = materialMask;
  // Starting from the default lets the mask widen again when a material is removed or loses its
  // restriction.
  materialMask = kDefaultMask;
  uint32_t opacity = flags & kSelectedBit ? kHitForceNonOpaque : kHitForceOpaque;
  if (materials && !(flags & (kNoMaterialBit | kMaterialFixedBit))) {
    const MaterialRequirementBlock& r = materials->requirementsOf(materialKey(flags));
    if (r.flags & kRequirementNeedsAnyHit) opacity = kHitForceNonOpaque;
    const auto mask = static_cast<uint32_t>(r.rayMask);
    materialMask = r.flags & kRequirementClearsMaskBit5 ? mask & ~0x20u : mask;
  }
  // This comes after the material's choice because it must override it: any-hit code doesn't run
  // on geometry forced opaque.
  if (hasFaceVisibility() || shapeCutOut) opacity = kHitForceNonOpaque;
  hitFlags = opacity | (flags & kCullingAllowedBit ? 0 : kHitCullDisable);
  return (hitFlags != oldHitFlags ? InstanceDirty::HitFlags : 0) |
         (materialMask != oldMaterialMask ? InstanceDirty::Mask : 0);
}

KUtils::Transform TLASInstance::getWorldTransform(const TLASBoxRecord* box) const {
  if (!box) return transform;
  // Maps a unit box centred on the origin onto the record's box. With x from 2 to 6 the scale is 4
  // and the centre 4, so local -0.5 lands on 2 and 0.5 on 6.
  const KUtils::Vector s = box->maximum - box->minimum;
  const KUtils::Matrix& m = transform.m;
  return {{m.c0 * s.x, m.c1 * s.y, m.c2 * s.z},
          transform.offset + m * (box->minimum + s * 0.5f)};
}

namespace {

void putMatrix(float* out, const KUtils::Transform& t) {
  const KUtils::Vector columns[4] = {t.m.c0, t.m.c1, t.m.c2, t.offset};
  for (int i = 0; i < 4; ++i) {
    out[3 * i] = columns[i].x;
    out[3 * i + 1] = columns[i].y;
    out[3 * i + 2] = columns[i].z;
  }
}

template <class T>
uint32_t bitsOf(T value) {
  uint32_t bits;
  static_assert(sizeof value == sizeof bits);
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

void writeInstanceData(const TLASInstance& instance, const TLASBoxRecord* box, int32_t faceVisibilityOffset,
                       uint8_t* out) {
  HLSLInstanceData d{};
  const KUtils::Transform& t = instance.transform;
  putMatrix(d.transform, t);
  KUtils::Transform inverse = t;
  inverse.makeInverse();
  putMatrix(d.inverse, inverse);
  const double det = KUtils::determinant(t.m);
  if (box) {
    // Together with the four words stored further down, this places each of the 13 projection
    // words once.
    for (int w = 0; w < 6; ++w) d.normal[w] = box->projection[static_cast<size_t>(w)];
    d.normal[6] = box->projection[12];
    d.normal[7] = box->projection[7];
    d.normal[8] = box->projection[8];
  } else {
    // The cross products equal the inverse transpose times the determinant, so they need no
    // division but aren't unit length. The sign undoes the flip a mirroring transform would give
    // them.
    const float sign = det < 0 ? -1.0f : 1.0f;
    const KUtils::Vector normals[3] = {cross(t.m.c1, t.m.c2) * sign, cross(t.m.c2, t.m.c0) * sign,
                                       cross(t.m.c0, t.m.c1) * sign};
    for (int i = 0; i < 3; ++i) {
      d.normal[3 * i] = bitsOf(normals[i].x);
      d.normal[3 * i + 1] = bitsOf(normals[i].y);
      d.normal[3 * i + 2] = bitsOf(normals[i].z);
    }
  }
  // The shortest column of the inverse: axis scales of 1, 2 and 4 give 0.25.
  d.minimumInverseScale = std::min({length(inverse.m.c0), length(inverse.m.c1), length(inverse.m.c2)});
  d.flags = instance.flags | (det < -1e-12 ? kMirroredBit : 0) | (faceVisibilityOffset >= 0 ? kFaceVisibilityBit : 0);
  d.movingSlot = instance.movingSlot;
  d.faceVisibilityOffset = faceVisibilityOffset;
  d.includeExclude[0] = static_cast<uint32_t>(instance.includeExclude);
  d.includeExclude[1] = static_cast<uint32_t>(instance.includeExclude >> 32);
  d.objectId = instance.objectId;
  d.handle = instance.handle;
  d.nameId = instance.nameId;
  d.sceneNameHash = instance.sceneNameHash;
  d.instancerId = instance.instancerId;
  if (box) {
    const size_t words[4] = {9, 6, 10, 11};
    for (size_t i = 0; i < 4; ++i) d.colourAndOffset[i] = box->projection[words[i]];
  } else {
    for (size_t i = 0; i < 3; ++i) d.colourAndOffset[i] = bitsOf(instance.colour[i]);
    d.colourAndOffset[3] = bitsOf(instance.uvOffset[0]);
    d.colourAndOffset[4] = bitsOf(instance.uvOffset[1]);
  }
  std::copy(std::begin(instance.uvFactors), std::end(instance.uvFactors), d.uvFactors);
  // A box instance has no second uv offset component: those bytes stay.
  constexpr size_t kSecondOffset = offsetof(HLSLInstanceData, colourAndOffset) + 4 * sizeof(uint32_t);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&d);
  if (box) {
    // Copies bytes 0-191, then 196-211. One whole copy would overwrite the gap with the zero left
    // in `d`.
    std::memcpy(out, bytes, kSecondOffset);
    std::memcpy(out + kSecondOffset + 4, bytes + kSecondOffset + 4, sizeof d - kSecondOffset - 4);
  } else {
    std::memcpy(out, bytes, sizeof d);
  }
}

}  // namespace kldx
