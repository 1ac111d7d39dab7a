/*
 * Pins the rows of two parallel ramp tables, one for the direct path and one for Hydra. The first
 * test fixes chosen fields of the direct table by literal, and the second walks both tables with
 * one index. A row moved or renamed in only one of them therefore fails here.
 */
#include "usdprovider/volume_ramps.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(VolumeRamps, DirectTableRows) {
    const VolumeRamp& opacity = KeloVolumeRampTable[0];
    EXPECT_EQ(opacity.rampName, "hou_transp_curve");
    EXPECT_EQ(opacity.rangeName, "hou_transp_curve_range");
    EXPECT_EQ(opacity.valuesParam, "transp_values");
    EXPECT_EQ(opacity.multiplierParam, "transp_curve_mult");
    EXPECT_EQ(opacity.kind, kVolumeRampScalar);
    EXPECT_EQ(KeloVolumeRampTable[1].valuesParam, "dcolor_colors");
    EXPECT_EQ(KeloVolumeRampTable[1].multiplierParam, "");
    EXPECT_EQ(KeloVolumeRampTable[1].kind, kVolumeRampColor);
    EXPECT_EQ(KeloVolumeRampTable[2].multiplierParam, "etmult");
    EXPECT_EQ(KeloVolumeRampTable[2].rangeName, "hou_fire_range");
    // Rows 2 and 3 share one range name, so a range does not identify a row on its own.
    EXPECT_EQ(KeloVolumeRampTable[3].rangeName, "hou_fire_range");
    EXPECT_EQ(KeloVolumeRampTable[3].interpolationsParam, "ecolor_interpolations");
}

TEST(VolumeRamps, HydraTableMatchesTheDirectOne) {
    const char* keys[] = {"hou_transp_curve_keys", "hou_dcolor_ramp_keys", "hou_elum_curve_keys",
                          "hou_ecolor_ramp_keys"};
    const char* values[] = {"hou_transp_curve_values", "hou_dcolor_ramp_values", "hou_elum_curve_values",
                            "hou_ecolor_ramp_values"};
    const char* multipliers[] = {"transp_curve_mult", "", "etmult", ""};
    for (std::size_t i = 0; i < 4; ++i) {
        const HdKeloVolumeRamp& hydra = HdKeloVolumeRampTable[i];
        const VolumeRamp& direct = KeloVolumeRampTable[i];
        // Keys and values tokens are checked against literals because the comparison with the
        // direct row covers only the range, the parameter names and the kind.
        EXPECT_EQ(hydra.keysToken, TfToken(keys[i]));
        EXPECT_EQ(hydra.valuesToken, TfToken(values[i]));
        EXPECT_EQ(hydra.rangeToken.GetString(), direct.rangeName);
        EXPECT_EQ(hydra.positionsParam, direct.positionsParam);
        EXPECT_EQ(hydra.valuesParam, direct.valuesParam);
        EXPECT_EQ(hydra.interpolationsParam, direct.interpolationsParam);
        EXPECT_EQ(hydra.multiplierToken, TfToken(multipliers[i]));
        EXPECT_EQ(hydra.kind, direct.kind);
    }
    EXPECT_TRUE(HdKeloVolumeRampTable[1].multiplierToken.IsEmpty());
}

}  // namespace
