/*
 * Owns the light objects and keeps the scene's records in step as slots are taken and freed. An
 * index from the pool selects a LightEx that outlives its release and is reused by a later
 * allocation. Releasing detaches the light from groups, instances, sun, texture uses, animations
 * and its node before the slot can serve again. Destruction happens only when the whole table is
 * emptied.
 */
#include "kldx/lights/light_table.h"

#include "graph/kldx_graph.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "sun_light.h"
#include "kldx/lights/sun_sky/sun_position.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "props/kldx_variant.h"

namespace kldx {

int LightTable::allocateLightIndex(bool resetToDefaults) {
  const int index = indices_.allocate();
  while (count() <= index) lights_.push_back(std::make_unique<LightEx>(scene_, count(), resetToDefaults));
  // A recycled slot still carries the flag from its release, and groupSlots would leave its light
  // out of the groups.
  lights_[static_cast<size_t>(index)]->released = false;
  return index;
}

LightEx* LightTable::lightAt(int index) const {
  return index >= 0 && index < count() ? lights_[static_cast<size_t>(index)].get() : nullptr;
}

void LightTable::attachObjectToNode(LightEx& light) {
  const MovableUID id = light.id();
  if (id < 0) return;
  ObjectScene& objects = scene_.objects();
  objects.transformTree().setObject(id, &light);
  objects.graph().connect({Graph::kMovable, id, nullptr}, {Graph::kLightList, 0, nullptr}, Graph::kFlagProgram);
}

BLASWrapper* LightTable::releaseLight(int index) {
  LightEx* light = lightAt(index);
  // A second release would put the index on the free list twice, and two
  // later allocations would share one light.
  if (!light || indices_.isReleased(index)) return nullptr;
  // A group of equal lights keeps no light that is gone.
  if (const MovableUID id = light->id(); id >= 0 && groups_.isGrouped(static_cast<uint32_t>(id)))
    groups_.remove(groupSlots(), static_cast<uint32_t>(id));
  ObjectScene& objects = scene_.objects();
  // The instance index is read before the reset further down; -1 means the light has no instance.
  BLASWrapper* geometry = light->instanceIndex != -1 ? objects.removeInstance(light->instanceIndex) : nullptr;
  if (light == sun_) {
    sun_ = nullptr;
    scene_.setEnvironmentHasSun(false);
  }
  if (light->lightTextureId != kMaterialNoneId) {
    if (MaterialUses* uses = scene_.lightTextureUses()) uses->changeUseCount(light->lightTextureId, -1);
    light->lightTextureId = kMaterialNoneId;
  }
  light->reset();
  // From here groupSlots passes null properties for this slot. The group removal above runs while
  // they are still there.
  light->released = true;
  light->notifyListDestroyed();
  if (AnimSequenceRegistry* registry = scene_.animations()) registry->releaseList(light->animationSequences());
  scene_.setProjectorAnimated(*light, false);
  indices_.release(index);
  if (const MovableUID id = light->id(); id >= 0) {
    objects.forgetChanges(id);
    // The node stays, but must not drive the slot's next light.
    objects.transformTree().setObject(id, nullptr);
    light->setNodeId(-1);
  }
  return geometry;
}

void LightTable::releaseAllLights() {
  groups_.clear();
  // The objects are destroyed only after this loop, since releasing still uses each one. Slots
  // already free return at once.
  for (int i = 0; i < count(); ++i) releaseLight(i);
  lights_.clear();
  indices_.releaseAll();
  sun_ = nullptr;
}

int LightTable::addDefaultSun(bool enabled, bool yUp) {
  const int index = allocateLightIndex(true);
  LightEx& sun = *lights_[static_cast<size_t>(index)];
  sun.type->setValue(Variant(int32_t{LightSun}));
  if (sun.name != KUtils::CharString(kDefaultSunName)) sun.name = KUtils::CharString(kDefaultSunName);
  sun.enabled->setValue(Variant(enabled));
  setFloatValue(sun.intensity, 0.033f);
  if (yUp) sun.up = {0, 1, 0};
  // Needs the up vector set just before. The altitude property below repeats the 45 degrees so
  // that panel and transform agree.
  sun.transform = {sunTransformFromAngles(45, 0, sun.up), {}};
  setFloatValue(sun.altitude, 45);
  sun.sky_model->setValue(Variant(int32_t{4}));
  sun.sun_position_mode->setValue(Variant(int32_t{1}));
  setFloatValue(sun.shadowBias, 0.001f);
  // Reads sky_model, so it must follow the assignment above.
  updateSkyPropertyVisibility(sun, scene_.environmentIsSkyTexture());

  TransformTree& tree = scene_.objects().transformTree();
  const MovableUID node = tree.idKeyed()
                              ? tree.addMappedNode(sun.transform, {}, -1, sun.name.ptr())
                              : tree.addNode(sun.transform, {}, sun.name, sun.name, -1, yUp, -1, 1);
  // Has to precede attachObjectToNode, which does nothing for a light with a negative id.
  sun.setNodeId(node);
  attachObjectToNode(sun);
  sun_ = &sun;
  scene_.setEnvironmentHasSun(true);
  sun.environmentSun = true;
  return index;
}

std::vector<LightTableSlot> LightTable::groupSlots() const {
  std::vector<LightTableSlot> slots;
  slots.reserve(lights_.size());
  for (const auto& light : lights_) {
    // Free slots keep their place with null properties, so positions still match light indices, as
    // addToGroups expects.
    slots.push_back({static_cast<uint32_t>(light->id()), light->released ? nullptr : light->properties()});
  }
  return slots;
}

void LightTable::rebuildGroups() { groups_.rebuild(groupSlots()); }

}  // namespace kldx
