// Editing operations that change instance records directly: visibility,
// material assignment and the selection bit.
#include "kldx/scene/editing/scene_object_edits.h"

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/lights/light_ex.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/objects/selection.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/records/scene_roles.h"
#include "props/kldx_property.h"

namespace kldx {

namespace {

// The flags-word tag of the instances lights put in the scene: visibility
// edits leave them alone.
constexpr uint32_t kLightInstanceTag = 0x08000000;
// Modes 1 and 0 touch only these six low bits and keep the higher bits of the mask.
constexpr uint8_t kVisibilityBits = 0x3f;

// The instance's new visibility mask: shown (1), hidden (0) or back to all
// visible (any other mode).
uint32_t visibilityMask(uint32_t mask, uint8_t mode) {
  // A mask of 0x85 becomes 0xbf with mode 1 and 0x80 with mode 0; any other mode gives 0x3f
  // whatever the mask was, so the higher bits go too.
  if (mode == 1) return mask | kVisibilityBits;
  if (mode == 0) return mask & ~uint32_t{kVisibilityBits};
  return kVisibilityBits;
}

}  // namespace

void SceneObjectEdits::collectSubtreeIds(const ObjectIdTable& ids, MovableUIDSet& out) {
  ObjectIdTable subtree;
  tree_.collectSubtrees(ids, subtree, false);
  out.addIds(subtree);
}

// A null table takes the picks as they stand, without adding their descendants; a given table is
// first widened to whole subtrees.
void SceneObjectEdits::setObjectsVisible(const ObjectIdTable* ids, uint8_t mode) {
  MovableUIDSet collected;
  if (ids) collectSubtreeIds(*ids, collected);
  ObjectIdTable targets;
  (ids ? collected : tree_.picks()).collectIds(targets);
  if (!roles_.loadStructures) return;
  TLASWrapper& structures = *roles_.loadStructures;
  ILiveLinkChangeListener* report =
      roles_.liveLink2 && roles_.liveLink2->isSceneActive() ? roles_.liveLinkChanges : nullptr;
  for (const MovableUID id : targets) {
    const int32_t instance = tree_.getInstanceId(id);
    // An object without an instance has no mask to change and is not reported either.
    if (instance < 0) continue;
    const TLASInstance* record = structures.getInstance(instance);
    if (record && (record->flags & kLightInstanceTag) != 0) continue;
    if (record && (record->mask & kMaskFixedBit) == 0) {
      const uint32_t wanted = visibilityMask(record->mask, mode);
      // Only the difference is applied: an unlocked mask of 0x05 with mode 1 clears nothing and
      // sets 0x3a. The bits cleared here are never in `wanted`, so the second difference is the
      // same whether or not `record` already shows the first change.
      const bool cleared = structures.changeInstanceMask(instance, static_cast<uint8_t>(record->mask & ~wanted),
                                                         TopLevelInstances::kClearBits);
      const bool set = structures.changeInstanceMask(instance, static_cast<uint8_t>(wanted & ~record->mask),
                                                     TopLevelInstances::kSetBits);
      // Both results are stored before they are combined, because calling inside the `||` would
      // skip the setting step whenever clearing succeeded.
      structures.markInstanceDirty(instance, cleared || set ? InstanceDirty::Mask : 0);
    }
    if (report) {
      const MovableObject* object = tree_.getObject(id);
      // The local string keeps the characters alive during the report, which gets an empty name in
      // place of null.
      const KUtils::CharString name = tree_.getName(id);
      report->nodeVisibilityChanged(name.ptr() ? name.ptr() : "", !object || object->kind() != ObjectKind::kLight,
                                    mode != 0);
    }
  }
}

Light* SceneObjectEdits::setObjectMaterial(MovableUID id, int32_t material) {
  MovableObject* object = tree_.getObject(id);
  // The cast gives null for a missing object as well, so an id with an instance but no object goes
  // on to the instance step.
  if (auto* light = dynamic_cast<LightEx*>(object)) return &light->light();
  const int32_t instance = tree_.getInstanceId(id);
  if (instance >= 0 && roles_.loadStructures && roles_.loadStructures->getInstance(instance)) {
    roles_.loadStructures->setInstanceFlags(instance, packMaterialId(material));
    objects_.onMovableObjectChanged(id, ChangeBits::kMaterial);
  }
  if (object) {
    tree_.setMaterial(id, material);
    objects_.onMovableObjectChanged(id, ChangeBits::kMaterial);
  }
  return nullptr;
}

void SceneObjectEdits::setAllObjectsSelected(bool on) {
  if (!roles_.loadStructures) return;
  ObjectIdTable picked;
  tree_.picks().collectIds(picked);
  bool changed = false;
  for (const MovableUID id : picked) {
    const int32_t instance = tree_.getInstanceId(id);
    const TLASInstance* record = instance >= 0 ? roles_.loadStructures->getInstance(instance) : nullptr;
    if (!record) continue;
    const uint32_t flags = on ? record->flags | kSelectedBit : record->flags & ~kSelectedBit;
    // Records already in the wanted state are skipped, so a call that alters nothing schedules no
    // update.
    if (flags == record->flags) continue;
    roles_.loadStructures->setInstanceFlags(instance, flags);
    changed = true;
  }
  // Without renderer options or this property, the update below is passed false.
  const Property* boost = roles_.rendererOptions ? roles_.rendererOptions->find("boost_playback_perf") : nullptr;
  // One update after the loop serves all the changed records.
  if (changed) roles_.loadStructures->scheduleUpdateTLASAndInstanceData(boost && boost->value().asBool());
}

}  // namespace kldx
