#pragma once
// What edits and the hub's helpers read of the scene's transform tree:
// current transforms and pivots of objects, their movable objects, and the
// selection set. The transform tree implements it.

#include <cstdint>

#include "kldx/object_ids.h"
#include "kutils/maths/vector.h"

namespace kldx {

class MovableObjectView;

class TransformTreeAccess {
 public:
  class SelectionSet {
   public:
    // Selection operations.
    enum class Operation : int32_t {
      Replace = 1,  // the selection becomes the ids
      Add = 3,
      Remove = 4,
    };

    // While locked nothing is applied or reported.
    virtual bool isLocked() const = 0;
    // Applies `operation` with `ids`, appending the ids it removed from the
    // selection to `removed` and those it added to `added`. Removing the
    // current object clears it; adding makes the last id current.
    virtual void apply(Operation operation, const ObjectIdTable& ids, ObjectIdTable& removed,
                       ObjectIdTable& added) = 0;

   protected:
    ~SelectionSet() = default;
  };

  virtual KUtils::Transform getTransform(int32_t id) const = 0;
  virtual KUtils::Vector getPivot(int32_t id) const = 0;
  virtual SelectionSet& selectionSet() = 0;
  // The movable object with that id, null when there is none.
  virtual MovableObjectView* getObject(int32_t id) const = 0;

 protected:
  ~TransformTreeAccess() = default;
};

}  // namespace kldx
