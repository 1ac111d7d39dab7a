#pragma once
// What the hub's helpers read of a scene object that can be selected and
// moved (light, scatter, fur, multimatte, decal, camera, clipper, water
// surface): its kind and properties. The movable objects implement it.

#include <cstdint>

namespace kldx {

class PropertyList;

class MovableObjectView {
 public:
  // The object's kind: 1 light, 2 scatter, 3 fur, 4 multimatte, 5 decal,
  // 6 camera, 7 clipper, 8 water surface (getObjectTypeName names them).
  virtual int32_t kind() const = 0;
  // The object's editable properties, null when it has none.
  virtual PropertyList* properties() = 0;

 protected:
  ~MovableObjectView() = default;
};

}  // namespace kldx
