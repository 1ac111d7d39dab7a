#include "noise_table.h"

#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace kldx {

namespace {

struct NoiseData {
  std::array<uint32_t, 256> permutation;
  std::array<float, 768> gradients;
};

// Fixed data, the same on every device and every run: the permutation
// starts with the entries below and continues with a fixed shuffle of the
// remaining values; the first gradient is given, the others are spread
// evenly over the sphere (golden-angle spiral).
NoiseData makeNoiseData() {
  NoiseData data{};
  constexpr std::array<uint32_t, 8> kFirst = {160, 255, 147, 103, 61, 86, 90, 116};
  std::array<bool, 256> used{};
  for (size_t i = 0; i < kFirst.size(); ++i) {
    data.permutation[i] = kFirst[i];
    used[kFirst[i]] = true;
  }
  size_t n = kFirst.size();
  for (uint32_t v = 0; v < 256; ++v) {
    if (!used[v]) data.permutation[n++] = v;
  }
  uint32_t state = 0x2545F491u;
  for (size_t i = 255; i > kFirst.size(); --i) {
    state = state * 1664525u + 1013904223u;
    const size_t j = kFirst.size() + (state >> 8) % (i - kFirst.size() + 1);
    std::swap(data.permutation[i], data.permutation[j]);
  }

  data.gradients[0] = -0.21515f;
  data.gradients[1] = -0.946627f;
  data.gradients[2] = -0.240017f;
  const double goldenAngle = std::numbers::pi * (3.0 - std::sqrt(5.0));
  for (int i = 1; i < 256; ++i) {
    const double y = 1.0 - (i + 0.5) / 128.0;
    const double r = std::sqrt(1.0 - y * y);
    const double phi = goldenAngle * i;
    data.gradients[3 * i] = static_cast<float>(r * std::cos(phi));
    data.gradients[3 * i + 1] = static_cast<float>(y);
    data.gradients[3 * i + 2] = static_cast<float>(r * std::sin(phi));
  }
  return data;
}

}  // namespace

void buildGradientNoiseTable(KUtils::Table<uint32_t>& table) {
  static const NoiseData data = makeNoiseData();
  table.setCount(kNoiseTableWords, true);
  for (int32_t i = 0; i < 256; ++i) table[i] = data.permutation[i];
  for (int32_t i = 0; i < 768; ++i) table[256 + i] = std::bit_cast<uint32_t>(data.gradients[i]);
}

}  // namespace kldx
