#pragma once
// One record per scene object of what the user changed in it: its material
// assignment and whether its transform, pivot or visibility was edited. The
// configuration file stores only what these records mark, and the outliner
// draws its icons from them. Indexed by object id; ids without an entry are
// skipped by every operation.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kldx/config/config_changes.h"
#include "kutils/maths/vector.h"

namespace kldx {
class Graph;
class Material;
}  // namespace kldx

namespace object_state {
inline constexpr uint32_t kRegistered = 0x1;
inline constexpr uint32_t kVisible = 0x2;
inline constexpr uint32_t kTransformChanged = 0x4;
inline constexpr uint32_t kVisibilityChanged = 0x8;
inline constexpr uint32_t kMaterialChanged = 0x10;
inline constexpr uint32_t kPivotChanged = 0x20;
inline constexpr uint32_t kAssetLibraryRoot = 0x40;
inline constexpr uint32_t kOwnFileRoot = 0x80;
// Added by an append the user undid: out of the outliner and the Lights
// page until the append is redone.
inline constexpr uint32_t kWithdrawn = 0x100;
}  // namespace object_state

struct ObjectStateEntry {
  kldx::Material* currentMaterial = nullptr;
  kldx::Material* subtreeMaterial = nullptr;  // for the object and its descendants
  kldx::Material* sceneFileMaterial = nullptr;
  uint32_t flags = 0;
};

// What registration reads of an object in the scene.
struct RegisteredObjectFacts {
  kldx::Material* material = nullptr;
  // Its `enabled` value, or the scene's visibility where it has none.
  bool visible = true;
};

// What the change collection reads of the scene's objects.
class ObjectTransformReadout {
 public:
  // The object's transform as the object tree reports it now.
  virtual KUtils::Transform currentTransform(int32_t id) const = 0;
  // The node's stored local transform; the identity where the tree keeps no
  // hierarchy or has no such node.
  virtual KUtils::Transform storedLocalTransform(int32_t id) const = 0;
  // The scene holds its own mark for an object made in the program.
  virtual bool sceneMarked(int32_t id) const = 0;
  virtual KUtils::Vector pivot(int32_t id) const = 0;

 protected:
  ~ObjectTransformReadout() = default;
};

// The records the configuration writer stores.
struct CollectedObjectChanges {
  std::vector<kldx::ModifiedTransform> transforms;
  std::vector<kldx::ModifiedPivot> pivots;
  std::vector<kldx::ModifiedVisibility> visibility;
};

class ObjectStateTable {
 public:
  using FactsOf = std::function<RegisteredObjectFacts(int32_t id)>;

  // Registers `root` and its descendants in hierarchy order; the first
  // object registered gets the asset-library mark when asked, the root the
  // own-file mark. Returns the number of objects registered.
  int registerSubtree(kldx::Graph& graph, int32_t root, const FactsOf& facts, bool assetLibraryRoot, bool ownFile);
  // Grows the table to hold `id` (new entries zero) and resets its entry.
  void registerObject(int32_t id, const RegisteredObjectFacts& facts, uint32_t extraFlags);

  ObjectStateEntry* find(int32_t id);
  const ObjectStateEntry* find(int32_t id) const;
  int32_t count() const { return static_cast<int32_t>(entries.size()); }
  void clear() { entries.clear(); }

  // Sets `flag` (clears it without `set`) on each listed object that has an
  // entry.
  void mark(std::span<const int32_t> ids, uint32_t flag, bool set = true);
  // The object has an entry with `flag` set.
  bool marked(int32_t id, uint32_t flag) const {
    const ObjectStateEntry* entry = find(id);
    return entry && (entry->flags & flag) != 0;
  }
  // A user visibility change: marked changed, the visible bit follows.
  void setVisibility(int32_t id, bool visible);

  // Appends the records of `root` and every descendant, in hierarchy order.
  void collectChanges(kldx::Graph& graph, int32_t root, const ObjectTransformReadout& readout,
                      CollectedObjectChanges& out) const;

  // Each entry's scene-file material by object id (null where none), the
  // base materials of the objects a configuration stores.
  std::vector<const kldx::Material*> sceneFileMaterials() const;

 private:
  std::vector<ObjectStateEntry> entries;
};
