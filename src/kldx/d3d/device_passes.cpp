/*
 * Maps each generic compute pass to its registered name.
 */
#include "device_passes.h"

namespace kldx {

const char* devicePassName(DevicePass pass) {
  // Indexed by the enum value, so both orders must match: SkyBake is 10 and picks "Sky Bake".
  // Count has no entry.
  static constexpr const char* kNames[kDevicePassCount] = {
      "Path Space Advance",     "Path Space Clear",        "Path Space Pack",         "Path Space Unpack",
      "Update Noise Level",     "Clear Counters",          "Update Moving Instances", "Reset Min MIP",
      "Prepare Triangle Lights", "Subdivision",            "Sky Bake",                "RTXDI Prepare Lights",
      "RTXDI Presample Lights", "RTXDI Presample ReGIR",
  };
  return kNames[static_cast<size_t>(pass)];
}

}  // namespace kldx
