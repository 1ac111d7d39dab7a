/*
 * Ties an object to its scene: construction marks it changed, creates its properties and registers
 * observers, and destruction takes its instances, pending changes and observers out again.
 * Property and graph callbacks become change bits on the id, which the scene acts on later through
 * the update hooks. Instances and lights sit in a linked list of pooled records, filled by
 * addInstance and emptied by releaseInstances. With a negative id nothing is reported.
 */
#include "movable_object.h"

#include <algorithm>
#include <vector>

#include "object_scene.h"
#include "transform_tree.h"
#include "props/kldx_property_desc.h"

namespace kldx {

MovableObject::MovableObject(int32_t kind, ObjectScene& scene, MovableUID id, const KUtils::PooledStringRef& group,
                             void* accessRecord, std::span<const char* const> slotNames)
    : kind_(kind), scene_(scene), id_(id), slotNames_(slotNames) {
  if (id_ >= 0) scene_.onMovableObjectChanged(id_, ChangeBits::kAll);
  setGroup(group);
  scene_.propertyDescriptions().createProperties(group, PropertyOwner::properties(), accessRecord);
  addObserver(this);
  // The key holds the id, and the destructor rebuilds it from id_ to unregister, so an object with
  // slots has to keep its id.
  for (const char* name : slotNames_) scene_.graph().addObserver({Graph::kMovable, id_, name}, this);
  graphObserversRegistered_ = true;
}

MovableObject::~MovableObject() {
  // Virtual calls made during destruction resolve to this class's versions, so a derived
  // keepsGeometry is not consulted here.
  releaseInstances();
  if (id_ >= 0) scene_.forgetChanges(id_);
  removeObserver(this);
  if (graphObserversRegistered_) {
    for (const char* name : slotNames_) scene_.graph().removeObserver({Graph::kMovable, id_, name}, this);
  }
}

InstanceRecord* MovableObject::addInstance(int32_t instanceId, int32_t lightIndex) {
  if (instanceId != -1) {
    scene_.transformTree().mapInstance(instanceId, id_);
    if (highlighted_) {
      TopLevelInstances& topLevel = scene_.topLevel();
      const bool changed = topLevel.changeInstanceMask(instanceId, kHighlightMask, TopLevelInstances::kSetBits);
      topLevel.markInstanceDirty(instanceId, changed ? 4 : 0);
    }
  }
  if (instanceId == -1 && lightIndex == -1) return nullptr;
  InstanceRecord* record = scene_.instanceRecords().alloc();
  // Recycled records still hold old values, since alloc resets only nextFree; every other field is
  // therefore set here.
  record->instanceId = instanceId;
  record->lightIndex = lightIndex;
  record->nodeId = -1;
  record->kindIndex = -1;
  record->next = instances_;
  instances_ = record;
  return record;
}

void MovableObject::releaseInstances() {
  TransformTree& tree = scene_.transformTree();
  // The instances leave the top level together (a scatter's million copies
  // one at a time cost as much as placing them); lights one by one.
  std::vector<int32_t> placed;
  std::vector<BLASWrapper*> geometries;
  while (InstanceRecord* record = instances_) {
    instances_ = record->next;
    if (record->instanceId != -1) tree.unmapInstance(record->instanceId, id_);
    // A record with a light goes through releaseLight alone, even if it also names an instance;
    // the rest wait for the batch.
    if (record->lightIndex < 0) {
      placed.push_back(record->instanceId);
    } else if (BLASWrapper* geometry = scene_.releaseLight(record->lightIndex)) {
      geometries.push_back(geometry);
    }
    scene_.instanceRecords().free(record);
  }
  const std::vector<BLASWrapper*> removed = scene_.removeInstances(placed);
  geometries.insert(geometries.end(), removed.begin(), removed.end());
  // Lights and instances can share geometry: A and B from lights plus A from the batch must give
  // A, B, so that each is judged once.
  std::sort(geometries.begin(), geometries.end());
  geometries.erase(std::unique(geometries.begin(), geometries.end()), geometries.end());
  OrphanGeometry orphans;
  for (BLASWrapper* geometry : geometries) {
    // Asked only after all removals, so the object's own instances no longer count as users.
    if (!keepsGeometry(geometry) && !scene_.topLevel().isGeometryRegistered(geometry)) {
      scene_.collectOrphanGeometry(geometry, orphans);
    }
  }
  scene_.dropOrphanGeometry(orphans);
}

bool MovableObject::wantsImmediateUpdate(uint32_t) const { return false; }
void MovableObject::updateInstances(BLASBuildTable&, uint32_t) {}
void MovableObject::updateResources(uint32_t) {}
MovableObject* MovableObject::clone(MovableUID, int32_t, bool) { return nullptr; }
void MovableObject::onCreated() {}
void MovableObject::onPropertiesLoaded() {}

void MovableObject::onPropertyChanged(Property& property) {
  if ((property.desc().flags & PropertyDesc::ReadOnly) != 0 || id_ < 0) return;
  scene_.onMovableObjectChanged(id_, ChangeBits::kProperties);
}

void MovableObject::onGraphConnectionChanged(const Graph::ConnectionKey&, int64_t, bool) {
  if (id_ >= 0) scene_.onMovableObjectChanged(id_, ChangeBits::kConnections);
}

void MovableObject::onGraphReset() { graphObserversRegistered_ = false; }

}  // namespace kldx
