#pragma once
// The base of every editable scene object that sits on a node of the
// scene's transform tree: it owns the object's declared properties, watches
// its named slots in the scene's node graph, reports every change to the
// scene as change bits on its id, and keeps the instances and lights it has
// put into the scene so that it can take them out again.

#include <cstdint>
#include <span>

#include "graph/kldx_graph.h"
#include "kldx/movable_object_view.h"
#include "instance_record_pool.h"
#include "kldx/movable_uid.h"
#include "kutils/containers/string_pool.h"
#include "kutils/storage/table.h"
#include "props/kldx_property.h"

namespace kldx {

class BLASWrapper;
class ObjectScene;
struct AnimBindingNode;

// The scene's table of bottom-level structures to build.
using BLASBuildTable = KUtils::Table<BLASWrapper*, -1>;

class MovableObject : public PropertyObserver,
                      public GraphObserver,
                      public MovableObjectView,
                      public PropertyOwner {
 public:
  // Instance mask bit of highlighted objects.
  static constexpr uint8_t kHighlightMask = 64;

  MovableObject(const MovableObject&) = delete;
  MovableObject& operator=(const MovableObject&) = delete;
  // Takes the object's instances out of the scene and drops its pending
  // changes and observers.
  virtual ~MovableObject();

  int32_t kind() const override { return kind_; }
  PropertyList* properties() override { return &PropertyOwner::properties(); }
  MovableUID id() const { return id_; }
  ObjectScene& scene() const { return scene_; }
  InstanceRecord* instances() const { return instances_; }

  bool highlighted() const { return highlighted_; }
  // Set and cleared by the manipulator together with the instances' masks.
  void setHighlighted(bool on) { highlighted_ = on; }

  // Records an instance (and its light) that the object put into the scene;
  // null, recording nothing, when both are -1.
  InstanceRecord* addInstance(int32_t instanceId, int32_t lightIndex);
  // Takes every recorded instance and light out of the scene; geometry
  // they leave unused goes with them unless the object keeps it
  // (`keepsGeometry`) to release it itself.
  virtual void releaseInstances();
  virtual bool keepsGeometry(const BLASWrapper* /*geometry*/) const { return false; }
  // The tree's moves leave the object's node alone.
  virtual bool keepsNodeOnMoves() const { return false; }

  // The animation sequences bound to the object's properties; whoever
  // deletes the object releases them through the scene's registry first.
  AnimBindingNode*& animationSequences() { return animationSequences_; }

  // The graph slots whose connections make this object depend on the
  // connected objects.
  std::span<const char* const> dependencySlots() const { return slotNames_; }

  // The scene's deferred update.
  virtual bool wantsImmediateUpdate(uint32_t changeBits) const;
  virtual void updateInstances(BLASBuildTable& toBuild, uint32_t changeBits);
  virtual void updateResources(uint32_t changeBits);
  // A copy of this object under `newId`; null when the kind cannot be cloned.
  virtual MovableObject* clone(MovableUID newId, int32_t instanceId, bool copyFixedConnections);
  // After the scene made a new object of the kind (not one from a file).
  virtual void onCreated();
  // After a configuration file loaded the object's properties.
  using PropertyObserver::onPropertiesLoaded;
  virtual void onPropertiesLoaded();

  // Reports property changes unless the property is an output.
  void onPropertyChanged(Property& property) override;
  void onGraphConnectionChanged(const Graph::ConnectionKey& key, int64_t sequence, bool removed) override;
  void onGraphReset() override;

 protected:
  // `group` names the kind's declared properties; `accessRecord` receives one
  // property pointer per declaration; `slotNames` are the graph slots the
  // object watches (may be empty).
  MovableObject(int32_t kind, ObjectScene& scene, MovableUID id, const KUtils::PooledStringRef& group,
                void* accessRecord, std::span<const char* const> slotNames);

  // Moves a recycled object (lights are kept in slots and reused) to
  // another id; the object watches no graph slots.
  void setId(MovableUID id) { id_ = id; }

 private:
  int32_t kind_;
  ObjectScene& scene_;
  MovableUID id_;
  bool highlighted_ = false;
  std::span<const char* const> slotNames_;
  bool graphObserversRegistered_ = false;
  InstanceRecord* instances_ = nullptr;
  AnimBindingNode* animationSequences_ = nullptr;
};

}  // namespace kldx
