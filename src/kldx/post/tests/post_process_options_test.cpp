// Availability of the post-processing options and their copy into the
// chain's settings and the frame constants.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "options_fixture.h"

namespace kldx::options_test {
namespace {

// Parameters that are available only while filmic mapping is on with a type that uses them.
const std::vector<std::string> kHable = {"hable_shoulder_strength", "hable_linear_strength", "hable_linear_angle",
                                         "hable_toe_strength", "hable_white_point"};
// Four groups of three channels, in the order of the settings' colorBalance array: the index is
// group * 3 + channel. Midtones green is 1 * 3 + 1 = 4 and all blue is 3 * 3 + 2 = 11, the two
// places the copy test reads.
const std::vector<std::string> kBalance = {
    "color_balance_shadows_r",    "color_balance_shadows_g",    "color_balance_shadows_b",
    "color_balance_midtones_r",   "color_balance_midtones_g",   "color_balance_midtones_b",
    "color_balance_highlights_r", "color_balance_highlights_g", "color_balance_highlights_b",
    "color_balance_all_r",        "color_balance_all_g",        "color_balance_all_b"};

// Checks the Active flag of each key and goes on after a mismatch, with the key in the message. An
// unknown key throws from option() instead.
void expectAvailability(PropertyList& list, const std::vector<std::string>& keys, bool expected) {
  for (const std::string& key : keys) EXPECT_EQ(available(list, key), expected) << key;
}

// The fixture has just reset the options, so this is what a fresh core offers: the basic controls,
// and none of the values whose switch is off by default.
TEST_F(OptionsTest, PostProcessingDefaultsAvailability) {
  expectAvailability(plist, {"exposure", "hilight_burn", "contrast", "iterations", "strength", "bloom_intensity",
                             "bloom_threshold", "bloom_iterations", "auto_exposure_time"},
                     true);
  expectAvailability(plist, kHable, false);
  expectAvailability(plist, kBalance, false);
  expectAvailability(plist,
                     {"auto_exposure_clamp", "filmic_type", "filmic_gamma", "lut_path", "lut_amount", "lut_colorspace",
                      "lut_path_error", "hsl_correction_H", "hsl_correction_S", "hsl_correction_L",
                      "white_balance_temperature", "white_balance_tint", "white_balance_color", "chromatic_value"},
                     false);
}

TEST_F(OptionsTest, FilmicTypeTwoHasNoHableParameters) {
  set(plist, "apply_filmic", boolValue(true));
  expectAvailability(plist, kHable, true);
  expectAvailability(plist, {"filmic_type", "filmic_gamma"}, true);
  set(plist, "filmic_type", intValue(2));
  // Type 2 withdraws the curve parameters, while the type and the gamma stay reachable so that the
  // user can switch back.
  expectAvailability(plist, kHable, false);
  expectAvailability(plist, {"filmic_gamma", "filmic_type"}, true);
  set(plist, "apply_exposure", boolValue(false));
  expectAvailability(plist, {"exposure", "hilight_burn", "contrast"}, false);
}

// Each rule pairs a switch with the options that follow it. The switch is turned on and then off,
// so both directions are checked and one rule leaves nothing on for the next.
TEST_F(OptionsTest, SwitchesMakeTheirValuesAvailable) {
  const struct {
    const char* key;
    std::vector<std::string> dependants;
  } rules[] = {
      {"color_balance_on", kBalance},
      {"apply_lut", {"lut_path", "lut_amount", "lut_colorspace"}},
      {"hsl_correction_on", {"hsl_correction_H", "hsl_correction_S", "hsl_correction_L"}},
      {"white_balance_on", {"white_balance_temperature", "white_balance_tint", "white_balance_color"}},
      {"chromatic_on", {"chromatic_value"}},
      {"auto_exposure", {"auto_exposure_clamp"}},
  };
  for (const auto& rule : rules) {
    set(plist, rule.key, boolValue(true));
    expectAvailability(plist, rule.dependants, true);
    set(plist, rule.key, boolValue(false));
    expectAvailability(plist, rule.dependants, false);
  }
  set(plist, "spatial_filter_on", boolValue(false));
  set(plist, "bloom_on", boolValue(false));
  expectAvailability(plist, {"iterations", "bloom_intensity", "bloom_threshold", "bloom_iterations"}, false);
  // The spatial filter's switch governs the iterations but not the strength.
  expectAvailability(plist, {"strength"}, true);
}

TEST_F(OptionsTest, LutErrorIsShownOnlyWithText) {
  set(plist, "lut_path_error", stringValue("Error loading LUT !"));
  // Availability follows the value itself here: setting a text turns the flag on and setting an
  // empty one turns it off.
  EXPECT_TRUE(available(plist, "lut_path_error"));
  set(plist, "lut_path_error", stringValue(""));
  EXPECT_FALSE(available(plist, "lut_path_error"));
}

// The reset does not set hdr_on, so its values keep the availability they
// had; only setting hdr_on changes it.
TEST_F(OptionsTest, HdrValuesFollowOnlyHdrOn) {
  expectAvailability(plist, {"hdr_white_level", "hdr_luminance_clamp"}, true);
  set(plist, "hdr_on", boolValue(false));
  expectAvailability(plist, {"hdr_white_level", "hdr_luminance_clamp"}, false);
  post.resetToDefaults();
  // The reset brings back neither hdr_on nor the flags that depend on it.
  expectAvailability(plist, {"hdr_white_level", "hdr_luminance_clamp"}, false);
  set(plist, "hdr_on", boolValue(true));
  expectAvailability(plist, {"hdr_white_level", "hdr_luminance_clamp"}, true);
}

// Adds the two destinations of copyToSettings to the options. Both start from known contents, so a
// test can see what the copy wrote and what it left alone.
class Copy : public OptionsTest {
 protected:
  void copy() { post.copyToSettings(settings, constants); }

