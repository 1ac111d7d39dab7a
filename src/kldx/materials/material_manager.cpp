// Material ids, the two slot spaces and the CPU records of the slots.
#include "kldx/materials/material_manager.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "kldx/materials/material_animation.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/options/renderer_options.h"
#include "kldx/render_log.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/strings/text_helpers.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// The state category of option declarations whose changes need the material
// buffers uploaded again (the material override options).
constexpr uint32_t kMaterialStateCategory = 4;

void releaseAll(std::vector<TextureHandle>& handles) {
  // Handles are released before the list is emptied, so calling this again on the same list
  // releases nothing twice.
  for (const TextureHandle& handle : handles) handle.release();
  handles.clear();
}

// `record` when it holds a material; null for no record and a free slot.
template <typename Record>
Record* liveRecord(Record* record) {
  // Freed records stay in their array; resetRecord marks them by setting the id back to none.
  return record && record->id != kMaterialNoneId ? record : nullptr;
}

}  // namespace

// Reuses the most recently freed slot before opening a new one: with 0, 1, 2 taken and 1 freed,
// the next calls give 1, then 3. The caller must grow the arrays to cover the result.
int32_t MaterialManagerState::SlotSpace::take() {
  ++live;
  int32_t slot = 0;
  if (!freeSlots.empty()) {
    slot = freeSlots.back();
    freeSlots.pop_back();
  } else {
    slot = next++;
  }
  highest = std::max(highest, slot);
  return slot;
}

// Adds records until `slot` is a valid index and ties each to its manager. resetRecord leaves that
// pointer alone, so it holds through every reuse of the slot.
void MaterialManagerState::SlotSpace::grow(int32_t slot, MaterialManager& manager) {
  while (static_cast<int32_t>(records.size()) <= slot) {
    MaterialSlotRecord& record = records.emplace_back();
    record.manager = &manager;
    record.uvChannels.setRegistry(&manager.channelNames_);
  }
}

MaterialManagerState::MaterialManagerState(KUtils::StringPool& strings, TextureManager* textures,
                                           ShadingGraphManager* graphs)
    : animDsts_(1000), strings_(strings), textures_(textures), graphs_(graphs) {}

MaterialManagerState::~MaterialManagerState() = default;

MaterialManager::MaterialManager(const std::vector<RenderDevice*>& devices, KUtils::StringPool& strings,
                                 TextureManager* textures, ShadingGraphManager* graphs)
    : MaterialManagerState(strings, textures, graphs) {
  for (RenderDevice* device : devices) devices_.push_back(DeviceBuffers{device, {}, {}, {}, {}, {}, {}});
}

MaterialManager::~MaterialManager() {
  // Observers are detached first, so no option change can reach a manager that is partly torn
  // down.
  if (optionsOwner_) optionsOwner_->removeObserver(this);
  for (const auto& [options, count] : overrideObservers_) options->removeObserver(this);
  for (auto& [key, entry] : overrides_) releaseOverrideEdges(entry);
  // Own BRDF slots are freed with their owners; every record lets go of its
  // graphs and textures.
  for (MaterialEx& record : materials_.records) resetRecord(record, false, false);
  for (MaterialEx& record : brdfs_.records) resetRecord(record, false, false);
}

// Takes a slot, not an id: slot 2 is looked up as id -3. A negative slot gives null.
MaterialManager::MaterialEx* MaterialManager::brdfRecord(int32_t slot) { return slot >= 0 ? getMaterial(~slot) : nullptr; }

MaterialManager::MaterialEx* MaterialManager::materialRecord(int32_t slot) {
  return slot >= 0 ? getMaterial(slot) : nullptr;
}

// Serves the const and non-const getMaterial alike. Ids from 0 up are material slots, negative ids
// are complemented BRDF slots: -1 is BRDF slot 0, -4 is slot 3. The none id and slots past the end
// give null, but a free slot still gives its record, so callers that need a material in it go
// through liveRecord.
template <typename Manager>
auto* MaterialManager::recordIn(Manager& manager, int32_t id) {
  const bool brdf = id < 0;
  const auto slot = static_cast<size_t>(brdf ? ~id : id);
  const size_t slots = brdf ? manager.brdfRecords_.size() : manager.materialRecords_.size();
  auto& records = (brdf ? manager.brdfs_ : manager.materials_).records;
  return id != NoneId && slot < slots ? &records[slot] : nullptr;
}

