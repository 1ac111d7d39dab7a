#pragma once
// What the new-object and clone commands ask of the loaded scene beyond the
// edit seams: making objects of a kind, cloning subtrees, the scene's light
// list and the render camera's up axis. The renderer implements it over its
// scene; tests implement it with fakes.

#include <cstdint>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

// One node a clone made and the node it was made from.
struct ClonedObject {
  int32_t clone = -1;
  int32_t source = -1;
};

class ObjectCreationScene {
 public:
  // A new object of `kind` at the top level, named by the unique form of
  // `name`; -1 when the scene cannot make that kind.
  virtual int32_t createObject(int32_t kind, const KUtils::CharString& name) = 0;
  // Clones each listed object that has no ancestor in the list, with its
  // descendants, under its own parent. The clones of the listed objects in
  // their order; `made` gets every node made, parents first.
  virtual std::vector<ClonedObject> cloneObjects(const std::vector<int32_t>& ids, std::vector<ClonedObject>& made) = 0;
  // The objects of the scene's light list, in list order.
  virtual std::vector<int32_t> listedLights() = 0;
  // The light joins the group of the lights it now equals.
  virtual void addLightToGroups(int32_t id) = 0;
  // Turns the object to `rotation` where it stands.
  virtual void setObjectRotation(int32_t id, const KUtils::Matrix& rotation) = 0;
  virtual bool upAxisIsZ() const = 0;
  // The decal's sides take the aspect of the first texture of its material,
  // keeping its area; nothing without such a texture.
  virtual void fitDecalToMaterial(int32_t decal) = 0;
  // The decal takes `source`'s mask material, and its mask texture as the
  // decal's mask.
  virtual void takeDecalMask(int32_t decal, int32_t source) = 0;

 protected:
  ~ObjectCreationScene() = default;
};
