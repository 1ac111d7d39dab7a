/*
 * Keeps one water surface's grid structure, instance and two own materials in step with its
 * properties and its node. Property changes raise dirty marks; updateResources then makes the
 * materials, while updateInstances builds the structure, binds the displacement and moves the
 * instance. On a first build either may run first: attachDisplacementMaterial does nothing until
 * both the structure and the displacement material exist, so the later of the two completes the
 * binding. Disabling or destroying the surface gives up its structure and both materials, but not
 * the shared fallback.
 */
#include "kldx/objects/water_surface.h"

#include <string>

#include "kldx/accel/tlas_instance.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/options/option_values.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// Up axes as `upAxisAtCreation` holds them.
constexpr int32_t kWaterYUp = 1;
constexpr int32_t kWaterZUp = 2;
// The surface grid is a 10 m square.
constexpr float kWaterSideMetres = 10.0f;

bool waterFlag(const Property* p) { return p->value().asBool(); }

KUtils::Vector unitLength(const KUtils::Vector& v) {
  const float l = KUtils::length(v);
  // A zero vector comes back unchanged, which avoids a division by zero; (0, 2, 0) becomes (0, 1,
  // 0).
  return l > 0.0f ? v / l : v;
}

}  // namespace

WaterSurfaceEx::WaterSurfaceEx(WaterScene& scene, MovableUID id)
    : MovableObject(ObjectKind::kWaterSurface, scene.objects(), id,
                    createWaterSurfacePropertyDescs(scene.objects().propertyDescriptions()),
                    static_cast<WaterSurface*>(this), {}),
      waterScene_(scene) {
  // Replaces the declared default with the scene's axis at this moment; buildSurface and
  // updateInstances read the stored value, not the scene's current axis.
  upAxisAtCreation->setValue(intValue(scene.zUp() ? kWaterZUp : kWaterYUp));
}

WaterSurfaceEx::~WaterSurfaceEx() {
  // Here rather than in the base: the structure and the materials go too.
  releaseInstances();
}

void WaterSurfaceEx::onPropertyChanged(Property& property) {
  MovableObject::onPropertyChanged(property);
  if (&property == usehqtess) subdivisionDirty_ = true;
  // `enabled` is in the wave category too, so switching the surface back on raises both marks and
  // the displacement removed by releaseInstances is made and bound again.
  if ((property.desc().stateCategories & WaterCategory::kWaves) != 0) {
    bindingDirty_ = true;
    displacementDirty_ = true;
  }
}

bool WaterSurfaceEx::wantsImmediateUpdate(uint32_t) const { return true; }

void WaterSurfaceEx::applyHighDetail() {
  const bool high = waterFlag(usehqtess);
  waterScene_.setObjectSubdivision(surfaceBLAS_, high, high ? 3 : 1);
}

void WaterSurfaceEx::updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) {
  if (!waterFlag(enabled)) {
    releaseInstances();
    return;
  }
  // A time step re-makes the displacement through its bit in
  // updateResources, which the scene may run before or after this.
  if ((changeBits & ChangeBits::kAnimationTime) != 0) {
    bindingDirty_ = true;
    subdivisionDirty_ = true;
  }
  buildSurface(toBuild);
  // Without a structure (the scene had none to give) the marks wait for
  // the update that builds it.
  if (!surfaceBLAS_) return;
  // A moved node or a time step gives the displacement a new material, so the binding is renewed
  // here as well as in updateDisplacementMaterial.
  if ((changeBits & ChangeBits::kTransform) != 0 || bindingDirty_) {
    attachDisplacementMaterial();
    bindingDirty_ = false;
  }
  if (subdivisionDirty_) {
    if (waterScene_.hasBoundMaterial(surfaceBLAS_)) {
      applyHighDetail();
      waterScene_.markStructureForUpdate(surfaceBLAS_);
    }
    subdivisionDirty_ = false;
  }
  if ((changeBits & ChangeBits::kTransform) != 0 && surfaceInstance_ != -1) {
    // The node's scale along the up axis does not scale the surface.
    KUtils::Transform t = scene().transformTree().getTransform(id());
    const int32_t up = upAxisAtCreation->value().asInt();
    // Only the up column is normalised: with Y up, a node scaled by 2 has c1 = (0, 2, 0), which
    // becomes (0, 1, 0), while c0 and c2 keep the horizontal scale.
    if (up == kWaterYUp) t.m.c1 = unitLength(t.m.c1);
    if (up == kWaterZUp) t.m.c2 = unitLength(t.m.c2);
    waterScene_.setInstanceTransform(surfaceInstance_, t);
  }
  // Refreshed on each update with a structure, so a changed material choice reaches the instance
  // without a rebuild.
  if (surfaceInstance_ != -1) waterScene_.setInstanceFlags(surfaceInstance_, instanceMaterialCode());
}

