/*
 * Keeps the grid structures, instances and materials of water surfaces by passing requests on to
 * the load structures and the material manager. createBLAS has to come first: it records the new
 * structure in structures_, and the public calls that take a structure ask held() before touching
 * it, so a pointer without a live record leaves the load structures unchanged. Tessellation
 * depends on two inputs, the bound displacement material and the object's switch, and the level is
 * applied again whenever either is set. releaseSurfaceStructure ends the cycle and gives the
 * structure back only when no instance uses it.
 */
#include "scene_water.h"

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/primitive_meshes.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/materials/material_manager.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/records/scene_changes.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/services/scene_services.h"
#include "props/kldx_property.h"

namespace kldx {

namespace {

// A surface without a material holds the manager's id of none.
static_assert(WaterScene::kNoMaterial == MaterialManager::NoneId);
// The displacement of a surface may reach this far from its grid.
constexpr float kWaterDisplacementReach = 100000.0f;
// The subdivision mode of geometry the GPU tessellates by itself.
constexpr int32_t kAutomaticTessellation = -1;
// The grid's tessellation level without High Detail: its own triangles.
constexpr int32_t kPlainWaterLevel = 1;

}  // namespace

ObjectScene& SceneWater::objects() { return context_.objects; }

// The id names both the tree entry and the graph node, so a surface whose id is negative is left
// out of both.
void SceneWater::attachWaterSurface(MovableObject& surface) {
  if (surface.id() < 0) return;
  links_.tree.setObject(surface.id(), &surface);
  links_.graph.connect({Graph::kMovable, surface.id(), nullptr}, {Graph::kTimeDependantList, 0, nullptr},
                       Graph::kFlagProgram);
}

bool SceneWater::zUp() const { return !links_.settings.upDirectionFlag; }

float SceneWater::sceneScale() const { return links_.settings.metresPerUnit; }

MaterialManager* SceneWater::materials() const { return materialManagerOf(context_.hub.materialManager); }

// The pointer is used as a map key and compared, not dereferenced, so it may already be stale. If
// the recorded id now yields another structure or none, the answer is null. The returned record
// lives in structures_ and is good until its entry is erased.
const SceneWater::SurfaceStructure* SceneWater::held(const BLASWrapper* blas) const {
  const auto found = structures_.find(blas);
  if (found == structures_.end() || !context_.loadStructures) return nullptr;
  return context_.loadStructures->getBLAS(found->second.id) == blas ? &found->second : nullptr;
}

BLASWrapper* SceneWater::createBLAS(const char* name) {
  if (!context_.loadStructures) return nullptr;
  BLASWrapper* blas = context_.loadStructures->createBLAS(KUtils::CharString(name), nullptr);
  // Overwrites any record left under the same address by an earlier structure, so the new one
  // starts with its switch off.
  if (blas) structures_[blas] = {blas->id(), false, 0};
  return blas;
}

void SceneWater::addPlaneGrid(BLASWrapper* blas, const KUtils::Vector& u, const KUtils::Vector& v,
                              const KUtils::Vector& normal, float side) {
  if (!held(blas)) return;
  MeshGeometryDesc grid;
  grid.name = KUtils::CharString(kGridName);
  fillGridGeometry(grid, u, v, normal, side, side);
  // Tessellated on the GPU, where the displacement passes move it.
  grid.subdivisionMode = kAutomaticTessellation;
  blas->addMeshGeometry(grid, false, nullptr, nullptr);
  applyTessellationLevel(blas);
}

// With the switch on at level 4 but no displacement material bound, this returns off and level 0.
// The 4 stays in the record and takes effect once a material is bound.
SceneWater::Subdivision SceneWater::subdivision(const BLASWrapper* blas) const {
  const SurfaceStructure* s = held(blas);
  if (!s || !s->objectSwitch || blas->displacement().materialId == kNoMaterialId) return {};
  return {true, s->objectLevel};
}

// Compares the effective state, not the switch, before and after the write. Turning the switch on
// without a displacement material therefore resets nothing, and going from level 2 to 3 while on
// sets the level without a reset.
void SceneWater::setObjectSubdivision(BLASWrapper* blas, bool on, int32_t level) {
  if (!held(blas)) return;
  const bool before = subdivision(blas).on;
  SurfaceStructure& s = structures_.at(blas);
  s.objectSwitch = on;
  s.objectLevel = level;
  applyTessellationLevel(blas);
  if (subdivision(blas).on != before) resetGeometries(blas);
}

bool SceneWater::hasBoundMaterial(const BLASWrapper* blas) const {
  return held(blas) && blas->displacement().materialId != kNoMaterialId;
}

// Passing kNoMaterial assigns a default-constructed binding. The level is applied after the
// assignment because subdivision() reads the material id from the structure. The geometries are
// not reset here; resetGeometries is a separate call.
void SceneWater::bindDisplacementMaterial(BLASWrapper* blas, int32_t material) {
  if (!held(blas)) return;
  DisplacementBlock binding;
  if (material != kNoMaterial) {
    binding.subdivisionMode = kAutomaticTessellation;
    binding.materialId = material;
    binding.amount = 1.0f;
    std::fill(std::begin(binding.rangeMin), std::end(binding.rangeMin), -kWaterDisplacementReach);
    std::fill(std::begin(binding.rangeMax), std::end(binding.rangeMax), kWaterDisplacementReach);
  }
  blas->assignMaterial(binding, materials());
  applyTessellationLevel(blas);
}

// Writes to the structure without a check of its own, so callers must have passed held() first.
void SceneWater::applyTessellationLevel(BLASWrapper* blas) {
  const Subdivision effective = subdivision(blas);
  blas->setFixedTessellationLevel(effective.on ? effective.level : kPlainWaterLevel);
}

void SceneWater::resetGeometries(BLASWrapper* blas) {
  if (held(blas)) blas->updateTessellationSettings(true);
}

// Only queues the request: the structure is marked and the pending flag raised, and no rebuild
// happens here.
void SceneWater::markStructureForUpdate(BLASWrapper* blas) {
  if (!held(blas)) return;
  links_.changes.dirtyBLASes.mark(blas, 1);
  links_.changes.dirtyRebuildPending = true;
}

int32_t SceneWater::addInstance(BLASWrapper* blas, const KUtils::Transform& transform, uint32_t materialCode) {
  if (!held(blas)) return -1;
  return context_.loadStructures->addInstance(blas, &transform, materialCode, nullptr, nullptr);
}

void SceneWater::setInstanceTransform(int32_t instance, const KUtils::Transform& transform) {
  if (context_.loadStructures) context_.loadStructures->setInstanceTransform(instance, transform);
}

void SceneWater::setInstanceFlags(int32_t instance, uint32_t flags) {
  if (context_.loadStructures) context_.loadStructures->setInstanceFlags(instance, flags);
}

// The instance count is taken before the erase because held() needs the record. The record goes in
// either case, so a structure that still has instances stays in the load structures but is ignored
// by later calls here.
void SceneWater::releaseSurfaceStructure(BLASWrapper* blas) {
  const bool release = held(blas) && context_.loadStructures->getBLASInstanceCount(blas) == 0;
  structures_.erase(blas);
  if (!release) return;
  // Recorded work may still read its buffers.
  links_.release.forgetStructure(blas);
  context_.devices.waitIdleAllDevices();
  context_.loadStructures->releaseBLAS(blas);
}

int32_t SceneWater::fallbackMaterial() {
  MaterialManager* manager = materials();
  return manager ? manager->addDefaultMaterial() : kNoMaterial;
}

void SceneWater::updateWaterMaterial(int32_t& material, const std::string& name, const PropertyList& properties) {
  MaterialManager* manager = materials();
  if (!manager) return;
  manager->setWaterMaterial(material, name.c_str(), properties, links_.sceneIndex,
                            links_.ownAssets.nonImportedAssetId());
  manager->markMaterialChanged(material);
}

// Returns kNoMaterial both without a manager and when the manager yields no id, and marks a change
// only for a real id.
int32_t SceneWater::addOceanDisplacementMaterial(const std::string& name, const char* graphName,
                                                 const KUtils::Transform& node, const PropertyList& properties) {
  MaterialManager* manager = materials();
  if (!manager) return kNoMaterial;
  const int32_t id =
      manager->addOceanDisplacementMaterial(name.c_str(), links_.sceneIndex, links_.ownAssets.nonImportedAssetId(),
                                            graphName, links_.settings.metresPerUnit, node, properties);
  if (id == MaterialManager::NoneId) return kNoMaterial;
  manager->markMaterialChanged(id);
  return id;
}

// Accepts kNoMaterial, so a caller can pass an id that was never filled in.
void SceneWater::removeMaterial(int32_t material) {
  if (MaterialManager* manager = materials(); manager && material != kNoMaterial) {
    manager->removeMaterial(material, false);
  }
}

}  // namespace kldx
