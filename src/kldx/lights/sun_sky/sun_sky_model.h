#pragma once
// The sun and sky of a sun light: the sun's colour and radiance from its
// light through the atmosphere, and the sky's radiance in any direction for
// the five sky models. Models 0-2 follow the Perez and CIE distributions;
// models 3 and 4 evaluate model 0's sky (see the README for the stand-ins).

#include <cstdint>

#include "gpu/sky/sky_model_eval.h"
#include "kutils/colour/color.h"
#include "kutils/maths/vector.h"

namespace kldx {

enum SunSkyModelKind : int32_t {
  kSkyPreetham = 0,
  kSkyCieClear = 1,
  kSkyCieOvercast = 2,
  kSkyHosek = 3,
  kSkyPragueClear = 4,
};

enum SunColorMode : int32_t { kSunColorFilter = 0, kSunColorDirect = 1, kSunColorOverride = 2 };

// The parameter block a sun light hands its sky model; the members start at
// the defaults every recompute begins from.
struct SunSkyParams {
  KUtils::Vector sunDirection{0, 0, 1};  // unit, towards the sun
  KUtils::Vector up{0, 0, 1};            // unit
  float turbidity = 3.0f;
  float sizeMultiplier = 1.0f;
  float intensity = 1.0f;
  float ozone = 0.35f;        // cm
  float waterVapour = 2.0f;   // cm
  int32_t skyModel = kSkyHosek;
  float horizIllum = 25000.0f;  // of the CIE models
  KUtils::Color filterColor{1, 1, 1};
  KUtils::Color groundAlbedo{0.2f, 0.2f, 0.2f};
  int32_t colorMode = kSunColorFilter;
  float blendCosine = 0.1f;    // cos((90 - blend angle) degrees)
  float horizonOffset = 0.0f;  // degrees
  float photometricScale = 1.0f;
  int32_t rgbColorSpace = 1;
};

// An orthonormal frame (tangent, bitangent, d) around the unit vector d.
KUtils::Matrix frameAroundDirection(const KUtils::Vector& d);

class SunSkyModel {
 public:
  // RGB radiance of the sky towards the unit `direction`; with
  // `blendGround` directions near and below the horizon fade into the
  // ground colour.
  KUtils::Color skyRadiance(const KUtils::Vector& direction, bool blendGround) const;
  // What the ground receives from the sky and the sun, over pi: the
  // radiance of a white diffuse ground.
  KUtils::Color groundIrradiance() const;

  const SunSkyParams& params() const { return params_; }
  // The sky as the bake evaluates it.
  const gpu::shaders::SkyParameters& skyParameters() const { return sky_; }
  // The sun's direction as the model sees it: raised to the lowest
  // elevation the model handles.
  KUtils::Vector sunDirection() const { return {sky_.sunDirection[0], sky_.sunDirection[1], sky_.sunDirection[2]}; }
  double sunZenith() const { return thetaS_; }
  double fade() const { return fade_; }
  double cosSunRadius() const { return cosSunRadius_; }
  const KUtils::Color& sunColor() const { return sunColor_; }
  const KUtils::Color& sunRadiance() const { return sunRadiance_; }
  KUtils::Color groundColor() const { return {sky_.ground[0], sky_.ground[1], sky_.ground[2]}; }

 private:
  friend void computeSunSkyModel(SunSkyModel& model, const SunSkyParams& params);

  SunSkyParams params_;
  gpu::shaders::SkyParameters sky_{};
  KUtils::Matrix upFrame_ = KUtils::Matrix::identity();
  double thetaS_ = 0;
  double fade_ = 1;
  double cosSunRadius_ = 1;
  KUtils::Color sunColor_;
  KUtils::Color sunRadiance_;
};

// Builds the model from the parameter block.
void computeSunSkyModel(SunSkyModel& model, const SunSkyParams& params);

}  // namespace kldx
