#pragma once
// Collects one material assignment to a set of objects as the rows of an
// undo step: per object its material and its assignment state (the user's
// changed mark and the material for its subtree) before and after.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "kldx/object_ids.h"

class ObjectEditingHost;
class ObjectStateTable;
struct ObjectStateEntry;

namespace kldx {
class Material;
}

// The object's entry when it was registered, else null: material
// operations skip objects without one.
ObjectStateEntry* registeredEntry(ObjectStateTable& objectStates, int32_t id);

// The assignment state of one object besides its own material.
struct MaterialAssignmentPair {
  bool changed = false;  // the user assigned the material
  kldx::Material* subtreeMaterial = nullptr;

  bool operator==(const MaterialAssignmentPair&) const = default;
};

class AssignMaterialHelper {
 public:
  AssignMaterialHelper(ObjectStateTable& objectStates, const ObjectEditingHost& host);

  // Rows for assigning `material` to the objects of `set`, and with
  // `withChildren` to their descendants, which then carry no mark of their
  // own. A member that lies below another member counts as a descendant,
  // whichever of the two is listed first. Objects without a state entry get
  // no row.
  void prepareAssignToObjectsInSet(const std::vector<int32_t>& set, kldx::Material* material, bool withChildren);
  // Rows for replacing `oldMaterial` by `newMaterial` on the object and its
  // descendants, where it is their material or their subtree material.
  // `inside`: the object lies in a subtree whose material is replaced, so
  // its own row carries no mark. One new material per row.
  void prepareReplaceMaterial(int32_t id, kldx::Material* oldMaterial, kldx::Material* newMaterial, bool inside);

  kldx::ObjectIdTable ids;
  std::vector<kldx::Material*> oldMaterials;
  // One material for every row (an assignment), or one per row (a
  // replacement).
  std::vector<kldx::Material*> newMaterials;
  std::vector<MaterialAssignmentPair> oldPairs;
  std::vector<MaterialAssignmentPair> newPairs;

 private:
  void walk(int32_t id, bool asMember, kldx::Material* material, bool withChildren, const std::set<int32_t>& members);

  ObjectStateTable& objectStates;
  const ObjectEditingHost& host;
  std::set<int32_t> visited;
  std::map<int32_t, int32_t> rowOf;
};
