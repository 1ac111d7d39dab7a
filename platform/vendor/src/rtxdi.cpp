/*
 * Works out from a context's parameters how many elements its reservoir and presampling buffers
 * need, and packs the per-frame values into a fixed-size byte block.
 */
#include "vendor/rtxdi.h"

#include <algorithm>
#include <cstring>

namespace rtxdi {
namespace {

// Rounds up by integer division: 1080 with a multiple of 16 gives 1095 / 16 * 16 = 1088.
// `multiple` must not be zero.
uint32_t roundUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

uint32_t Context::getReservoirArrayPitch() const {
  return roundUp(parameters_.renderWidth, kReservoirBlockSize) * roundUp(parameters_.renderHeight, kReservoirBlockSize);
}

uint32_t Context::getPresamplingElementCount() const {
  const uint32_t regir = parameters_.regirMode == ReGIRMode::Onion ? kOnionCellCount * kLightsPerCell : 0;
  return kLocalLightTileSize * kLocalLightTileCount + kEnvironmentTileSize * kEnvironmentTileCount + regir;
}

void Context::fillRuntimeParameters(const FrameParameters& frame, std::span<uint8_t, kRuntimeParametersSize> out) const {
  std::fill(out.begin(), out.end(), uint8_t{0});
  // The four words take bytes 0 to 15 and the five floats bytes 16 to 35; whatever follows stays
  // zero.
  const uint32_t words[] = {frame.frameIndex, frame.infiniteLights, frame.localLights, 0};
  const float floats[] = {frame.inverseMetresPerUnit, 1.0f, frame.cameraPosition[0], frame.cameraPosition[1],
                          frame.cameraPosition[2]};
  std::memcpy(out.data(), words, sizeof words);
  std::memcpy(out.data() + sizeof words, floats, sizeof floats);
}

}  // namespace rtxdi
