/*
 * Light edits are gathered as flags and settled in one GPU update. Edits set lightsChanged_, and
 * texturesChanged_ too when a bake has to be made again; updateGPULights then copies the settings,
 * bakes if the scene is ready and rebuilds the list. Changes of time, material or scene texture
 * drop stale bakes from textures_ and raise the same flags, so the work waits for that update.
 * During a bake the table calls back into createBakeTexture, bakeTexture and createImportanceMap,
 * with bakeTargets_ carrying the device resources from the first to the second. The remaining
 * methods mostly forward what lights ask to the linked scene parts, with a fallback where a part
 * may be absent.
 */
#include "scene_light_set.h"

#include <algorithm>
#include <filesystem>

#include "kldx/livelink/link2/live_link2_settings_listener.h"
#include "assets/asset_path_resolver.h"
#include "assets/image_sequence_files.h"
#include "kldx/materials/material_manager.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kldx/scene/materials/scene_texture_bakes.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/services/scene_services.h"
#include "props/kldx_variant.h"

namespace kldx {
// The list takes table_ by reference and textures_ by address, so both members must be declared
// before list_; moving them after it would hand over unbuilt objects.
SceneLightSet::SceneLightSet(const LightSetLinks& links, TLASWrapper* topLevel)
    : links_(links),
      topLevel_(topLevel),
      unitMeshes_(topLevel ? std::make_unique<LightUnitMeshes>(*topLevel) : nullptr),
      list_(table_, links.devices.devices, links.sceneIndex, topLevel, &textures_) {}

SceneLightSet::~SceneLightSet() = default;

void SceneLightSet::releaseAllLights() {
  list_.releaseAllLights();
  // Both records name slots and ids of the lights just released; kept, they would make later
  // animation steps act on lights that are gone.
  animatedProjectors_.clear();
  animatedLightTextures_.clear();
  lightsChanged_ = true;
}

void SceneLightSet::forgetUnitMeshes() {
  if (topLevel_) unitMeshes_ = std::make_unique<LightUnitMeshes>(*topLevel_);
}

// The order matters: the settings go in first because the bake reads lightsEnabled from them, and
// the list is rebuilt last so that it sees the fresh bakes.
void SceneLightSet::updateGPULights(bool quiet) {
  const SceneFileSettings& file = links_.settings;
  list_.settings.metersScale = file.metresPerUnit;
  list_.settings.photometricScale = file.photometricScale;
  list_.settings.environmentCorrection = file.environmentCorrection;
  list_.settings.rgbColorSpace = file.rgbColorSpace;
  const LightOptions& options = links_.lightOptions;
  list_.settings.lightsEnabled = options.lightsEnabled;
  list_.settings.treeEnabled = options.treeEnabled;
  list_.settings.treeSamples = options.treeSamples;
  // The option scales the environment's level, and a negative option counts as 0: level 2 with
  // option 1.5 gives 3, with option -1 gives 0. The colour below is clamped the same way, channel
  // by channel.
  list_.settings.globalLightMult =
      links_.environment.globalLightMultiplier() * std::max(options.globalLightMult, 0.0f);
  const KUtils::Color& c = options.globalLightColor;
  const KUtils::Color level = links_.environment.globalLightColour();
  list_.settings.globalLightColor = {level.r * std::max(c.r, 0.0f), level.g * std::max(c.g, 0.0f),
                                     level.b * std::max(c.b, 0.0f)};
  if (texturesChanged_ && bakeReady()) {
    textures_.bake(table_, list_.settings.lightsEnabled);
    texturesChanged_ = false;
    // Noted right after the bake, so followTextureChanges compares later generations with the one
    // these bakes have read.
    if (const TextureManager* manager = textureManager()) bakedTextureGeneration_ = manager->generation();
  }
  list_.updateGPULights(quiet);
  // A bake still waiting asks for the next update.
  lightsChanged_ = texturesChanged_;
}

// A manager that is absent has nothing to upload and does not hold the bake back. The check for an
// empty device list must stay ahead of the deviceData[0] access.
bool SceneLightSet::bakeReady() const {
  const SceneMaterials* materials = links_.hub.materialManager;
  const SceneShadingGraphs* graphs = links_.hub.shadingGraphManager;
  const bool uploaded = !(materials && materials->changed()) && !(graphs && graphs->changed());
  const SceneDevices& devices = links_.devices;
  return uploaded && links_.health.usable() && !devices.devices.empty() && devices.deviceData[0].sceneHeap;
}

// Only the bakes go; the ids stay in animatedLightTextures_, so the next time step finds them
// again.
void SceneLightSet::followAnimationTime() {
  if (animatedLightTextures_.empty()) return;
  for (const int32_t id : animatedLightTextures_) textures_.remove(id);
  setLightTexturesChanged();
}

bool SceneLightSet::lightTextureMaterialChanged(int32_t lightTextureId) {
  // A material without a bake raises no flag, so converting an unrelated material costs no light
  // update.
  if (!textures_.remove(lightTextureId)) return false;
  setLightTexturesChanged();
  return true;
}

bool SceneLightSet::lightTextureMaterialDeleted(int32_t lightTextureId) {
  // The lights let the id go: its slot is free for another material, which
  // neither a later bake nor a light's release may take for this one.
  bool untextured = false;
  // Released slots are visited too, since an id left in one could later be mistaken for the new
  // material in that slot.
  for (int i = 0; i < table_.count(); ++i) {
    LightEx* light = table_.lightAt(i);
    if (light->lightTextureId != lightTextureId) continue;
    light->lightTextureId = kMaterialNoneId;
    light->rect_has_texture->setValue(Variant(false));
    untextured = true;
  }
  const bool baked = forgetBake(lightTextureId);
  // Either reason is enough: a light may have named the texture before it was ever baked. Only the
  // list is remade, as no other texture needs a new bake.
  if (baked || untextured) setLightsChanged();
  return baked;
}

void SceneLightSet::followTextureChanges() {
  const TextureManager* manager = textureManager();
  // With a bake already pending there is nothing to add: that bake reads the current textures and
  // records their generation itself.
  if (!manager || texturesChanged_ || manager->generation() == bakedTextureGeneration_) return;
  // The untextured discs' masks read no texture.
  if (textures_.removeAllBut(kMaterialNoneId)) {
    // The generation is left as it is here; updateGPULights records it once the bake has run.
    setLightTexturesChanged();
  } else {
    // No bake depended on the textures, so the generation is taken as seen; otherwise each call
    // would search the bakes again.
    bakedTextureGeneration_ = manager->generation();
  }
}

BLASWrapper* SceneLightSet::createUnitLightRect() {
  std::vector<BLASWrapper*> made;
  return unitMeshes_ ? unitMeshes_->unitRectangle(made) : nullptr;
}

BLASWrapper* SceneLightSet::createUnitLightSphere(int32_t segments) {
  std::vector<BLASWrapper*> made;
  return unitMeshes_ ? unitMeshes_->unitSphere(made, segments) : nullptr;
}

// Indices are table slots and may have gaps: with three slots and the middle one released, the
// result is 0 and 2.
std::vector<int32_t> SceneLightSet::lights() const {
  std::vector<int32_t> indices;
  for (int i = 0; i < table_.count(); ++i) {
    if (!table_.lightAt(i)->released) indices.push_back(i);
  }
  return indices;
}

KUtils::CharString SceneLightSet::lightName(int32_t light) const {
  const LightEx* l = table_.lightAt(light);
  return l ? l->name : KUtils::CharString();
}

void SceneLightSet::enableLight(int32_t light) {
  if (LightEx* l = table_.lightAt(light); l && !l->released) l->enabled->setValue(Variant(true));
}

void SceneLightSet::reportLightToLiveLink(int32_t light) {
  LightEx* l = table_.lightAt(light);
  ILiveLinkChangeListener* listener = links_.roles.liveLinkChanges;
  if (!l || l->released || !listener) return;
  const KUtils::CharString plugin = links_.tree.getPluginName(l->id());
  // A light whose node has no plug-in name is reported under its own name; a null string becomes
  // an empty one before it reaches the listener.
  const KUtils::CharString& name = plugin.length() > 0 ? plugin : l->name;
  listener->mapObject(l->id(), name.ptr() ? name.ptr() : "", l);
}

ObjectScene& SceneLightSet::objects() { return links_.objects; }

void SceneLightSet::waitForGpus() { links_.devices.waitIdleAllDevices(); }

void SceneLightSet::updateObjectTransform(MovableUID id, const KUtils::Transform& transform) {
  // A negative id names no node, so a light without one leaves the tree alone.
  if (id < 0) return;
  ObjectIdTable ids;
  ids.append(id);
  links_.tree.replaceTransformation(&ids, transform, {}, ChildPropagation::All, TransformType::World);
}

void SceneLightSet::setEnvironmentHasSun(bool hasSun) {
  PropertyList* options = links_.roles.rendererOptions;
  if (Property* option = options ? options->find("env_has_sun") : nullptr) {
    option->setValue(Variant(hasSun));
  }
}

PropertyList* SceneLightSet::rendererOptions() { return links_.roles.rendererOptions; }

AnimSequenceRegistry* SceneLightSet::animations() { return &links_.animation; }

bool SceneLightSet::environmentIsSkyTexture() const { return links_.environment.isSkyTexture(); }

float SceneLightSet::metersScale() const { return links_.settings.metresPerUnit; }

IESProfileTable* SceneLightSet::iesProfiles() { return links_.hub.iesProfiles; }

TextureManager* SceneLightSet::textureManager() {
  return textureManagerOf(links_.hub.textureManager);
}

void SceneLightSet::changeUseCount(int32_t lightTextureId, int delta) {
  // The added material's id is the bitwise NOT of the light texture id.
  const int32_t material = ~lightTextureId;
  if (links_.hub.materialManager) links_.hub.materialManager->changeUseCount(material, delta);
  // The count is changed before it is read below, so the release of the last use is seen as zero.
  // Added uses stop here, as they can never make a bake obsolete.
  if (delta >= 0) return;
  MaterialManager* manager = materialManagerOf(links_.hub.materialManager);
  const int32_t* count = manager ? manager->userCount(material) : nullptr;
  // A null count, from an absent manager or a material it does not know, is treated like zero and
  // the bake is dropped.
  if (count && *count > 0) return;
  // No light uses it any more: its bake goes, and a later use bakes anew.
  forgetBake(lightTextureId);
}

bool SceneLightSet::forgetBake(int32_t lightTextureId) {
  // Erased along with the bake, so followAnimationTime does not ask for new bakes on behalf of a
  // texture no longer in use.
  std::erase(animatedLightTextures_, lightTextureId);
  return textures_.remove(lightTextureId);
}

int32_t SceneLightSet::addLightTextureMaterial(KUtils::KeloPlugin& light, const char* parameter) {
  MaterialManager* manager = materialManagerOf(links_.hub.materialManager);
  if (!manager || !conversion_) return kMaterialNoneId;
  return manager->addMaterialFromParam(1, &light, parameter, *conversion_);
}

bool SceneLightSet::isAnimatedMaterial(int32_t lightTextureId) const {
  MaterialManager* manager = materialManagerOf(links_.hub.materialManager);
  const MaterialManager::MaterialEx* record = manager ? manager->getMaterial(~lightTextureId) : nullptr;
  // A material the manager cannot find counts as not animated.
  if (!record) return false;
  const ShadingGraph* graph = record->graph;
  return record->animBindings || (graph && (graph->animBindings || graph->hasAnimatedTextures)) ||
         manager->hasImageSequences(lightTextureId);
}

std::string SceneLightSet::resolvePath(const std::string& path) const {
  if (path.empty()) return {};
  if (const KUtils::CharString found = links_.pathResolver.resolve(path.c_str()); found.length() > 0) {
    return found.ptr();
  }
  // A numbered file sequence names no file itself.
  return resolveSequenceFilePath(nullptr, path.c_str(), ImageSequenceParams{}).isAnimated ? path : std::string();
}

SequencePath SceneLightSet::resolveSequence(const std::string& path, ImageSequence& state) const {
  // The projector shows the animation frame, moved by the bitmap's offset.
  ImageSequenceParams params;
  params.frame = state.currentFrame;
  params.frameSequence = state.isSequence ? 1 : 0;
  params.frameOffset = state.frameOffset;
  const SequenceFileInfo file = resolveSequenceFilePath(&links_.pathResolver, path.c_str(), params);
  std::error_code error;
  const std::string name = file.path.length() > 0 ? file.path.ptr() : "";
  // The error_code overload reports a failed file query as false instead of throwing, so an
  // unreadable path gives an empty name. The animated flag is passed on even then.
  return {std::filesystem::is_regular_file(name, error) ? name : std::string(), file.isAnimated};
}

void SceneLightSet::addAnimatedLightTexture(int32_t lightTextureId) {
  // Several lights can share one texture, so the id is entered only once.
  if (std::find(animatedLightTextures_.begin(), animatedLightTextures_.end(), lightTextureId) ==
      animatedLightTextures_.end()) {
    animatedLightTextures_.push_back(lightTextureId);
  }
}

void SceneLightSet::setProjectorAnimated(LightEx& light, bool animated) {
  if (animated) {
    // Keyed by slot in a set, so repeating either call changes nothing.
    animatedProjectors_.insert(light.slotIndex);
  } else {
    animatedProjectors_.erase(light.slotIndex);
  }
}

int32_t SceneLightSet::createBakeTexture(uint32_t resolution) {
  SceneTextures* textures = links_.hub.textureManager;
  if (!textures) return -1;
  std::vector<ComPtr<ID3D12Resource>> perDevice;
  const int32_t slot = textures->createTexture(resolution, resolution, 4, 32, true, perDevice);
  if (slot == -1) return -1;
  // The bake writes on every device, so a partial result is no use: the slot is given back and the
  // caller gets -1, as for any other failure.
  if (perDevice.size() != links_.devices.devices.size()) {
    textures->releaseTexture(slot);
    return -1;
  }
  // The resources are held under their slot until bakeTexture takes them as the targets of its
  // pass.
  bakeTargets_[slot] = std::move(perDevice);
  return slot;
}

// Works once per texture made by createBakeTexture: a slot without waiting targets is ignored,
// which covers the -1 of a failed creation.
void SceneLightSet::bakeTexture(int32_t texture, int32_t key, int32_t kind, uint32_t resolution) {
  const auto it = bakeTargets_.find(texture);
  if (it == bakeTargets_.end()) return;
  // Offsets 0 and scales 1: the whole light texture.
  const TextureBakeWords words{key, kind, resolution, resolution, {0.0f, 1.0f, 0.0f, 1.0f}, -1, -1};
  links_.constants.writeDispatchConstants(links_.textureBakes.textureBakeConstants(words), false);
  links_.textureBakes.runTextureBake(it->second);
  // Only the references held for the bake go; the texture slot lives on until releaseTexture.
  bakeTargets_.erase(it);
}

int32_t SceneLightSet::createImportanceMap(int32_t texture, uint32_t resolution, float& average) {
  average = 0;
  // The baked texture is a new slot: the passes read it through the heap.
  links_.descriptors.ensureDescriptorHeap();
  TextureHandle map;
  links_.textureBakes.createImportanceMap(map, TextureHandle{nullptr, texture, false}, resolution, resolution, 1,
                                          &average);
  // The slot keeps the handle's reference until releaseTexture.
  return map.index;
}

void SceneLightSet::releaseTexture(int32_t slot) {
  // Covers a texture released before it was baked: its targets must not stay under a slot number
  // that may be given out again.
  bakeTargets_.erase(slot);
  if (links_.hub.textureManager) links_.hub.textureManager->releaseTexture(slot, true);
}

// The result is borrowed: `lights` keeps ownership, so the pointer must not be kept past a
// replacement of the light set.
SceneLightSet* ownLightSet(const std::unique_ptr<SceneLights>& lights) {
  return dynamic_cast<SceneLightSet*>(lights.get());
}

}  // namespace kldx
