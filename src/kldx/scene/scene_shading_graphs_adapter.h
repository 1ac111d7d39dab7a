#pragma once
// The shading-graph manager as the render hub holds it and as the GPU scene
// reads it. The manager lists its graphs but registers no node types and
// builds no node stream yet, so the pipeline gets no node callables and the
// scene binds empty node and result tables.
#include <cstdint>
#include <vector>

#include "kldx/node_type_callables.h"
#include "kldx/scene/scene_services.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kldx/shading/shading_graphs.h"

namespace kldx {

class SceneShadingGraphsAdapter final : public ShadingGraphs, public SceneShadingGraphs {
 public:
  explicit SceneShadingGraphsAdapter(size_t deviceCount) : tables_(deviceCount) {}

  ShadingGraphManager& manager() { return manager_; }

  // ShadingGraphs
  const NodeTypeCallables& nodeTypes() const override { return nodeTypes_; }
  // No graph samples textures yet.
  void setTextures(TextureLibrary*) override {}
  SceneShadingGraphs* sceneRole() override { return this; }

  // SceneShadingGraphs
  int64_t generation() const override { return generation_; }
  const GpuTable& nodesData(int device) const override { return tables_.at(static_cast<size_t>(device)); }
  const GpuTable& localResultSlots(int device) const override { return tables_.at(static_cast<size_t>(device)); }
  int32_t slotsPerThreadTimes32() const override { return 0; }
  uint32_t animationBits() const override { return 0; }
  // A changed graph list counts as new buffers; there is no stream to upload.
  bool updateGPUData() override;

 private:
  ShadingGraphManager manager_;
  NoNodeTypes nodeTypes_;
  int64_t generation_ = 0;
  // Empty per device.
  std::vector<GpuTable> tables_;
};

}  // namespace kldx
