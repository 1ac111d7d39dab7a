#pragma once
// The shading-graph manager as the GPU scene reads it: its buffers per
// device, its animation bits and its upload. The manager's adapter
// implements it; tests implement it with fakes.
#include <cstdint>

#include "kldx/d3d/memory_manager.h"

namespace kldx {

class SceneShadingGraphs {
 public:
  virtual ~SceneShadingGraphs() = default;
  // Grows when the graph buffers are remade.
  virtual int64_t generation() const = 0;
  // "ShadingGraphManager::NodesData::GPU": 32-bit float words.
  virtual const GpuTable& nodesData(int device) const = 0;
  // The local result slots of a device: one word each.
  virtual const GpuTable& localResultSlots(int device) const = 0;
  // Local result slots per thread, times 32.
  virtual int32_t slotsPerThreadTimes32() const = 0;
  // OR of the graphs' animation bits; bit 2: the image changes.
  virtual uint32_t animationBits() const = 0;
  // Uploads every graph's data; false on failure.
  virtual bool updateGPUData() = 0;
  // Graphs were made, removed or animated since the last upload.
  virtual bool changed() const { return false; }
  // The upload between frames, which may rewrite only what changed.
  virtual bool updateChangedGPUData() { return updateGPUData(); }
};

}  // namespace kldx
