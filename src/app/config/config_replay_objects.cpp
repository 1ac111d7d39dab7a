/*
 * Makes objects in a loaded scene through the edit role and puts them under the parents that the
 * graph names. Creation yields an id, and the material, property and notification calls then work
 * on that id. Relinking needs the file's graph connections to be in place, since it reads the
 * parent links from them. The adapter holds only references, so the scene, the edit role and the
 * property directory must outlive it.
 */
#include "app/config/config_replay_objects.h"

#include "graph/kldx_graph.h"
#include "kldx/config/config_object_changes.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/objects/transforms/tree_graph_slots.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_edit_role.h"

namespace {

class CoreReplayedObjects final : public ReplayedObjectMaking {
 public:
  CoreReplayedObjects(kldx::Scene& scene, kldx::SceneEditRole& edits, const kldx::ScenePropertyObjects& properties)
      : scene(scene), edits(edits), properties(properties) {}

  std::optional<int32_t> createObject(int32_t kind, const KUtils::CharString& name) override {
    // A negative id means that nothing was made; id 0 still counts as an object.
    const int32_t id = edits.createObject(kind, name.ptr());
    return id >= 0 ? std::optional(id) : std::nullopt;
  }
  int32_t addEmptyObject(const KUtils::CharString& name) override { return edits.addEmptyObject(name.ptr()); }
  void setObjectMaterial(int32_t objectId, kldx::Material& material) override {
    kldx::ObjectIdTable ids;
    ids.append(objectId);
    edits.assignMaterials(ids, {&material});
  }
  kldx::PropertyList* createdObjectProperties(int32_t objectId) override {
    return properties.objectProperties(objectId);
  }
  void propertiesLoaded(int32_t objectId) override {
    // An id without an object skips the callback, yet the scene is still told of the change.
    if (kldx::MovableObject* object = scene.tree.getObject(objectId)) object->onPropertiesLoaded();
    scene.onMovableObjectChanged(objectId, kldx::ChangeBits::kAll);
  }

  void relinkCreatedObjects(std::span<const int32_t> created) override {
    kldx::TransformTree& tree = scene.tree;
    kldx::ObjectIdTable ids;
    for (const int32_t id : created) {
      // A made object stands at the top until the file's graph names its
      // parent: then that parent alone holds it.
      if (namedParent(id)) tree.unlinkFromParent(id);
      ids.append(id);
    }
    tree.resolveParents(ids);
    // Announced only after the parents are resolved, so that whoever reacts finds the objects in
    // their final place.
    for (const int32_t id : created) scene.onMovableObjectChanged(id, kldx::ChangeBits::kAll);
  }

  bool parentMadeInProgram(int32_t id) const override {
    const kldx::MovableUID parent = scene.tree.idKeyed() ? kldx::kRootId : scene.tree.getParent(id);
    return scene.nodeGraph.isConnected({kldx::Graph::kMovable, parent, nullptr}, {kldx::Graph::kNewObjects, 0, nullptr});
  }

 private:
  // A parent connection other than the top's.
  bool namedParent(int32_t id) {
    kldx::Graph::ConnectionIterator parents(scene.nodeGraph, kldx::tree_slots::slot(id, kldx::tree_slots::kParent),
                                            kldx::Graph::kOut, false);
    // A link to the root alone gives false and the object stays where it is; a further link to,
    // say, object 7 gives true.
    while (const kldx::Graph::Connection* link = parents.next())
      if (link->key.in.nodeId != kldx::kRootId) return true;
    return false;
  }

  kldx::Scene& scene;
  kldx::SceneEditRole& edits;
  const kldx::ScenePropertyObjects& properties;
};

}  // namespace

std::unique_ptr<ReplayedObjectMaking> makeCoreReplayedObjects(kldx::Scene& scene, kldx::SceneEditRole& edits,
                                                              const kldx::ScenePropertyObjects& properties) {
  return std::make_unique<CoreReplayedObjects>(scene, edits, properties);
}
