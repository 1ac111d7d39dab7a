#pragma once
// The material manager's own state: the slot spaces and their records, the
// GPU records uploaded from them, the conversion cache and the registries.
// The manager inherits it, and its members reach them; the declaration
// order is the order of construction and, reversed, of destruction.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kldx/material_records/channel_name_registry.h"
#include "kldx/material_records/material_records.h"
#include "kldx/materials/material_manager_records.h"
#include "kldx/materials/material_slot_record.h"
#include "kldx/materials/uvw_generators.h"
#include "kldx/shading/anim_dst_pool.h"
#include "kutils/containers/string_pool.h"

namespace kldx {

class MaterialManager;
class PropertyOwner;
class ShadingGraphManager;
class TextureManager;

class MaterialManagerState {
 protected:
  // Out of line, where the destinations' type is complete.
  MaterialManagerState(KUtils::StringPool& strings, TextureManager* textures, ShadingGraphManager* graphs);
  ~MaterialManagerState();
  MaterialManagerState(const MaterialManagerState&) = delete;
  MaterialManagerState& operator=(const MaterialManagerState&) = delete;

  // One of the two slot spaces: freed slots are reused last-freed first,
  // and the highest slot is never lowered, so uploads keep their size.
  struct SlotSpace {
    std::vector<int32_t> freeSlots;
    int32_t next = 0;
    int32_t highest = -1;
    int32_t live = 0;
    // Records stay with their slot across uses.
    std::deque<MaterialSlotRecord> records;

    int32_t take();
    void grow(int32_t slot, MaterialManager& manager);
  };

  // Before the records, whose reset hands their destinations back; blocks
  // of 1000 (set by the constructor, where the element type is complete).
  AnimDstPool<MaterialSlotRecord::AnimDst> animDsts_;
  std::vector<MaterialDeviceBuffers> devices_;
  KUtils::StringPool& strings_;
  // The manager's own texts (UVW-select ids); before the records holding them.
  KUtils::StringPool ownStrings_;
  TextureManager* textures_;
  ShadingGraphManager* graphs_;
  const UVWGeneratorGraphs* uvwGenerators_ = nullptr;
  ChannelNameRegistry channelNames_;
  SlotSpace materials_;
  SlotSpace brdfs_;
  std::vector<HLSLMaterialData> materialRecords_;
  std::vector<HLSLBRDFData> brdfRecords_;
  // BRDF slots whose textures are image sequences.
  std::vector<int32_t> sequenceSlots_;
  // Stands in for an id without a record.
  MaterialStateBlock defaultState_;
  PropertyOwner* optionsOwner_ = nullptr;
  // The marks of updateUsedFlags.
  std::vector<bool> usedMaterials_;
  std::vector<bool> usedBRDFs_;
  uint32_t updateCount_ = 0;
  uint64_t lookChanges_ = 0;

  // The conversion cache and its reverse. A wrapper and the material it
  // wraps share an id, so an id may have several keys; all go with the id.
  std::unordered_map<MaterialKey, int32_t, MaterialKeyHash> byKey_;
  std::unordered_map<int32_t, std::vector<MaterialKey>> byId_;
  // Keys whose conversion is under way: a network that leads back to one of
  // them is cut there instead of recursing without end.
  std::unordered_set<MaterialKey, MaterialKeyHash> materialsInProgress_;
  UVWGeneratorSource* uvwSource_ = nullptr;
  // Unit scales by scene key.
  std::unordered_map<int32_t, float> sceneScales_;
  int32_t defaultSlot_ = kMaterialNoneId;
  // Parameter materials by (texture name, kind, output, scene key, asset
  // key): a texture read as another kind or output is another material.
  std::map<std::tuple<std::string, int32_t, std::string, int32_t, int32_t>, int32_t> paramMaterials_;
  std::unordered_map<int32_t, MaterialSceneNameRegistry> nameRegistries_;
  std::map<int32_t, MaterialOverrideEntry> overrides_;
  // How many scenes use each options object.
  std::unordered_map<PropertyOwner*, int32_t> overrideObservers_;
};

}  // namespace kldx
