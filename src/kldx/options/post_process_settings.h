#pragma once
// The post-processing values the render core hands to the post-processing
// chain once per frame: a plain record of 32-bit fields and single bytes,
// copied as a whole. Each comment names what fills a field.

#include <array>
#include <cstdint>

namespace kldx {

struct PostProcessSettings {
  int32_t temporalFilterOn = 1;         // temporal_filter_on
  int32_t spatialFilterOn = 1;          // spatial_filter_on
  int32_t spatialIterations = 5;        // iterations
  int32_t taaOn = 1;                    // temporal_aa_on
  int32_t bloomOn = 1;                  // bloom_on
  float bloomIntensity = 0.5f;          // bloom_intensity
  float bloomThreshold = 1.0f;          // bloom_threshold
  int32_t bloomIterations = 5;          // bloom_iterations
  int32_t overscanX = 0;                // overscan_x
  int32_t overscanY = 0;                // overscan_y
  float spatialStrength = 0.5f;         // strength
  int32_t motionBlurOn = 0;             // motion_blur_on
  float motionBlurExposureTime = 0.02f; // motion_blur_exposure_time
  int32_t debugTextureId = 0;           // debug_texture_id
  int32_t debugTextureIdB = 0;          // debug_texture_id_b
  float debugTextureCompareLine = 0.5f; // debug_texture_cmp_line
  float unusedFloat = 0.0f;             // not read by the chain
  float denoiserAmount = 1.0f;          // denoiser_duration
  float rawBlend = 1.0f;                // render core: share of the raw image (1 or more: no denoising)
  int32_t aiFirstSample = 10;           // ai_first_sample
  int32_t finalPassSwitch = 0;          // render core, per frame
  int32_t autoExposureOn = 0;           // auto_exposure
  float autoExposureTime = 1.0f;        // auto_exposure_time, seconds
  float autoExposureClamp = 1000.0f;    // auto_exposure_clamp
  int32_t filmicType = 0;               // filmic_type while apply_filmic is on, else 0
  float tonemapGamma = 1.0f;            // filmic_gamma
  float hableShoulderStrength = 0.15f;  // hable_shoulder_strength
  float hableLinearStrength = 0.15f;    // hable_linear_strength
  float hableLinearAngle = 0.1f;        // hable_linear_angle
  float hableToeStrength = 0.2f;        // hable_toe_strength
  float hableWhitePoint = 11.2f;        // hable_white_point
  float contrast = 0.0f;                // contrast
  uint8_t hslOn = 0;                    // hsl_correction_on
  float hue = 0.0f;                     // hsl_correction_H
  float saturation = 0.0f;              // hsl_correction_S
  float lightness = 0.0f;               // hsl_correction_L
  uint8_t colorBalanceOn = 0;           // color_balance_on
  // Shadows, midtones, highlights and all, each r, g, b.
  std::array<float, 12> colorBalance{};
  uint8_t whiteBalanceOn = 0;           // white_balance_on
  float whiteBalanceTemperature = 6500.0f;  // white_balance_temperature
  float whiteBalanceTint = 0.0f;        // white_balance_tint
  std::array<float, 3> whiteBalanceColor{1.0f, 1.0f, 1.0f};  // white_balance_color
  uint8_t chromaticOn = 0;              // chromatic_on
  float chromaticValue = 0.0f;          // chromatic_value
  uint8_t fireflyOn = 1;                // renderer option firefly_filter
  uint8_t fireflyLarge = 0;             // renderer option firefly_filter_large
  uint8_t fireflyWeighted = 0;          // renderer option firefly_filter_weighted
  uint8_t coreFrameByte = 0;            // render core, per frame; not read by the chain
  uint8_t skipDenoising = 0;            // skip_denoising
  uint8_t hdrOutput = 0;                // the chain's HDR output switch
  float hdrWhiteLevel = 120.0f;         // hdr_white_level
  float hdrLuminanceClamp = 10000.0f;   // hdr_luminance_clamp
  float upscaleSharpness = 0.25f;       // vp_upscale_sharpness
  int32_t rgbColorSpace = 1;            // read by the final pass
  uint8_t dlssRendererDepth = 0;        // render core: DLSS uses the renderer's own depth

  bool operator==(const PostProcessSettings&) const = default;
};

}  // namespace kldx
