// The environment rays leaving the scene see; the mappings are written in
// gpu/lights/environment_lookup.h.
#include "gpu/lights/environment_lookup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gpu/lights/importance_map_kernel.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "gpu/sky/sky_bake_kernel.h"
#include "textures/texture_filter.h"

namespace gpu::shaders {
namespace {

constexpr float kEnvironmentPi = std::numbers::pi_v<float>;

// The RGB of the environment texture at texel coordinates (x, y); a grey
// texture's one channel is all three.
float3 environmentTexel(const Bindings& b, UINT reg, const std::array<UINT, 2>& size, float x, float y,
                        bool wrapColumns, bool grey) {
  const gpu::float4 t = bilinearTexel(b, reg, size, x, y, wrapColumns, false);
  return grey ? float3{t[0], t[0], t[0]} : float3{t[0], t[1], t[2]};
}

// Constants are addressed in bytes and `word` counts four-byte words, hence the factor of 4: word
// 5 reads bytes 20, 24 and 28.
float3 optionsVector(const Bindings& b, UINT options, UINT word) {
  return {b.constant<float>(options, word * 4), b.constant<float>(options, word * 4 + 4),
          b.constant<float>(options, word * 4 + 8)};
}

}  // namespace

// v runs from 0 straight down to 1 straight up, and u is 0.5 along +x. With z up and no rotation
// or flip, +y has an angle of π/2 and so u = 0.25. latLongDirection undoes these steps in reverse
// order, so the two must change together.
float2 latLongCoordinates(const float3& direction, UINT mapping, float rotation) {
  const bool yUp = (mapping & kEnvironmentYUp) != 0;
  const float up = yUp ? direction.y : direction.z;
  const float first = direction.x, second = yUp ? -direction.z : direction.y;
  // Rounding can push a unit vector's component just past 1, where acos would give NaN; the clamp
  // prevents that.
  const float v = 1 - std::acos(std::clamp(up, -1.0f, 1.0f)) / kEnvironmentPi;
  const float u0 = 0.5f - std::atan2(second, first) / (2 * kEnvironmentPi);
  float u = u0 + rotation;
  u -= std::floor(u);
  if (mapping & kEnvironmentFlip) u = 1 - u;
  return {u, v};
}

float3 latLongDirection(const float2& uv, UINT mapping, float rotation) {
  // The flip was applied last in latLongCoordinates, so it is undone first, before the rotation.
  float u = mapping & kEnvironmentFlip ? 1 - uv.x : uv.x;
  u -= rotation;
  const float phi = (0.5f - (u - std::floor(u))) * 2 * kEnvironmentPi;
  const float theta = (1 - uv.y) * kEnvironmentPi;
  const float across = std::sin(theta), up = std::cos(theta);
  const float first = across * std::cos(phi), second = across * std::sin(phi);
  return mapping & kEnvironmentYUp ? float3{first, up, -second} : float3{first, second, up};
}

BoundEnvironment::BoundEnvironment(const Bindings& bindings, UINT options)
    : b_(bindings), constant_(optionsVector(bindings, options, kEnvironmentRadianceWord)) {
  const INT slot = bindings.constant<INT>(options, kEnvironmentTextureWord * 4);
  // A negative slot means there is no texture, so neither an importance map nor clouds are set up.
  if (slot < 0) return;
  texture_ = kSceneTextureRegister + static_cast<UINT>(slot);
  size_ = bindings.textureSize(kSrv, texture_);
  grey_ = sceneTextureIsGrey(bindings, static_cast<UINT>(slot));
  scale_ = bindings.constant<float>(options, kEnvironmentTextureScaleWord * 4);
  rotation_ = bindings.constant<float>(options, kEnvironmentRotationWord * 4);
  mapping_ = bindings.constant<UINT>(options, kEnvironmentMappingWord * 4);
  const INT map = bindings.constant<INT>(options, kEnvironmentImportanceMapWord * 4);
  const UINT mapWidth = bindings.constant<UINT>(options, kEnvironmentImportanceWidthWord * 4);
  const UINT mapHeight = bindings.constant<UINT>(options, kEnvironmentImportanceHeightWord * 4);
  // Sky maps are excluded because sample and pdf turn map positions into directions by the
  // latitude-longitude mapping alone.
  if (map >= 0 && !(mapping_ & kEnvironmentSkyMap) && size_[0] > 0 && size_[1] > 0 && mapWidth > 0 &&
      mapHeight > 0) {
    map_ = kSceneTextureRegister + static_cast<UINT>(map);
    const std::array<UINT, 2> mapSize = bindings.textureSize(kSrv, map_);
    // A map of another size than it says (still being made) is not read.
    if (mapSize[0] == mapWidth + kImportanceExtraColumns && mapSize[1] == mapHeight + kImportanceExtraRows) {
      // A nonzero mapWidth_ is what switches sample and pdf from the base class to the map, so
      // both sizes are set only after the checks pass.
      mapWidth_ = mapWidth;
      mapHeight_ = mapHeight;
    }
  }
  if (!(mapping_ & kEnvironmentSkyMap) || size_[0] == 0 || size_[1] == 0) return;
  // The horizontal axes as the latitude-longitude mapping takes them.
  const bool yUp = (mapping_ & kEnvironmentYUp) != 0;
  const float3 up = yUp ? float3{0, 1, 0} : float3{0, 0, 1};
  const float3 second = yUp ? float3{0, 0, -1} : float3{0, 1, 0};
  clouds_.emplace(bindings, options, up, float3{1, 0, 0}, second);
  // Dropping clouds that are off lets radiance test for their presence alone.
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
  // This reads textureRadiance rather than radiance, which would pass through the clouds being lit
  // here. The texture, its size, scale and mapping must already be set.
  clouds_->setSkyLight(textureRadiance(nearSun), textureRadiance(up));
}

float3 BoundEnvironment::radiance(const float3& direction) const {
  const float3 sky = textureRadiance(direction);
  return clouds_ ? clouds_->over(direction, sky) : sky;
}

float3 BoundEnvironment::textureRadiance(const float3& direction) const {
  if (size_[0] == 0 || size_[1] == 0) return constant_;
  const float w = static_cast<float>(size_[0]), h = static_cast<float>(size_[1]);
  if (mapping_ & kEnvironmentSkyMap) {
    // The sky map's coordinates are centred on 0, so 0 lands in the middle of the texture. Its
    // edges do not meet, hence no wrapping of columns.
    const float2 c = skyMapCoordinatesOf(direction);
    return environmentTexel(b_, texture_, size_, (c.x + 1) * 0.5f * w, (c.y + 1) * 0.5f * h, false, grey_) * scale_;
  }
  const float2 uv = latLongCoordinates(direction, mapping_, rotation_);
  // Columns wrap because u = 0 and u = 1 are the same meridian; without that a seam would show.
  float3 texel = environmentTexel(b_, texture_, size_, uv.x * w, uv.y * h, true, grey_);
  // The limit applies before the scale, so a scale of 3 can still give a radiance of 3.
  if (mapping_ & kEnvironmentClampToOne) texel = min(texel, float3{1, 1, 1});
  return texel * scale_;
}

float BoundEnvironment::mapAt(UINT x, UINT y) const { return b_.loadTexel(map_, 0, x, y)[0]; }

// The map holds running sums, so a probability is the difference between neighbours. Row sums of
// 0.2 then 0.5 give row 1 a share of 0.3; column sums of 0.25 then 0.75 within it give 0.5,
// together 0.15.
float BoundEnvironment::texelProbability(UINT x, UINT y) const {
  const UINT rows = mapWidth_ + kImportanceRowDistributionColumn;
  const float row = mapAt(rows, y) - (y > 0 ? mapAt(rows, y - 1) : 0.0f);
  const float column = mapAt(x, y) - (x > 0 ? mapAt(x - 1, y) : 0.0f);
  return std::max(row, 0.0f) * std::max(column, 0.0f);
}

std::optional<EnvironmentSample> BoundEnvironment::sample(const float3& n, float u1, float u2) const {
  if (mapWidth_ == 0) return PathEnvironment::sample(n, u1, u2);
  // The first entry of a distribution that passes `u`, and where `u` falls
  // within its step.
  const auto pick = [](UINT count, float u, const auto& at, float& within) {
    // A binary search that ends on the last entry if none passes `u`. For sums 0.2, 0.2, 0.7 and 1
    // with u = 0.45 it picks entry 2, halfway through its step; entry 1, with no step, cannot be
    // picked.
    UINT low = 0, high = count - 1;
    while (low < high) {
      const UINT mid = low + (high - low) / 2;
      if (at(mid) > u) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    const float below = low > 0 ? at(low - 1) : 0.0f, step = at(low) - below;
    within = step > 0 ? std::clamp((u - below) / step, 0.0f, 1.0f) : 0.5f;
    return low;
  };
  float inRow = 0, inColumn = 0;
  const UINT y =
      pick(mapHeight_, u1, [&](UINT r) { return mapAt(mapWidth_ + kImportanceRowDistributionColumn, r); }, inRow);
  const UINT x = pick(mapWidth_, u2, [&](UINT c) { return mapAt(c, y); }, inColumn);
  const float2 uv{(static_cast<float>(x) + inColumn) / static_cast<float>(mapWidth_),
                  (static_cast<float>(y) + inRow) / static_cast<float>(mapHeight_)};
  const float3 direction = latLongDirection(uv, mapping_, rotation_);
  // The density comes from pdf itself, so a sampled direction and one found another way are
  // weighted alike. The negated test below also turns away NaN.
  const float density = pdf(n, direction);
  if (!(density > 0)) return std::nullopt;
  return EnvironmentSample{direction, radiance(direction), density};
}

// With a map the density ignores `n`, so directions below the surface have one too.
float BoundEnvironment::pdf(const float3& n, const float3& direction) const {
  if (mapWidth_ == 0) return PathEnvironment::pdf(n, direction);
  const float2 uv = latLongCoordinates(direction, mapping_, rotation_);
  const float up = (mapping_ & kEnvironmentYUp) != 0 ? direction.y : direction.z;
  const float across = std::sqrt(std::max(0.0f, 1 - up * up));
  // At the poles a whole row of texels shrinks to a point and the division below would be by zero.
  if (!(across > 0)) return 0;
  const auto texel = [](float c, UINT count) {
    // A coordinate of exactly 1 would index one past the end, so it is held to the last texel.
    return std::min(static_cast<UINT>(std::max(c, 0.0f) * static_cast<float>(count)), count - 1);
  };
  // Times the texel count, the probability becomes a density over the unit square, which covers 2π
  // by π radians; the sine accounts for rows narrowing towards the poles. An even map gives 1 /
  // (2π²), about 0.051, at the horizon.
  const float area = static_cast<float>(mapWidth_) * static_cast<float>(mapHeight_);
  return texelProbability(texel(uv.x, mapWidth_), texel(uv.y, mapHeight_)) * area /
         (2 * kEnvironmentPi * kEnvironmentPi * across);
}

}  // namespace gpu::shaders
