// The environment rays leaving the scene see; the mappings are written in
// gpu/environment_lookup.h.
#include "gpu/environment_lookup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gpu/scene_kernels.h"
#include "gpu/sky_bake_kernel.h"
#include "texture_filter.h"

namespace gpu::shaders {
namespace {

// Gives the radiance a direction sees in the bound environment: a constant colour, a
// latitude-longitude texture or a sky map, the last with clouds over it if they are on. The
// constructor reads the options once, and radiance then puts textureRadiance's result through the
// clouds. The clouds' own light also comes from textureRadiance, so the texture fields must be set
// before it is computed.
constexpr float kEnvironmentPi = std::numbers::pi_v<float>;

// The RGB of the environment texture at texel coordinates (x, y).
float3 environmentTexel(const Bindings& b, UINT reg, const std::array<UINT, 2>& size, float x, float y,
                        bool wrapColumns) {
  const gpu::float4 t = bilinearTexel(b, reg, size, x, y, wrapColumns, false);
  return {t[0], t[1], t[2]};
}

float3 optionsVector(const Bindings& b, UINT options, UINT word) {
  return {b.constant<float>(options, word * 4), b.constant<float>(options, word * 4 + 4),
          b.constant<float>(options, word * 4 + 8)};
}

}  // namespace

float2 latLongCoordinates(const float3& direction, UINT mapping, float rotation) {
  const bool yUp = (mapping & kEnvironmentYUp) != 0;
  const float up = yUp ? direction.y : direction.z;
  const float first = direction.x, second = yUp ? -direction.z : direction.y;
  // Straight up gives v = 1 and straight down v = 0. The clamp keeps a component rounded slightly
  // past 1 from making acos return NaN.
  const float v = 1 - std::acos(std::clamp(up, -1.0f, 1.0f)) / kEnvironmentPi;
  const float u0 = 0.5f - std::atan2(second, first) / (2 * kEnvironmentPi);
  // Rotation counts in whole turns. The first axis lies at u = 0.5 and the second at 0.25; a
  // rotation of 0.8 takes the latter to 1.05, wrapped to 0.05. The flip comes after the wrap, so
  // it mirrors the rotated image.
  float u = u0 + rotation;
  u -= std::floor(u);
  if (mapping & kEnvironmentFlip) u = 1 - u;
  return {u, v};
}

BoundEnvironment::BoundEnvironment(const Bindings& bindings, UINT options)
    : b_(bindings), constant_(optionsVector(bindings, options, kEnvironmentRadianceWord)) {
  const INT slot = bindings.constant<INT>(options, kEnvironmentTextureWord * 4);
  if (slot < 0) return;
  texture_ = kSceneTextureRegister + static_cast<UINT>(slot);
  size_ = bindings.textureSize(kSrv, texture_);
  scale_ = bindings.constant<float>(options, kEnvironmentTextureScaleWord * 4);
  rotation_ = bindings.constant<float>(options, kEnvironmentRotationWord * 4);
  mapping_ = bindings.constant<UINT>(options, kEnvironmentMappingWord * 4);
  if (!(mapping_ & kEnvironmentSkyMap) || size_[0] == 0 || size_[1] == 0) return;
  // The horizontal axes as the latitude-longitude mapping takes them.
  const bool yUp = (mapping_ & kEnvironmentYUp) != 0;
  const float3 up = yUp ? float3{0, 1, 0} : float3{0, 0, 1};
  const float3 second = yUp ? float3{0, 0, -1} : float3{0, 1, 0};
  clouds_.emplace(bindings, options, up, float3{1, 0, 0}, second);
  // Clouds that are off are dropped, so radiance has only to test whether the optional holds a
  // value.
  if (!clouds_->on()) {
    clouds_.reset();
    return;
  }
  const float3 sun{bindings.constant<float>(options, kCloudSunDirection * 4),
                   bindings.constant<float>(options, kCloudSunDirection * 4 + 4),
                   bindings.constant<float>(options, kCloudSunDirection * 4 + 8)};
  // Next to the sun rather than on it: the bake leaves the sun's disc out,
  // and a sun under the horizon lights the clouds as the sky above it does.
  const float3 nearSun = normalize(sun + up * 0.1f);
  clouds_->setSkyLight(textureRadiance(nearSun), textureRadiance(up));
}

float3 BoundEnvironment::radiance(const float3& direction) const {
  const float3 sky = textureRadiance(direction);
  return clouds_ ? clouds_->over(direction, sky) : sky;
}

float3 BoundEnvironment::textureRadiance(const float3& direction) const {
  // The constant is returned as it is, without the texture scale.
  if (size_[0] == 0 || size_[1] == 0) return constant_;
  const float w = static_cast<float>(size_[0]), h = static_cast<float>(size_[1]);
  if (mapping_ & kEnvironmentSkyMap) {
    const float2 c = skyMapCoordinatesOf(direction);
    // Maps [-1, 1] to texels: 0 lands at 256 on a width of 512. Columns don't wrap here, and
    // rotation, flip and clamp don't apply.
    return environmentTexel(b_, texture_, size_, (c.x + 1) * 0.5f * w, (c.y + 1) * 0.5f * h, false) * scale_;
  }
  const float2 uv = latLongCoordinates(direction, mapping_, rotation_);
  float3 texel = environmentTexel(b_, texture_, size_, uv.x * w, uv.y * h, true);
  // Clamping precedes scaling, so a scale of 3 can still give radiance up to 3.
  if (mapping_ & kEnvironmentClampToOne) texel = min(texel, float3{1, 1, 1});
  return texel * scale_;
}

}  // namespace gpu::shaders
