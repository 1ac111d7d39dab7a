#pragma once
// The small records a frame hands between the render core, the GPU scene and
// post-processing.
#include <array>
#include <cstdint>
#include <vector>

#include "gpu/d3d12.h"
#include "exposure_color.h"

namespace kldx {

// What the scene's ray dispatch traces.
struct TraceRecord {
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  // The accumulated sample the dispatch adds (0 unless it accumulates).
  int32_t sampleIndex = 0;
  float heatMapMultiplier = 0.0f;
  // Ray reconstruction has not reached its first sample yet.
  bool dlssFirstSampleGuard = false;
  std::vector<int32_t> devices;
};

// Ray-generation kinds of a dispatch.
namespace TraceKind {
inline constexpr int32_t kOverlaysOnly = 0;
inline constexpr int32_t kAccumulate = 1;
inline constexpr int32_t kPixelDebug = 14;
inline constexpr int32_t kPixelDebugSamples = 15;
inline constexpr int32_t kEnvironmentDebug = 16;
inline constexpr int32_t kEnvironmentDebugSamples = 17;
}  // namespace TraceKind

// What the scene's per-frame update reports.
struct SceneUpdate {
  // Not 0: something changed; 1 alone keeps the light cache.
  int32_t change = 0;
  uint64_t timestamp = 0;
  // The animation moved the render camera.
  bool cameraMovedByAnimation = false;
  // A live-link host's change moved or replaced the render camera.
  bool cameraChangedByLiveLink = false;
};

// What the scene's object update reports.
struct ObjectUpdate {
  bool changed = false;
  bool moved = false;
  bool resetLightCache = false;
  // Object updates are still queued.
  bool pending = false;
};

// The scene's gizmo controller as the interaction state reads it.
struct GizmoActivity {
  int32_t tool = 0;
  int32_t dragState = 0;
  bool highlighted = false;

  bool idle() const { return tool == 0 && dragState != 1 && dragState != 2 && !highlighted; }
};

// The render camera as the frame compares and exposes it.
struct CameraView {
  // The 80-byte view block the shaders read.
  std::array<float, 20> block{};
  float fovDegrees = 0.0f;
  bool depthOfField = false;
  std::array<float, 2> depthOfFieldValues{};
  bool fullResolution = false;
  CameraExposureSettings exposure;
};

// One run of the post-processing chain.
struct PostProcessRun {
  int32_t samples = 0;
  bool singleSample = false;
  const uint32_t* frameConstants = nullptr;  // the 144-byte record
  // The scene's frame counter as the chain sees it.
  int32_t frameCounter = 0;
  double rate = 0.0;
  // The path tracer's running sums of the image's samples and of their
  // squares (four floats a pixel each, in the unordered-access state), whose
  // variance guides an offline image's denoise; null: none.
  std::array<ID3D12Resource*, 2> sampleSums{};
};

// What the final pass is told.
struct PostProcessParams {
  bool interacting = false;
  uint32_t activePixelsOverlay = 0;
  bool redrawOverlay = false;
  float noiseThreshold = 0.0f;
  uint32_t highlightTransparentPixels = 0;
  // The grid overlay's line width in pixels and line colour, while it is
  // shown. While it is shown the presented image also gets the raster
  // border: a frame in the grid colour marking the edge of the rendered
  // raster, which the composition guides are laid out against.
  int32_t gridLineWidth = 1;
  std::array<float, 3> gridColor{};
  bool rasterBorder = false;
  // The gizmo layer's colour image, laid over the presented image; in the
  // render-target state before and after the pass. Null: none.
  ID3D12Resource* gizmoImage = nullptr;
};

// Where a device's ray dispatches leave their GPU time stamps: a read-back
// of two pairs of 64-bit stamps (start, end), one pair per output set, the
// pair of `outputSet` being the one the frame traced into; and the stamps'
// ticks per second. No read-back: none are taken.
struct FrameTimestamps {
  ID3D12Resource* readback = nullptr;
  uint64_t frequency = 0;
  int32_t outputSet = 0;
};

// What one device's compute passes of a frame bind and touch, as the scene
// holds them (not owned). Without a heap the device runs no pass.
struct DevicePassResources {
  ID3D12DescriptorHeap* heap = nullptr;
  ID3D12DescriptorHeap* samplerHeap = nullptr;
  // Light presampling: the slot buffer, the local-light tile size and tile
  // count, and the ReGIR layout (mode 1 grid, 2 onion, else off).
  ID3D12Resource* presampling = nullptr;
  std::array<uint32_t, 2> presampleSizes{};
  int32_t regirMode = 0;
  std::array<uint32_t, 3> regirGrid{};
  uint32_t onionCells = 0;
  uint32_t lightsPerCell = 0;
  // Texture feedback and its read-back copy.
  ID3D12Resource* minMip = nullptr;
  ID3D12Resource* minMipReadback = nullptr;
  uint32_t minMipGroups = 0;
  // The light cache: its counter words and their read-back, the list sent to
  // the peer, the list the peer sends here, this device's view of the peer's
  // receive list, the map the peer's cells merge into; and the cells the
  // cache holds at this size.
  ID3D12Resource* pathSpace = nullptr;
  ID3D12Resource* pathSpaceReadback = nullptr;
  ID3D12Resource* send = nullptr;
  ID3D12Resource* receive = nullptr;
  ID3D12Resource* peerReceive = nullptr;
  ID3D12Resource* scratch = nullptr;
  uint64_t pathSpaceCapacity = 0;
};

}  // namespace kldx
