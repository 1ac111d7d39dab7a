#pragma once
// The small constant records the scene writes onto every device before each
// frame and each one-off pass (per-frame data, dispatch words, frame, render,
// collision, debug and many-light records), and the colour look-up table.
// Scene owns one (`Scene::constants`).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kldx/scene/frame/scene_dispatch.h"
#include "kldx/scene/frame/scene_frame_parts.h"

namespace kldx {

class SceneDescriptors;

class SceneConstants {
 public:
  // The many-light record takes the sampler context and reservoir slot of
  // `descriptors`.
  SceneConstants(const SceneFrameParts& parts, SceneDescriptors& descriptors)
      : parts_(parts), descriptors_(descriptors) {}
  SceneConstants(const SceneConstants&) = delete;
  SceneConstants& operator=(const SceneConstants&) = delete;

  void writePerFrameData(float renderTime, bool firstDeviceOnly);
  // Writes the cloud and wind block (bytes 640 to 735 of the options record).
  void fillCloudConstants(std::span<uint8_t, kCloudBlockSize> block, const CloudOptions& options) const;
  // The words every dispatch starts from: +16 the first device's vendor
  // flag; +44 and +48 the main top level's content flags (1 when its scene
  // structure, then its decal structure, holds an instance; 0 without a
  // top level), which let the kernels skip tracing an empty structure;
  // +52 whether decals are present.
  DispatchConstants getDefaultDispatchConstants() const;
  void writeDispatchConstants(const DispatchConstants& constants, bool firstDeviceOnly);
  void copyDispatchConstants(bool firstDeviceOnly);
  // The 144-byte frame constants ("Image Options") onto every device.
  void writeFrameConstants(std::span<const uint32_t> words);
  void writeCollisionData(std::span<const uint8_t, 112> record);
  void writeDebugData(std::span<const uint8_t, 96> record);
  void writeRTXDIFrameData(const RtxdiSettings& settings, const RtxdiSampleState& sample);
  void writeRenderConstants(std::span<const uint32_t> render);
  void setLookUpTable(std::span<const float> rgb);
  void clearLookUpTable();
  // Fills a pair's upload copy and copies it into its GPU copy.
  void uploadConstants(size_t device, const ComPtr<ID3D12Resource>& cpu, const ComPtr<ID3D12Resource>& gpu,
                       const void* data, size_t bytes);

  std::vector<float> lutData;  // three floats per entry
  bool lutChanged = false;

 private:
  // The devices a constant write reaches.
  size_t constantDevices(bool firstDeviceOnly) const;

  SceneFrameParts parts_;
  SceneDescriptors& descriptors_;
};

}  // namespace kldx
