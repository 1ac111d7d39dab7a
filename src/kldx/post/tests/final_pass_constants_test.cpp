/*
 * Checks the values the final pass works with, first through the functions that derive them (white
 * scale, contrast, white balance, denoiser switch) and then through finalPassConstants, which
 * packs them with settings, camera and pins into one block. The layout test reads that block back
 * by byte offset, so a moved member shows up even when its value is right. Expected values are
 * written out as numbers, except the white scale in the layout test, which comes from
 * hableWhiteScale and so leans on the test that pins that function.
 */
#include "kldx/post/final_pass_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/post/post_kernels.h"
#include "kldx/options/post_process_settings.h"

namespace {

using kldx::PostProcessSettings;

PostProcessSettings hable() {
  PostProcessSettings s;
  s.filmicType = 1;
  return s;
}

TEST(FinalPassValues, HableWhiteScale) {
  EXPECT_NEAR(kldx::hableWhiteScale(hable()), 1.1066197f, 1e-5f);
  PostProcessSettings other;
  other.filmicType = 2;
  // Another filmic type, like the default settings, gets a scale of exactly 1, so multiplying by
  // it changes nothing.
  EXPECT_EQ(kldx::hableWhiteScale(other), 1.0f);
  EXPECT_EQ(kldx::hableWhiteScale(PostProcessSettings{}), 1.0f);
  // A white point of 0 read from a file keeps the scale finite.
  PostProcessSettings dark = hable();
  dark.hableWhitePoint = 0.0f;
  EXPECT_TRUE(std::isfinite(kldx::hableWhiteScale(dark)));
  EXPECT_GT(kldx::hableWhiteScale(dark), 0.0f);
}

TEST(FinalPassValues, HableCurveRisesAndMapsWhiteToOne) {
  const PostProcessSettings s = hable();
  const float scale = kldx::hableWhiteScale(s);
  const auto curve = [&](float v) {
    // The factor 2 and the shoulder offset have to agree with what hableWhiteScale assumes;
    // otherwise the scaled curve would miss 1 at the white point.
    return gpu::shaders::hableCurve(2.0f * v, s.hableShoulderStrength + kldx::kHableShoulderOffset,
                                    s.hableLinearStrength, s.hableLinearAngle, s.hableToeStrength) *
           scale;
  };
  float previous = curve(0.0f);
  // Steps of 10 percent starting at 0.01 give 80 samples below 20, dense near black and sparse in
  // the highlights.
  for (float v = 0.01f; v < 20.0f; v *= 1.1f) {
    EXPECT_GT(curve(v), previous) << v;
    previous = curve(v);
  }
  EXPECT_NEAR(curve(s.hableWhitePoint), 1.0f, 1e-5f);
}

TEST(FinalPassValues, ContrastCurve) {
  struct Case {
    float contrast;
    bool cameraOn;
    float slope, bias;
  };
  // The expected numbers follow from t = (contrast + 1) / 2, held to 0.001 to 0.999, with slope (1
  // - t) / t and bias 1 / (1 - t) - 2. Contrast 0.5 gives t = 0.75, so slope 1/3 and bias 4 - 2 =
  // 2. The limits on t keep both divisions finite at contrast -1 and 1. With the camera off the
  // curve is neutral whatever the contrast.
  const Case cases[] = {{0.0f, true, 1.0f, 0.0f},
                        {0.5f, false, 1.0f, 0.0f},
                        {0.5f, true, 1.0f / 3.0f, 2.0f},
                        {-1.0f, true, 0.999f / 0.001f, 1.0f / 0.999f - 2.0f},
                        {1.0f, true, 0.001f / 0.999f, 1.0f / 0.001f - 2.0f}};
  for (const Case& c : cases) {
    PostProcessSettings s;
    s.contrast = c.contrast;
    const auto [slope, bias] = kldx::contrastCurve(s, c.cameraOn);
    EXPECT_NEAR(slope, c.slope, std::fabs(c.slope) * 1e-4f) << c.contrast;
    EXPECT_NEAR(bias, c.bias, std::fabs(c.bias) * 1e-4f + 1e-6f) << c.contrast;
  }
}

TEST(FinalPassValues, WhiteBalance) {
  using Factors = std::array<float, 3>;
  PostProcessSettings s;
  EXPECT_EQ(kldx::whiteBalanceFactors(s), (Factors{1, 1, 1}));
  s.whiteBalanceOn = 1;
  EXPECT_EQ(kldx::whiteBalanceFactors(s), (Factors{1, 1, 1}));
  s.whiteBalanceColor = {0, 0, 0};
  EXPECT_EQ(kldx::whiteBalanceFactors(s), (Factors{1, 1, 1}));
  // These sum to 3, so their mean is already 1 and they come back unchanged. The black colour
  // before them has no mean to divide by and falls back to ones.
  s.whiteBalanceColor = {2, 1, 0};
  EXPECT_EQ(kldx::whiteBalanceFactors(s), (Factors{2, 1, 0}));
  // A warm light is corrected towards blue; the factors keep a mean of 1.
  s.whiteBalanceColor = {1, 1, 1};
  s.whiteBalanceTemperature = 3200.0f;
  const Factors warm = kldx::whiteBalanceFactors(s);
  EXPECT_GT(warm[2], warm[0]);
  EXPECT_NEAR((warm[0] + warm[1] + warm[2]) / 3.0f, 1.0f, 1e-5f);
}

TEST(FinalPassValues, AiDenoiserActive) {
  struct Case {
    int32_t type, samples;
    bool active;
  };
  // The last argument of the call, 10, is a limit that type 2 has to exceed: 10 samples leave it
  // off, 11 turn it on. Types 0 and 3 are on after a single sample, type 1 is off even at 50.
  const Case cases[] = {{1, 50, false}, {2, 10, false}, {2, 11, true}, {4, 3, false}, {0, 1, true}, {3, 1, true}};
  for (const Case& c : cases) EXPECT_EQ(kldx::aiDenoiserActive(c.type, c.samples, 10), c.active) << c.type;
}

// Copies the bytes out, because reading them through a cast pointer would break the aliasing
// rules. The offset is in bytes, and offset + sizeof(T) must stay within the block.
template <class T>
T at(const kldx::FinalPassConstants& c, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&c) + offset, sizeof(T));
  return value;
}

