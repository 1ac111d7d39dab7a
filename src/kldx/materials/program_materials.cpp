// Materials the program makes itself (the default and imported materials)
// and the per-scene registry that finds materials again by index and name.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include <kutils/containers/lookup3.h>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/kind_names.h"
#include "kldx/materials/brdf_converter.h"
#include "kldx/materials/material_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"
#include "props/kldx_property.h"

namespace kldx {

namespace {

constexpr float kDefaultGray = 0.5f;

constexpr float kWaterIOR = 1.333f;
// The built-in water's BRDF flags, and the flag that turns its fog on.
constexpr uint32_t kWaterBRDFFlags = 141;
constexpr uint32_t kWaterFogFlag = 1u << 23;

// Writes only the texture slot's colour. setImportedMaterialTextures later copies it to the value
// slot.
void setWaterSlotColor(HLSLBRDFData& data, int slot, const KUtils::Color& c) {
  data.texSlots[slot].color[0] = c.r;
  data.texSlots[slot].color[1] = c.g;
  data.texSlots[slot].color[2] = c.b;
}

// A missing key gives white, which for fog_color means that fillWaterBRDF turns no fog on.
KUtils::Color waterColor(const PropertyList& water, const char* key) {
  const Property* p = water.find(key);
  return p ? p->value().asColor() : KUtils::Color{1, 1, 1};
}

float waterFloat(const PropertyList& water, const char* key) {
  const Property* p = water.find(key);
  return p ? p->value().asFloat() : 0.0f;
}

// Slots hold three channels, so a scalar such as glossiness or an IOR is repeated in each.
KUtils::Color waterGrey(float v) { return {v, v, v}; }

// Fills the constants of the texture slots, the flags and the fog. It must be followed by
// setImportedMaterialTextures, which carries the slot colours over to the value slots and builds
// the graphs from them.
void fillWaterBRDF(HLSLBRDFData& data, const PropertyList& water, float metresPerUnit) {
  setWaterSlotColor(data, BRDFSlot::Diffuse, waterGrey(0.0f));
  setWaterSlotColor(data, BRDFSlot::ReflectionIOR, waterGrey(kWaterIOR));
  setWaterSlotColor(data, BRDFSlot::Reflection, waterColor(water, "refl_color"));
  setWaterSlotColor(data, BRDFSlot::ReflectionGlossiness, waterGrey(waterFloat(water, "refl_glossiness")));
  setWaterSlotColor(data, BRDFSlot::RefractionIOR, waterGrey(kWaterIOR));
  setWaterSlotColor(data, BRDFSlot::Refraction, waterColor(water, "refract_color"));
  setWaterSlotColor(data, BRDFSlot::RefractionGlossiness, waterGrey(waterFloat(water, "refract_glossiness")));
  // Assigned, not combined, so that editing an existing water drops flags from its last fill.
  // Otherwise fog would stay on after its colour went back to white.
  data.flags = kWaterBRDFFlags;
  const KUtils::Color fog = waterColor(water, "fog_color");
  data.fogColor[0] = fog.r;
  data.fogColor[1] = fog.g;
  data.fogColor[2] = fog.b;
  // Exact white is the "no fog" value; any other colour turns the fog on.
  if (!(fog == KUtils::Color{1, 1, 1})) {
    data.flags |= kWaterFogFlag;
    const float depth = waterFloat(water, "fog_mult");
    // The depth is in metres; the density is per scene unit.
    data.fogMultiplier = depth > 1e-9f ? 1.0f / (depth * std::max(metresPerUnit, 1e-6f) * 100.0f)
                                       : std::numeric_limits<float>::max();
    data.fogBiasFactor = 1.0f;
  }
}

}  // namespace

// Name and asset key are hashed apart and combined, so that the same name in two assets normally
// gives two hashes. Only 24 bits are kept, so the result can collide and is no unique key. The
// name must not be null.
uint32_t brdfIdHash(const char* name, int32_t assetKey) {
  // Worked out in unsigned arithmetic, so a large or negative key wraps instead of overflowing:
  // key 3 gives 785 and key -1 gives -239.
  const int32_t salted = static_cast<int32_t>(static_cast<uint32_t>(assetKey) * 256u + 17u);
  // The bytes are laid out lowest first by hand, which keeps the hash independent of the machine's
  // byte order.
  const uint8_t bytes[4] = {static_cast<uint8_t>(salted), static_cast<uint8_t>(salted >> 8),
                            static_cast<uint8_t>(salted >> 16), static_cast<uint8_t>(salted >> 24)};
  return (KUtils::hashlittle(name, std::strlen(name), 0) ^ KUtils::hashlittle(bytes, sizeof(bytes), 0)) & 0xffffffu;
}

// Hashes the pooled index of the name, not its text, so keys must take their names from the same
// string pool to match.
size_t MaterialSceneNameKeyHash::operator()(const MaterialSceneNameKey& key) const {
  return std::hash<int32_t>()(key.name.index()) * 31 + std::hash<int32_t>()(key.assetKey);
}

// The slot is allocated once; later calls write the grey again and return the same id. BRDF ids
// are complements, so slot 0 is returned as -1, and callers must not take a negative id for a
// failure.
int32_t MaterialManager::addDefaultMaterial() {
  if (defaultSlot_ == NoSlot) {
    gpuDirty = true;
    allocateBRDFSlot(defaultSlot_, NoOwner, -1);
  }
  HLSLBRDFData& data = brdfData(defaultSlot_);
  for (int c = 0; c < 3; ++c) {
    data.texSlots[BRDFSlot::Diffuse].color[c] = kDefaultGray;
    data.valueSlots[BRDFSlot::Diffuse].value[c] = kDefaultGray;
  }
  return ~defaultSlot_;
}

// Returns a plain BRDF slot, or NoSlot on failure, while the cache holds the complemented id. The
// key includes the kind, the output and the owner, so one texture used in two ways or by two
// scenes gets separate records.
int32_t MaterialManager::addMaterialFromParam(int32_t kind, const KUtils::KeloPlugin* plugin, const char* name,
                                              const PluginConversionContext& context) {
  if (!plugin || !name || !*name) return NoSlot;
  const char* output = nullptr;
  RendererPlugin* texture = readPluginParam(plugin, name, 0, &output, context.mtlxContext);
  if (!texture) return NoSlot;
  const std::string outputName = output ? output : "";
  const auto key = std::make_tuple(std::string(pluginName(texture)), kind, outputName, context.owner, context.ownerSub);
  if (const auto found = paramMaterials_.find(key); found != paramMaterials_.end()) {
    return found->second == NoneId ? NoSlot : ~found->second;
  }
  gpuDirty = true;
  int32_t slot = NoSlot;
  convertParamMaterial(kind, slot, texture, outputName.c_str(), context);
  // A failed conversion is not cached, so the next call with the same parameter tries again.
  if (slot == NoSlot) return NoSlot;
  paramMaterials_[key] = ~slot;
  MaterialEx& record = *brdfRecord(slot);
  // A nonzero kind also keeps the record out of the clay restyling in applyOverridesToBRDFs.
  record.paramKind = kind;
  record.paramOutput = outputName.c_str();
  if (context.liveLinkNodes) context.liveLinkNodes->recordMaterialNode(*texture, ~slot);
  return slot;
}

// The converter takes the slot by reference, so the caller reads it only after this returns. Kind
// 1 puts the colour in self-illumination and the alpha in the diffuse, kind 2 puts the colour in
// the diffuse, and kind 3 converts the texture output without adding nodes here. Other kinds only
// finish the graph.
void MaterialManager::convertParamMaterial(int32_t kind, int32_t& slot, KUtils::KeloPlugin* texture,
                                           const char* output, const PluginConversionContext& context) {
  BRDFConverter converter(*this, context, slot, texture);
  if (kind == 1 || kind == 2) {
    if (ShadingGraph* graph = converter.graph()) {
      ShadingConversionContext& shading = converter.shading();
      const int valueSlot = kind == 1 ? BRDFSlot::SelfIllumination : BRDFSlot::Diffuse;
      converter.setValueNode(valueSlot, graph->addPluginNode(texture, output, ShadingOutputType::Color, true, shading));
      if (kind == 1) converter.setValueNode(BRDFSlot::Diffuse, graph->addAlphaNodes(texture, output, shading));
    }
  } else if (kind == 3) {
    converter.convertTextureOutput(texture, output);
  }
  // Has to follow the last node added, and comes before the record's graph is examined below.
  converter.finishGraph();
  MaterialEx* record = brdfRecord(slot);
  if (record && record->graph && record->graph->hasAnimatedTextures && !context.liveLinkNodes &&
      !hasImageSequences(slot)) {
    sequenceSlots_.push_back(slot);
    // The record keeps a bare pointer, so the resolver must outlive the record's use of it.
    record->pathResolver = context.pathResolver;
  }
}

// Returns the complemented slot as the id. A null name is stored and hashed as an empty one.
int32_t MaterialManager::addImportedMaterial(const char* name, int32_t sceneKey, int32_t assetKey,
                                             HLSLBRDFData** data) {
  gpuDirty = true;
  int32_t slot = NoSlot;
  allocateBRDFSlot(slot, sceneKey, assetKey);
  MaterialEx& record = *brdfRecord(slot);
  record.recordKind = static_cast<int32_t>(MaterialRecordKind::Generic);
  record.sceneName = name ? name : "";
  record.assetKey = assetKey;
  record.pluginName = "";
  // Registration reads the scene name and the asset key, so both are stored before it.
  registerSceneName(record);
  brdfData(slot).idHash = brdfIdHash(name ? name : "", assetKey);
  if (data) *data = &brdfData(slot);
  return ~slot;
}

// Returns the slot itself, not a complement, since this is a material and not a BRDF. The index in
// byId becomes the sub-material's number: {-4, 7} makes number 0 pick BRDF slot 3 and number 1
// pick material 7.
int32_t MaterialManager::addImportedMultiMaterial(const char* name, int32_t sceneKey, int32_t assetKey,
                                                  const std::vector<int32_t>& byId) {
  gpuDirty = true;
  int32_t slot = NoSlot;
  allocateMaterialSlot(slot, sceneKey, assetKey);
  materialData(slot).flags = MaterialKind::Multi;
  MaterialEx& record = *getMaterial(slot);
  record.sceneName = name ? name : "";
  record.assetKey = assetKey;
  registerSceneName(record);
  for (size_t i = 0; i < byId.size(); ++i) {
    const auto number = static_cast<int32_t>(i);
    record.subMaterials.push_back({number, byId[i], number, {}});
  }
  // Must come after the list is filled, because childrenOf reads it. With null sets only the
  // direct children are merged, so the materials in byId should be complete by now.
  updateMaterialState(slot, nullptr);
  // Passes the highest number in use: 2 for three entries, -1 for an empty list.
  fillMultiIds(slot, static_cast<int32_t>(byId.size()) - 1);
  return slot;
}

// The id is both input and output: a water that still exists is edited in place and keeps its id,
// otherwise a new record is made and its id written back.
void MaterialManager::setWaterMaterial(int32_t& id, const char* name, const PropertyList& water, int32_t sceneKey,
                                       int32_t assetKey) {
  // An id whose water is gone is made again too: a freed slot keeps a
  // reset record, and a reused one holds another material.
  const MaterialEx* existing = getMaterial(id);
  if (!existing || existing->id != id || !existing->isWater) {
    id = addImportedMaterial(name, sceneKey, assetKey, nullptr);
    MaterialEx* record = id == NoneId ? nullptr : brdfRecord(~id);
    if (!record) return;
    record->isWater = true;
  }
  if (id >= 0 || !brdfRecord(~id)) return;
  fillWaterBRDF(brdfData(~id), water, getSceneScale(sceneKey));
  // Called without handles for its other work: it copies the colours just written to the value
  // slots, rebuilds the graphs and adds their flags. It therefore has to follow fillWaterBRDF.
  setImportedMaterialTextures(id, {});
  reviseLook(*brdfRecord(~id));
}

// NoneId is returned only when no record could be made. If the graph fails, the id is still valid,
// but the record has no graph and its diffuse node is -1.
int32_t MaterialManager::addOceanDisplacementMaterial(const char* name, int32_t sceneKey, int32_t assetKey,
                                                      const char* graphName, float meterScale,
                                                      const KUtils::Transform& transform, const PropertyList& water) {
  const int32_t id = addImportedMaterial(name, sceneKey, assetKey, nullptr);
  MaterialEx* record = id == NoneId ? nullptr : brdfRecord(~id);
  if (!record) return NoneId;
  record->paramKind = 2;
  HLSLBRDFData& data = brdfData(~id);
  // Set before the graph is tried, so that each early return below leaves the diffuse without a
  // node.
  data.valueSlots[BRDFSlot::Diffuse].node = -1;
  if (!graphs_) return id;
  if (!record->graph) record->graph = graphs_->createGraph();
  ShadingGraph& graph = *record->graph;
  const ShadingNode* ocean = graph.addOceanNodes(meterScale, transform, water);
  graph.finalize(graphName, false);
  if (!ocean || graph.hasCycle || graph.overflow || graph.nodes.empty()) {
    graphs_->destroyGraph(record->graph);
    record->graph = nullptr;
    return id;
  }
  data.valueSlots[BRDFSlot::Diffuse].node = ocean->resultSlot;
  return id;
}

// Accepts BRDF ids only; material ids and NoneId are ignored. The texture slots must be filled
// beforehand, since the value slots, graphs and flags are all derived from them.
void MaterialManager::setImportedMaterialTextures(int32_t id, const std::vector<TextureHandle>& handles) {
  if (id >= 0 || id == NoneId) return;
  const int32_t slot = ~id;
  MaterialEx* record = brdfRecord(slot);
  if (!record) return;
  gpuDirty = true;
  for (const TextureHandle& handle : handles) {
    // Takes a reference for the copy that the record keeps.
    handle.retain();
    record->textures.push_back(handle);
  }
  HLSLBRDFData& data = brdfData(slot);
  // Relies on the first ValueCount texture slots having the same order as the value slots.
  for (int k = 0; k < BRDFSlot::ValueCount; ++k) std::copy_n(data.texSlots[k].color, 3, data.valueSlots[k].value);
  if (graphs_) {
    // A material set again (a water material, say) gives back the graphs it
    // had before taking new ones.
    graphs_->destroyGraph(record->graph);
    record->graph = nullptr;
    graphs_->destroyGraph(record->bumpGraph);
    record->bumpGraph = nullptr;
    ShadingGraph* main = graphs_->createGraph();
    // The nodes are remembered by slot because their resultSlot is read only once the graph has
    // been finalized and accepted.
    std::array<ShadingNode*, BRDFSlot::ValueCount> nodes{};
    for (int k = 0; k < BRDFSlot::ValueCount; ++k) {
      nodes[static_cast<size_t>(k)] = main->addTextureSlotNodes(data.texSlots[k], false);
    }
    main->finalize("", false);
    if (main->hasCycle || main->overflow || main->nodes.empty()) {
      graphs_->destroyGraph(main);
    } else {
      record->graph = main;
      for (int k = 0; k < BRDFSlot::ValueCount; ++k) {
        const ShadingNode* node = nodes[static_cast<size_t>(k)];
        // A slot without a node gets -1 and is left with the constant colour copied above.
        data.valueSlots[k].node = node ? node->resultSlot : -1;
      }
    }
    ShadingGraph* bump = graphs_->createGraph();
    // The bump graph is built from the normal map alone. If that slot gives no node, the graph is
    // not finalized and is destroyed below.
    const ShadingNode* normal = bump->addTextureSlotNodes(data.texSlots[BRDFSlot::NormalMap], true);
    if (normal) bump->finalize("", false);
    if (normal && !bump->hasCycle && !bump->overflow) {
      record->bumpGraph = bump;
      data.bumpNode = normal->resultSlot;
    } else {
      graphs_->destroyGraph(bump);
    }
  }
  // These state flags are what mergeChildState later passes up to composites that use this BRDF.
  // The step comes after the graphs are built because it reads their prepareFlags.
  if (data.texSlots[BRDFSlot::Opacity].texture != -1) record->state.flags |= kStateOpacityTexture;
  if (data.flags & BRDFFlag::Refractive) record->state.flags |= kStateRefractive;
  uint32_t graphFlags = 0;
  if (record->graph) graphFlags |= record->graph->prepareFlags;
  if (record->bumpGraph) graphFlags |= record->bumpGraph->prepareFlags;
  if (record->graph2 || record->bumpGraph || data.texSlots[BRDFSlot::Bump].texture != -1 ||
      data.texSlots[BRDFSlot::NormalMap].texture != -1) {
    record->state.hasBump = 1;
    graphFlags |= kBRDFBumpFlag;
  }
  data.flags |= graphFlags;
  record->state.flags |= graphFlags;
  // Done last, so that the record's current usage also applies to the textures just added.
  applyInUse(*record);
}

// Only records that belong to a scene and whose own asset matches their asset key are registered;
// others keep registrationIndex at -1. A record without a name can be found by index only. If two
// records in one asset are both called "Steel", each gets its own index, the name finds the first,
// and both are marked as duplicates.
void MaterialManager::registerSceneName(MaterialEx& record) {
  if (record.owner == NoOwner || record.ownerAsset == -1 || record.ownerAsset != record.assetKey) return;
  SceneNameRegistry& registry = nameRegistries_[record.owner];
  record.registrationIndex = registry.nextIndex++;
  // The registry holds raw pointers, so the record must stay at its address until it is
  // unregistered.
  registry.byIndex[record.registrationIndex] = &record;
  const char* name = record.sceneName.ptr();
  if (!name || !*name) return;
  SceneNameKey key;
  strings_.intern(key.name, name);
  key.assetKey = record.assetKey;
  const auto [it, added] = registry.byName.try_emplace(std::move(key), &record);
  if (!added) {
    // The first keeps the name; both are marked.
    it->second->duplicateName = true;
    record.duplicateName = true;
  }
}

// The name key is rebuilt from the record, so this has to run before its owner, name or asset key
// changes.
void MaterialManager::unregisterSceneName(MaterialEx& record) {
  if (record.registrationIndex < 0) return;
  const auto registry = nameRegistries_.find(record.owner);
  if (registry == nameRegistries_.end()) return;
  registry->second.byIndex.erase(record.registrationIndex);
  const char* name = record.sceneName.ptr();
  if (name && *name) {
    SceneNameKey key;
    strings_.intern(key.name, name);
    key.assetKey = record.assetKey;
    // The pointer comparison matters for duplicates: removing the second record must not take away
    // the name that the first one holds.
    if (const auto it = registry->second.byName.find(key); it != registry->second.byName.end() && it->second == &record) {
      registry->second.byName.erase(it);
    }
  }
  // Makes a second call return at the first test.
  record.registrationIndex = -1;
}

// The scene name is tried first and the plugin name only when that finds nothing. Both need the
// scene to have a registry; without one the result is null.
MaterialManager::MaterialEx* MaterialManager::findMaterialByName(int32_t sceneKey, const MaterialQuery& query) {
  const auto registry = nameRegistries_.find(sceneKey);
  if (registry == nameRegistries_.end()) return nullptr;
  if (query.sceneName && *query.sceneName) {
    SceneNameKey key;
    strings_.intern(key.name, query.sceneName);
    key.assetKey = query.assetKey;
    if (const auto it = registry->second.byName.find(key); it != registry->second.byName.end()) return it->second;
  }
  if (query.pluginName && *query.pluginName) return findCachedMaterial(sceneKey, query.assetKey, query.pluginName);
  return nullptr;
}

MaterialManager::MaterialEx* MaterialManager::findMaterialByIndex(int32_t sceneKey, int32_t index) {
  const auto registry = nameRegistries_.find(sceneKey);
  if (registry == nameRegistries_.end()) return nullptr;
  const auto it = registry->second.byIndex.find(index);
  return it == registry->second.byIndex.end() ? nullptr : it->second;
}

// Looks in the cache of converted materials, not in the name registry. A null plugin name is
// looked up as an empty one.
MaterialManager::MaterialEx* MaterialManager::findCachedMaterial(int32_t sceneKey, int32_t assetKey,
                                                                 const char* pluginName) {
  MaterialKey key;
  strings_.intern(key.name, pluginName ? pluginName : "");
  key.sceneKey = sceneKey;
  key.assetKey = assetKey;
  const auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : getMaterial(it->second);
}

}  // namespace kldx
