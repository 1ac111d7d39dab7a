#pragma once
// One light's GPU record: whether the light is rendered, its flags, kind
// block, transform and emission, and its emitter instance's mask and flags
// in the top-level structure. The light list adds the records of every
// light in turn.

#include <cstdint>
#include <vector>

#include "kldx/lights/sun_sky/env_color_correction.h"
#include "kldx/lights/gpu_light.h"
#include "kutils/colour/color.h"

namespace kldx {

class LightEx;
class TLASWrapper;

// The most shadow rays the light list lets one intersection trace.
inline constexpr int32_t kMaxShadowRays = 17;

// The render options and unit settings every light's record depends on.
struct LightListSettings {
  bool lightsEnabled = true;
  bool treeEnabled = true;
  int32_t treeSamples = 1;
  float globalLightMult = 1;
  KUtils::Color globalLightColor{1, 1, 1};
  float photometricScale = 0.001f;
  float metersScale = 1;
  // What the sun's sky model takes from the scene.
  EnvironmentColorCorrection environmentCorrection;
  int32_t rgbColorSpace = 1;
};

// The renderer options the light list follows ("Enable lights", the light
// tree and its samples, the global light multiplier and colour), as the
// render core hands them to the scene.
struct LightOptions {
  bool lightsEnabled = true;
  bool treeEnabled = true;
  int32_t treeSamples = 1;
  float globalLightMult = 1;
  KUtils::Color globalLightColor{1, 1, 1};
  // Exact: a NaN differs from every value, itself too.
  friend bool operator==(const LightOptions&, const LightOptions&) = default;
};

// Each channel of the colour clamped at 0 times the multiplier clamped at 0.
KUtils::Color globalLightLevel(const LightListSettings& settings);

// A baked light texture as the records use it.
struct BakedLightTexture {
  int32_t texture = -1;
  int32_t importanceMap = -1;
  int32_t mapResolution = 0;
  float average = 0;
};

// Baked textures by key (a light texture id, or the none id for untextured
// discs) and slot.
enum class LightTextureSlot { Disc = 0, Rectangle = 1, Mesh = 2 };
class BakedLightTextures {
 public:
  virtual const BakedLightTexture* findBaked(int32_t key, LightTextureSlot slot) const = 0;

 protected:
  ~BakedLightTextures() = default;
};

// One geometry of a mesh light.
struct MeshLightGeometry {
  uint32_t firstTriangle = 0;
  uint32_t geometryIndex = 0;
  uint32_t geometryCount = 0;  // of the whole mesh
  int32_t gpuIndex = -1;        // the mesh light's record
};

struct GPULightTables {
  std::vector<GPULight> active;
  // Lights not rendered: kind, own transform and object id only.
  std::vector<GPULight> inactive;
  std::vector<MeshLightGeometry> meshGeometries;
  uint32_t meshTriangles = 0;
};

// The instance flag word of a light's emitter instance.
constexpr uint32_t lightInstanceFlags(int32_t gpuIndex, uint32_t extraBits) {
  if (gpuIndex == -1 || gpuIndex > 0xFFFFFF) return extraBits | 0x9000000u;
  return static_cast<uint32_t>(gpuIndex) | extraBits | 0x8000000u;
}

// Common flag bits beyond the kind.
namespace light_flags {
inline constexpr uint32_t kGeometry = 1u << 4;
inline constexpr uint32_t kDiffuse = 1u << 5;
inline constexpr uint32_t kSpecular = 1u << 6;
inline constexpr uint32_t kShadows = 1u << 7;
inline constexpr uint32_t kInvisible = 1u << 8;
inline constexpr uint32_t kReflections = 1u << 9;
inline constexpr uint32_t kNoDecay = 1u << 10;
inline constexpr uint32_t kDoubleSided = 1u << 11;
inline constexpr uint32_t kPortal = 1u << 12;
inline constexpr uint32_t kIgnoreNormals = 1u << 13;
inline constexpr uint32_t kAreaShadows = 1u << 14;
inline constexpr uint32_t kSoftIllumination = 1u << 15;
inline constexpr uint32_t kAreaSpeculars = 1u << 16;
inline constexpr uint32_t kDirectional = 1u << 17;
inline constexpr uint32_t kBakedTexture = 1u << 20;
// A rectangle light that is a disc: its samples and its body keep to the
// circle its half width spans.
inline constexpr uint32_t kDisc = 1u << 21;
}  // namespace light_flags

class GPULightRecords {
 public:
  // `topLevel` and `bakes` may be null: then no instance is touched and no
  // light has a baked texture.
  GPULightRecords(const LightListSettings& settings, TLASWrapper* topLevel, const BakedLightTextures* bakes)
      : settings_(settings), topLevel_(topLevel), bakes_(bakes), level_(globalLightLevel(settings)) {}

  // Appends the light's record to the active table when it is rendered (or
  // `force`d), else a reduced record to the inactive table; sets the
  // light's GPU index. `isSceneSun` keeps the sun out of the inactive table.
  void add(LightEx& light, GPULightTables& tables, bool force, bool isSceneSun = false) const;

  // The factor that turns the light's colour times intensity into emission.
  float unitFactor(const LightEx& light, const GPULight& record, float colourMean) const;

 private:
  void updateInstance(const LightEx& light, int32_t gpuIndex, bool maskOn) const;
  void writeKindBlock(LightEx& light, GPULight& record, KUtils::Transform& transform, GPULightTables& tables) const;
  const BakedLightTexture* bakedTexture(const LightEx& light) const;

  const LightListSettings& settings_;
  TLASWrapper* topLevel_;
  const BakedLightTextures* bakes_;
  KUtils::Color level_;
};

}  // namespace kldx
