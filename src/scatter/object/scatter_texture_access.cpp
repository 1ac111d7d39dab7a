#include "scatter/object/scatter_texture_access.h"

#include <algorithm>
#include <cmath>

namespace kldx {

namespace {

// round((x - low) / (high - low) x (count - 1)) held to 0..count - 1; 0 for
// a range of zero width (or one that is not a number).
int32_t nearestIndex(float x, float low, float high, int32_t count) {
  const float span = high - low;
  if (!(span != 0) || count <= 1) return 0;
  const float at = (x - low) / span * static_cast<float>(count - 1) + 0.5f;
  if (!(at > 0)) return 0;
  if (at >= static_cast<float>(count - 1)) return count - 1;
  return std::clamp(static_cast<int32_t>(at), 0, count - 1);
}

// The pixel index of coordinate `t` over `size` pixels: outside the unit
// interval wrapped into it when tiling, held to the edge pixels otherwise
// (1 itself is the last pixel, not the first again).
int32_t pixelIndex(float t, bool tile, int32_t size) {
  if (!std::isfinite(t)) return 0;
  const float f = tile && (t < 0 || t > 1) ? t - std::floor(t) : std::clamp(t, 0.0f, 1.0f);
  const auto at = static_cast<int32_t>(f * static_cast<float>(size));
  return std::clamp(at, 0, size - 1);
}

}  // namespace

bool placeUVW(const ScatterUVWPlacement& placement, KUtils::Vector& p) {
  const KUtils::Transform& u = placement.uvwTransform;
  const KUtils::Transform& t = placement.texTransform;
  p = t.m * (u.m * p + u.offset) + t.offset;
  const std::array<float, 3> coverage{placement.coverage.x, placement.coverage.y, placement.coverage.z};
  std::array<float, 3> c{p.x, p.y, p.z};
  bool valid = true;
  for (size_t i = 0; i < 3; ++i) {
    c[i] /= coverage[i];
    // Cropping tests the component before it wraps: the texture does not
    // repeat off its square.
    if (placement.crop[i] && !(c[i] >= 0.0f && c[i] <= 1.0f)) valid = false;
    if (placement.wrap[i]) c[i] -= std::floor(c[i]);
  }
  const auto& [u0, v0, w, h] = placement.region;
  if (placement.regionType == 1) {
    c[0] = u0 + c[0] * w;
    c[1] = v0 + c[1] * h;
  } else if (placement.regionType == 2) {
    c[0] = (c[0] - u0) / w;
    c[1] = (c[1] - v0) / h;
  }
  p = {c[0], c[1], c[2]};
  return valid;
}

void ScatterTextureData::reset() {
  texels.reset();
  rowPitch = 0;
  width = height = kScatterBakeResolution;
  minU = minV = 0;
  maxU = maxV = 1;
  kind = 0;
}

const float* lookupTexel(const ScatterTextureData& slot, float u, float v) {
  if (!slot.baked()) return nullptr;
  const int32_t col = nearestIndex(u, slot.minU, slot.maxU, slot.width);
  const int32_t row = nearestIndex(v, slot.minV, slot.maxV, slot.height);
  const size_t at = static_cast<size_t>(row) * static_cast<size_t>(slot.rowPitch) + static_cast<size_t>(col) * 4;
  return at + 4 <= slot.texels->size() ? slot.texels->data() + at : nullptr;
}

std::vector<float> bakeMapImage(const ScatterMapImage& image, const ScatterMapSource& source,
                                const ScatterBakeRequest& request, int32_t& rowPitch) {
  rowPitch = 0;
  std::vector<float> texels;
  if (image.width <= 0 || image.height <= 0 || request.width <= 0 || request.height <= 0 ||
      image.rgba.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    return texels;
  }
  rowPitch = request.width * 4;
  texels.resize(static_cast<size_t>(rowPitch) * static_cast<size_t>(request.height));
  // Texel k of n stands at the k-th of n evenly spaced points from the
  // range's start to its end, as the lookup rounds to it.
  const auto at = [](int32_t k, int32_t n, float low, float high) {
    return n > 1 ? low + (high - low) * static_cast<float>(k) / static_cast<float>(n - 1) : low;
  };
  for (int32_t r = 0; r < request.height; ++r) {
    const float v = at(r, request.height, request.minV, request.maxV);
    float* out = texels.data() + static_cast<size_t>(r) * static_cast<size_t>(rowPitch);
    for (int32_t c = 0; c < request.width; ++c) {
      KUtils::Vector p{at(c, request.width, request.minU, request.maxU), v, 0};
      const float* pixel = source.noUvwColor.data();
      if (placeUVW(source.placement, p)) {
        const int32_t x = pixelIndex(p.x, source.tileU, image.width);
        const int32_t y = pixelIndex(p.y, source.tileV, image.height);
        pixel = image.rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
      }
      std::copy_n(pixel, 4, out + static_cast<size_t>(c) * 4);
    }
  }
  return texels;
}

ScatterTextureEvaluator::ScatterTextureEvaluator(const ScatterTextureData& slot, bool planarMapping)
    : planarMapping_(planarMapping) {
  // The raster and its ranges only: the source's graph belongs to the slot,
  // which may drop it while a generation still holds this evaluator.
  slot_.texels = slot.texels;
  slot_.rowPitch = slot.rowPitch;
  slot_.width = slot.width;
  slot_.height = slot.height;
  slot_.minU = slot.minU;
  slot_.maxU = slot.maxU;
  slot_.minV = slot.minV;
  slot_.maxV = slot.maxV;
  slot_.kind = slot.kind;
}

const float* ScatterTextureEvaluator::texel(const Harnel::IShadeContext& context) const {
  const Harnel::Dir uv = context.getUVW(planarMapping_ ? 0 : 1);
  return lookupTexel(slot_, uv.x, uv.y);
}

Harnel::AColor ScatterTextureEvaluator::evaluateColor(const Harnel::IShadeContext& context) const {
  const float* t = texel(context);
  return t ? Harnel::AColor{t[0], t[1], t[2], 1.0f} : Harnel::AColor{0, 0, 0, 1};
}

std::array<float, 2> ScatterTextureEvaluator::evaluateFloat(const Harnel::IShadeContext& context) const {
  const float* t = texel(context);
  return {t ? t[0] : 1.0f, 1.0f};
}

Harnel::SharedPtr<const Harnel::IMapEvaluator> ScatterTextureHandler::createEvaluator() const {
  return Harnel::makeSharedPtr<ScatterTextureEvaluator>(slot_, planarMapping_);
}

}  // namespace kldx
