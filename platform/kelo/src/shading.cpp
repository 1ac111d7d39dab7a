#include "kelo/shading.h"

namespace KUtils {

void ShadeResult::reset() {
  for (int g = 0; g < 4; ++g) {
    const float value = (g % 2) ? 1.0f : 0.0f;
    for (float& f : groups[g]) f = value;
  }
  pending = nullptr;
}

ShadeContext* ShadeContext::newContext(int) const { return new ShadeContext(); }

void ShadeContext::release() { delete this; }

void shadeBSDF(ShadeContext& context, BSDFSampler* sampler) {
  if (sampler) sampler->shade(context, context.getMtlResult());
}

}  // namespace KUtils
