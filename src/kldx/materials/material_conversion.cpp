// Material plug-ins into material slots: the conversion cache, the loop over
// wrapper plug-ins, and the composite materials (layered, two-sided,
// material-ID, multi, override, render-stats, round-edges, UVW-select).
#include <kelo/parameter.h>
#include <kelo/shading.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "kldx/params/anim_param_registry.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/params/kind_names.h"
#include "kldx/materials/brdf_converter.h"
#include "kldx/materials/material_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/render_log.h"
#include "kldx/shading/shading_graph.h"

namespace kldx {

namespace {

// A layered material keeps its last ten layers and drops the ones listed before them.
constexpr int kMaxLayers = 10;
// Size of the direct table in HLSLMaterialData::subIds; a multi-material's higher numbers are held
// in the record's subMaterials list.
constexpr int kMaxSubIds = 10;

// Bits of HLSLMaterialData::flags above the kind.
constexpr uint32_t kMultiWrapId = 0x10;
constexpr uint32_t kMultiIdGenerator = 0x20;
constexpr uint32_t kMultiIdMask = 0x40;
constexpr uint32_t kTwoSidedTextured = 0x10;
constexpr uint32_t kTwoSidedMultByFront = 0x20;
constexpr uint32_t kLayeredAdditive = 0x10;
constexpr uint32_t kRoundEdgesSameObject = 0x10;
constexpr uint32_t kRoundEdgesModeA = 0x20;
constexpr uint32_t kRoundEdgesModeB = 0x40;
constexpr uint32_t kRoundEdgesRadiusMode = 0x80;
// A render-stats record, and the bit that makes it receive shadows.
constexpr uint32_t kRenderStatsWord = 0x20000 | MaterialKind::RenderStats;
constexpr uint32_t kRenderStatsReceiveShadows = 0x10;
constexpr uint32_t kRenderStatsState = 0x20000;

bool answers(const RendererPlugin& plugin, uint64_t interfaceId) { return plugin.getInterface(interfaceId) != nullptr; }

// A BRDF that is not also a material, layered BRDFs excepted (those are
// converted as layered materials).
bool isBRDFOnly(const RendererPlugin* plugin) {
  return plugin && !answers(*plugin, KUtils::kMaterialInterfaceId) && answers(*plugin, KUtils::kBSDFInterfaceId) &&
         !isPluginType(plugin, "BRDFLayered");
}

// Stores a float in an integer word without changing its bits: 1.0f becomes 0x3F800000, not 1.
int32_t floatBits(float value) { return std::bit_cast<int32_t>(value); }

// Mirrors the word, bit k going to bit 31 - k: 0x00000001 becomes 0x80000000 and 0x00000003
// becomes 0xC0000000.
uint32_t reverseBits(uint32_t value) {
  uint32_t out = 0;
  for (int k = 0; k < 32; ++k) out |= ((value >> k) & 1u) << (31 - k);
  return out;
}

}  // namespace

// With an unwrapping context the test looks at the plug-in inside a MaterialX wrapper, otherwise
// at the plug-in itself; null gives false.
bool isPlainBRDFPlugin(RendererPlugin* plugin, MtlxUnwrapContext* unwrapping) {
  RendererPlugin* unwrapped = plugin && unwrapping ? unwrapMtlxWrapperPlugin(plugin, *unwrapping, nullptr) : plugin;
  return isBRDFOnly(unwrapped);
}

// One step of the conversion loop: the plug-in at hand and what it produced.
struct MaterialManager::MaterialStep {
  RendererPlugin* plugin;
  const PluginConversionContext& context;
  bool force;
  // Refers to the id held by the caller of convertMaterialPlugin, so a converter that allocates a
  // slot through it hands the result back directly. On a reconversion it already holds the
  // record's id.
  int32_t& id;
  // Set by a pass-through step: the plug-in to continue with (may be null).
  bool passThrough = false;
  RendererPlugin* next = nullptr;
  // A multi-material whose id generator packs values other than bit masks.
  bool packedIds = false;

