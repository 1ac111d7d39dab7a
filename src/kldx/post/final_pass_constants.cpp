/*
 * Turns the render core's raw frame words and the user's post-process settings into the constant
 * block of the final pass. finalPassCamera decodes the exposure and look-up-table words into a
 * camera record, and finalPassConstants merges that record with the settings, pin state and frame
 * size. The curve and white-balance helpers do their divisions here, once per block, and return
 * neutral values when their feature is off. The functions keep no state, so a block depends only
 * on the arguments.
 */
#include "kldx/post/final_pass_constants.h"

#include <algorithm>
#include <bit>

#include "kldx/post/denoiser_choice.h"
#include "kldx/options/post_process_settings.h"
#include "kutils/colour/blackbody.h"

namespace kldx {
namespace {

// Word positions in the frame constants.
constexpr size_t kApplyExposureWord = 0;
constexpr size_t kExposureStopsWord = 1;
constexpr size_t kHighlightBurnWord = 2;
// The colour and the two table vectors take three words each: 4 to 6, 20 to 22 and 24 to 26. The
// span does not check indices, so each position must stay below 36.
constexpr size_t kExposureColourWord = 4;
constexpr size_t kApplyLutWord = 15;
constexpr size_t kLutAmountWord = 16;
constexpr size_t kLutIs3DWord = 17;
constexpr size_t kLutSizeWord = 18;
constexpr size_t kLutDomainMinWord = 20;
constexpr size_t kLutScaleWord = 24;
constexpr size_t kFirstDlssSampleWord = 33;
constexpr size_t kRenderElementWord = 34;

// Reinterprets the bits instead of converting the number: the word 0x3F800000 becomes 1.0, not
// 1065353216.
float wordFloat(FrameConstantWords words, size_t index) { return std::bit_cast<float>(words[index]); }

}  // namespace

FinalPassCamera finalPassCamera(FrameConstantWords words, bool haveEntries) {
  FinalPassCamera camera;
  camera.on = words[kApplyExposureWord] != 0;
  camera.exposureBias = wordFloat(words, kExposureStopsWord);
  camera.highlightBurn = wordFloat(words, kHighlightBurnWord);
  for (size_t i = 0; i < 3; ++i) camera.exposureAndWB[i] = wordFloat(words, kExposureColourWord + i);
  camera.lutSideSize = words[kLutSizeWord];
  // A table with fewer than 2 entries per side has no interval to interpolate over; its scale,
  // (size - 1) / (max - min), would be 0 for size 1. The other table fields are copied regardless,
  // and this switch decides.
  camera.shouldApplyLUT = haveEntries && words[kApplyLutWord] != 0 && camera.lutSideSize >= 2 ? 1 : 0;
  camera.lutAmount = wordFloat(words, kLutAmountWord);
  camera.lutIs3D = words[kLutIs3DWord];
  for (size_t i = 0; i < 3; ++i) {
    camera.lutDomainMin[i] = wordFloat(words, kLutDomainMinWord + i);
    camera.lutCubeSideInv[i] = wordFloat(words, kLutScaleWord + i);
  }
  return camera;
}

uint32_t renderElementFlags(FrameConstantWords words) { return words[kRenderElementWord]; }

// The cast brings back the sign: the word 0xFFFFFFFF becomes -1.
int32_t dlssSampleLimit(FrameConstantWords words) { return static_cast<int32_t>(words[kFirstDlssSampleWord]); }

float hableWhiteScale(const PostProcessSettings& s) {
  if (s.filmicType != 1) return 1.0f;
  const float shoulder = s.hableShoulderStrength + kHableShoulderOffset;
  const float linear = s.hableLinearStrength;
  const float angle = s.hableLinearAngle;
  const float toe = s.hableToeStrength;
  const float x = 2.0f * s.hableWhitePoint;
  // With a shoulder setting of 0.15 (0.2 after the offset), linear 0.5, angle 0.1, toe 0.2 and
  // white point 1, x is 2 and f is 0.904 / 1.86 - 0.0667, about 0.419, so the scale is about 2.38.
  const float f = ((shoulder * x + angle * linear) * x + 0.02f * toe) / ((shoulder * x + linear) * x + 0.3f * toe) -
                  0.02f / 0.3f;
  return 1.0f / std::max(f, kHableLeastWhite);
}

std::array<float, 2> contrastCurve(const PostProcessSettings& s, bool cameraOn) {
  if (!cameraOn || s.contrast == 0.0f) return {1.0f, 0.0f};
  // The clamp keeps both divisions finite. Contrast 0.5 gives t = 0.25, slope 1/3 and bias 2;
  // contrast 1 would give t = 0 but is held at 0.001, for a bias of 998.
  const float t = std::clamp(0.5f - 0.5f * s.contrast, 0.001f, 0.999f);
  return {t / (1.0f - t), 1.0f / t - 2.0f};
}

// Divides by the black body's colour, applies the user's colour, then scales the factors to a mean
// of 1 so that their average gain stays the same. At 6500 with a colour of (1, 1, 2) the mean is
// 4/3 and the result is (0.75, 0.75, 1.5).
std::array<float, 3> whiteBalanceFactors(const PostProcessSettings& s) {
  if (!s.whiteBalanceOn) return {1.0f, 1.0f, 1.0f};
  std::array<float, 3> inverse{1.0f, 1.0f, 1.0f};
  if (s.whiteBalanceTemperature != 6500.0f) {
    const KUtils::Color body = KUtils::blackbodyColor(s.whiteBalanceTemperature, 1);
    inverse = {1.0f / body.r, 1.0f / body.g, 1.0f / body.b};
  }
  std::array<float, 3> weighted;
  for (size_t i = 0; i < 3; ++i) weighted[i] = inverse[i] * s.whiteBalanceColor[i];
  const float mean = (weighted[0] + weighted[1] + weighted[2]) / 3.0f;
  // A colour that is black or nearly so would divide by almost 0, so it gives neutral factors.
  if (mean < 0.000001f) return {1.0f, 1.0f, 1.0f};
  return {weighted[0] / mean, weighted[1] / mean, weighted[2] / mean};
}

// The two first-sample types start only after the threshold: with aiFirstSample 4, sample 4 gives
// false and sample 5 true. Types other than these and the interactive one give true at any count.
bool aiDenoiserActive(int32_t type, int32_t sampleCount, int32_t aiFirstSample) {
  if (type == DenoiserType::kInteractive) return false;
  if ((type == DenoiserType::kOptixFromFirstSample || type == DenoiserType::kIntelFromFirstSample) &&
      sampleCount <= aiFirstSample)
    return false;
  return true;
}

FinalPassConstants finalPassConstants(const PostProcessSettings& s, const FinalPassCamera& camera,
                                      const FinalPassPins& pins, int32_t type, int32_t sampleCount,
                                      int32_t renderWidth, int32_t renderHeight) {
  // Zeroing the block first gives a defined value to fields set only under a condition, such as
  // hslCorrection when hslOn is off.
  FinalPassConstants c{};
  c.overscan[0] = s.overscanX;
  c.overscan[1] = s.overscanY;
  c.colorCorrected = s.finalPassSwitch;
  // With the camera off, burn 1 and bias 0 replace the decoded values, and contrastCurve below
  // returns its neutral pair.
  c.hilightBurn = camera.on ? camera.highlightBurn : 1.0f;
  c.shouldApplyLUT = camera.shouldApplyLUT;
  c.lutAmount = camera.lutAmount;
  c.lutIs3D = camera.lutIs3D;
  c.lutSideSize = camera.lutSideSize;
  std::copy(camera.lutDomainMin.begin(), camera.lutDomainMin.end(), c.lutDomainMin);
  std::copy(camera.lutCubeSideInv.begin(), camera.lutCubeSideInv.end(), c.lutCubeSideInv);
  std::copy(camera.exposureAndWB.begin(), camera.exposureAndWB.end(), c.exposureAndWB);
  c.exposureBias = camera.on ? camera.exposureBias : 0.0f;
  c.debugTextureId = s.debugTextureId;
  c.aiDenoiserActive = aiDenoiserActive(type, sampleCount, s.aiFirstSample) ? 1 : 0;
  c.renderWidth = static_cast<uint32_t>(renderWidth);
  c.renderHeight = static_cast<uint32_t>(renderHeight);
  c.autoExposureOn = s.autoExposureOn;
  c.filmicType = s.filmicType;
  c.filmicGamma = s.tonemapGamma;
  c.hableShoStr = s.hableShoulderStrength;
  c.hableLinStr = s.hableLinearStrength;
  c.hableLinAngle = s.hableLinearAngle;
  c.hableToeStr = std::max(s.hableToeStrength, 0.001f);
  c.hableYScale = hableWhiteScale(s);
  if (s.hslOn) {
    c.hslCorrection[0] = s.hue;
    c.hslCorrection[1] = s.saturation;
    c.hslCorrection[2] = s.lightness;
  }
  const auto [slope, bias] = contrastCurve(s, camera.on);
  c.contrastSlope = slope;
  c.contrastBias = bias;
  c.chromaticAber = s.chromaticOn ? s.chromaticValue : 0.0f;
  c.colorBalanceOn = s.colorBalanceOn;
  float* balances[] = {c.balanceShadows, c.balanceMidtones, c.balanceHighlights, c.balanceAll};
  // The settings hold twelve floats in a row, three per range in the order of balances: i = 1
  // copies elements 3 to 5 into the midtones.
  for (size_t i = 0; i < 4; ++i) std::copy_n(s.colorBalance.begin() + 3 * i, 3, balances[i]);
  const std::array<float, 3> white = whiteBalanceFactors(s);
  std::copy(white.begin(), white.end(), c.whiteBalance);
  c.whiteBalanceOn = s.whiteBalanceOn;
  c.whiteBalanceTint = s.whiteBalanceTint;
  c.hdrOn = s.hdrOutput;
  c.hdrWhiteLevel = s.hdrWhiteLevel;
  c.hdrLuminanceClamp = s.hdrLuminanceClamp;
  c.debugTextureIdB = s.debugTextureIdB;
  c.debugTexCmpLine = s.debugTextureCompareLine;
  c.rgbColorSpace = s.rgbColorSpace;
  c.dalmoPinCount = pins.count;
  c.dalmoPinFlags = pins.flags;
  c.dalmoPinSize = pins.size;
  c.dalmoSpriteCount = pins.spriteCount;
  c.dalmoPinExtra = pins.extra;
  return c;
}

}  // namespace kldx