MaterialManager::MaterialEx* MaterialManager::getMaterial(int32_t id) { return recordIn(*this, id); }

const MaterialManager::MaterialEx* MaterialManager::getMaterial(int32_t id) const { return recordIn(*this, id); }

// Follows one child per composite until a negative id names a BRDF. If material 4 is two-sided
// with subIds[0] = 7, and 7 is layered with subIds[0] = -3, the result is BRDF slot 2. Null when
// the chain ends without a BRDF. The pointer goes into brdfRecords_ and may dangle once
// allocateBRDFSlot enlarges it.
HLSLBRDFData* MaterialManager::resolveBRDFData(int32_t id) {
  // A composite reaching itself again ends nowhere rather than looping.
  std::vector<bool> seen(materialRecords_.size());
  while (id >= 0 && id != NoneId) {
    MaterialEx* record = materialRecord(id);
    if (!record || seen[static_cast<size_t>(id)]) return nullptr;
    seen[static_cast<size_t>(id)] = true;
    const HLSLMaterialData& data = materialRecords_[static_cast<size_t>(id)];
    switch (materialKindOf(data)) {
      case MaterialKind::Multi:
        // The first listed sub-material stands for the whole, not the base id used as the default
        // of the key table.
        id = record->subMaterials.empty() ? NoneId : record->subMaterials.front().materialId;
        break;
      case MaterialKind::TwoSided:
      case MaterialKind::Override:
        id = data.subIds[0];
        break;
      case MaterialKind::Layered:
        // With no layers, subIds[0] is not a layer and must not be followed.
        id = data.count > 0 ? data.subIds[0] : NoneId;
        break;
      case MaterialKind::RenderStats:
      case MaterialKind::UVWSelect:
      case MaterialKind::MaterialID:
      case MaterialKind::RoundEdges:
        id = data.baseId;
        break;
      default:
        id = NoneId;
    }
  }
  if (id == NoneId || id >= 0) return nullptr;
  return brdfRecord(~id) ? &brdfRecords_[static_cast<size_t>(~id)] : nullptr;
}

void MaterialManager::allocateMaterialSlot(int32_t& slot, int32_t sceneKey, int32_t assetKey) {
  // A slot that is already assigned is kept untouched, so calling this again for the same material
  // is harmless.
  if (slot != NoneId) return;
  slot = materials_.take();
  if (slot >= static_cast<int32_t>(materialRecords_.size())) {
    // Both arrays must grow together: recordIn checks a slot against materialRecords_ alone before
    // indexing the other array.
    materialRecords_.resize(static_cast<size_t>(slot) + 1, resetMaterialData());
    materials_.grow(slot, *this);
  }
  materialRecords_[static_cast<size_t>(slot)] = resetMaterialData();
  MaterialEx& record = materials_.records[static_cast<size_t>(slot)];
  // Must come before the owner and id are set, because without keepIdentity it wipes them.
  resetRecord(record, true, false);
  record.owner = sceneKey;
  record.ownerAsset = assetKey;
  record.id = slot;
  record.dirty = true;
  reviseLook(record);
  gpuDirty = true;
}

void MaterialManager::allocateBRDFSlot(int32_t& slot, int32_t sceneKey, int32_t assetKey) {
  if (slot != NoSlot) return;
  slot = brdfs_.take();
  if (slot >= static_cast<int32_t>(brdfRecords_.size())) {
    brdfRecords_.resize(static_cast<size_t>(slot) + 1);
    brdfs_.grow(slot, *this);
  }
  initBRDFData(brdfRecords_[static_cast<size_t>(slot)]);
  MaterialEx& record = brdfs_.records[static_cast<size_t>(slot)];
  resetRecord(record, true, false);
  record.owner = sceneKey;
  record.ownerAsset = assetKey;
  // The caller's variable receives the plain slot while the record stores the id, so slot 0 is
  // recorded as -1.
  record.id = ~slot;
  record.dirty = true;
  reviseLook(record);
  gpuDirty = true;
}

