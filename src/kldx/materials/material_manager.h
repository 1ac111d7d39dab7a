#pragma once
// The owner of the GPU materials. Material ids name slots: an id of 0 or
// more a composite material slot with its 60-byte record, a negative id the
// complement of a BRDF slot with its 1848-byte record. Each slot of either
// kind has a CPU record (MaterialEx) holding its texture references, shading
// graphs and derived state; the records are uploaded to every render device
// when something changed.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "kldx/material_records/material_users.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "assets/image_sequence_files.h"
#include "kldx/materials/material_library.h"
#include "kldx/materials/material_manager_state.h"
#include "kldx/materials/material_texture_animation.h"
#include "kldx/materials/uvw_generators.h"
#include "props/kldx_property.h"

namespace KUtils {
class KeloPlugin;
class StringPool;
}

namespace kldx {

class RenderDevice;
class ShadingNode;
class ShadingGraphManager;
class TextureManager;
struct PluginConversionContext;
struct ShadingConversionContext;

class MaterialManager final : public MaterialLibrary,
                              public MaterialUsers,
                              public PropertyObserver,
                              public MaterialManagerState {
 public:
  static constexpr int32_t NoneId = kMaterialNoneId;
  static constexpr int32_t NoSlot = kMaterialNoneId;
  static constexpr int32_t NoOwner = kMaterialNoOwner;
  using MaterialStateBlock = kldx::MaterialStateBlock;
  using SubMaterialEntry = MaterialSubEntry;
  using UVWSelectEntry = MaterialUVWSelectEntry;
  using MaterialEx = MaterialSlotRecord;
  using DeviceBuffers = MaterialDeviceBuffers;
  using MaterialWalkSets = kldx::MaterialWalkSets;
  using MaterialKey = kldx::MaterialKey;
  using MaterialKeyHash = kldx::MaterialKeyHash;
  using TextureRequest = MaterialTextureRequest;
  using MaterialQuery = kldx::MaterialQuery;

  using TexSlotAnim = MaterialTexSlotAnim;
  using TexAnimField = MaterialTexAnimField;
  using AnimBinding = MaterialAnimBinding;
  using SequenceEntry = MaterialSequenceEntry;

  // `graphs` destroys the records' shading graphs; `textures` may be null
  // when no record holds textures.
  MaterialManager(const std::vector<RenderDevice*>& devices, KUtils::StringPool& strings, TextureManager* textures,
                  ShadingGraphManager* graphs);
  ~MaterialManager() override;
  MaterialManager(const MaterialManager&) = delete;
  MaterialManager& operator=(const MaterialManager&) = delete;

  // Null for the none id and for ids outside both tables.
  MaterialEx* getMaterial(int32_t id);
  const MaterialEx* getMaterial(int32_t id) const;
  // The BRDF record an id ends in when composites are followed to their
  // base (a multi-material to its first sub-material); null when it ends
  // nowhere.
  HLSLBRDFData* resolveBRDFData(int32_t id);

  // A slot for `slot` when it holds NoneId (the most recently freed first),
  // its records reset and owned by the keys; any other value stays.
  void allocateMaterialSlot(int32_t& slot, int32_t sceneKey, int32_t assetKey);
  void allocateBRDFSlot(int32_t& slot, int32_t sceneKey, int32_t assetKey);
  // Frees the id's slot unless kept; ids outside the tables are ignored.
  void removeMaterial(int32_t id, bool keepSlot);
  void freeSlot(int32_t id);
  // Every material the scene key owns goes, cached or not (so no sequence
  // bound into one outlives the scene's registry), with the key's name
  // registry and unit scale.
  void removeSceneMaterials(int32_t sceneKey);
  // After the scene let go of assets: the scene key's cached materials of
  // every asset but the kept ones go, and its other materials of those
  // assets that nothing uses and no light or decal holds; its registry and
  // unit scale stay.
  void removeUnusedMaterials(int32_t sceneKey, const std::unordered_set<int32_t>& keptAssets);

  // After a BRDF slot is filled: its UV channels into the BRDF record and the
  // record's state, warnings for channels the GPU cannot address, and the
  // flags of its graphs and bump into both.
  void checkUVChannels(MaterialEx& record, const char* materialName, int32_t brdfSlot,
                       const PluginConversionContext& context, HLSLBRDFData& brdf);
  // A multi-material that picks sub-materials by object name: for each
  // object index with a name (empty: none), the first sub-material whose name
  // matches it.
  void bindSubMaterialsByName(int32_t id, const std::vector<KUtils::CharString>& objectNames);
  // Passes the record's `inUse` on to its textures and graphs.
  void applyInUse(MaterialEx& record);

  // Merges the states of a material slot's children and own BRDF into it;
  // with walk sets, children first, each slot once, marking changed slots.
  void updateMaterialState(int32_t slot, MaterialWalkSets* sets);
  void mergeChildState(int32_t parentSlot, int32_t childId, bool ownBRDF);
  // Once per frame: `inUse` of every slot reachable from a used one.
  void updateUsedFlags();
  // Marks the id and, through the references, all it uses (within the
  // marks sized by updateUsedFlags).
  void markUsed(int32_t id);

  // ---- Conversion of material and BRDF plug-ins (material_conversion.cpp,
  // brdf_conversion.cpp) ----

  // The id of the plug-in's material: cached under its key, else converted
  // (a plain BRDF into a BRDF slot); NoneId for no plug-in or a failure.
  int32_t addMaterialFromPlugin(KUtils::KeloPlugin* plugin, const PluginConversionContext& context);
  // Converts an existing slot again in place from its (changed) plug-in.
  void reconvertMaterial(int32_t id, KUtils::KeloPlugin* plugin, const PluginConversionContext& context);
  // Turns a material plug-in into a material id; `force` converts into the
  // slot `id` already holds, past the cache and the pass-through of
  // material-ID and render-stats wrappers that change nothing.
  void convertMaterialPlugin(int32_t& id, KUtils::KeloPlugin* plugin, const PluginConversionContext& context,
                             bool force);
  // The BRDF slot of a BRDF plug-in used as a material; NoSlot on failure.
  int32_t addBRDFMaterial(KUtils::KeloPlugin* plugin, const PluginConversionContext& context);
  // Fills `slot` (NoSlot: a new one) from a BRDF plug-in; NoSlot when
  // nothing was produced.
  void convertBRDFPlugin(int32_t& slot, KUtils::KeloPlugin* plugin, const PluginConversionContext& context);
  void setUVWGeneratorSource(UVWGeneratorSource* source) { uvwSource_ = source; }

  // Reduces the texture network on a BRDF parameter to texture slot `k` of
  // the BRDF slot's record, or to `ownSlot` when k is negative. With
  // `textureIsPlugin` the plug-in is the texture and `names.name` its output.
  void convertTexturePlugin(int32_t brdfSlot, const PluginConversionContext& context, int k, HLSLTextureSlot* ownSlot,
                            KUtils::KeloPlugin* plugin, InputNames names, TextureRequest* request,
                            bool textureIsPlugin);
  // The bump or normal map of a plug-in into the bump words and texture
  // slots of `slot` (allocated when there is a map): form 0 a bump BRDF, 1 a
  // normal-bump texture, 2 one inside a tri-planar texture whose parameter
  // `outerName` of `outer` is the map, 3 a BRDF's own bump map.
  void convertBump(int32_t& slot, KUtils::KeloPlugin* plugin, int form, const PluginConversionContext& context,
                   KUtils::KeloPlugin* outer, const char* outerName);
  // The shading context a bump or normal-map graph of BRDF slot `slot` is
  // converted in.
  ShadingConversionContext bumpShadingContext(int32_t slot, const PluginConversionContext& context);
  // Replaces the slot's normal-map graph (`readings` 1) or bump graph (3,
  // the context's bump modes 0 to 2) by one reading parameter `sourceName`
  // of `source` that many times; `keep` takes the readings' nodes of a
  // graph that finalises with a result for each, else the slot keeps none.
  void replaceBumpGraph(int32_t slot, KUtils::KeloPlugin* plugin, KUtils::KeloPlugin* source, const char* sourceName,
                        ShadingConversionContext& shading, int32_t valueType, int readings,
                        const std::function<void(const std::vector<ShadingNode*>&)>& keep);
  // Merges a bitmap's colour space (0 linear, 1 power by gamma, 2 sRGB, 3 the
  // file's own) into the slot.
  static void combineColorSpace(HLSLTextureSlot& slot, int32_t code, float gamma);
  KUtils::StringPool& ownStrings() { return ownStrings_; }

  class BRDFConverter;

  // ---- Animated values and image sequences (material_animation.cpp) ----

  // Binds an animated parameter (two or more keys) of `plugin` to texture
  // slot `slot` of a BRDF record: `field` of the slot's animation record,
  // or, for AnimBinding::Sequence, the slot's image-sequence entry (its file
  // pattern for a string, `sequenceField` for an int). Nothing is bound
  // without an animation context that binds, under live link, or for a slot
  // outside 0-21.
  void bindAnimatedParam(MaterialEx& record, const PluginConversionContext& context, int32_t slot,
                         const KUtils::KeloPlugin* plugin, const char* name, TexAnimField field, int32_t valueType,
                         AnimBinding binding, bool broadcast,
                         int32_t ImageSequenceParams::*sequenceField = nullptr);
  // Binds an animated float of a material record's plug-in straight into
  // the record's `count` word.
  void bindAnimatedCount(MaterialEx& record, const PluginConversionContext& context, const KUtils::KeloPlugin* plugin,
                         const char* name);
  // The slot's animation record, made with its initial values on first use.
  TexSlotAnim& texSlotAnim(MaterialEx& record, int32_t slot);
  // Texture slot `slot` of the record's BRDF again from its animation record.
  void updateTexSlotColor(MaterialEx& record, int32_t slot);
  void updateTexSlotTransform(MaterialEx& record, int32_t slot);
  // Once per frame: each sequence slot's graphs and files take `frame`.
  void updateImageSequences(int32_t frame);
  bool hasImageSequences(int32_t brdfSlot) const;
  // Materials that animate or show image sequences.
  bool hasAnimatedMaterials() const { return !sequenceSlots_.empty() || animDsts_.liveCount() > 0; }
  const AnimDstPool<MaterialEx::AnimDst>& animDestinations() const { return animDsts_; }

  // ---- Program-made materials and the name registry (program_materials.cpp) ----

  // The default material's id; one BRDF slot, made on the first call.
  int32_t addDefaultMaterial();
  // A BRDF slot for a material of an imported file, registered under
  // `name`; its record through `data` for the import to fill.
  int32_t addImportedMaterial(const char* name, int32_t sceneKey, int32_t assetKey, HLSLBRDFData** data);
  // After the import filled the record of BRDF id `id`: the record keeps
  // the textures, its value slots take their texture slots' colours, and
  // each textured slot is read through texture-slot nodes of its graphs.
  void setImportedMaterialTextures(int32_t id, const std::vector<TextureHandle>& handles);
  // A multi-material of an imported file, registered under `name`, that
  // gives faces of id i the material `byId[i]`.
  int32_t addImportedMultiMaterial(const char* name, int32_t sceneKey, int32_t assetKey,
                                   const std::vector<int32_t>& byId);
  // A water surface's built-in material in BRDF id `id`, made as an imported
  // material named `name` when `id` is NoneId: black diffuse, reflection
  // and refraction with an index of 1.333 and the surface's colours and
  // glossiness, and fog when its fog colour is not white (its depth in
  // metres, at the scene key's unit scale). Filled again in place on every
  // call.
  void setWaterMaterial(int32_t& id, const char* name, const PropertyList& water, int32_t sceneKey, int32_t assetKey);
  // A water surface's displacement: an imported material named `name` whose
  // main graph, finalised under `graphName`, holds the ocean nodes over the
  // surface's properties, read as value slot 0 like a displacement texture's
  // parameter material. The id, or NoneId when no slot can be made.
  int32_t addOceanDisplacementMaterial(const char* name, int32_t sceneKey, int32_t assetKey, const char* graphName,
                                       float meterScale, const KUtils::Transform& transform,
                                       const PropertyList& water);
  // Registers the record by index and scene name under its owner; records
  // converted under another asset key than their own stay unregistered.
  void registerSceneName(MaterialEx& record);
  // By scene name, else by plug-in name through the conversion cache.
  MaterialEx* findMaterialByName(int32_t sceneKey, const MaterialQuery& query);
  MaterialEx* findMaterialByIndex(int32_t sceneKey, int32_t index);

  // Parameter materials: the texture connected to parameter `name` of a
  // light (kind 1), a displaced mesh (2) or a decal (3) as a BRDF slot those
  // objects sample; NoSlot without a texture or when nothing converts.
  // Cached by the texture's name, the kind, the output and the keys.
  int32_t addMaterialFromParam(int32_t kind, const KUtils::KeloPlugin* plugin, const char* name,
                               const PluginConversionContext& context);
  // Fills `slot` (NoSlot: a new one) from output `output` of the texture:
  // kind 1 value slots 2 (the colour) and 0 (its alpha), kind 2 value slot
  // 0, kind 3 texture slot 2 over a white value.
  void convertParamMaterial(int32_t kind, int32_t& slot, KUtils::KeloPlugin* texture, const char* output,
                            const PluginConversionContext& context);
  MaterialEx* findCachedMaterial(int32_t sceneKey, int32_t assetKey, const char* pluginName);

  // ---- The clay mode of the renderer options (material_overrides.cpp) ----

  // Record flags that tell the shaders to draw the clay's edges graph.
  static constexpr uint32_t kOverrideEdgesFlags = (1u << 29) | (1u << 30);

  // The renderer options of a scene (null: the scene is gone).
  void setOverrideObject(int32_t sceneKey, PropertyOwner* options);
  void markMaterialChanged(int32_t id);
  // Hands over the ids changed since the last call for the scene.
  void takeChangedMaterials(int32_t sceneKey, std::unordered_set<int32_t>& ids);
  // Restyles the BRDF records of scenes in clay mode in an upload copy.
  void applyOverridesToBRDFs(std::vector<HLSLBRDFData>& copy, int32_t count);
  // Some scene is in clay mode.
  bool overridesActive() const;
  // Some scene draws the edges of its clay: its edges graph finalised
  // with nodes.
  bool hasOverrideEdges() const;
  // Before the GPU update, when something changed: each scene in clay mode
  // with edges gets its edges graph ("Material Override Edges") once and
  // its colours and width every time; the others give theirs back.
  void updateOverrideEdgesMaterial();

  // The unit scale the scene of `owner` registered; 1 without one.
  float getSceneScale(int32_t owner) const;
  void setSceneScale(int32_t owner, float scale) { sceneScales_[owner] = scale; }

  // Uploads the records and their extra data to every device; false, with
  // the remaining devices left as they were, when a buffer cannot be made.
  bool updateGPUBuffers(bool trackChanges);

  HLSLMaterialData& materialData(int32_t slot) { return materialRecords_[static_cast<size_t>(slot)]; }
  // A multi-material slot's id table from its sub-materials, `highest` the
  // largest id number among them.
  void fillMultiIds(int32_t slot, int32_t highest);
  HLSLBRDFData& brdfData(int32_t slot) { return brdfRecords_[static_cast<size_t>(slot)]; }
  // Slots uploaded: the highest ever in use + 1.
  int32_t materialCount() const { return materials_.highest + 1; }
  int32_t brdfCount() const { return brdfs_.highest + 1; }
  int32_t liveMaterialSlots() const { return materials_.live; }
  int32_t liveBRDFSlots() const { return brdfs_.live; }
  const DeviceBuffers& deviceBuffers(size_t device) const { return devices_[device]; }
  ChannelNameRegistry& channelNames() { return channelNames_; }
  void setUVWGeneratorGraphs(const UVWGeneratorGraphs* generators) { uvwGenerators_ = generators; }
  const std::vector<int32_t>& sequenceSlots() const { return sequenceSlots_; }
  uint32_t updateCount() const { return updateCount_; }
  // Rises with every revision of any record.
  uint64_t lookChanges() const { return lookChanges_; }
  // The texture `textureIndex` was given new pixels: every record that
  // samples it (itself or through its shading graphs) is revised.
  void reviseTextureUsers(int32_t textureIndex);

  bool gpuDirty = false;
  bool materialsChanged = false;
  // An edges graph came or went: the next GPU update counts every slot as
  // changed.
  bool overridesChanged = false;

  // MaterialLibrary: watches the options' flagged declarations.
  void setRendererOptions(PropertyList* options) override;
  // Image sequences follow the scene's time update instead.
  void updateAnimatedMaterials() override {}
  // MaterialUsers
  int32_t* userCount(int32_t materialId) override;
  void setMaterialsChanged() override { materialsChanged = true; }
  const MaterialRequirementBlock& requirementsOf(int32_t materialId) const override;
  bool anyEntryFlagged() const override { return hasOverrideEdges(); }
  // PropertyObserver
  void onPropertyOwnerDestroyed(PropertyList& list) override;
  void onPropertyChanged(Property& property) override;

 private:
  friend struct MaterialSlotRecord::AnimDst;
  using WalkPlacement = MaterialWalkPlacement;
  using SceneNameKey = MaterialSceneNameKey;
  using SceneNameKeyHash = MaterialSceneNameKeyHash;
  using SceneNameRegistry = MaterialSceneNameRegistry;
  using OverrideEntry = MaterialOverrideEntry;

  MaterialEx* brdfRecord(int32_t slot);
  MaterialEx* materialRecord(int32_t slot);
  // The record of `id` in `manager`'s tables, as const as `manager` is.
  template <typename Manager>
  static auto* recordIn(Manager& manager, int32_t id);
  void resetRecord(MaterialEx& record, bool releaseOwnBRDF, bool keepIdentity);
  void reviseLook(MaterialEx& record) {
    ++record.revision;
    ++lookChanges_;
  }
  void releaseAnimation(MaterialEx& record);
  // A new destination of the record's, linked with the registered sequence.
  MaterialEx::AnimDst* bindDestination(MaterialEx& record, const PluginConversionContext& context,
                                       AnimSequenceBase* sequence);
  // The child ids a material slot refers to by its kind, own BRDF excluded.
  std::vector<int32_t> childrenOf(int32_t slot);
  void buildExtraData(std::vector<int32_t>& extra);

  // Conversion helpers (material_conversion.cpp).
  MaterialKey makeKey(const KUtils::KeloPlugin& plugin, const PluginConversionContext& context);
  void cacheId(const MaterialKey& key, int32_t id);
  void forgetCachedId(int32_t id);
  struct MaterialStep;
  struct TextureWalk;
  // What an animated value of the walk's slot recomputes it from.
  void recordTexSlotAnim(const TextureWalk& walk, const WalkPlacement& placement);
  // The texture of a file bitmap, and whether it is an image sequence (then
  // the slot's sequence entry is recorded and its parameters bound).
  TextureHandle fileBitmapTexture(const TextureWalk& walk, const KUtils::KeloPlugin* bitmap, const TextureColorInfo& info,
                                  TextureRequest* request, bool& sequence);
  void convertLayered(MaterialStep& step);
  void convertTwoSided(MaterialStep& step);
  void convertMaterialID(MaterialStep& step);
  void convertMulti(MaterialStep& step);
  void convertOverride(MaterialStep& step);
  void convertRenderStats(MaterialStep& step);
  void convertRoundEdges(MaterialStep& step);
  void convertUVWSelect(MaterialStep& step);
  void unregisterSceneName(MaterialEx& record);
  void releaseOverrideObserver(PropertyOwner* options);
  // The hair BRDFs (hair_brdf_conversion.cpp): `modern` reads every
  // parameter, the older type has fixed values.
  void convertHairBRDF(BRDFConverter& converter, KUtils::KeloPlugin* plugin, const PluginConversionContext& context,
                       bool modern);
  // The generic material BRDFs (generic_brdf_conversion.cpp).
  void convertGenericBRDF(BRDFConverter& converter, KUtils::KeloPlugin* plugin,
                          const PluginConversionContext& context);

  // Removes the scene key's cached materials of the assets `assetGoes`
  // names and the materials it owns that `ownedGoes` names.
  void removeMaterialsOf(int32_t sceneKey, const std::function<bool(int32_t)>& assetGoes,
                         const std::function<bool(const MaterialEx&)>& ownedGoes);
  // Gives the entry's edges graph back to the shading graph manager.
  void releaseOverrideEdges(OverrideEntry& entry);
};

// Tells BRDFs apart on the GPU: the same name under the same asset key gives
// the same 24-bit value.
uint32_t brdfIdHash(const char* name, int32_t assetKey);

}  // namespace kldx
