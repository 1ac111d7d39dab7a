#pragma once
// The scene's ray-generation dispatches: binding the ray-tracing state,
// clearing the counters, one dispatch on the listed devices, and a frame's
// dispatch split over the devices and in parts. Scene owns one
// (`Scene::rayDispatch`).

#include <cstdint>
#include <span>

#include "gpu/d3d12.h"
#include "kldx/scene/frame/dispatch_split.h"
#include "kldx/scene/frame/scene_frame_parts.h"

namespace kldx {

class SceneConstants;
struct DispatchDesc;

class SceneRayDispatch {
 public:
  // The frame dispatch writes its constants through `constants`.
  SceneRayDispatch(const SceneFrameParts& parts, SceneConstants& constants) : parts_(parts), constants_(constants) {}
  SceneRayDispatch(const SceneRayDispatch&) = delete;
  SceneRayDispatch& operator=(const SceneRayDispatch&) = delete;

  bool bindRayTracingState(int32_t device);
  void clearCounters(int32_t device, D3D12_DISPATCH_RAYS_DESC& desc);
  // `rows`: one row count per listed device; may be empty for one device.
  void dispatchRays(const DispatchDesc& desc, int32_t rayGenIndex, bool timestamps, std::span<const int32_t> rows);
  // `weights`: the row weight of each device by device index.
  void dispatchFrame(const DispatchDesc& desc, std::span<const uint32_t> weights, int32_t rayGenIndex);
  DispatchSplit computeDispatchSplit(int32_t device, int32_t width, int32_t height) const;
  // Releases the free memory heaps of every device.
  void releaseFreeHeaps();

 private:
  SceneFrameParts parts_;
  SceneConstants& constants_;
};

}  // namespace kldx
