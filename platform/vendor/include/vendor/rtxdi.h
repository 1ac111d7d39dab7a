#pragma once
// The RTXDI context: from a render size and the ReGIR mode, the sizes of the
// buffers a scene makes for it. Tile and cell sizes are this kit's defaults.

#include <cstdint>
#include <span>

namespace rtxdi {

enum class ReGIRMode { Disabled, Onion };

struct ContextParameters {
  uint32_t renderWidth = 0;
  uint32_t renderHeight = 0;
  ReGIRMode regirMode = ReGIRMode::Disabled;
};

// What a scene tells the context of one frame.
struct FrameParameters {
  uint32_t frameIndex = 0;
  uint32_t infiniteLights = 0;
  uint32_t localLights = 0;
  float inverseMetresPerUnit = 1.0f;
  float cameraPosition[3] = {0, 0, 0};
};

inline constexpr size_t kRuntimeParametersSize = 1360;

class Context {
 public:
  // Reservoirs are stored in 16 x 16 blocks.
  static constexpr uint32_t kReservoirBlockSize = 16;
  static constexpr uint32_t kNeighborOffsetCount = 8192;
  static constexpr uint32_t kLocalLightTileSize = 1024;
  static constexpr uint32_t kLocalLightTileCount = 128;
  static constexpr uint32_t kEnvironmentTileSize = 1024;
  static constexpr uint32_t kEnvironmentTileCount = 128;
  static constexpr uint32_t kOnionCellCount = 3340;
  static constexpr uint32_t kLightsPerCell = 512;

  explicit Context(const ContextParameters& parameters) : parameters_(parameters) {}

  const ContextParameters& parameters() const { return parameters_; }
  // Reservoirs in one of the screen-space arrays.
  uint32_t getReservoirArrayPitch() const;
  uint32_t getNeighborOffsetCount() const { return kNeighborOffsetCount; }
  // Light slots of the local-light and environment tiles and of ReGIR.
  uint32_t getPresamplingElementCount() const;
  // This kit's runtime parameters of a frame: 32-bit words from byte 0 (frame
  // index, infinite lights, local lights, 0, 1 / metres per unit, 1.0, camera
  // position x, y, z), zeros after them.
  void fillRuntimeParameters(const FrameParameters& frame, std::span<uint8_t, kRuntimeParametersSize> out) const;

 private:
  ContextParameters parameters_;
};

}  // namespace rtxdi
