#pragma once
// The scene's part in scatter: its targets' triangles read back from the
// load structures' upload copies, and the instances a scatter object places.
#include <vector>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "object_kind_context.h"
#include "scatter_object_kind.h"

namespace kldx {

class AdvancedPathResolver;
class ManipulatedScene;
class SceneDescriptors;
class SceneTextureBakes;
class ShadingGraph;
class TransformTree;
struct MtlxUnwrapContext;

// What scatter reads beyond every object kind's context: the scene's up
// axis, the tree its lights stand in, and what its maps are read,
// converted and baked with.
struct ScatterSceneLinks {
  const ManipulatedScene& view;
  TransformTree& tree;
  const AdvancedPathResolver& pathResolver;
  int32_t sceneIndex;
  MtlxUnwrapContext& mtlxUnwrap;
  SceneDescriptors& descriptors;
  SceneTextureBakes& textureBakes;
};

class SceneScatter final : public ScatterScene {
 public:
  SceneScatter(const ObjectKindContext& context, const ScatterSceneLinks& links) : context_(context), links_(links) {}

  ObjectScene& objects() override;
  bool yUp() const override;
  bool instanceMesh(int32_t instance, ScatterInstanceMesh& out) override;
  bool instanceBounds(int32_t instance, BoundingBox& local, KUtils::Transform& world) override;
  int32_t instanceTriangleCount(int32_t instance) override;
  std::vector<int32_t> instanceElements(int32_t instance) override;
  void addInstancesOf(int32_t source, std::span<const ScatterCopy> copies, std::vector<int32_t>& placed) override;
  int32_t copyLight(MovableUID node, const KUtils::Transform& world) override;
  bool loadMapImage(const std::string& file, ScatterMapImage& out) override;
  std::shared_ptr<const ScatterMapGraph> createMapGraph(const RendererPlugin* plugin, const char* parameter) override;
  bool bakeMapGraph(const ScatterMapGraph& graph, const TextureBakeParams& params, std::vector<float>& texels,
                    int32_t& rowPitch) override;

 private:
  // Loads the graph's textures and puts them on the devices, bound in the
  // scene's heap; false when one could not be placed.
  bool placeTexturesOnDevices(const ShadingGraph& graph);

  ObjectKindContext context_;
  ScatterSceneLinks links_;
  std::vector<TLASWrapper::InstanceCopy> madeCopies_;
};

}  // namespace kldx
