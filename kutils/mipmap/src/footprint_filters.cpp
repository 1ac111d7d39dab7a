/*
 * Filters a stretched footprint by taking several probes along the ellipse's major axis, each
 * blended from two mip levels, and averaging them with Gaussian weights. getAnisotropicProbeColor
 * takes the axes from getFootprintEllipse, limits their ratio, then derives the level from the
 * minor axis and the probe count from the ratio. A footprint without finite axes, or one beyond
 * the last level, yields the coarsest pixel, and a nearly round one goes to the box lookup.
 */
#include "kutils/mipmap/footprint_filters.h"

#include "kutils/mipmap/ellipse_footprint.h"

#include <algorithm>
#include <cmath>

namespace KUtils {

namespace {

AColor lerp(const AColor& c0, const AColor& c1, float t) {
  return AColor{{std::fma(t, c1.color.r - c0.color.r, c0.color.r), std::fma(t, c1.color.g - c0.color.g, c0.color.g),
                 std::fma(t, c1.color.b - c0.color.b, c0.color.b)},
                std::fma(t, c1.alpha - c0.alpha, c0.alpha)};
}

// The sum is not normalised here; the caller adds up the weights and divides at the end.
void accumulate(AColor& sum, const AColor& c, float w) {
  sum.color.r = std::fma(w, c.color.r, sum.color.r);
  sum.color.g = std::fma(w, c.color.g, sum.color.g);
  sum.color.b = std::fma(w, c.color.b, sum.color.b);
  sum.alpha = std::fma(w, c.alpha, sum.alpha);
}

}  // namespace

AColor getCoarsestColor(const MipMapBmpFloatBuf& buffer) {
  return buffer.getLevelPixel(0, 0, buffer.getNumLevels() - 1);
}

float usableAnisotropy(float maxAnisotropy) {
  // Written as a negated test so that NaN also ends up as 1.
  if (!(maxAnisotropy >= 1.0f)) return 1.0f;
  // The cap bounds the probe loop: a ratio of 64 gives floor(64 + 64 - 0.5) = 127 probes.
  return std::min(maxAnisotropy, 64.0f);
}

bool getFootprintEllipse(const MipMapBmpFloatBuf& buffer, const Vector2& d1, const Vector2& d2, float blur,
                         FootprintEllipse& out) {
  const float w = static_cast<float>(buffer.getWidth());
  const float h = static_cast<float>(buffer.getHeight());
  const float au = (w * d1.x) * blur, av = (h * d1.y) * blur;
  const float bu = (w * d2.x) * blur, bv = (h * d2.y) * blur;
  const auto [a, b, c, f] = getEllipseTerms(au, av, bu, bv);
  if (!std::isfinite(f)) return false;
  const float invF = 1.0f / f;
  const float p = b * invF;
  const float q = (a - c) / f;
  const float root = std::sqrt(std::fma(q, q, p * p));
  const float s = a + c;
  // Inverts the eigenvalues of the form divided by f; the doubling below completes the squared
  // semi-axis. For a=1, b=0, c=4, f=4, root is 0.75 and s·invF is 1.25, so majorInv is 2 and major
  // is 2, while minor is 1.
  const float majorInv = 1.0f / std::fma(s, invF, -root);
  const float minorInv = 1.0f / std::fma(s, invF, root);
  const float major = std::sqrt(majorInv + majorInv);
  const float minor = std::sqrt(minorInv + minorInv);
  // With f = 0 the divisions above produce infinities or NaN, which this test turns into false.
  if (!std::isfinite(major) || !std::isfinite(minor)) return false;
  // Axes of at least one texel keep the level's logarithm from going negative. p and q stay
  // unclamped because they carry the direction.
  out = FootprintEllipse{std::max(major, 1.0f), std::max(minor, 1.0f), p, q};
  return true;
}

AColor getAnisotropicProbeColor(const MipMapBmpFloatBuf& buffer, const Vector2& uv, const Vector2& d1,
                                const Vector2& d2, const EWAParams& params, int32_t wrapMode) {
  FootprintEllipse e;
  if (!getFootprintEllipse(buffer, d1, d2, params.footprintScale, e)) return getCoarsestColor(buffer);
  const float w = static_cast<float>(buffer.getWidth());
  const float h = static_cast<float>(buffer.getHeight());
  // Half the angle of (q, p) is the minor axis direction; adding π/2 turns it to the major axis.
  const auto theta = static_cast<float>(
      std::fma(0.5, std::atan2(static_cast<double>(e.p), static_cast<double>(e.q)), 1.5707963705062866));
  const float maxAnisotropy = usableAnisotropy(params.maxAnisotropy);
  float major = e.major, minor = e.minor;
  if (major / minor > maxAnisotropy) {
    // Shortens major and widens minor while keeping their product: 32 and 1 with a limit of 8
    // become 16 and 2.
    major = std::sqrt((minor * maxAnisotropy) * major);
    minor = major / maxAnisotropy;
  }
  const auto level = static_cast<float>(std::log(static_cast<double>(minor)) * 1.4426950408889634);
  const int32_t levels = buffer.getNumLevels();
  if (level >= static_cast<float>(levels)) return buffer.getLevelPixel(0, 0, levels - 1);
  const auto probes = static_cast<int32_t>(std::floor((major / minor) + (major / minor) - 0.5f));
  // Ratios below 1.25 end here. This also keeps probes - 1 from being zero in the division below.
  if (probes <= 1) {
    return buffer.lookupBox(uv, Vector2{std::fabs(d1.x) + std::fabs(d2.x), std::fabs(d1.y) + std::fabs(d2.y)},
                            wrapMode);
  }
  // The probes spread over 2·(major - minor) texels: axes 4 and 1 give 7 probes, 6 gaps and a step
  // of 1.
  const double span = static_cast<double>(2.0f * (major - minor)) * (1.0 / static_cast<double>(probes - 1));
  const auto stepU = static_cast<float>(std::cos(static_cast<double>(theta)) * span);
  const auto stepV = static_cast<float>(std::sin(static_cast<double>(theta)) * span);
  const auto l0 = static_cast<int32_t>(std::floor(level));
  const float frac = level - static_cast<float>(l0);
  const float texStepU = stepU * (1.0f / w), texStepV = stepV * (1.0f / h);
  const float len2 = std::fma(stepV, stepV, stepU * stepU);
  const float invM2 = (1.0f / major) * (1.0f / major);
  const float falloff = (invM2 * params.alpha) * len2;
  AColor sum{};
  float weightSum = 0.0f;
  auto probe = [&](const Vector2& at, float weight) {
    const AColor c0 = buffer.getLevelColor(at, l0, wrapMode);
    const AColor c1 = buffer.getLevelColor(at, l0 + 1, wrapMode);
    accumulate(sum, lerp(c0, c1, frac), weight);
    weightSum += weight;
  };
  // i counts half steps from the centre. Five probes use i = 0, 2, 4, for offsets 0, ±1, ±2; four
  // use i = 1, 3, for ±0.5, ±1.5.
  for (int32_t i = probes % 2 == 0 ? 1 : 0; i <= probes; i += 2) {
    const float offU = (texStepU * static_cast<float>(i)) * 0.5f;
    const float offV = (texStepV * static_cast<float>(i)) * 0.5f;
    const float weight = std::exp((static_cast<float>(i * i) * -0.25f) * falloff);
    probe(Vector2{uv.x + offU, uv.y + offV}, weight);
    // The centre has no mirror image and must not be counted twice.
    if (i != 0) probe(Vector2{uv.x - offU, uv.y - offV}, weight);
  }
  const float inv = 1.0f / weightSum;
  return AColor{{sum.color.r * inv, sum.color.g * inv, sum.color.b * inv}, sum.alpha * inv};
}

}  // namespace KUtils
