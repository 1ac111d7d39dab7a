#include "usdprovider/volume_ramps.h"

PXR_NAMESPACE_USING_DIRECTIVE

const std::array<VolumeRamp, 4> KeloVolumeRampTable{{
    {"hou_transp_curve", "hou_transp_curve_range", "transp_positions", "transp_values", "transp_interpolations",
     "transp_curve_mult", kVolumeRampScalar},
    {"hou_dcolor_ramp", "hou_dcolor_ramp_range", "dcolor_positions", "dcolor_colors", "dcolor_interpolations", "",
     kVolumeRampColor},
    // Both emission ramps read one range attribute.
    {"hou_elum_curve", "hou_fire_range", "elum_positions", "elum_values", "elum_interpolations", "etmult",
     kVolumeRampScalar},
    {"hou_ecolor_ramp", "hou_fire_range", "ecolor_positions", "ecolor_colors", "ecolor_interpolations", "",
     kVolumeRampColor},
}};

namespace {

std::array<HdKeloVolumeRamp, 4> buildHydraRamps() {
    std::array<HdKeloVolumeRamp, 4> ramps;
    for (std::size_t i = 0; i < ramps.size(); ++i) {
        const VolumeRamp& ramp = KeloVolumeRampTable[i];
        // The multipliers are the volume unit's "transp_curve_mult" and
        // "etmult"; tokens of equal text are one token.
        ramps[i] = {TfToken(ramp.rampName + "_keys", TfToken::Immortal),
                    TfToken(ramp.rampName + "_values", TfToken::Immortal),
                    TfToken(ramp.rangeName, TfToken::Immortal),
                    ramp.positionsParam,
                    ramp.valuesParam,
                    ramp.interpolationsParam,
                    ramp.multiplierParam.empty() ? TfToken() : TfToken(ramp.multiplierParam, TfToken::Immortal),
                    ramp.kind};
    }
    return ramps;
}

}  // namespace

// Built after the direct table: both are in this unit, in this order.
const std::array<HdKeloVolumeRamp, 4> HdKeloVolumeRampTable = buildHydraRamps();