// Empties a record for reuse, freeing or teardown. With keepIdentity its keys, name, owner, id and
// use count survive, so the material can be filled again in place. With releaseOwnBRDF the BRDF
// slot it owns is freed as well, which re-enters this method for that slot's record.
void MaterialManager::resetRecord(MaterialEx& record, bool releaseOwnBRDF, bool keepIdentity) {
  // The sequences write into the record and its graphs: they go first.
  releaseAnimation(record);
  record.recordKind = 0;
  if (!keepIdentity) {
    record.assetKey = -1;
    record.sceneName = {};
    record.pluginName = {};
    record.registrationIndex = -1;
    record.duplicateName = false;
    record.owner = NoOwner;
    record.ownerAsset = -1;
    // From here on liveRecord treats the slot as free.
    record.id = NoneId;
    record.useCount = 0;
    record.paramKind = 0;
    record.paramOutput = {};
    record.inUse = false;
    record.isWater = false;
  }
  if (releaseOwnBRDF && record.ownBRDFSlot != NoSlot) {
    const int32_t own = record.ownBRDFSlot;
    // Cleared before the nested removal, so the owner no longer refers to a slot that is being
    // freed.
    record.ownBRDFSlot = NoSlot;
    removeMaterial(~own, false);
  }
  for (ShadingGraph** graph : {&record.graph, &record.graph2, &record.bumpGraph}) {
    // Only the graph manager can destroy a graph; the pointer is cleared with or without one.
    if (*graph && graphs_) graphs_->destroyGraph(*graph);
    *graph = nullptr;
  }
  releaseAll(record.textures);
  releaseAll(record.extraTextures);
  record.state = MaterialStateBlock{};
  record.dirty = false;
  record.uvChannels.reset();
  record.subMaterials.clear();
  record.namesMode = false;
  record.namesWildcard = false;
  record.objectMaterials.clear();
  record.idMaskBits = 0;
  record.idMaskWords.clear();
  if (uvwSource_) {
    for (const UVWSelectEntry& entry : record.uvwSelect) {
      // A negative generator marks an entry that holds none, so there is nothing to give back.
      if (entry.generator >= 0) uvwSource_->releaseGenerator(entry.generator);
    }
  }
  record.uvwSelect.clear();
}

// Takes a material out of the name registry, overrides, parameter materials and id cache, and
// frees its slot unless keepSlot is set. An unknown id does nothing.
void MaterialManager::removeMaterial(int32_t id, bool keepSlot) {
  MaterialEx* record = getMaterial(id);
  if (!record) return;
  gpuDirty = true;
  // Has to precede freeSlot, which clears the scene name and owner in this record.
  unregisterSceneName(*record);
  for (auto& [key, entry] : overrides_) entry.changed.erase(id);
  // Slots are reused, so an entry left behind would later lead to an unrelated material with the
  // same id.
  std::erase_if(paramMaterials_, [id](const auto& entry) { return entry.second == id; });
  if (!keepSlot) freeSlot(id);
  forgetCachedId(id);
}

void MaterialManager::removeMaterialsOf(int32_t sceneKey, const std::function<bool(int32_t)>& assetGoes,
                                        const std::function<bool(const MaterialEx&)>& ownedGoes) {
  // Ids are collected before anything is removed, because removal resets the very records being
  // scanned and also touches the id cache.
  std::vector<int32_t> ids;
  for (const auto& [key, id] : byKey_) {
    if (key.sceneKey == sceneKey && assetGoes(key.assetKey)) ids.push_back(id);
  }
  for (const SlotSpace* space : {&materials_, &brdfs_}) {
    for (const MaterialEx& record : space->records) {
      if (record.owner == sceneKey && record.id != NoneId && ownedGoes(record)) ids.push_back(record.id);
    }
  }
  // A material found both in the cache and by its owner is listed twice; sorting lets unique
  // reduce it to one removal.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Negative ids sort first, so a BRDF may be gone before the material owning it releases it
  // again; freeSlot ignores a slot that is already free.
  for (const int32_t id : ids) removeMaterial(id, false);
  std::erase_if(byKey_, [&](const auto& entry) {
    return entry.first.sceneKey == sceneKey && assetGoes(entry.first.assetKey);
  });
}

void MaterialManager::removeSceneMaterials(int32_t sceneKey) {
  removeMaterialsOf(sceneKey, [](int32_t) { return true; }, [](const MaterialEx&) { return true; });
  nameRegistries_.erase(sceneKey);
  sceneScales_.erase(sceneKey);
}

