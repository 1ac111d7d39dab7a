#pragma once
// The material manager's plain records: its per-device buffers, the walk
// marks, the conversion cache's keys, texture requests and the registries
// of scene names and clay-mode options.
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kldx/d3d/memory_manager.h"
#include "kldx/material_records/material_records.h"
#include "kldx/materials/material_slot_record.h"
#include "kldx/textures/texture_types.h"
#include "kutils/containers/string_pool.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class PropertyOwner;
class RenderDevice;
class ShadingNode;

// The names of one texturable input: a parameter alone, or the texture,
// constant and multiplier parameters of older BRDFs.
struct InputNames {
  const char* name = nullptr;
  const char* constant = nullptr;
  const char* multiplier = nullptr;

  bool triple() const { return constant && multiplier; }
};

// One device's upload and GPU tables of the records.
struct MaterialDeviceBuffers {
  RenderDevice* device = nullptr;
  GPUResourceRef materialCpu;
  GpuTable materialGpu;
  GPUResourceRef extraCpu;
  GpuTable extraGpu;
  GPUResourceRef brdfCpu;
  GpuTable brdfGpu;
};

// Visited and changed marks of one walk over the material slots.
struct MaterialWalkSets {
  explicit MaterialWalkSets(size_t count) : visited(count), changed(count) {}
  std::vector<bool> visited;
  std::vector<bool> changed;
};

// The cache key of a converted plug-in: its name in the hub's string pool
// and the conversion's scene and asset keys.
struct MaterialKey {
  KUtils::PooledStringRef name;
  int32_t sceneKey = -1;
  int32_t assetKey = -1;
  bool operator==(const MaterialKey& other) const {
    return name.index() == other.name.index() && sceneKey == other.sceneKey && assetKey == other.assetKey;
  }
};
struct MaterialKeyHash {
  size_t operator()(const MaterialKey& key) const;
};

// What the caller of a texture conversion asks for and is told.
struct MaterialTextureRequest {
  int32_t filterType = -1;  // out: the bitmap's filter type
  float filterBlur = 1.0f;  // out
  TextureOptions options;   // variant of the texture, partly cleared here
  bool fullResolution = false;
  KUtils::CharString colorSpaceName;  // out: the bitmap's RGB colour space
};

struct MaterialQuery {
  int32_t assetKey = -1;
  const char* sceneName = nullptr;
  const char* pluginName = nullptr;
};

// Where a texture walk placed the bitmap: the UVW generator's transform
// and the bitmap's u, v, w and h.
struct MaterialWalkPlacement {
  std::array<float, 12> uvTransform;
  std::array<float, 4> uvwh;
};

// Scene names compare by name and asset key.
struct MaterialSceneNameKey {
  KUtils::PooledStringRef name;
  int32_t assetKey = -1;
  bool operator==(const MaterialSceneNameKey& other) const {
    return name.index() == other.name.index() && assetKey == other.assetKey;
  }
};
struct MaterialSceneNameKeyHash {
  size_t operator()(const MaterialSceneNameKey& key) const;
};
struct MaterialSceneNameRegistry {
  int32_t nextIndex = 0;
  std::unordered_map<int32_t, MaterialSlotRecord*> byIndex;
  std::unordered_map<MaterialSceneNameKey, MaterialSlotRecord*, MaterialSceneNameKeyHash> byName;
};

// The clay mode of one scene's renderer options; the manager keeps them
// ordered by scene key, and a record of no scene takes the first scene's.
struct MaterialOverrideEntry {
  PropertyOwner* options = nullptr;
  // The graph drawing the clay's edges while they are on, its edges node,
  // and whether it finalised with nodes and no fault.
  bool edgesValid = false;
  ShadingGraph* edgesGraph = nullptr;
  ShadingNode* edgesNode = nullptr;
  std::unordered_set<int32_t> changed;
};

}  // namespace kldx