  template <class T>
  T at(std::size_t offset) const {
    T v;
    std::memcpy(&v, constants.data() + offset, sizeof v);
    return v;
  }

  PostProcessSettings settings;
  // 144 bytes are the 36 four-byte words that the chain's run reads as frame constants.
  std::array<std::byte, 144> constants{};
};

TEST_F(Copy, ToneMappingIsOffWithoutFilmic) {
  set(plist, "filmic_type", intValue(2));
  copy();
  // The chosen type is held back while the switch is off: 2 is selected but 0 reaches the chain,
  // where 0 stands for no curve.
  EXPECT_EQ(settings.filmicType, 0);
  set(plist, "apply_filmic", boolValue(true));
  copy();
  EXPECT_EQ(settings.filmicType, 2);
}

// The HDR switch, the table's path and its colour space are not part of the copied record, so a
// second copy after changing all three must compare equal to the first.
TEST_F(Copy, HdrOnChangesNoSetting) {
  copy();
  const PostProcessSettings before = settings;
  set(plist, "hdr_on", boolValue(!option(plist, "hdr_on").value().asBool()));
  set(plist, "lut_path", stringValue("/x.cube"));
  set(plist, "lut_colorspace", intValue(2));
  copy();
  EXPECT_TRUE(before == settings);
}

TEST_F(Copy, FillsSettingsAndLeavesTheCoresFields) {
  // These three fields belong to the core. They get values before the copy and must still hold
  // them afterwards.
  settings.rawBlend = 0.25f;
  settings.fireflyWeighted = 1;
  settings.hdrOutput = 1;
  set(plist, "hsl_correction_on", boolValue(true));
  set(plist, "chromatic_on", boolValue(true));
  set(plist, "skip_denoising", boolValue(true));
  set(plist, "color_balance_midtones_g", floatValue(0.5f));
  set(plist, "color_balance_all_b", floatValue(-0.25f));
  set(plist, "white_balance_color", colourValue(0.5f, 0.75f, 1.0f));
  set(plist, "denoiser_duration", floatValue(0.4f));
  set(plist, "bloom_intensity", floatValue(0.7f));
  set(plist, "iterations", intValue(3));
  copy();
  EXPECT_EQ(settings.hslOn, 1);
  EXPECT_EQ(settings.chromaticOn, 1);
  EXPECT_EQ(settings.skipDenoising, 1);
  // The balance and white-balance switches stay 0 although their values arrive below: values are
  // copied whether or not their switch is on.
  EXPECT_EQ(settings.colorBalanceOn, 0);
  EXPECT_EQ(settings.whiteBalanceOn, 0);
  EXPECT_EQ(settings.colorBalance[4], 0.5f);
  EXPECT_EQ(settings.colorBalance[11], -0.25f);
  EXPECT_EQ(settings.whiteBalanceColor[1], 0.75f);
  // The option's key and the field's name differ here, as they do for iterations and
  // spatialIterations.
  EXPECT_EQ(settings.denoiserAmount, 0.4f);
  EXPECT_EQ(settings.bloomIntensity, 0.7f);
  EXPECT_EQ(settings.spatialIterations, 3);
  EXPECT_EQ(settings.rawBlend, 0.25f);
  EXPECT_EQ(settings.fireflyWeighted, 1);
  EXPECT_EQ(settings.hdrOutput, 1);
  EXPECT_EQ(settings.fireflyOn, 1);
}

// The six fields lie at bytes 0, 4, 8, 12, 60 and 64. The last two are words 15 and 16, the
// look-up table's switch and amount.
TEST_F(Copy, WritesSixFieldsOfTheFrameConstants) {
  // A pattern other than zero, so that a stray write of zero shows up too.
  constants.fill(std::byte{0xAB});
  set(plist, "exposure", floatValue(-1.5f));
  set(plist, "hilight_burn", floatValue(0.25f));
  set(plist, "auto_exposure", boolValue(true));
  set(plist, "apply_lut", boolValue(true));
  set(plist, "lut_amount", floatValue(0.75f));
  copy();
  EXPECT_EQ(at<int32_t>(0), 1);
  EXPECT_EQ(at<float>(4), -1.5f);
  EXPECT_EQ(at<float>(8), 0.25f);
  EXPECT_EQ(at<int32_t>(12), 1);
  EXPECT_EQ(at<int32_t>(60), 1);
  EXPECT_EQ(at<float>(64), 0.75f);
  // Bytes 16 to 59 and 68 to 143 must keep the pattern; the gaps between the written fields belong
  // to others.
  for (std::size_t i = 16; i < 60; ++i) EXPECT_EQ(constants[i], std::byte{0xAB}) << i;
  for (std::size_t i = 68; i < constants.size(); ++i) EXPECT_EQ(constants[i], std::byte{0xAB}) << i;
}

// A record built without any options must already be usable, since the chain's tests start from it
// and set just the fields they need.
TEST(PostProcessSettingsRecord, HasTheChainsDefaults) {
  const PostProcessSettings s;
  EXPECT_EQ(s.spatialIterations, 5);
  EXPECT_EQ(s.bloomIntensity, 0.5f);
  EXPECT_EQ(s.aiFirstSample, 10);
  EXPECT_EQ(s.autoExposureClamp, 1000.0f);
  EXPECT_EQ(s.hableWhitePoint, 11.2f);
  EXPECT_EQ(s.whiteBalanceTemperature, 6500.0f);
  EXPECT_EQ(s.fireflyOn, 1);
  EXPECT_EQ(s.hdrLuminanceClamp, 10000.0f);
  EXPECT_EQ(s.rgbColorSpace, 1);
}

}  // namespace
}  // namespace kldx::options_test
