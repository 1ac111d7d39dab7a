#pragma once
// The scene's part in clippers and multimattes: the include/exclude sets of
// its top-level structure (decals take theirs here too), the clipper flag,
// object creation by kind and the two GPU buffers "Clipper data" and
// "MultiMatte data".

#include <cstdint>
#include <unordered_set>

#include "kldx/objects/listed_object_scene.h"
#include "object_kind_context.h"

namespace kldx {

class Graph;
class SceneDecals;
class SceneFur;
class SceneScatter;
class SceneWater;
class TransformTree;

// The scene's parts of the object kinds its creation makes.
struct SceneObjectKinds {
  SceneDecals& decals;
  SceneFur& furs;
  SceneScatter& scatters;
  SceneWater& waters;
};

class SceneListedObjects final : public ClipperScene, public IncludeExcludeSets {
 public:
  // Objects are made at nodes of `tree` and listed in `graph`.
  SceneListedObjects(const ObjectKindContext& context, TransformTree& tree, Graph& graph,
                     const SceneObjectKinds& kinds)
      : context_(context), tree_(tree), graph_(graph), kinds_(kinds) {}

  ObjectScene& objects() override;
  IncludeExcludeSets& includeExcludeSets() override { return *this; }
  void setClippersChanged() override { clippersChanged_ = true; }
  bool clippersChanged() const { return clippersChanged_; }

  // The sets of the structure loads place instances in; none without it.
  int32_t createIncludeExcludeSet(const std::unordered_set<int32_t>& instances) override;
  void releaseIncludeExcludeSet(int32_t slot, const std::unordered_set<int32_t>& instances) override;

  // A new multimatte (kind 4) or clipper (kind 7) attached to `node` and
  // connected to its list, a fur (kind 3), decal (kind 5) or scatter object
  // (kind 2, while the scatter library runs) attached to it,
  // or a water surface (kind 8) attached and connected to the
  // time-dependent list; null for other kinds.
  MovableObject* createObject(int32_t kind, MovableUID node);
  // Every device's "Clipper data" from the enabled clippers of the clipper
  // list, plane clippers first; clears the clipper flag.
  void updateClipperBuffer();
  // Releases every multimatte's channel lists; with `collect` every
  // device's "MultiMatte data" from the enabled ones and their names.
  void updateMultiMatteBuffer(bool collect, std::vector<KUtils::CharString>& names);

 private:
  ObjectKindContext context_;
  TransformTree& tree_;
  Graph& graph_;
  SceneObjectKinds kinds_;
  bool clippersChanged_ = false;
};

}  // namespace kldx
