#pragma once
// What the object edit commands ask of the scene and the window beyond the
// undo seams: the selection, the object tree, deletion and the views that
// follow a visibility change. The application implements it over the render
// core; tests implement it with fakes.

#include <cstdint>
#include <vector>

#include "kutils/charstring.h"

class ObjectEditingHost {
 public:
  // Ids of the selected objects in selection order.
  virtual std::vector<int32_t> selectedObjects() const = 0;

  // The object's parent, -1 for a top-level object (and for every object
  // while the tree keeps no hierarchy).
  virtual int32_t parentOf(int32_t id) const = 0;
  // Direct children in hierarchy order.
  virtual std::vector<int32_t> childrenOf(int32_t id) const = 0;
  virtual KUtils::CharString objectName(int32_t id) const = 0;
  // The names of the object's parent chain, as the configuration file
  // stores them.
  virtual KUtils::CharString fullName(int32_t id) const = 0;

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

 protected:
  ~ObjectEditingHost() = default;
};
