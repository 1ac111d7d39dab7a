// The four shading ramps a Houdini volume carries as attributes and the
// volume shader's list parameters each maps onto. The direct exporter keeps
// the names as text, the Hydra volume export as tokens; both tables hold the
// same ramps in the same order. Built at load, never changed.
#pragma once

#include "pxr/base/tf/token.h"

#include <array>
#include <cstdint>
#include <string>

// Kind of a ramp's values.
inline constexpr std::int32_t kVolumeRampScalar = 0;  // float values
inline constexpr std::int32_t kVolumeRampColor = 1;   // colour values

struct VolumeRamp {
    std::string rampName;
    std::string rangeName;
    std::string positionsParam;
    std::string valuesParam;
    std::string interpolationsParam;
    std::string multiplierParam;  // empty when the ramp has no multiplier
    std::int32_t kind;
};

struct HdKeloVolumeRamp {
    PXR_NS::TfToken keysToken;    // "<ramp>_keys"
    PXR_NS::TfToken valuesToken;  // "<ramp>_values"
    PXR_NS::TfToken rangeToken;
    std::string positionsParam;
    std::string valuesParam;
    std::string interpolationsParam;
    PXR_NS::TfToken multiplierToken;  // the empty token when the ramp has no multiplier
    std::int32_t kind;
};

extern const std::array<VolumeRamp, 4> KeloVolumeRampTable;
extern const std::array<HdKeloVolumeRamp, 4> HdKeloVolumeRampTable;
