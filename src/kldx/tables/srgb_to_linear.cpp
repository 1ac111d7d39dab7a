/*
 * Linearises three channels independently; negative values take the linear branch, so pow never
 * sees a negative base.
 */
#include "srgb_to_linear.h"

#include <cmath>

namespace kldx {
namespace {

float toLinear(float c) { return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

}  // namespace

void srgbToLinear(KUtils::Color& color) {
  color.r = toLinear(color.r);
  color.g = toLinear(color.g);
  color.b = toLinear(color.b);
}

}  // namespace kldx
