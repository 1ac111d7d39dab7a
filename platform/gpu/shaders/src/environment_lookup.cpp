// The environment rays leaving the scene see; the mappings are written in
// gpu/environment_lookup.h.
#include "gpu/environment_lookup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gpu/scene_kernels.h"
#include "gpu/sky_bake_kernel.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr float kEnvironmentPi = std::numbers::pi_v<float>;

// The RGB of texture `reg` (w x h texels) filtered bilinearly at texel
// coordinates (x, y), texel centres at half-integers; columns wrap when
// `wrapColumns`, otherwise clamp like the rows.
float3 bilinearEnvironmentTexel(const Bindings& b, UINT reg, const std::array<UINT, 2>& size, float x, float y,
                                bool wrapColumns) {
  const auto w = static_cast<int64_t>(size[0]), h = static_cast<int64_t>(size[1]);
  const float fx = x - 0.5f, fy = y - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float tx = fx - x0f, ty = fy - y0f;
  const auto column = [&](int64_t c) {
    if (wrapColumns) return static_cast<UINT>(((c % w) + w) % w);
    return static_cast<UINT>(std::clamp<int64_t>(c, 0, w - 1));
  };
  const auto row = [&](int64_t r) { return static_cast<UINT>(std::clamp<int64_t>(r, 0, h - 1)); };
  const auto x0 = static_cast<int64_t>(x0f), y0 = static_cast<int64_t>(y0f);
  const auto at = [&](int64_t c, int64_t r) {
    const float4 t = b.loadTyped(kSrv, reg, column(c), row(r));
    return float3{t.x, t.y, t.z};
  };
  const float3 top = at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx;
  const float3 bottom = at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx;
  return top * (1 - ty) + bottom * ty;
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
  const float v = std::acos(std::clamp(up, -1.0f, 1.0f)) / kEnvironmentPi;
  const float u0 = 0.5f - std::atan2(second, first) / (2 * kEnvironmentPi);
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
}

float3 BoundEnvironment::radiance(const float3& direction) const {
  if (size_[0] == 0 || size_[1] == 0) return constant_;
  const float w = static_cast<float>(size_[0]), h = static_cast<float>(size_[1]);
  if (mapping_ & kEnvironmentSkyMap) {
    const float2 c = skyMapCoordinatesOf(direction);
    return bilinearEnvironmentTexel(b_, texture_, size_, (c.x + 1) * 0.5f * w, (c.y + 1) * 0.5f * h, false) * scale_;
  }
  const float2 uv = latLongCoordinates(direction, mapping_, rotation_);
  return bilinearEnvironmentTexel(b_, texture_, size_, uv.x * w, uv.y * h, true) * scale_;
}

}  // namespace gpu::shaders