  MtlxUnwrapContext* unwrapping() const { return context.mtlxContext; }
  const char* name() const { return pluginName(plugin); }
  // The flag is kept apart from the target because a null target still counts as a pass-through:
  // the loop then ends with no record made for this step.
  void passTo(RendererPlugin* target) {
    passThrough = true;
    next = target;
  }
};

size_t MaterialManager::MaterialKeyHash::operator()(const MaterialKey& key) const {
  // The cast to unsigned keeps a negative assetKey in the low 32 bits. Sign-extended, -1 would
  // flip the whole upper half, where sceneKey sits.
  const size_t h = std::hash<int64_t>()((int64_t{key.sceneKey} << 32) ^ static_cast<uint32_t>(key.assetKey));
  return h * 31 + std::hash<int32_t>()(key.name.index());
}

// The same plug-in name under another owner or sub-owner makes a different key, so equal names in
// two assets do not share a conversion.
MaterialManager::MaterialKey MaterialManager::makeKey(const RendererPlugin& plugin,
                                                      const PluginConversionContext& context) {
  MaterialKey key;
  strings_.intern(key.name, pluginName(&plugin));
  key.sceneKey = context.owner;
  key.assetKey = context.ownerSub;
  return key;
}

// NoneId is remembered in byKey_ as well, so a plug-in that gave nothing is not converted again.
// It gets no reverse entry in byId_, so forgetCachedId does not drop it. One id may collect
// several keys, for example a wrapper and the material it leads to.
void MaterialManager::cacheId(const MaterialKey& key, int32_t id) {
  byKey_[key] = id;
  if (id != NoneId) byId_[id].push_back(key);
}

void MaterialManager::forgetCachedId(int32_t id) {
  const auto it = byId_.find(id);
  if (it == byId_.end()) return;
  for (const MaterialKey& key : it->second) {
    // A key converted again since then belongs to its new id.
    if (const auto entry = byKey_.find(key); entry != byKey_.end() && entry->second == id) byKey_.erase(entry);
  }
  byId_.erase(it);
}

// Ids of both record spaces share one integer: a material record's id is its index, a BRDF's is
// the complement of its slot, so slot 0 is -1 and slot 5 is -6. Applying ~ to a negative id gives
// the slot back.
int32_t MaterialManager::addMaterialFromPlugin(RendererPlugin* plugin, const PluginConversionContext& context) {
  if (!plugin) return NoneId;
  if (isPlainBRDFPlugin(plugin, context.mtlxContext)) {
    const int32_t slot = addBRDFMaterial(plugin, context);
    return slot == NoSlot ? NoneId : ~slot;
  }
  const MaterialKey key = makeKey(*plugin, context);
  if (const auto it = byKey_.find(key); it != byKey_.end()) return it->second;
  // The set holds the keys of every conversion still running further up the call stack. A
  // sub-material that leads back to one of them would otherwise recurse without end.
  if (materialsInProgress_.contains(key)) {
    logWarning("Material '%s' refers back to itself; the inner reference is left empty.", pluginName(plugin));
    return NoneId;
  }
  int32_t id = NoneId;
  convertMaterialPlugin(id, plugin, context, false);
  if (context.registerSceneNames) {
    if (MaterialEx* record = getMaterial(id)) {
      record->assetKey = context.ownerSub;
      record->sceneName = readStringParamByName(plugin, "scene_name", 0, 0.0);
      record->pluginName = pluginName(plugin);
      registerSceneName(*record);
    }
  }
  // Here failures are cached too. With liveLinkNodes set, convertMaterialPlugin does the caching
  // itself and only for real ids, so a plug-in that failed is tried again at the next request.
  if (!context.liveLinkNodes) cacheId(key, id);
  return id;
}

namespace {

bool samples(const std::vector<TextureHandle>& handles, int32_t textureIndex) {
  return std::any_of(handles.begin(), handles.end(),
                     [textureIndex](const TextureHandle& handle) { return handle.index == textureIndex; });
}

// Descends into nested subgraphs, since a texture used only there is not in the outer graph's own
// lists. A null graph samples nothing.
bool graphSamples(const ShadingGraph* graph, int32_t textureIndex) {
  if (!graph) return false;
  if (samples(graph->textures, textureIndex) || samples(graph->reloadableTextures, textureIndex)) return true;
  return std::any_of(graph->subgraphs.begin(), graph->subgraphs.end(),
                     [textureIndex](const auto& entry) { return graphSamples(entry.second.get(), textureIndex); });
}

}  // namespace

// Looks through material and BRDF records alike, passing over unused entries, and revises a record
// once however many of its lists or graphs hold the texture.
void MaterialManager::reviseTextureUsers(int32_t textureIndex) {
  for (SlotSpace* space : {&materials_, &brdfs_}) {
    for (MaterialEx& record : space->records) {
      if (record.id == NoneId) continue;
      if (samples(record.textures, textureIndex) || samples(record.extraTextures, textureIndex) ||
          graphSamples(record.graph, textureIndex) || graphSamples(record.graph2, textureIndex) ||
          graphSamples(record.bumpGraph, textureIndex))
        reviseLook(record);
    }
  }
}

// Converts the plug-in again into the record that already has this id, so ids stored in other
// materials' subIds and baseId stay valid. An id without a record is ignored.
void MaterialManager::reconvertMaterial(int32_t id, RendererPlugin* plugin, const PluginConversionContext& context) {
  MaterialEx* record = getMaterial(id);
  if (!record) return;
  gpuDirty = true;
  // What the old conversion referenced stays referenced until the new one
  // took its own references, so shared textures are not unloaded between.
  const MaterialStateBlock oldState = record->state;
  // Read together with the state before resetRecord, because the comparison after the conversion
  // needs the old values.
  const bool wasDirty = record->dirty;
  std::vector<TextureHandle> kept = std::move(record->textures);
  // A moved-from vector has an unspecified content, so it is cleared explicitly before the new
  // conversion adds to it.
  record->textures.clear();
  kept.insert(kept.end(), record->extraTextures.begin(), record->extraTextures.end());
  record->extraTextures.clear();
  for (ShadingGraph* graph : {record->graph, record->graph2, record->bumpGraph}) {
    if (graph) graph->collectTextures(kept);
  }
  // Generators are held back like the textures: if the new conversion acquires one of them again,
  // it does so before the old reference is given up.
  std::vector<UVWSelectEntry> keptSelect = std::move(record->uvwSelect);
  record->uvwSelect.clear();

  resetRecord(*record, true, true);
  if (id < 0) {
    int32_t slot = ~id;
    // The slot leaves the sequence list and its BRDF data returns to the initial values before
    // converting, so that nothing from the previous conversion is carried over.
    std::erase(sequenceSlots_, slot);
    initBRDFData(brdfRecords_[static_cast<size_t>(slot)]);
    // A parameter material's plug-in is its texture, not a BRDF.
    if (record->paramKind != 0) {
      const char* output = record->paramOutput.length() ? record->paramOutput.ptr() : "";
      convertParamMaterial(record->paramKind, slot, plugin, output, context);
    } else {
      convertBRDFPlugin(slot, plugin, context);
    }
    applyInUse(*record);
  } else {
    materialRecords_[static_cast<size_t>(id)] = resetMaterialData();
    int32_t slot = id;
    // Forcing skips the cache, which could otherwise answer with the existing id and convert
    // nothing. It also stops a material ID of 0 or a neutral render-stats plug-in from passing
    // through to its base, as this id must keep a record of its own.
    convertMaterialPlugin(slot, plugin, context, true);
    materialsChanged = true;
  }
  // A record that was already dirty stays so even if its state comes out unchanged; a clean one
  // becomes dirty only when the state differs.
  record->dirty = wasDirty || !record->state.sameAs(oldState);
  reviseLook(*record);

  for (const TextureHandle& handle : kept) handle.release();
  if (uvwSource_) {
    for (const UVWSelectEntry& entry : keptSelect) {
      if (entry.generator >= 0) uvwSource_->releaseGenerator(entry.generator);
    }
  }
}

// Follows a chain of plug-ins, one per turn, until one yields a record, a cached id is met, a
// plain BRDF is reached or the chain ends in null. For a MtlSingleBRDF holding a plain BRDF, the
// first turn passes on to its "brdf" parameter, addBRDFMaterial returns slot 3, say, and id
// becomes -4.
void MaterialManager::convertMaterialPlugin(int32_t& id, RendererPlugin* plugin,
                                            const PluginConversionContext& context, bool force) {
  const char* startName = pluginName(plugin);
  // Keys of this chain's plug-ins, taken off again however the loop ends.
  std::vector<MaterialKey> chain;
  struct ChainRelease {
    std::vector<MaterialKey>& keys;
    std::unordered_set<MaterialKey, MaterialKeyHash>& inProgress;
    ~ChainRelease() {
      for (const MaterialKey& key : keys) inProgress.erase(key);
    }
  } release{chain, materialsInProgress_};

  RendererPlugin* current = plugin;
  while (current) {
    MaterialKey key = makeKey(*current, context);
    if (!force) {
      // A hit in the middle of a chain gives the wrapper the same id as the material it leads to.
      if (const auto it = byKey_.find(key); it != byKey_.end()) {
        id = it->second;
        return;
      }
    }
    // Leaves before the key joins this chain a second time. If an outer conversion inserted it,
    // the key must stay in the set until that conversion ends, so ChainRelease here must not erase
    // it.
    if (!materialsInProgress_.insert(key).second) {
      logWarning("Material '%s' refers back to itself; the inner reference is left empty.", startName);
      return;
    }
    chain.push_back(key);

    // Only the conversion uses the unwrapped plug-in. The cache key and the live link node are
    // taken from the plug-in as it was referenced.
    RendererPlugin* unwrapped = unwrapMtlx(current, context);
    const char* type = unwrapped ? KUtils::getPluginTypeName(unwrapped) : nullptr;
    MaterialStep step{unwrapped, context, force, id};
    using Convert = void (MaterialManager::*)(MaterialStep&);
    static constexpr struct {
      const char* type;
      Convert convert;
    } kComposites[] = {
        {"BRDFLayered", &MaterialManager::convertLayered},   {"Mtl2Sided", &MaterialManager::convertTwoSided},
        {"MtlMaterialID", &MaterialManager::convertMaterialID}, {"MtlMulti", &MaterialManager::convertMulti},
        {"MtlOverride", &MaterialManager::convertOverride},   {"MtlRenderStats", &MaterialManager::convertRenderStats},
        {"MtlRoundEdges", &MaterialManager::convertRoundEdges}, {"MtlUVWSelect", &MaterialManager::convertUVWSelect},
    };
    // Wrappers add nothing to the result, so they get no record; the second string names the
    // parameter holding the plug-in to continue with.
    static constexpr struct {
      const char* type;
      const char* next;
    } kWrappers[] = {{"MtlSelectRE", "base_mtl"}, {"MtlSingleBRDF", "brdf"}, {"MtlWrapper", "base_material"}};

    bool known = false;
    for (const auto& wrapper : kWrappers) {
      if (type && std::strcmp(type, wrapper.type) == 0) {
        step.passTo(readFirstPluginParam(unwrapped, wrapper.next, context.mtlxContext));
        known = true;
      }
    }
    for (const auto& composite : kComposites) {
      if (type && std::strcmp(type, composite.type) == 0) {
        (this->*composite.convert)(step);
        known = true;
      }
    }
    // An unknown type, or a null result of the unwrapping, sets no pass-through, so the loop ends
    // below with id as it came in.
    if (!known) {
      logWarning("Unsupported or unexpected plug-in type %s (plug-in %s), while loading material %s.",
                 type ? type : "", pluginName(unwrapped), startName);
    }
    if (id != NoneId) {
      gpuDirty = true;
      materialsChanged = true;
    }
    if (!step.passThrough) {
      if (id != NoneId) {
        if (context.liveLinkNodes) {
          context.liveLinkNodes->recordMaterialNode(*current, id);
          // A reconversion may find the key still cached; adding it again would list it twice
          // under the same id in byId_.
          if (!byKey_.contains(key)) cacheId(key, id);
        }
        if (MaterialEx* record = getMaterial(id)) {
          record->recordKind =
              step.packedIds ? static_cast<int32_t>(MaterialRecordKind::MultiMaterialForestProEdge) : getBRDFKind(type);
        }
      }
      return;
    }
    current = step.next;
    RendererPlugin* next = unwrapMtlx(current, context);
    // A plain BRDF has no entry in the composite table, so it must be caught before the next turn.
    // Anything else goes round again and is unwrapped there.
    if (isBRDFOnly(next)) {
      const int32_t slot = addBRDFMaterial(next, context);
      // An id already given, as on a forced conversion, is not replaced by the BRDF's.
      if (slot != NoSlot && id == NoneId) id = ~slot;
      return;
    }
  }
}

// Returns a slot, whereas the cache stores ids, so the value is complemented on the way in and
// out. NoSlot and NoneId are translated by hand because they are markers, not indices.
int32_t MaterialManager::addBRDFMaterial(RendererPlugin* plugin, const PluginConversionContext& context) {
  if (!plugin) return NoSlot;
  const MaterialKey key = makeKey(*plugin, context);
  if (const auto it = byKey_.find(key); it != byKey_.end()) return it->second == NoneId ? NoSlot : ~it->second;
  gpuDirty = true;
  int32_t slot = NoSlot;
  convertBRDFPlugin(slot, plugin, context);
  if (context.liveLinkNodes) {
    // Returning before cacheId leaves a failed BRDF uncached here, so a later request converts it
    // again.
    if (slot == NoSlot) return NoSlot;
    context.liveLinkNodes->recordMaterialNode(*plugin, ~slot);
  }
  cacheId(key, slot == NoSlot ? NoneId : ~slot);
  return slot;
}

// Each layer becomes a material of its own, and the layer weights go into texture slots of an
// extra BRDF record owned by the layered material. Weight slot j belongs to subIds[j]. An empty
// layer list leaves id untouched and allocates nothing.
void MaterialManager::convertLayered(MaterialStep& step) {
  PluginPtrTable layers;
  readPluginListParam(layers, paramNamed(step.plugin, "brdfs"), step.unwrapping());
  if (layers.count() == 0) return;
  allocateMaterialSlot(step.id, step.context.owner, step.context.ownerSub);
  const int32_t slot = step.id;
  materialData(slot).flags = MaterialKind::Layered;
  if (readIntNamed(step.plugin, "additive_mode") == 1) materialData(slot).flags |= kLayeredAdditive;

  const int32_t total = layers.count();
  // With 13 layers, 3 are skipped: source layers 3 to 12 fill positions 0 to 9.
  const int32_t skipped = std::max(0, total - kMaxLayers);
  if (skipped > 0) {
    logWarning("Layered material '%s' has %d layers, but the maximum is %d. The first %d layers were skipped.",
               step.name(), total, kMaxLayers, skipped);
  }
  KUtils::KeloPluginParameter* weights = paramNamed(step.plugin, "weights");
  int32_t weightCount = weights ? weights->getCount(0.0) : 0;
  // A count of -1 is taken as a single weight, which then applies to source layer 0 only.
  if (weightCount == -1) weightCount = 1;
  const KUtils::SharedArray<float> opacities = readFloatList(paramNamed(step.plugin, "opacities"), 0.0);

  int32_t brdfSlot = NoSlot;
  // The converter takes brdfSlot by reference and sets it; the loop below already indexes with it.
  BRDFConverter weightsConverter(*this, step.context, brdfSlot, step.plugin);
  int32_t used = 0;
  for (int32_t i = skipped; i < total; ++i) {
    const int32_t layerId = addMaterialFromPlugin(layers[i], step.context);
    if (layerId == NoneId) continue;
    // The position advances only for layers that converted, so there are no gaps, while weights
    // and opacities are still read at the source index. If layer 1 of 0, 1, 2 fails, layer 2 moves
    // to position 1 but keeps weight 2.
    const int32_t j = used++;
    materialData(slot).subIds[j] = layerId;
    // Looked up after the layer's conversion, which may grow the records.
    HLSLTextureSlot& weight = brdfData(brdfSlot).texSlots[j];
    // A layer beyond the end of the weight list keeps this neutral slot, and its opacity is not
    // read.
    weight = neutralTextureSlot();
    if (i < weightCount) {
      weightsConverter.convertTextureElement(j, "weights", i);
      const float opacity = i < opacities.count() ? std::clamp(opacities[i], 0.0f, 1.0f) : 1.0f;
      brdfData(brdfSlot).texSlots[j].resultMultiplier *= opacity;
      // The weight as the graph computes it, its opacity applied.
      weightsConverter.convertTexturedElement(j, "weights", i, opacity);
    }
  }
  HLSLBRDFData& brdf = brdfData(brdfSlot);
  for (int32_t j = 0; j < used; ++j) {
    // The constant weights are put in place first, with no node, so that usable values remain if
    // finishGraph yields no graph.
    std::copy(std::begin(brdf.texSlots[j].color), std::end(brdf.texSlots[j].color), brdf.valueSlots[j].value);
    brdf.valueSlots[j].node = -1;
  }
  // The layers' nodes, or none when the graph does not finalise or needs a
  // type without a node.
  weightsConverter.finishGraph(true);
  MaterialEx& record = *getMaterial(slot);
  record.ownBRDFSlot = brdfSlot;
  // Here baseId holds the plain slot of the weights' BRDF, not a material id with its complement.
  materialData(slot).baseId = brdfSlot;
  materialData(slot).count = used;
  checkUVChannels(*getMaterial(~brdfSlot), step.name(), brdfSlot, step.context, brdf);
  updateMaterialState(slot, nullptr);
}

// The front and back ids go into subIds[0] and [1]; the translucency follows from subIds[2],
// either as a BRDF slot or as three colour values, told apart by kTwoSidedTextured. Material data
// is looked up anew after each sub-material, whose conversion may grow the records.
void MaterialManager::convertTwoSided(MaterialStep& step) {
  allocateMaterialSlot(step.id, step.context.owner, step.context.ownerSub);
  const int32_t slot = step.id;
  materialData(slot).flags = MaterialKind::TwoSided;
  if (readIntNamed(step.plugin, "mult_by_front_diffuse") != 0) materialData(slot).flags |= kTwoSidedMultByFront;
  const int32_t front =
      addMaterialFromPlugin(readFirstPluginParam(step.plugin, "front", step.unwrapping()), step.context);
  int32_t back = addMaterialFromPlugin(readFirstPluginParam(step.plugin, "back", step.unwrapping()), step.context);
  // A missing or unconvertible back side shows the front material.
  if (back == NoneId) back = front;
  materialData(slot).subIds[0] = front;
  materialData(slot).subIds[1] = back;

  int32_t brdfSlot = NoSlot;
  {
    BRDFConverter translucency(*this, step.context, brdfSlot, step.plugin);
    translucency.convertColorParam(0, {"translucency_tex", "translucency", "translucency_tex_mult"}, nullptr);
    translucency.finishGraph();
  }
  const HLSLTextureSlot& colour = brdfData(brdfSlot).texSlots[0];
  // With practically no texture amount the colour is a constant: its three floats go into
  // subIds[2] to [4] as bits, 0.5 as 0x3F000000. They must be copied before removeMaterial,
  // because colour refers into the slot being given up.
  if (colour.amount < 1e-6f) {
    for (int c = 0; c < 3; ++c) materialData(slot).subIds[2 + c] = floatBits(colour.color[c]);
    removeMaterial(~brdfSlot, false);
    brdfSlot = NoSlot;
  } else {
    materialData(slot).flags |= kTwoSidedTextured;
    materialData(slot).subIds[2] = brdfSlot;
  }
  getMaterial(slot)->ownBRDFSlot = brdfSlot;
  updateMaterialState(slot, nullptr);
}

void MaterialManager::convertMaterialID(MaterialStep& step) {
  const int number = readIntNamed(step.plugin, "material_id_number");
  RendererPlugin* base = readFirstPluginParam(step.plugin, "base_mtl", step.unwrapping());
  // Number 0 needs no record, so the base material's id stands for this plug-in, unless a
  // reconversion has to keep the existing one.
  if (!step.force && number == 0) {
    step.passTo(base);
    return;
  }
  allocateMaterialSlot(step.id, step.context.owner, step.context.ownerSub);
  const int32_t slot = step.id;
  const int32_t baseId = addMaterialFromPlugin(base, step.context);
  // The reference is taken only after the base is converted, as that may grow the records and
  // leave an earlier reference dangling.
  HLSLMaterialData& data = materialData(slot);
  data.flags = MaterialKind::MaterialID;
  data.count = number;
  data.baseId = baseId;
  updateMaterialState(slot, nullptr);
}

// Collects the sub-materials with a number and a shader set name each. Any shader set name at all
// switches the record to selection by name, where the list order is kept and duplicates remain;
// otherwise entries are sorted by number and made unique.
void MaterialManager::convertMulti(MaterialStep& step) {
  allocateMaterialSlot(step.id, step.context.owner, step.context.ownerSub);
  const int32_t slot = step.id;
  materialData(slot).flags = MaterialKind::Multi;
  const KUtils::SharedArray<int> ids = readIntList(paramNamed(step.plugin, "ids_list"), 0.0);
  PluginPtrTable materials;
  readPluginListParam(materials, paramNamed(step.plugin, "mtls_list"), step.unwrapping());
  StringTable shaderSets;
  readStringListParam(shaderSets, paramNamed(step.plugin, "shader_sets_list"), 0.0);
  const bool byNames = shaderSets.count() > 0;
  {
    MaterialEx& record = *getMaterial(slot);
    record.namesMode = byNames;
    record.namesWildcard = readIntNamed(step.plugin, "use_shader_set_patterns") != 0;
  }
  if (!byNames) {
    if (readIntNamed(step.plugin, "wrap_id") != 0) materialData(slot).flags |= kMultiWrapId;
    if (materials.count() > ids.count()) {
      logWarning("MtlMulti \"%s\" has more materials (%i) than IDs (%i).", step.name(), materials.count(),
                 ids.count());
    }
  } else if (materials.count() > shaderSets.count()) {
    logWarning("MtlMulti \"%s\" has more materials (%i) than shader set names (%i).", step.name(), materials.count(),
               shaderSets.count());
  }

  std::vector<SubMaterialEntry> entries;
  int32_t highest = -1;
  for (int32_t i = 0; i < materials.count(); ++i) {
    // A material without a listed number takes its position: for ids 5 and 7 and three materials,
    // the numbers are 5, 7 and 2.
    const int32_t number = i < ids.count() ? ids[i] : i;
    const int32_t materialId = addMaterialFromPlugin(materials[i], step.context);
    entries.push_back({number, materialId, i, i < shaderSets.count() ? shaderSets[i] : KUtils::CharString()});
    highest = std::max(highest, number);
  }
  if (!byNames) {
    // Of equal numbers the one listed last wins.
    std::sort(entries.begin(), entries.end(), [](const SubMaterialEntry& a, const SubMaterialEntry& b) {
      // Putting the later position first makes std::unique keep it. Numbers 3, 1, 3 sort to 1
      // (position 1), 3 (position 2), 3 (position 0), and the last of these is dropped.
      return a.idNumber != b.idNumber ? a.idNumber < b.idNumber : a.position > b.position;
    });
    const auto last = std::unique(entries.begin(), entries.end(), [](const SubMaterialEntry& a,
                                                                      const SubMaterialEntry& b) {
      return a.idNumber == b.idNumber;
    });
    if (last != entries.end()) {
      entries.erase(last, entries.end());
      logWarning("Duplicate materials IDs in ids_list parameter in material: %s", step.name());
    }
  }

  RendererPlugin* generator = readFirstPluginParam(step.plugin, "mtlid_gen", step.unwrapping());
  // Taken after all sub-materials are converted and used for the rest of the function, which adds
  // no further records.
  MaterialEx& record = *getMaterial(slot);
  record.subMaterials = std::move(entries);
  if (isPluginType(generator, "TexExtMaterialID")) {
    materialData(slot).flags |= kMultiIdGenerator;
    const KUtils::SharedArray<int> values = readIntList(paramNamed(generator, "ids_list"), 0.0);
    const int32_t n = values.count();
    if (readIntNamed(generator, "packing_mode") == 2) {
      record.idMaskBits = 32 * n;
      materialData(slot).flags |= kMultiIdMask;
      for (int32_t i = 0; i < n; ++i) {
        // Each value carries 32 one-bit entries, hence 32 * n bits in all. After the reversal the
        // value's top bit is bit 0 of its word.
        record.idMaskWords.push_back(static_cast<int32_t>(reverseBits(static_cast<uint32_t>(values[i]))));
      }
    } else {
      step.packedIds = true;
      record.idMaskBits = n;
      // Lists of only zeros and ones are squeezed to one bit each; other values are stored one per
      // word and leave kMultiIdMask unset. An empty list counts as all bits and gives no words.
      const bool allBits = std::all_of(values.begin(), values.end(), [](int v) { return v == 0 || v == 1; });
      if (!allBits) {
        record.idMaskWords.assign(values.begin(), values.end());
      } else {
        materialData(slot).flags |= kMultiIdMask;
        // Rounds up to whole words: 40 values need (40 + 31) / 32 = 2 words, and value 33 becomes
        // bit 1 of word 1.
        record.idMaskWords.assign(static_cast<size_t>((n + 31) / 32), 0);
        for (int32_t i = 0; i < n; ++i) {
          if (values[i]) record.idMaskWords[static_cast<size_t>(i / 32)] |= static_cast<int32_t>(1u << (i % 32));
        }
      }
    }
  }
  updateMaterialState(slot, nullptr);
  fillMultiIds(slot, highest);
}

// Fills the direct table for numbers 0 to 9. Every place starts with the first entry's material,
// which in id mode is the one with the lowest number. With numbers 2 and 12, place 2 and all the
// others give the material of 2, while 12 is found only in subMaterials.
void MaterialManager::fillMultiIds(int32_t slot, int32_t highest) {
  HLSLMaterialData& data = materialData(slot);
  const std::vector<SubMaterialEntry>& subs = getMaterial(slot)->subMaterials;
  data.baseId = subs.empty() ? NoneId : subs.front().materialId;
  std::fill(std::begin(data.subIds), std::end(data.subIds), data.baseId);
  for (const SubMaterialEntry& entry : subs) {
    if (entry.idNumber >= 0 && entry.idNumber < kMaxSubIds) data.subIds[entry.idNumber] = entry.materialId;
  }
  // This is the highest number, not how many entries there are; it is -1 for an empty list.
  data.count = highest;
}

void MaterialManager::convertOverride(MaterialStep& step) {
  allocateMaterialSlot(step.id, step.context.owner, step.context.ownerSub);
  const int32_t slot = step.id;
  RendererPlugin* base = readFirstPluginParam(step.plugin, "base_mtl", step.unwrapping());
  static constexpr struct {
    const char* enable;
    const char* material;
  } kOverrides[] = {{"enable_gi_mtl", "gi_mtl"},
                    {"enable_reflect_mtl", "reflect_mtl"},
                    {"enable_refract_mtl", "refract_mtl"},
                    {"enable_shadow_mtl", "shadow_mtl"}};
  // An override that is switched off stays null, and its material is neither read nor converted.
  RendererPlugin* overrides[4] = {};
  for (int k = 0; k < 4; ++k) {
    if (readIntNamed(step.plugin, kOverrides[k].enable) != 0) {
      overrides[k] = readFirstPluginParam(step.plugin, kOverrides[k].material, step.unwrapping());
    }
  }
  const int32_t baseId = addMaterialFromPlugin(base, step.context);
  materialData(slot).flags = MaterialKind::Override;
  materialData(slot).subIds[0] = baseId;
  for (int k = 0; k < 4; ++k) {
    const int32_t id = overrides[k] ? addMaterialFromPlugin(overrides[k], step.context) : NoneId;
    // A switched-off or failed override is replaced by the base here, so readers of subIds[1] to
    // [4] (GI, reflection, refraction, shadow) need no fallback of their own.
    materialData(slot).subIds[1 + k] = id == NoneId ? baseId : id;
  }
  updateMaterialState(slot, nullptr);
}

void MaterialManager::convertRenderStats(MaterialStep& step) {
  static constexpr const char* kSwitches[] = {"camera_visibility", "reflections_visibility", "refractions_visibility",
                                              "shadows_visibility"};
  bool on[4] = {};
  bool allOn = true;
  for (int k = 0; k < 4; ++k) {
    on[k] = readIntNamed(step.plugin, kSwitches[k]) != 0;
    allOn &= on[k];
  }
  const bool receive = readIntNamed(step.plugin, "shadows_receive") != 0;
  const float visibility = readFloatNamed(step.plugin, "visibility");
  const bool animated = isParamAnimated(paramNamed(step.plugin, "visibility"));
  RendererPlugin* base = readFirstPluginParam(step.plugin, "base_mtl", step.unwrapping());
  // Only settings that change nothing let the base through. An animated visibility needs the
  // record even when it is 1 now, because its later values are written into the record's word.
  if (!step.force && visibility > 0.999999f && !animated && allOn && receive) {
    step.passTo(base);
    return;
  }
  allocateMaterialSlot(step.id, step.context.owner, step.context.ownerSub);
  const int32_t slot = step.id;
  const int32_t baseId = addMaterialFromPlugin(base, step.context);
  HLSLMaterialData& data = materialData(slot);
  MaterialEx& record = *getMaterial(slot);
  record.state.flags = kRenderStatsState;
  data.flags = kRenderStatsWord;
  data.subIds[0] = 0;
  // A constant visibility of zero leaves the mask at 0 and shadow receiving off. An animated one
  // keeps its mask, since it may rise again from zero.
  if (animated || visibility > 1e-6f) {
    // Shadows take two bits of the mask.
    const int32_t mask = (on[0] ? 1 : 0) | (on[1] ? 2 : 0) | (on[2] ? 4 : 0) | (on[3] ? 0x18 : 0);
    data.subIds[0] = mask;
    if (receive) data.flags |= kRenderStatsReceiveShadows;
  }
  record.state.rayMask = data.subIds[0];
  // count holds the visibility as float bits in this kind of record, and bindAnimatedCount ties
  // that same word to the parameter's animation.
  data.count = floatBits(visibility);
  bindAnimatedCount(record, step.context, step.plugin, "visibility");
  data.baseId = baseId;
  updateMaterialState(slot, nullptr);
}

void MaterialManager::convertRoundEdges(MaterialStep& step) {
  allocateMaterialSlot(step.id, step.context.owner, step.context.ownerSub);
  const int32_t slot = step.id;
  const int32_t baseId =
      addMaterialFromPlugin(readPluginParam(step.plugin, "base_mtl", 0, nullptr, step.unwrapping()), step.context);
  HLSLMaterialData& data = materialData(slot);
  data.flags = MaterialKind::RoundEdges;
  data.baseId = baseId;
  // The radius is stored as float bits, so it must be read back as a float, not as a number of
  // items.
  data.count = floatBits(readFloatNamed(step.plugin, "radius"));
  if (readIntNamed(step.plugin, "raytraced_consider_same_object_only") != 0) data.flags |= kRoundEdgesSameObject;
  // Mode 0 sets both bits, modes 1 and 2 one each, and any other value leaves both clear.
  switch (readIntNamed(step.plugin, "raytraced_mode")) {
    case 0:
      data.flags |= kRoundEdgesModeA | kRoundEdgesModeB;
      break;
    case 1:
      data.flags |= kRoundEdgesModeA;
      break;
    case 2:
      data.flags |= kRoundEdgesModeB;
      break;
    default:
      break;
  }
  if (readIntNamed(step.plugin, "radius_mode") == 1) data.flags |= kRoundEdgesRadiusMode;
  updateMaterialState(slot, nullptr);
}

// Pairs string ids with UVW generators by position, up to the shorter list, and stores them sorted
// by interned index, free of duplicates.
void MaterialManager::convertUVWSelect(MaterialStep& step) {
  allocateMaterialSlot(step.id, step.context.owner, step.context.ownerSub);
  const int32_t slot = step.id;
  materialData(slot).flags = MaterialKind::UVWSelect;
  StringTable ids;
  readStringListParam(ids, paramNamed(step.plugin, "uvwgen_ids"), 0.0);
  PluginPtrTable generators;
  readPluginListParam(generators, paramNamed(step.plugin, "uvwgens"), step.unwrapping());
  const int32_t used = std::min(ids.count(), generators.count());
  if (ids.count() != generators.count()) {
    logWarning(
        "Mismatching number of UVW generators[%d] to the number of string IDs[%d] in material : %s. Only %d will be "
        "used.",
        generators.count(), ids.count(), step.name(), used);
  }
  std::vector<UVWSelectEntry> entries;
  for (int32_t i = 0; i < used; ++i) {
    UVWSelectEntry& entry = entries.emplace_back();
    // Equal strings must get equal indices from the one table, as sorting and duplicate removal
    // below compare the index only. The order is therefore that of the table, not alphabetical.
    ownStrings_.intern(entry.text, ids[i].ptr() ? ids[i].ptr() : "");
    entry.idIndex = entry.text.index();
    // Each generator acquired here is owed one release, made below for a dropped duplicate or by
    // reconvertMaterial for an entry it replaces. Without a source the entry keeps its default
    // generator.
    if (generators[i] && uvwSource_) entry.generator = uvwSource_->acquireGenerator(*generators[i], step.context);
  }
  // Stability matters: among equal ids the order of the list is kept, so the first one listed is
  // the survivor.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const UVWSelectEntry& a, const UVWSelectEntry& b) { return a.idIndex < b.idIndex; });
  // Of equal ids the first survives; the others give their generator back.
  std::vector<UVWSelectEntry> kept;
  for (UVWSelectEntry& entry : entries) {
    if (!kept.empty() && kept.back().idIndex == entry.idIndex) {
      if (uvwSource_ && entry.generator >= 0) uvwSource_->releaseGenerator(entry.generator);
      continue;
    }
    kept.push_back(std::move(entry));
  }
  // Moving entries out does not change the vector's size, so the comparison still tells whether
  // any were dropped.
  if (kept.size() != entries.size()) {
    logWarning("Duplicate string IDs in uvwgen_ids parameter in material: %s", step.name());
  }
  entries = std::move(kept);
  getMaterial(slot)->uvwSelect = std::move(entries);
  // In an assignment the right side is evaluated first, so materialData(slot) is looked up only
  // after the base's conversion, which may have grown the records.
  materialData(slot).baseId =
      addMaterialFromPlugin(readPluginParam(step.plugin, "base_mtl", 0, nullptr, step.unwrapping()), step.context);
  updateMaterialState(slot, nullptr);
}

}  // namespace kldx
