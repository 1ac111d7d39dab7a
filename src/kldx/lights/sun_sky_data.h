#pragma once
// What a sun light keeps of its sky: the model's parameters, the computed
// model, the frame around the model's sun and the sun's corrected radiance,
// and the baked sky texture.

#include <memory>

#include "kldx/lights/sun_sky/env_color_correction.h"
#include "kldx/lights/sun_sky/sun_sky_model.h"
#include "kldx/textures/texture_types.h"

namespace kldx {

class LightEx;

struct SunSkyData {
  bool dirty = true;
  // Set whenever the sky changed and the environment has to bake it again.
  bool skyTextureChanged = false;
  TextureHandle texture{nullptr, -1, true};
  KUtils::Transform sunFrame{KUtils::Matrix::identity(), {}};
  SunSkyParams params;
  // Tangent, bitangent and direction around the model's sun.
  KUtils::Matrix modelSunFrame = KUtils::Matrix::identity();
  KUtils::Color correctedSunRadiance;
  std::unique_ptr<SunSkyModel> model;

  // Recomputes the parameters and the model from the light when dirty.
  void update(const LightEx& light, const EnvColorCorrection& correction, float photometricScale,
              int32_t rgbColorSpace);
  // Gives the sky texture back and marks the sky changed.
  void invalidateSkyTexture();
};

}  // namespace kldx