TEST(FinalPassValues, EveryFieldLandsAtItsOffset) {
  PostProcessSettings s;
  s.overscanX = 101;
  s.overscanY = 102;
  s.finalPassSwitch = 103;
  s.debugTextureId = 104;
  s.autoExposureOn = 105;
  s.filmicType = 1;
  s.tonemapGamma = 2.2f;
  s.hableShoulderStrength = 0.31f;
  s.hableLinearStrength = 0.32f;
  s.hableLinearAngle = 0.33f;
  // A toe strength of 0 is raised to 0.001, the value expected at offset 124.
  s.hableToeStrength = 0.0f;
  s.hslOn = 1;
  s.hue = 0.41f;
  s.saturation = 0.42f;
  s.lightness = 0.43f;
  s.contrast = 0.5f;
  s.chromaticOn = 1;
  s.chromaticValue = 0.51f;
  s.colorBalanceOn = 1;
  for (size_t i = 0; i < 12; ++i) s.colorBalance[i] = 1.0f + static_cast<float>(i);
  s.whiteBalanceOn = 1;
  s.whiteBalanceTint = 0.61f;
  s.hdrOutput = 1;
  s.hdrWhiteLevel = 201.0f;
  s.hdrLuminanceClamp = 202.0f;
  s.debugTextureIdB = 106;
  s.debugTextureCompareLine = 0.71f;
  s.rgbColorSpace = 3;
  kldx::FinalPassCamera camera;
  camera.on = true;
  camera.highlightBurn = 0.81f;
  camera.exposureBias = 0.82f;
  camera.exposureAndWB = {0.83f, 0.84f, 0.85f};
  camera.shouldApplyLUT = 107;
  camera.lutAmount = 0.86f;
  camera.lutIs3D = 108;
  camera.lutSideSize = 109;
  camera.lutDomainMin = {0.91f, 0.92f, 0.93f};
  camera.lutCubeSideInv = {0.94f, 0.95f, 0.96f};
  // The five pins carry distinct values, so two swapped members would show; they land at offsets
  // 288 to 304 in this order.
  kldx::FinalPassPins pins{110, 111, 0.97f, 112, 113};
  const kldx::FinalPassConstants c = kldx::finalPassConstants(s, camera, pins, 1, 7, 640, 360);

  struct IntField {
    size_t offset;
    int32_t value;
  };
  const IntField ints[] = {{0, 101},   {4, 102},  {8, 103},   {16, 107},  {24, 108},  {28, 109},  {84, 104},
                           {88, 0},    {92, 640}, {96, 360},  {100, 105}, {104, 1},   {172, 1},   {256, 1},
                           {264, 1},   {276, 106}, {284, 3},  {288, 110}, {292, 111}, {300, 112}, {304, 113}};
  for (const IntField& f : ints) EXPECT_EQ(at<int32_t>(c, f.offset), f.value) << f.offset;
  struct FloatField {
    size_t offset;
    float value;
  };
  const FloatField floats[] = {
      {12, 0.81f},  {20, 0.86f},  {32, 0.91f},  {36, 0.92f},  {40, 0.93f},  {48, 0.94f}, {52, 0.95f},
      {56, 0.96f},  {64, 0.83f},  {68, 0.84f},  {72, 0.85f},  {76, 0.0f},   {80, 0.82f}, {108, 2.2f},
      {112, 0.31f}, {116, 0.32f}, {120, 0.33f}, {124, 0.001f}, {144, 0.41f}, {148, 0.42f}, {152, 0.43f},
      {156, 0.0f},  {160, 1.0f / 3.0f}, {164, 2.0f}, {168, 0.51f}, {260, 0.61f}, {268, 201.0f},
      {272, 202.0f}, {280, 0.71f}, {296, 0.97f}};
  for (const FloatField& f : floats) EXPECT_FLOAT_EQ(at<float>(c, f.offset), f.value) << f.offset;
  // The twelve balance values are packed as four groups of three floats, each padded to 16 bytes.
  // Block 1 starts at 176 + 16 = 192 with value 4, and its padding word at 188 + 16 = 204 must be
  // 0.
  for (size_t block = 0; block < 4; ++block) {
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(at<float>(c, 176 + 16 * block + 4 * i), 1.0f + static_cast<float>(3 * block + i)) << block;
    EXPECT_EQ(at<uint32_t>(c, 188 + 16 * block), 0u);
  }
  EXPECT_FLOAT_EQ(at<float>(c, 128), kldx::hableWhiteScale(s));
  // The unlisted bytes are 0.
  for (size_t offset : {44u, 60u, 132u, 136u, 140u, 252u, 308u, 312u, 316u})
    EXPECT_EQ(at<uint32_t>(c, offset), 0u) << offset;
}

TEST(FinalPassValues, CameraOffGivesNeutralBurnAndBias) {
  kldx::FinalPassCamera camera;
  // Both values differ from neutral on purpose: the camera is left at its default state, off, so
  // the block must hold burn 1 and bias 0 instead of them.
  camera.highlightBurn = 0.5f;
  camera.exposureBias = 3.0f;
  const kldx::FinalPassConstants c = kldx::finalPassConstants(PostProcessSettings{}, camera, {}, 0, 1, 8, 8);
  EXPECT_EQ(c.hilightBurn, 1.0f);
  EXPECT_EQ(c.exposureBias, 0.0f);
  EXPECT_EQ(c.aiDenoiserActive, 1u);
  EXPECT_EQ(c.hslCorrection[0], 0.0f);
}

}  // namespace
