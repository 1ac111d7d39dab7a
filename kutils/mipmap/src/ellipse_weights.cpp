/*
 * Fills a table of Gaussian weights over squared distance and stores the radius where the falloff
 * ends.
 */
#include "kutils/mipmap/ellipse_weights.h"

#include <algorithm>

namespace KUtils {

std::unique_ptr<EllipseWeights> buildEllipseWeights(float sharpness) {
  auto table = std::make_unique<EllipseWeights>();
  // 9.210340397238308 is ln 10000: the last weight is about 1/10000.
  const float r = std::max(1.0f, static_cast<float>(std::sqrt(9.210340397238308 / static_cast<double>(sharpness))));
  table->radius = r;
  // Index 3000 corresponds to the full radius, with exponent -sharpness · r².
  const float c = (sharpness * -0.00033333333f) * (r * r);
  for (int32_t i = 0; i < EllipseWeights::kCount; ++i) table->values[i] = std::exp(static_cast<float>(i) * c);
  return table;
}

}  // namespace KUtils
