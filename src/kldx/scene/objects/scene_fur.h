#pragma once
// The scene's part in fur: its sources' instances in the load structures,
// the hair grown on every device by the hair-generation programs (counted,
// thinned under the segment budget, split into shards and made into hair
// structures with one top-level instance per source), the fur's base mesh
// and the release of its hair structures.

#include <cstdint>
#include <span>
#include <vector>

#include "kldx/objects/fur.h"
#include "object_kind_context.h"

namespace kldx {

class SceneConstants;
class SceneDescriptors;
class SceneRayDispatch;
class ShadingGraphManager;

class SceneFur final : public FurScene {
 public:
  // The hair-generation programs run through the scene's constants, views
  // and ray dispatch.
  SceneFur(const ObjectKindContext& context, SceneConstants& constants, SceneDescriptors& descriptors,
           SceneRayDispatch& rayDispatch)
      : context_(context), constants_(constants), descriptors_(descriptors), rayDispatch_(rayDispatch) {}

  ObjectScene& objects() override;
  bool sourceInstance(int32_t instance, FurSourceInstance& out) override;
  void setInstanceFlags(int32_t instance, uint32_t flags) override;
  void generateForSource(KeloFurEx& fur, const FurSource& source, BLASBuildTable& toBuild,
                         FurCounters& counters) override;
  void releaseBaseMesh(BLASWrapper* mesh) override;
  void releaseHairStructures(std::span<BLASWrapper* const> hair) override;

  // The fur's texture graph in the scene's shading-graph manager; none
  // where the scene has no manager.
  ShadingGraph* createGraph() override;
  void destroyGraph(ShadingGraph* graph) override;
  ShadingNode* addTexturedParam(ShadingGraph* graph, RendererPlugin* plugin, const char* parameter,
                                float defaultValue) override;
  bool finalizeGraph(ShadingGraph* graph, const char* name) override;

  // For tests: `delta` is added to the strand count `device` reports, so
  // the devices disagree.
  void skewDeviceCountForTesting(size_t device, int32_t delta);

 private:
  class Generation;

  ShadingGraphManager* graphs() const;

  ObjectKindContext context_;
  SceneConstants& constants_;
  SceneDescriptors& descriptors_;
  SceneRayDispatch& rayDispatch_;
  std::vector<int32_t> countSkew_;
};

}  // namespace kldx