void WaterSurfaceEx::buildSurface(BLASBuildTable& toBuild) {
  // An existing structure is kept until releaseInstances clears the pointer, so the grid and its
  // instance are not added twice.
  if (surfaceBLAS_) return;
  const TransformTree& tree = scene().transformTree();
  const KUtils::CharString name = tree.getName(id());
  surfaceBLAS_ = waterScene_.createBLAS(name.length() > 0 ? name.ptr() : "WaterSurfaceBLAS");
  if (!surfaceBLAS_) return;
  // Converts metres to scene units: at 0.01 metres per unit the side is 10 / 0.01 = 1000 units.
  const float side = kWaterSideMetres / waterScene_.sceneScale();
  if (displacementMaterialId_ != WaterScene::kNoMaterial) applyHighDetail();
  if (upAxisAtCreation->value().asInt() == kWaterZUp) {
    waterScene_.addPlaneGrid(surfaceBLAS_, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, side);
  } else {
    waterScene_.addPlaneGrid(surfaceBLAS_, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, side);
  }
  toBuild.append(surfaceBLAS_);
  surfaceInstance_ = waterScene_.addInstance(surfaceBLAS_, tree.getTransform(id()), instanceMaterialCode());
  addInstance(surfaceInstance_, -1);
}

// Picks the material in order: the built-in one if wanted and already made, then the node's own,
// then the fallback.
uint32_t WaterSurfaceEx::instanceMaterialCode() const {
  if (waterFlag(useBuiltInMaterial) && builtInMaterialId_ != WaterScene::kNoMaterial) {
    return packMaterialId(builtInMaterialId_);
  }
  const int32_t own = scene().transformTree().getMaterial(id());
  return packMaterialId(own != WaterScene::kNoMaterial ? own : fallbackMaterialId_);
}

void WaterSurfaceEx::updateResources(uint32_t changeBits) {
  // Fetched before the enabled check, so even a disabled surface holds the fallback id.
  if (fallbackMaterialId_ == WaterScene::kNoMaterial) fallbackMaterialId_ = waterScene_.fallbackMaterial();
  if (!waterFlag(enabled)) return;
  updateBuiltInMaterial();
  // The node transform is built into the displacement graph, so a move needs a new material just
  // as a time step or a wave change does.
  if ((changeBits & (ChangeBits::kTransform | ChangeBits::kAnimationTime)) != 0 || displacementDirty_) {
    updateDisplacementMaterial();
    displacementDirty_ = false;
  }
}

void WaterSurfaceEx::updateBuiltInMaterial() {
  waterScene_.updateWaterMaterial(builtInMaterialId_, "WaterSurfaceMtl_" + std::to_string(id()),
                                  PropertyOwner::properties());
}

// Replaces the material instead of editing it. The old one is unbound before its removal, so the
// structure does not keep the id of a removed material.
void WaterSurfaceEx::updateDisplacementMaterial() {
  if (displacementMaterialId_ != WaterScene::kNoMaterial) {
    if (surfaceBLAS_) waterScene_.bindDisplacementMaterial(surfaceBLAS_, WaterScene::kNoMaterial);
    waterScene_.removeMaterial(displacementMaterialId_);
    displacementMaterialId_ = WaterScene::kNoMaterial;
  }
  displacementMaterialId_ = waterScene_.addOceanDisplacementMaterial(
      "WaterSurfaceDisplacementMtl_" + std::to_string(id()), "Water Surface Displacement",
      scene().transformTree().getTransform(id()), PropertyOwner::properties());
  attachDisplacementMaterial();
}

void WaterSurfaceEx::attachDisplacementMaterial() {
  if (!surfaceBLAS_ || displacementMaterialId_ == WaterScene::kNoMaterial) return;
  waterScene_.bindDisplacementMaterial(surfaceBLAS_, displacementMaterialId_);
  waterScene_.resetGeometries(surfaceBLAS_);
  waterScene_.markStructureForUpdate(surfaceBLAS_);
}

// The order matters: unbind the displacement, let the base drop the instance, give back the
// structure, and only then remove the materials. The cleared pointer and ids let the destructor
// call this again after a disable without releasing anything twice.
void WaterSurfaceEx::releaseInstances() {
  if (surfaceBLAS_) waterScene_.bindDisplacementMaterial(surfaceBLAS_, WaterScene::kNoMaterial);
  MovableObject::releaseInstances();
  if (surfaceBLAS_) waterScene_.releaseSurfaceStructure(surfaceBLAS_);
  surfaceBLAS_ = nullptr;
  surfaceInstance_ = -1;
  releaseBuiltInMaterials();
}

void WaterSurfaceEx::releaseBuiltInMaterials() {
  // The fallback is left out because the material manager shares it with others.
  for (int32_t* material : {&builtInMaterialId_, &displacementMaterialId_}) {
    if (*material != WaterScene::kNoMaterial) waterScene_.removeMaterial(*material);
    *material = WaterScene::kNoMaterial;
  }
}

MovableObject* WaterSurfaceEx::clone(MovableUID newId, int32_t, bool) {
  // The copy starts with no structure or materials and with its dirty marks raised, so its own
  // updates build them; only property values are taken over.
  auto* copy = new WaterSurfaceEx(waterScene_, newId);
  waterScene_.attachWaterSurface(*copy);
  copy->properties()->copyValuesFrom(*properties());
  return copy;
}

}  // namespace kldx
