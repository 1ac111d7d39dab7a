/*
 * Carries out the placement's requests by forwarding picks to the core and edits to the scene's
 * object edits, tree and node graph. It keeps references only, so the core and the scene must
 * outlive the object returned by the factory function.
 */
#include "app/editing/placement/core_placement_scene.h"

#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/scene.h"

namespace {

// The slot of a decal's exclusion (or include) list.
constexpr const char kDecalListSlot[] = "excl";

class CorePlacementScene final : public PlacementScene {
 public:
  CorePlacementScene(kldx::TirselCore& core, kldx::Scene& scene) : core_(core), scene_(scene) {}

  std::optional<Pick> pickSurface(int32_t x, int32_t y) override {
    kldx::PickResult result;
    core_.pickAt(x, y, result, 0);
    // The miss is turned into an empty optional before the hit fields are read.
    if (result.noHit) return std::nullopt;
    return Pick{result.hitPosition, result.normal, result.direction, result.objectId};
  }
  void placeObject(int32_t id, const KUtils::Transform& world) override {
    // The edit call takes a table of ids, so the single object is wrapped in one.
    kldx::ObjectIdTable ids;
    ids.append(id);
    scene_.objectEdits.replaceTransformation(ids, world, kldx::ChildPropagation::None, kldx::TransformType::World);
  }
  bool reparentDecal(int32_t decal, int32_t parent) override {
    return scene_.tree.reparentObject(decal, parent, "Decal");
  }
  void listDecalTarget(int32_t decal, int32_t target) override {
    kldx::Graph& graph = scene_.nodeGraph;
    // Clearing first keeps the list at one target at most while the cursor passes from object to
    // object; a target of -1 leaves it empty.
    graph.disconnectSlot({kldx::Graph::kMovable, decal, kDecalListSlot});
    if (target >= 0)
      graph.connect({kldx::Graph::kMovable, target, nullptr}, {kldx::Graph::kMovable, decal, kDecalListSlot},
                    kldx::Graph::kFlagProgram);
    // The decal reads its list again with its next update.
    scene_.onMovableObjectChanged(decal, kldx::ChangeBits::kConnections);
  }
  bool upAxisIsZ() const override { return scene_.upAxisZ(); }

 private:
  kldx::TirselCore& core_;
  kldx::Scene& scene_;
};

}  // namespace

std::unique_ptr<PlacementScene> makeCorePlacementScene(kldx::TirselCore& core, kldx::Scene& scene) {
  return std::make_unique<CorePlacementScene>(core, scene);
}
