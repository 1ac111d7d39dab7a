#pragma once
// The CPU record of one material slot of the material manager, and the
// entries it lists: the texture references, shading graphs and derived
// state that the slot's GPU record is made from.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kldx/material_records/material_records.h"
#include "kldx/material_records/uv_channel_set.h"
#include "kldx/materials/material_texture_animation.h"
#include "kldx/textures/texture_types.h"
#include "kutils/containers/string_pool.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class AssetPathResolution;
class MaterialManager;
class ShadingGraph;

// The owner key of a record no scene owns.
inline constexpr int32_t kMaterialNoOwner = -1;

struct MaterialSubEntry {
  int32_t idNumber = 0;  // the key a multi-material picks it by
  int32_t materialId = kMaterialNoneId;
  int32_t position = 0;
  KUtils::CharString name;  // objects of this name take it, when bound by name
};

struct MaterialUVWSelectEntry {
  int32_t idIndex = -1;    // of the entry's id text in the manager's string pool
  int32_t generator = -1;  // in the UVW generator registry
  KUtils::PooledStringRef text;  // holds the pool entry of idIndex
};

// The CPU record of one material or BRDF slot.
struct MaterialSlotRecord {
  struct AnimDst;

  int32_t recordKind = 0;  // a MaterialRecordKind value
  int32_t assetKey = -1;
  KUtils::CharString sceneName;
  KUtils::CharString pluginName;
  int32_t registrationIndex = -1;
  bool duplicateName = false;
  bool isWater = false;
  MaterialManager* manager = nullptr;
  int32_t owner = kMaterialNoOwner;
  int32_t ownerAsset = -1;
  int32_t id = kMaterialNoneId;
  // Users the scene counts; a used record and all it references are in use.
  int32_t useCount = 0;
  int32_t paramKind = 0;
  KUtils::CharString paramOutput;
  bool inUse = false;
  ShadingGraph* graph = nullptr;
  ShadingGraph* graph2 = nullptr;
  ShadingGraph* bumpGraph = nullptr;
  std::vector<TextureHandle> textures;
  std::vector<TextureHandle> extraTextures;
  MaterialStateBlock state;
  bool dirty = false;
  // Counts the changes of what the slot's material looks like (a new
  // material in the slot, a conversion anew, a water edit): a picture
  // drawn at another revision is out of date.
  uint32_t revision = 0;
  UVChannelSet uvChannels;
  std::vector<MaterialSubEntry> subMaterials;
  bool namesMode = false;
  bool namesWildcard = false;
  // Object index in the low half, sub-material id in the high half.
  std::vector<uint64_t> objectMaterials;
  int32_t idMaskBits = 0;
  std::vector<int32_t> idMaskWords;
  std::vector<MaterialUVWSelectEntry> uvwSelect;
  int32_t ownBRDFSlot = kMaterialNoneId;
  // Per texture slot, made at the first animated binding.
  std::unique_ptr<std::array<MaterialTexSlotAnim, BRDFSlot::TextureCount>> texAnim;
  std::vector<MaterialSequenceEntry> sequences;
  // The sequences writing into the record, and their registry.
  AnimBindingNode* animBindings = nullptr;
  AnimSequenceRegistry* animRegistry = nullptr;
  // Resolves the files of its image sequences.
  const AssetPathResolution* pathResolver = nullptr;
};

}  // namespace kldx
