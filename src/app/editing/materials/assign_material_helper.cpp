/*
 * Turns an assignment or a replacement into parallel rows, reading the object states and the
 * host's tree but changing neither. Entry i of the ids, old materials and both pair lists belongs
 * to the same object, so they must grow together. `visited` and `rowOf` are not reset between
 * calls, so each assignment needs a fresh helper, while replacements may add rows from several
 * roots to one.
 */
#include "app/editing/materials/assign_material_helper.h"

#include "app/editing/object_editing_host.h"
#include "app/editing/object_states.h"

ObjectStateEntry* registeredEntry(ObjectStateTable& objectStates, int32_t id) {
  ObjectStateEntry* const entry = objectStates.find(id);
  return entry && (entry->flags & object_state::kRegistered) ? entry : nullptr;
}

AssignMaterialHelper::AssignMaterialHelper(ObjectStateTable& objectStates, const ObjectEditingHost& host)
    : objectStates(objectStates), host(host) {}

void AssignMaterialHelper::prepareAssignToObjectsInSet(const std::vector<int32_t>& set, kldx::Material* material,
                                                       bool withChildren) {
  const std::set<int32_t> members(set.begin(), set.end());
  for (int32_t id : set) walk(id, true, material, withChildren, members);
  // One shared material for all rows; with no rows the list stays empty.
  if (ids.count() > 0) newMaterials = {material};
}

void AssignMaterialHelper::walk(int32_t id, bool asMember, kldx::Material* material, bool withChildren,
                                const std::set<int32_t>& members) {
  if (!visited.insert(id).second) {
    // A member already given its own row turns out to lie below another
    // member: the other member's subtree material covers it.
    const auto row = rowOf.find(id);
    // Example: for the set {child, parent} the child first gets a marked row, then the parent's
    // walk meets it again and blanks that pair. With the parent first, the child already has a
    // blank pair and its own turn as a member ends here.
    if (withChildren && !asMember && members.contains(id) && row != rowOf.end()) newPairs[row->second] = {};
    return;
  }
  if (const ObjectStateEntry* entry = registeredEntry(objectStates, id)) {
    // Taken before the append, so the count is the index of the new row.
    rowOf.emplace(id, ids.count());
    ids.append(id);
    oldMaterials.push_back(entry->currentMaterial);
    oldPairs.push_back({(entry->flags & object_state::kMaterialChanged) != 0, entry->subtreeMaterial});
    if (asMember) {
      newPairs.push_back({true, withChildren ? material : entry->subtreeMaterial});
    } else {
      newPairs.push_back({});
    }
  }
  if (asMember && !withChildren) return;
  // Reached for objects without a row too, so registered descendants below them are still found.
  for (int32_t child : host.childrenOf(id)) walk(child, false, material, withChildren, members);
}

void AssignMaterialHelper::prepareReplaceMaterial(int32_t id, kldx::Material* oldMaterial, kldx::Material* newMaterial,
                                                  bool inside) {
  const ObjectStateEntry* const entry = registeredEntry(objectStates, id);
  kldx::Material* const subtree = entry ? entry->subtreeMaterial : nullptr;
  if (entry && (entry->currentMaterial == oldMaterial || subtree == oldMaterial)) {
    ids.append(id);
    oldMaterials.push_back(entry->currentMaterial);
    // An object matched by its subtree material alone keeps its own material.
    newMaterials.push_back(entry->currentMaterial == oldMaterial ? newMaterial : entry->currentMaterial);
    oldPairs.push_back({(entry->flags & object_state::kMaterialChanged) != 0, subtree});
    // A different subtree material is kept. A replaced one is cleared inside a replaced subtree,
    // where the ancestor covers it, and becomes the new material elsewhere.
    kldx::Material* const newSubtree = subtree != oldMaterial ? subtree : inside ? nullptr : newMaterial;
    newPairs.push_back({!inside, newSubtree});
  }
  // When A is replaced, a node with subtree material A puts its children inside, one with C puts
  // them outside, and one without any passes on its own state.
  const bool childrenInside = subtree == oldMaterial ? true : subtree ? false : inside;
  for (int32_t child : host.childrenOf(id)) prepareReplaceMaterial(child, oldMaterial, newMaterial, childrenInside);
}
