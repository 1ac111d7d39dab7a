#pragma once
// The shading-graph manager as the scene sees it: its buffers per device,
// its time flags and its upload. The scene's batch finalisation uploads with
// a full, logged rebuild at the time it was last given.
#include "kldx/shading/scene_shading_graphs.h"

namespace kldx {

class ShadingGraphManager;

class SceneShadingGraphsAdapter final : public SceneShadingGraphs {
 public:
  explicit SceneShadingGraphsAdapter(ShadingGraphManager& manager) : manager_(manager) {}

  int64_t generation() const override;
  const GpuTable& nodesData(int device) const override;
  const GpuTable& localResultSlots(int device) const override;
  int32_t slotsPerThreadTimes32() const override;
  uint32_t animationBits() const override;
  bool updateGPUData() override;
  bool changed() const override;
  // Rewrites only the nodes that changed.
  bool updateChangedGPUData() override;

  ShadingGraphManager& manager() const { return manager_; }
  // The time the next upload prepares time-dependent nodes for.
  void setTime(float time) { time_ = time; }

 private:
  ShadingGraphManager& manager_;
  float time_ = 0.0f;
};

}  // namespace kldx
