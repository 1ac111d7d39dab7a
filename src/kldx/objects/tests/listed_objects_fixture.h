#pragma once
// The scene of the clipper, decal and multimatte tests: the object test
// scene plus in-memory GPU include/exclude sets and the scene's flags.

#include <array>
#include <unordered_set>

#include "kldx/objects/listed_object_scene.h"
#include "objects_fixture.h"

namespace kldx::testing {

class FakeIncludeExcludeSets : public IncludeExcludeSets {
 public:
  int32_t createIncludeExcludeSet(const std::unordered_set<int32_t>& instances) override {
    ++creations;
    for (int32_t slot = 0; slot < 64; ++slot) {
      if (!inUse[static_cast<size_t>(slot)]) {
        inUse[static_cast<size_t>(slot)] = true;
        members[static_cast<size_t>(slot)] = instances;
        return slot;
      }
    }
    return -1;
  }
  void releaseIncludeExcludeSet(int32_t slot, const std::unordered_set<int32_t>&) override {
    if (slot < 0 || slot >= 64) return;
    inUse[static_cast<size_t>(slot)] = false;
    members[static_cast<size_t>(slot)].clear();
  }
  int setsInUse() const {
    int n = 0;
    for (bool used : inUse) n += used ? 1 : 0;
    return n;
  }

  std::array<bool, 64> inUse{};
  std::array<std::unordered_set<int32_t>, 64> members{};
  int creations = 0;
};

class FakeListedScene : public ClipperScene {
 public:
  ObjectScene& objects() override { return scene; }
  IncludeExcludeSets& includeExcludeSets() override { return sets; }
  void setClippersChanged() override { clippersChanged = true; }

  FakeScene scene;
  FakeIncludeExcludeSets sets;
  bool clippersChanged = false;
};

// A top-level node drawing a new instance of `geometry`; its instance id.
inline MovableUID addMeshNode(FakeScene& scene, FakeGeometry& geometry, const KUtils::Transform& transform,
                              MovableUID parent = kRootId, int32_t* instance = nullptr) {
  const int32_t i = scene.addInstance(&geometry);
  if (instance) *instance = i;
  return scene.tree.addNode(transform, {}, KUtils::CharString("mesh"), KUtils::CharString(), parent, false, i, 0);
}

// Connects `node` into the object's slot, as the panels do.
inline void listNode(FakeScene& scene, MovableUID object, const char* slot, MovableUID node) {
  scene.nodeGraph.connect({Graph::kMovable, node, nullptr}, {Graph::kMovable, object, slot}, Graph::kFlagProgram);
}

}  // namespace kldx::testing
