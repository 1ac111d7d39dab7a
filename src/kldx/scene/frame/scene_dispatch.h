#pragma once
// The records the scene's ray-generation passes and per-frame constants are
// made from: the dispatch constants every ray-generation shader reads, the
// description of one dispatch, and the render core's settings the frame
// records copy.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kldx {

// The ray-generation exports in pipeline (and binding-table) order.
enum RayGenIndex : int32_t {
  kRayGenUpdateOverlay = 0,
  kRayGenPathTracing = 1,
  kRayGenFindDist = 2,
  kRayGenCollisionSampling = 3,
  kRayGenCreateImportanceMap = 4,
  kRayGenBakeTexture = 5,
  kRayGenClearCounters = 6,
  kRayGenDisplaceMesh = 7,
  kRayGenDisplaceMeshPass2 = 8,
  kRayGenDisplaceMeshPrepass = 9,
  kRayGenHairZeroIntervalTrees = 10,
  kRayGenHairMaxStrandsPerTriangle = 11,
  kRayGenHairValidStrandsPerThread = 12,
  kRayGenHairGenerateStrands = 13,
  kRayGenDebugClearOutput = 14,
  kRayGenDebugSampleLocations = 15,
  kRayGenDebugImportanceMap = 16,
  kRayGenDebugImportanceSamples = 17,
};

// The 224-byte constant block of a dispatch: 32-bit little-endian words
// named by their byte offset (the ones every dispatch shares:
// SceneConstants::getDefaultDispatchConstants).
struct DispatchConstants {
  static constexpr size_t kSize = 224;
  std::array<uint32_t, kSize / 4> words{};

  uint32_t& at(size_t byteOffset) { return words[byteOffset / 4]; }
  uint32_t at(size_t byteOffset) const { return words[byteOffset / 4]; }
};
static_assert(sizeof(DispatchConstants) == DispatchConstants::kSize);

struct DispatchDesc {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t flag = 0;
  int32_t sampleIndex = 0;
  uint32_t kind = 0;
  uint8_t disableWideShadowRays = 0;
  // Device indices to dispatch on, in order.
  std::vector<int32_t> devices;
};

// Split records the control buffers have room for.
inline constexpr int32_t kMaxSplitRecords = 128;

// The render core's options the cloud and wind block reads.
struct CloudOptions {
  int32_t envUseTexture = 0;
  float windAngle = 0.0f;      // radians
  float windMagnitude = 0.0f;  // km/h
  int32_t cloudEnable = 0;
  int32_t cloudShadowEnable = 0;
  int32_t cloudImprovedShading = 0;
  float cloudDensity = 0.0f;
  float cloudVariety = 0.0f;
  float cloudCirrusAmount = 0.0f;
  float cloudNumContrails = 0.0f;
  float cloudOffsetX = 0.0f;
  float cloudOffsetY = 0.0f;
  float cloudPhaseX = 0.0f;
  float cloudPhaseY = 0.0f;
  float cloudStart = 0.0f;
  float cloudRange = 0.0f;
};

// Bytes 640 to 735 of the render core's options record.
inline constexpr size_t kCloudBlockOffset = 640;
inline constexpr size_t kCloudBlockSize = 96;

// The render core's many-light sampler settings.
struct RtxdiSettings {
  int32_t mode = 0;  // 0 off, 1, 2
  int32_t passThrough = 0;  // copied to byte 1372
  int32_t temporalReuse = 0;  // copied to byte 80 while temporal reuse is on
};

struct RtxdiSampleState {
  int32_t sampleIndex = 0;
  bool temporalBlend = false;  // the blend value exceeds 1e-6
};

inline constexpr size_t kRtxdiFrameDataSize = 1456;

}  // namespace kldx
