#pragma once
// The sky of the sun-and-sky environment from its 672 parameter bytes: the
// one evaluation that both the CPU sky model and the "Sky Bake" kernel run,
// so that the baked texture shows the sky the model describes.
//
// For a unit direction v with k its cosine to `up` (clamped to [-1, 1]):
//  - a horizon offset o scales the zenith angle by (pi - o) / pi;
//  - with ground blending, models other than 4 show `ground` for k <= 0.001
//    and model 4 for k <= -blendCosine;
//  - the luminance Y at max(k, 0.001) and the angle g to the sun is, for
//    model 1 the clear-sky distribution (10.98 e^(-3g) + 1 + 0.4945 x^2)
//    (1 - e^(-0.32 / k)) with x = 0.99999 cos g, times `cieFactor`; for
//    model 2 (1 + 2k) times `cieFactor`; for the others the Perez function
//    F(k, g) = (1 + A e^(B / k))(1 + C e^(D g) + E cos^2 g) over
//    `perezZenith`, times `zenithLuminance`;
//  - the radiance is `chroma` times Y times `radianceScale`, then blended
//    towards `ground` by s = (3 - 2d) d^2, d = k / blendCosine below the
//    blend cosine (model 4: d = k / (2 blendCosine) + 0.5 within the band
//    of plus and minus the blend cosine); channels below 0 become 0.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gpu::shaders {

// Little-endian, 4-byte fields; colours are the scene's linear RGB.
struct SkyParameters {
  float up[3];                // 0: unit
  int32_t model;              // 12: 0 to 4
  float sunDirection[3];      // 16: unit, towards the sun as the model sees it
  float radianceScale;        // 28: fade, photometric scale and intensity
  float chroma[3];            // 32: the sky's colour, channel mean 1
  float blendCosine;          // 44
  float ground[3];            // 48: the ground's radiance
  float inverseBlendCosine;   // 60: 0 when the blend cosine is 0
  float perez[5];             // 64: A to E of the luminance
  float perezZenith;          // 84: F(0, sun zenith angle)
  float zenithLuminance;      // 88
  float cieFactor;            // 92: normalisation of models 1 and 2
  float horizonOffset;        // 96: radians
  float reserved[143];        // 100: zero
};
static_assert(sizeof(SkyParameters) == 672);

inline constexpr int32_t kSkyModelCieClear = 1;
inline constexpr int32_t kSkyModelCieOvercast = 2;
inline constexpr int32_t kSkyModelPrague = 4;

// The clear-sky luminance distribution before normalisation.
inline double cieClearSkyLuminance(double cosSun, double sinElevation) {
  const double x = 0.99999 * std::clamp(cosSun, -1.0, 1.0);
  const double g = std::acos(x);
  return (10.98 * std::exp(-3 * g) + 1 + 0.4945 * x * x) * (1 - std::exp(-0.32 / sinElevation));
}

inline double perezSkyFunction(const float (&c)[5], double cosTheta, double gamma, double cosGamma) {
  return (1 + c[0] * std::exp(c[1] / cosTheta)) * (1 + c[2] * std::exp(c[3] * gamma) + c[4] * cosGamma * cosGamma);
}

// Writes the radiance towards the unit `direction` into `out`.
inline void evaluateSkyRadiance(const SkyParameters& p, const float (&direction)[3], bool blendGround,
                                float (&out)[3]) {
  double v[3] = {direction[0], direction[1], direction[2]};
  const auto upDot = [&p](const double (&w)[3]) { return w[0] * p.up[0] + w[1] * p.up[1] + w[2] * p.up[2]; };
  double k = std::clamp(upDot(v), -1.0, 1.0);
  if (p.horizonOffset != 0) {
    constexpr double pi = 3.14159265358979323846;
    const double theta = std::acos(k) * (pi - p.horizonOffset) / pi;
    double across[3] = {v[0] - p.up[0] * k, v[1] - p.up[1] * k, v[2] - p.up[2] * k};
    const double length = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
    if (length > 1e-6) {
      for (int i = 0; i < 3; ++i) v[i] = p.up[i] * std::cos(theta) + across[i] * (std::sin(theta) / length);
      const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (double& c : v) c /= norm;
      k = std::cos(theta);
    }
  }
  const bool prague = p.model == kSkyModelPrague;
  if (blendGround && ((!prague && k <= 0.001) || k <= -p.blendCosine)) {
    std::copy(p.ground, p.ground + 3, out);
    return;
  }
  const double raised = std::max(k, 0.001);
  const double cosGamma = std::clamp(v[0] * p.sunDirection[0] + v[1] * p.sunDirection[1] + v[2] * p.sunDirection[2],
                                     -1.0, 1.0);
  double y = 0;
  if (p.model == kSkyModelCieClear) {
    y = cieClearSkyLuminance(cosGamma, raised) * p.cieFactor;
  } else if (p.model == kSkyModelCieOvercast) {
    y = (1 + 2 * raised) * p.cieFactor;
  } else {
    y = perezSkyFunction(p.perez, raised, std::acos(cosGamma), cosGamma) / p.perezZenith * p.zenithLuminance;
  }
  y *= p.radianceScale;
  double s = 1;
  if (blendGround) {
    double d = -1;
    if (!prague && k < p.blendCosine) {
      d = k * p.inverseBlendCosine;
    } else if (prague && k > -p.blendCosine && k < p.blendCosine) {
      d = std::clamp(k * p.inverseBlendCosine * 0.5 + 0.5, 0.0, 1.0);
    }
    if (d >= 0) s = (3 - 2 * d) * d * d;
  }
  for (int i = 0; i < 3; ++i) {
    const double radiance = (1 - s) * p.ground[i] + s * p.chroma[i] * y;
    out[i] = static_cast<float>(std::max(radiance, 0.0));
  }
}

}  // namespace gpu::shaders
