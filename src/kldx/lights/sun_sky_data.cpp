/*
 * Refreshes a sun light's sky when it is marked dirty: it drops the baked texture, copies the
 * light's properties into plain parameters and recomputes the model from them. The sun frame and
 * the corrected radiance are derived last, because they read the finished model.
 */
#include "sun_sky_data.h"

#include <cmath>
#include <numbers>

#include "light_ex.h"
#include "kldx/lights/sun_sky/light_vector_math.h"

namespace kldx {

void SunSkyData::invalidateSkyTexture() {
  texture.release();
  texture = {nullptr, -1, true};
  skyTextureChanged = true;
}

void SunSkyData::update(const LightEx& light, const EnvColorCorrection& correction, float photometricScale,
                        int32_t rgbColorSpace) {
  // A change of correction, photometricScale or rgbColorSpace alone has no effect here; dirty must
  // be set as well.
  if (!dirty) return;
  dirty = false;
  invalidateSkyTexture();
  sunFrame = light.getSunTransform();

  const auto number = [](const Property* p) { return p->value().asFloat(); };
  params = SunSkyParams{};
  params.up = normalizedIfSound(light.up);
  params.sunDirection = normalizedIfSound(sunFrame.m.c2);
  params.turbidity = number(light.turbidity);
  params.sizeMultiplier = number(light.size_multiplier);
  params.intensity = number(light.intensity);
  params.ozone = number(light.ozone);
  params.waterVapour = number(light.water_vapour);
  params.horizIllum = number(light.horiz_illum);
  params.skyModel = light.sky_model->value().asInt();
  params.filterColor = light.color->value().asColor();
  params.groundAlbedo = light.ground_albedo->value().asColor();
  // cos(90 - angle) is the sine of the blend angle, so 30 degrees gives 0.5, directly comparable
  // with a direction's dot product with up.
  params.blendCosine =
      static_cast<float>(std::cos((90 - number(light.blend_angle)) * std::numbers::pi / 180));
  params.horizonOffset = number(light.horizon_offset);
  params.colorMode = light.color_mode->value().asInt();
  params.photometricScale = photometricScale;
  params.rgbColorSpace = rgbColorSpace;

  if (!model) model = std::make_unique<SunSkyModel>();
  computeSunSkyModel(*model, params);
  // The model may have raised a low sun, so this frame can differ from sunFrame.
  modelSunFrame = frameAroundDirection(model->sunDirection());
  correctedSunRadiance = correction.apply(model->sunRadiance());
}

}  // namespace kldx
