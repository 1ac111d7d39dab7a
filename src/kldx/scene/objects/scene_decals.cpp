#include "scene_decals.h"

#include <cstring>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/materials/material_manager.h"
#include "kldx/material_records/material_records.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/params/param_readers.h"
#include "kldx/d3d/render_device.h"
#include "assets/asset_path_resolver.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/services/scene_services.h"

namespace kldx {

namespace {

TLASBoxRecord boxRecordOf(const DecalRecord& record) {
  TLASBoxRecord box;
  // Both are plain words of the same layout.
  std::memcpy(static_cast<void*>(&box), &record, sizeof box);
  return box;
}

// A mask material (a decal's parameter material) holds its mask in the
// self-illumination texture slot.
constexpr int kMaskTextureSlot = BRDFSlot::SelfIllumination;

}  // namespace

ObjectScene& SceneDecals::objects() { return context_.objects; }

IncludeExcludeSets& SceneDecals::includeExcludeSets() { return sets_; }

BLASWrapper* SceneDecals::unitBox() const {
  if (!unitBox_ || !context_.loadStructures) return nullptr;
  // Ids and addresses are handed out again after a release: the name and
  // the box flag tell the structure made here.
  BLASWrapper* registered = context_.loadStructures->getBLAS(unitBoxId_);
  const bool same = registered == unitBox_ && registered->hasProceduralFlag() &&
                    std::strcmp(registered->name().ptr(), kUnitBoxName) == 0;
  return same ? unitBox_ : nullptr;
}

bool SceneDecals::present() const {
  const BLASWrapper* box = unitBox();
  return box && context_.loadStructures->getBLASInstanceCount(box) > 0;
}

BLASWrapper* SceneDecals::unitDecalBLAS(BLASBuildTable& toBuild) {
  if (BLASWrapper* box = unitBox()) return box;
  unitBox_ = nullptr;
  unitBoxId_ = -1;
  TLASWrapper* top = context_.loadStructures;
  if (!top) return nullptr;
  BLASWrapper* box = top->createBLAS(KUtils::CharString(kUnitBoxName), nullptr);
  if (!box) return nullptr;
  // Built from the bounds of its one cube, as boxes the decal shaders
  // intersect themselves.
  box->addCubeGeometry(1.0f);
  box->setProcedural(true);
  // The scene's own use: removals release structures nobody uses, and the
  // box stays until the structures are cleared.
  top->changeBLASUseCount(box, +1);
  unitBox_ = box;
  unitBoxId_ = box->id();
  toBuild.append(box);
  return box;
}

int32_t SceneDecals::addDecalInstance(BLASWrapper* box, const KUtils::Transform& transform, uint32_t materialCode,
                                      const InstanceAttributes& settings, const DecalRecord& record) {
  if (!box || !context_.loadStructures) return -1;
  const TLASBoxRecord boxRecord = boxRecordOf(record);
  return context_.loadStructures->addInstance(box, &transform, materialCode, &settings, &boxRecord);
}

void SceneDecals::updateDecalInstance(int32_t instance, BLASWrapper* box, const KUtils::Transform& transform,
                                      uint32_t materialCode, const DecalRecord& record) {
  if (!box || !context_.loadStructures) return;
  const TLASBoxRecord boxRecord = boxRecordOf(record);
  context_.loadStructures->setInstanceGeometry(instance, box, &transform, materialCode, &boxRecord);
}

void SceneDecals::waitForGpus() {
  const std::vector<RenderDevice*>& devices = context_.devices.devices;
  if (!devices.empty()) submitAndWaitAll(devices, context_.hub.threadManager);
}

float SceneDecals::sceneScale() const { return settings_.metresPerUnit; }

// The decal's index is the BRDF slot of the parameter material the
// texture on the parameter becomes (its material id is ~slot).
int32_t SceneDecals::addMaterialFromParam(RendererPlugin* plugin, const char* parameter, uint32_t conversionFlags,
                                          const PropertyCopyContext&) {
  MaterialManager* manager = materialManagerOf(context_.hub.materialManager);
  if (!manager || !conversion_) return kNoMaterial;
  const int32_t slot =
      manager->addMaterialFromParam(static_cast<int32_t>(conversionFlags), plugin, parameter, *conversion_);
  return slot == MaterialManager::NoSlot ? kNoMaterial : slot;
}

void SceneDecals::changeMaterialUse(int32_t id, int delta) {
  if (context_.hub.materialManager) context_.hub.materialManager->changeUseCount(id, delta);
}

bool SceneDecals::materialTextures(int32_t id, MaterialTextures& out) {
  MaterialManager* manager = materialManagerOf(context_.hub.materialManager);
  const HLSLBRDFData* data = manager ? manager->resolveBRDFData(id) : nullptr;
  if (!data) return false;
  for (int k = 0; k < kTextureSlots; ++k) out.slots[static_cast<size_t>(k)] = data->texSlots[k].texture;
  out.maskSlot = data->texSlots[kMaskTextureSlot].texture;
  out.maskFlags = data->texSlots[kMaskTextureSlot].flags;
  return true;
}

int32_t SceneDecals::addTextureFromFile(const char* path) {
  TextureManager* textures = textureManagerOf(context_.hub.textureManager);
  if (!textures) return -1;
  // A mask met while loading resolves as the load's other assets; one set
  // later through the scene's resolver.
  const AssetPathResolution* resolver =
      conversion_ && conversion_->pathResolver ? conversion_->pathResolver : &pathResolver_;
  return textures->addTextureFromFile(path, resolver, TextureColorInfo{}, nullptr).index;
}

// The decal's uses of a slot count as the handles addTextureFromFile gives.
void SceneDecals::retainTexture(int32_t slot) { TextureHandle{textureManagerOf(context_.hub.textureManager), slot}.retain(); }

void SceneDecals::releaseTexture(int32_t slot) { TextureHandle{textureManagerOf(context_.hub.textureManager), slot}.release(); }

bool SceneDecals::textureSize(int32_t slot, int32_t& width, int32_t& height) {
  const TextureManager* textures = textureManagerOf(context_.hub.textureManager);
  if (!textures || slot < 0) return false;
  return textures->withSlot(slot, [&](const auto* texture) {
    // A texture not loaded yet has no size to fit to.
    if (!texture || texture->data.widths[0] == 0 || texture->data.heights[0] == 0) return false;
    width = static_cast<int32_t>(texture->data.widths[0]);
    height = static_cast<int32_t>(texture->data.heights[0]);
    return true;
  });
}

std::string SceneDecals::texturePath(int32_t slot) {
  const TextureManager* textures = textureManagerOf(context_.hub.textureManager);
  const KUtils::CharString path = textures && slot >= 0 ? textures->getTextureFilePath(slot) : KUtils::CharString{};
  return path.ptr() ? path.ptr() : "";
}

}  // namespace kldx