void MaterialManager::removeUnusedMaterials(int32_t sceneKey, const std::unordered_set<int32_t>& keptAssets) {
  const auto released = [&keptAssets](int32_t asset) { return !keptAssets.contains(asset); };
  // Besides the cache entries, a released asset's own materials (imported
  // ones) go unless something still uses them; parameter materials belong
  // to lights and decals, which outlive the assets.
  materialsChanged = true;
  // The test below reads inUse, which has to reflect the current users by then.
  updateUsedFlags();
  removeMaterialsOf(sceneKey, released, [&released](const MaterialEx& record) {
    // An ownerAsset of -1 means no asset owns the material, so releasing assets leaves it alone.
    return record.ownerAsset >= 0 && released(record.ownerAsset) && !record.inUse && record.paramKind == 0;
  });
}

// Resets the record and returns its slot to the free list of its space. The reset sets the id to
// none, so a second call stops at liveRecord and a slot cannot enter the list twice.
void MaterialManager::freeSlot(int32_t id) {
  MaterialEx* record = liveRecord(getMaterial(id));
  if (!record) return;  // unknown, or already free
  resetRecord(*record, true, false);
  if (id < 0) {
    brdfs_.freeSlots.push_back(~id);
    --brdfs_.live;
    // This list holds BRDF slots rather than ids; a stale entry would keep a reused slot listed as
    // having sequences.
    std::erase(sequenceSlots_, ~id);
  } else {
    materials_.freeSlots.push_back(id);
    --materials_.live;
    materialRecords_[static_cast<size_t>(id)] = resetMaterialData();
    materialsChanged = true;
  }
}

// Run after a BRDF's graphs and textures are set: packs its UV channels, merges its requirement
// flags and registers it when it has image sequences. Channels out of range or beyond the maximum
// only lead to a warning.
void MaterialManager::checkUVChannels(MaterialEx& record, const char* materialName, int32_t brdfSlot,
                                      const PluginConversionContext& context, HLSLBRDFData& brdf) {
  const UVChannelSet& set = record.uvChannels;
  brdf.uvChannelCount = set.count();
  brdf.uvChannelBits = 0;
  for (int32_t i = 0; i < set.count(); ++i) {
    const UVChannelEntry& entry = set.entry(i);
    // Each entry has two bits. Entry 0 with only `first` and entry 1 with both set bits 0, 2 and
    // 3, which makes 13.
    if (entry.first) brdf.uvChannelBits |= 1u << (2 * i);
    if (entry.second) brdf.uvChannelBits |= 1u << (2 * i + 1);
    brdf.uvChannelValues[i] = entry.channel;
  }
  set.mergeInto(record.state);
  const char* name = materialName ? materialName : "";
  if (set.outOfRange()) {
    logWarning("Textures used by '%s' have UV channel indices out of the supported range (%d) !", name,
               static_cast<int>(UVChannelSet::Range));
  }
  if (set.overflow()) {
    logWarning("Textures used by '%s' have more than the allowed (%d) number of unique UV channels !", name,
               kMaxUVChannels);
  }
  uint32_t flags = 0;
  if (record.graph) flags |= record.graph->prepareFlags;
  if (record.graph2) flags |= record.graph2->prepareFlags;
  if (record.bumpGraph) flags |= record.bumpGraph->prepareFlags | kBRDFBumpFlag;
  if (brdf.texSlots[BRDFSlot::Bump].texture != -1 || brdf.texSlots[BRDFSlot::NormalMap].texture != -1) {
    flags |= kBRDFBumpFlag;
  }
  if (brdf.edgesWorldWidth > 0.0f) flags |= kBRDFEdgesFlag;
  // Added to the flags already there, in the GPU record and in the state that requirementsOf hands
  // out.
  brdf.flags |= flags;
  record.state.flags |= flags;

  // A live link's sequences are kept too: a host moving to another frame
  // sends its frame, not the bitmaps of the new frame.
  bool sequences = !record.sequences.empty();
  for (const ShadingGraph* graph : {record.graph, record.graph2, record.bumpGraph}) {
    sequences |= graph && graph->hasAnimatedTextures;
  }
  if (sequences) record.pathResolver = context.pathResolver;
  // The slot is listed once however often its material is converted; freeSlot takes it out.
  if (sequences && std::find(sequenceSlots_.begin(), sequenceSlots_.end(), brdfSlot) == sequenceSlots_.end()) {
    sequenceSlots_.push_back(brdfSlot);
  }
}

