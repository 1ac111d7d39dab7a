#pragma once
// A set of object ids with the most recently added one: the scene's
// selection, the user's picks and short-lived working sets.

#include <cstdint>

#include "kldx/object_ids.h"
#include "kldx/movable_uid.h"
#include "kutils/containers/hash_set.h"

namespace kldx {

class ObjectScene;

class MovableUIDSet {
 public:
  // `scene` resolves ids for the bounding box; may be null otherwise.
  explicit MovableUIDSet(ObjectScene* scene = nullptr) : scene_(scene) {}

  void clear();
  bool contains(MovableUID id) const { return ids_.find(id) != ids_.bucketCount(); }
  int32_t count() const { return static_cast<int32_t>(ids_.count()); }
  bool empty() const { return ids_.count() == 0; }
  MovableUID active() const { return active_; }

  // True when the id was new; the id becomes the active one either way.
  bool insert(MovableUID id);
  // True when the id was a member; erasing the active id resets it to -1.
  bool erase(MovableUID id);

  // Inserts every id in order; the last id becomes active. Returns how many were new.
  int32_t addIds(const ObjectIdTable& ids);
  // Returns how many were members.
  int32_t removeIds(const ObjectIdTable& ids);
  // Replaces the table's contents by the members, in iteration order.
  void collectIds(ObjectIdTable& out) const;
  // True when the sizes differ or a member of one is missing from the other.
  bool differsFrom(const MovableUIDSet& other) const;
  // Exchanges members and active ids (not the scenes).
  void swapContents(MovableUIDSet& other) noexcept;

  // The world bounds of the members' geometry: a light counts as its
  // position; the empty box when nothing has geometry.
  BoundingBox computeBoundingBox() const;

  template <class F>
  void forEach(F&& visit) const {
    for (uint32_t i = 0; i < ids_.bucketCount(); ++i) {
      if (ids_.isUsed(i)) visit(ids_.key(i));
    }
  }

 private:
  ObjectScene* scene_;
  KUtils::HashSet<int32_t> ids_{10, 0.8f, 0.25f};
  MovableUID active_ = -1;
};

}  // namespace kldx
