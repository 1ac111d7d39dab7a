/*
 * Keeps one record per object in a vector whose index is the object id. Registration fills the
 * records while walking the hierarchy, edits set or clear bits in `flags`, and `collectChanges`
 * walks the hierarchy again to turn those bits into output lists. The lookups in between go
 * through `find`, which answers null for an id outside the table.
 */
#include "app/editing/object_states.h"

#include "app/editing/object_hierarchy.h"
#include "graph/kldx_graph.h"

int ObjectStateTable::registerSubtree(kldx::Graph& graph, int32_t root, const FactsOf& facts, bool assetLibraryRoot,
                                      bool ownFile) {
  int registered = 0;
  // Stays set until an object with a non-negative id is registered, so for a root of -1 the mark
  // goes to the first descendant registered.
  bool assetMarkPending = assetLibraryRoot;
  visitObjectHierarchy(
      graph,
      [&](int32_t id) {
        // Returning true keeps the walk going into the children of an unregistered node.
        if (id < 0) return true;
        registerObject(id, facts(id), assetMarkPending ? object_state::kAssetLibraryRoot : 0);
        assetMarkPending = false;
        ++registered;
        return true;
      },
      {}, root, std::nullopt);
  if (ownFile) {
    if (ObjectStateEntry* entry = find(root)) entry->flags |= object_state::kOwnFileRoot;
  }
  return registered;
}

void ObjectStateTable::registerObject(int32_t id, const RegisteredObjectFacts& facts, uint32_t extraFlags) {
  if (id < 0) return;
  // With 3 entries, registering id 5 grows the table to 6; entries 3 and 4 then lack
  // `kRegistered`. Growth can move the storage, so pointers obtained from `find` must not be kept
  // across a registration.
  if (id >= count()) entries.resize(static_cast<size_t>(id) + 1);
  ObjectStateEntry& entry = entries[static_cast<size_t>(id)];
  entry.currentMaterial = facts.material;
  entry.sceneFileMaterial = facts.material;
  entry.subtreeMaterial = nullptr;
  // Plain assignment drops change marks left from an earlier registration of the same id.
  entry.flags = object_state::kRegistered | (facts.visible ? object_state::kVisible : 0) | extraFlags;
}

ObjectStateEntry* ObjectStateTable::find(int32_t id) {
  return id >= 0 && id < count() ? &entries[static_cast<size_t>(id)] : nullptr;
}

const ObjectStateEntry* ObjectStateTable::find(int32_t id) const {
  return id >= 0 && id < count() ? &entries[static_cast<size_t>(id)] : nullptr;
}

void ObjectStateTable::mark(std::span<const int32_t> ids, uint32_t flag, bool set) {
  for (const int32_t id : ids) {
    if (ObjectStateEntry* entry = find(id)) entry->flags = set ? entry->flags | flag : entry->flags & ~flag;
  }
}

void ObjectStateTable::setVisibility(int32_t id, bool visible) {
  ObjectStateEntry* entry = find(id);
  if (!entry) return;
  // Set even when the new visibility equals the old one.
  entry->flags |= object_state::kVisibilityChanged;
  if (visible)
    entry->flags |= object_state::kVisible;
  else
    entry->flags &= ~object_state::kVisible;
}

void ObjectStateTable::collectChanges(kldx::Graph& graph, int32_t root, const ObjectTransformReadout& readout,
                                      CollectedObjectChanges& out) const {
  const auto collect = [&](int32_t id) {
    // Needs no bounds check because the walk below passes `count()` as its id limit.
    const ObjectStateEntry& entry = entries[static_cast<size_t>(id)];
    const kldx::GraphSlot object{kldx::Graph::kMovable, id, nullptr};
    const bool madeInProgram = graph.isConnected(object, {kldx::Graph::kNewObjects, 0, nullptr});
    const bool temporary = graph.isConnected(object, {kldx::Graph::kTempObjects, 0, nullptr});
    // Objects made in the program are stored with their placement even when
    // never moved; temporary ones never.
    if (((entry.flags & object_state::kTransformChanged) || madeInProgram) && !temporary) {
      // Only a program-made object without the scene's own mark is stored by its local transform.
      const bool local = madeInProgram && !readout.sceneMarked(id);
      out.transforms.push_back({id, local ? readout.storedLocalTransform(id) : readout.currentTransform(id)});
    }
    if (entry.flags & object_state::kPivotChanged) out.pivots.push_back({id, readout.pivot(id)});
    if (entry.flags & object_state::kVisibilityChanged)
      out.visibility.push_back({id, (entry.flags & object_state::kVisible) != 0});
    return true;
  };
  visitObjectHierarchy(graph, collect, {}, root, count());
}

std::vector<const kldx::Material*> ObjectStateTable::sceneFileMaterials() const {
  std::vector<const kldx::Material*> materials;
  materials.reserve(entries.size());
  // Null materials are kept so that positions still match object ids.
  for (const ObjectStateEntry& entry : entries) materials.push_back(entry.sceneFileMaterial);
  return materials;
}
