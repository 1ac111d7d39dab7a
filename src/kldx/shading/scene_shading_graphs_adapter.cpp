/*
 * Forwards the scene's queries to the shading-graph manager, by device for the buffers, and starts
 * its uploads with the stored time.
 */
#include "kldx/shading/scene_shading_graphs_adapter.h"

#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

int64_t SceneShadingGraphsAdapter::generation() const { return static_cast<int64_t>(manager_.uploadCount()); }

const GpuTable& SceneShadingGraphsAdapter::nodesData(int device) const {
  return manager_.deviceData(static_cast<size_t>(device)).nodesDataGPU;
}

const GpuTable& SceneShadingGraphsAdapter::localResultSlots(int device) const {
  return manager_.deviceData(static_cast<size_t>(device)).localResults;
}

int32_t SceneShadingGraphsAdapter::slotsPerThreadTimes32() const { return manager_.localSlotsTimes32(); }

uint32_t SceneShadingGraphsAdapter::animationBits() const { return static_cast<uint32_t>(manager_.getTimeFlags()); }

bool SceneShadingGraphsAdapter::changed() const { return manager_.animationDirty || manager_.graphsChanged; }

bool SceneShadingGraphsAdapter::updateGPUData() {
  // The manager takes a pointer to this flag; its value is dropped here, and callers get just the
  // returned result.
  bool changed = false;
  return manager_.updateGPUData(false, &changed, true, time_, nullptr, nullptr);
}

bool SceneShadingGraphsAdapter::updateChangedGPUData() {
  bool changed = false;
  // The two booleans are the reverse of those in updateGPUData, which is all that sets the two
  // calls apart.
  return manager_.updateGPUData(true, &changed, false, time_, nullptr, nullptr);
}

}  // namespace kldx
