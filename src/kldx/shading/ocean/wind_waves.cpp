/*
 * Builds a list of wave components whose frequencies start at the wind's peak and grow by a factor
 * of 1.3. generate resizes the list first, so a failure leaves the outputs alone, then takes a
 * component's energy from the spectrum density times the step to the next frequency. The summed
 * energy sets the normaliser at the end.
 */
#include "wind_waves.h"

#include <cmath>

namespace kldx {

namespace {

constexpr float kGravity = 9.8f;
// Peak angular frequency of a fully developed sea times the wind speed
// (0.877 g).
constexpr float kPeak = 8.5946f;
constexpr float kStep = 1.3f;

}  // namespace

bool WaveSpectrum::resize(int32_t count) {
  const int32_t old = components_.count();
  if (!components_.setCount(count)) return false;
  for (int32_t i = old; i < components_.count(); ++i) components_[i] = {1.0f, 1.0f, 0.0f, 1.0f, 1};
  return true;
}

bool WaveSpectrum::generate(int32_t count, float scale) {
  uint32_t r = seed;
  r = ((((r >> 16) ^ r) >> 7) ^ (((r << 3) ^ r) << 10) ^ r) + 7;

  const float windSpeed = std::sqrt(windX * windX + windY * windY);
  const float peak = kPeak / (windSpeed + 1e-6f);
  if (!resize(count)) return false;
  const double inverse = 1.0 / (static_cast<double>(windSpeed) + 1e-6);
  directionX = static_cast<float>(windX * inverse);
  directionY = static_cast<float>(windY * inverse);
  frequencyScale = scale;
  amplitudeTotal = 0;

  float energy = 0;
  float omega = peak;
  const float u = std::sqrt(windX * windX + windY * windY);
  const float gOverU4 = std::pow(kGravity / u, 4.0f);
  for (int32_t i = 0; i < components_.count(); ++i) {
    // Two generator steps per component: the high half of the second and the high half of the
    // first make up `random`.
    const uint32_t a1 = r * 1103515245u + 12345u;
    r = a1 * 1103515245u + 12345u;
    const uint32_t random = (r & 0xffff0000u) | (a1 >> 16);

    const float k = omega * omega / kGravity;
    float dOmega = kStep * omega - omega;
    // After many steps omega overflows, and infinity minus infinity is NaN; a zero width gives
    // such a component no energy.
    if (!std::isfinite(dOmega)) dOmega = 0;
    const float omega4 = omega * omega * omega * omega;
    const float density = omega4 == 0 ? 0.0f : 0.76832f * std::exp(-0.74f * gOverU4 / omega4) / (omega4 * omega);
    const float e = 3.3f * density * dOmega;
    energy += e;
    const float amplitude = e > 0 ? std::sqrt(e) : 0.0f;
    amplitudeTotal += amplitude;
    components_[i] = {omega * scale, omega, amplitude, k, random};
    omega *= kStep;
  }
  // No energy, as with a count of 0, gives 0 instead of a division by zero.
  amplitudeNormaliser =
      std::fabs(energy) > 1e-6f ? heightFactor * 0.2f * kGravity / (peak * peak) / std::sqrt(energy) : 0.0f;
  trailing0 = 0;
  trailing1 = 1.0f;
  return true;
}

}  // namespace kldx
