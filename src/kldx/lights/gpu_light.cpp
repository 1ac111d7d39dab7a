/*
 * Fills a light record's transforms: the constructor starts from identity, and setTransform stores
 * the given transform beside its inverse.
 */
#include "kldx/lights/gpu_light.h"

namespace kldx {

GPULight::GPULight() { setTransform({KUtils::Matrix::identity(), {}}); }

void GPULight::setTransform(const KUtils::Transform& lightToWorld) {
  this->lightToWorld = lightToWorld.m;
  position = lightToWorld.offset;
  KUtils::Transform inverse = lightToWorld;
  inverse.makeInverse();
  worldToLight = inverse.m;
  inverseOffset = inverse.offset;
}

}  // namespace kldx
