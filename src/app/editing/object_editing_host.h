#pragma once
// What the object edit commands ask of the scene and the window beyond the
// undo seams: the selection, the object tree, deletion and the views that
// follow a visibility change. The application implements it over the render
// core; tests implement it with fakes.

#include <cstdint>
#include <set>
#include <vector>

#include "kutils/strings/charstring.h"

namespace kldx {
class Material;
}

// What the outliner shows and checks of one object.
struct ObjectOutlineFacts {
  // 0 a node without an object of its own; else the object's kind.
  int kind = 0;
  // Made in the program (it may be renamed), temporary (never deleted by
  // the user), cloned (its clones must go first).
  bool madeInProgram = false;
  bool temporary = false;
  bool hasClones = false;
  // A camera moved by an animation; a plain node without children or
  // geometry of its own (its bounds are empty).
  bool animated = false;
  bool emptyBounds = false;
  // The scene's group node of its multimattes.
  bool multimatteGroup = false;
};

class ObjectEditingHost {
 public:
  // Ids of the selected objects in selection order.
  virtual std::vector<int32_t> selectedObjects() const = 0;

  // The object's parent, -1 for a top-level object (and for every object
  // while the tree keeps no hierarchy).
  virtual int32_t parentOf(int32_t id) const = 0;
  // Direct children in hierarchy order.
  virtual std::vector<int32_t> childrenOf(int32_t id) const = 0;
  // The objects below the scene's root, in hierarchy order.
  virtual std::vector<int32_t> topLevelObjects() const = 0;
  virtual KUtils::CharString objectName(int32_t id) const = 0;
  // The names of the object's parent chain, as the configuration file
  // stores them.
  virtual KUtils::CharString fullName(int32_t id) const = 0;
  // A plain node's facts where the scene tells none.
  virtual ObjectOutlineFacts outlineFacts(int32_t /*id*/) const { return {}; }

  // The scene-state model drops what it keeps of the object.
  virtual void forgetSceneStateObject(int32_t id) = 0;
  // Deletes the object (with its descendants when asked); the ids deleted.
  virtual std::vector<int32_t> deleteObject(int32_t id, bool withChildren) = 0;

  // The tool of the viewport (2 to 5: the manipulation tools).
  virtual int currentTool() const = 0;
  virtual void recomputeManipulator() = 0;

  // After a visibility change: the scene-states panel, the camera lister's
  // scene-state labels and the transform readout.
  virtual void refreshAfterVisibilityChange() = 0;

  // Another material of the material's source scene has the same name: an
  // assignment of it could not be saved and loaded again.
  virtual bool hasDuplicateName(const kldx::Material* material) const = 0;
  // The name the material browser shows; null: the default material.
  virtual KUtils::CharString materialName(const kldx::Material* material) const = 0;
  // Tells the user that such a material cannot be assigned (nothing in
  // console mode).
  virtual void warnDuplicateMaterialName() = 0;

 protected:
  ~ObjectEditingHost() = default;
};

// Appends `root` and its descendants in hierarchy order; an id already in
// `visited` is skipped with its subtree, every id appended enters it.
void appendSubtree(const ObjectEditingHost& host, int32_t root, std::vector<int32_t>& out, std::set<int32_t>& visited);
// Every object of the scene in hierarchy order.
std::vector<int32_t> everyObject(const ObjectEditingHost& host);