// Binds scene objects to sub-materials by name for a multi-material in names mode; other ids are
// ignored. The result holds pairs of object index and material id, which buildExtraData turns into
// the key table.
void MaterialManager::bindSubMaterialsByName(int32_t id, const std::vector<KUtils::CharString>& objectNames) {
  MaterialEx* record = id >= 0 ? materialRecord(id) : nullptr;
  if (!record || !record->namesMode || materialKindOf(materialRecords_[static_cast<size_t>(id)]) != MaterialKind::Multi) {
    return;
  }
  // Old bindings go first. If no object matches, the list stays empty and the table falls back to
  // id numbers.
  record->objectMaterials.clear();
  for (size_t object = 0; object < objectNames.size(); ++object) {
    const char* name = objectNames[object].ptr();
    if (!name || !*name) continue;
    for (const SubMaterialEntry& entry : record->subMaterials) {
      const char* pattern = entry.name.ptr();
      if (!pattern || !*pattern) continue;
      const bool match =
          record->namesWildcard ? KUtils::wildcardMatch(pattern, name, true) : std::strcmp(pattern, name) == 0;
      if (match) {
        // The id passes through uint32_t so that its sign does not spread: material -3 on object 5
        // becomes 0xFFFFFFFD00000005. Leaving after the first match gives earlier patterns
        // priority, and unmatched objects get no pair, hence the base material.
        record->objectMaterials.push_back(uint64_t{static_cast<uint32_t>(entry.materialId)} << 32 | object);
        break;
      }
    }
  }
  // Filled in object order, so already sorted.
  gpuDirty = true;
}

// Brings the texture usage counts in line with record.inUse.
void MaterialManager::applyInUse(MaterialEx& record) {
  for (std::vector<TextureHandle>* handles : {&record.textures, &record.extraTextures}) {
    for (TextureHandle& handle : *handles) {
      // countsAsUsed remembers what this handle already contributed, so each change of state adds
      // or subtracts exactly one and repeated calls change nothing.
      if (handle.countsAsUsed == record.inUse) continue;
      if (!handle.empty()) handle.manager->addUsage(handle.index, record.inUse ? 1 : -1);
      handle.countsAsUsed = record.inUse;
    }
  }
  for (ShadingGraph* graph : {record.graph, record.graph2, record.bumpGraph}) {
    if (graph) graph->setTexturesUsed(record.inUse);
  }
}

void MaterialManager::setRendererOptions(PropertyList* options) {
  PropertyOwner* owner = options ? options->owner() : nullptr;
  // Lists with the same owner count as the same options, so the observer is not added twice. A
  // null list detaches the manager.
  if (owner == optionsOwner_) return;
  // Options that scenes registered for clay mode keep their observer.
  if (optionsOwner_ && !overrideObservers_.contains(optionsOwner_)) optionsOwner_->removeObserver(this);
  optionsOwner_ = owner;
  if (owner) owner->addObserver(this);
}

// Gives the counter itself, not a copy; null for unknown ids and free slots. Freeing the slot sets
// the counter to 0, so the address should not outlive the material.
int32_t* MaterialManager::userCount(int32_t materialId) {
  MaterialEx* record = liveRecord(getMaterial(materialId));
  return record ? &record->useCount : nullptr;
}

// Unknown ids and free slots share the default block, so the result can always be read. It refers
// to the record's own state, which resetRecord overwrites.
const MaterialRequirementBlock& MaterialManager::requirementsOf(int32_t materialId) const {
  const MaterialEx* record = liveRecord(getMaterial(materialId));
  return record ? record->state : defaultState_;
}

void MaterialManager::onPropertyOwnerDestroyed(PropertyList& list) {
  if (list.owner() == optionsOwner_) optionsOwner_ = nullptr;
  // The keys are copied out first, since setOverrideObject may alter the map this loop walks.
  std::vector<int32_t> scenes;
  for (const auto& [key, entry] : overrides_) {
    if (entry.options == list.owner()) scenes.push_back(key);
  }
  for (const int32_t key : scenes) setOverrideObject(key, nullptr);
}

void MaterialManager::onPropertyChanged(Property& property) {
  const PropertyOwner* owner = property.owner();
  // Properties without an owner, or whose declaration lacks the material category, need no new
  // upload.
  if (!owner || !(property.desc().stateCategories & kMaterialStateCategory)) return;
  // Options are declared per registry: the group is told by its name.
  const char* group = owner->group().ptr();
  // Only raises the flag; the tables are rebuilt when updateGPUBuffers next runs.
  if (group && std::strcmp(group, RendererOptionsImpl::kGroupName) == 0) gpuDirty = true;
}

}  // namespace kldx
