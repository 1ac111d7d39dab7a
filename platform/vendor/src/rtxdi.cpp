#include "vendor/rtxdi.h"

namespace rtxdi {
namespace {

uint32_t roundUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

uint32_t Context::getReservoirArrayPitch() const {
  return roundUp(parameters_.renderWidth, kReservoirBlockSize) * roundUp(parameters_.renderHeight, kReservoirBlockSize);
}

uint32_t Context::getPresamplingElementCount() const {
  const uint32_t regir = parameters_.regirMode == ReGIRMode::Onion ? kOnionCellCount * kLightsPerCell : 0;
  return kLocalLightTileSize * kLocalLightTileCount + kEnvironmentTileSize * kEnvironmentTileCount + regir;
}

}  // namespace rtxdi
