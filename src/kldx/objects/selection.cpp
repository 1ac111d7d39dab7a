/*
 * Applies replace, add, toggle and remove operations to two id sets: a transform tree's picks and
 * the scene's selection. Both paths report the ids that entered and left. The picks path sends
 * them through collector pointers lent to the tree for one call; the selection path takes optional
 * tables and first strips internal nodes from the incoming set unless the tree is id keyed.
 */
#include "kldx/objects/selection.h"

#include "kldx/objects/transforms/movable_uid_set.h"
#include "kldx/objects/transforms/transform_tree.h"

namespace kldx {

void TransformTree::applyToPicks(MovableUIDSet& set, const ObjectIdTable& ids, SelectionOperation operation) {
  switch (operation) {
    case SelectionOperation::Replace:
      // The old ids are collected before clear() drops them. The fallthrough then reports every
      // new id as added, so when picks {1, 2} are replaced by {2, 3}, id 2 lands in both tables.
      if (removedCollector) set.collectIds(*removedCollector);
      set.clear();
      [[fallthrough]];
    case SelectionOperation::Add:
      for (MovableUID id : ids) {
        if (set.insert(id) && addedCollector) addedCollector->append(id);
      }
      break;
    case SelectionOperation::Toggle:
      for (MovableUID id : ids) {
        if (set.erase(id)) {
          if (removedCollector) removedCollector->append(id);
        } else {
          set.insert(id);
          if (addedCollector) addedCollector->append(id);
        }
      }
      break;
    case SelectionOperation::Remove:
      for (MovableUID id : ids) {
        if (set.erase(id) && removedCollector) removedCollector->append(id);
      }
      break;
    case SelectionOperation::None:
      break;
  }
}

void TransformTree::PicksSelection::apply(Operation operation, const ObjectIdTable& ids, ObjectIdTable& removed,
                                          ObjectIdTable& added) {
  tree_.removedCollector = &removed;
  tree_.addedCollector = &added;
  tree_.applyToPicks(tree_.picks(), ids, static_cast<SelectionOperation>(operation));
  // Reset so that a later applyToPicks call doesn't write into tables the caller may have
  // destroyed.
  tree_.removedCollector = nullptr;
  tree_.addedCollector = nullptr;
}

bool updateSelection(const TransformTree& tree, MovableUIDSet& selection, MovableUIDSet& set,
                     SelectionOperation operation, ObjectIdTable* removed, ObjectIdTable* added) {
  if (!tree.idKeyed()) {
    // Gathered first and removed afterwards, so the set isn't changed while forEach walks it.
    ObjectIdTable internal;
    set.forEach([&](MovableUID id) {
      if (tree.isInternal(id)) internal.append(id);
    });
    set.removeIds(internal);
  }
  const auto appendAll = [](const MovableUIDSet& from, ObjectIdTable* out) {
    if (out) from.forEach([out](MovableUID id) { out->append(id); });
  };

  switch (operation) {
    case SelectionOperation::Replace:
      if (!set.differsFrom(selection)) return false;
      appendAll(selection, removed);
      appendAll(set, added);
      selection.swapContents(set);
      return true;
    case SelectionOperation::Toggle:
      set.forEach([&](MovableUID id) {
        if (selection.erase(id)) {
          if (removed) removed->append(id);
        } else {
          selection.insert(id);
          if (added) added->append(id);
        }
      });
      return !set.empty();
    case SelectionOperation::Add: {
      // Only the ids that enter are reported: undoing removes exactly them.
      bool changed = false;
      const MovableUID active = set.active();
      set.forEach([&](MovableUID id) {
        if (selection.contains(id)) return;
        selection.insert(id);
        changed = true;
        if (added) added->append(id);
      });
      // Inserted again once the other ids are in, and skipped when nothing entered, so an add
      // without effect leaves the selection as it was.
      if (active != -1 && changed) selection.insert(active);
      return changed;
    }
    case SelectionOperation::Remove: {
      // Only the ids that leave are reported: undoing adds exactly them.
      bool changed = false;
      set.forEach([&](MovableUID id) {
        if (!selection.erase(id)) return;
        changed = true;
        if (removed) removed->append(id);
      });
      return changed;
    }
    case SelectionOperation::None:
      break;
  }
  return false;
}

}  // namespace kldx
