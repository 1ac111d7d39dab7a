/*
 * Writes a rectangle's or sphere's current size into the light's GPU record and moves its unit
 * mesh instance to match. Both functions take the frame from `light.shapeFrame()`, so record and
 * instance agree, and hand it back to the caller.
 */
#include "kldx/lights/light_body.h"

#include <bit>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/gpu_light.h"
#include "kldx/lights/gpu_light_kind_block.h"
#include "kldx/lights/light_ex.h"

namespace kldx {
namespace {

using light_kind_block::put;

}  // namespace

LightShape updateRectangleLightShape(GPULight& record, const LightEx& light, TLASWrapper* topLevel) {
  const Directivity lobe = rectangleDirectivity(light.directional->value().asFloat());
  put(record, 140, lobe.value);
  put(record, 144, lobe.ratio);
  const LightShape shape = light.shapeFrame();
  put(record, 132, shape.halfWidth);
  put(record, 136, shape.halfHeight);
  // With a stride of 12 the corners start at 148, 160, 172 and 184, just past the directivity pair
  // at 140 and 144.
  for (int i = 0; i < 4; ++i) put(record, 148 + 12 * i, shape.corners[static_cast<size_t>(i)]);
  if (topLevel && light.instanceIndex != -1) {
    topLevel->setInstanceTransform(light.instanceIndex, rectangleInstanceTransform(shape));
  }
  return shape;
}

LightShape updateSphereLightShape(GPULight& record, const LightEx& light, TLASWrapper* topLevel) {
  const LightShape shape = light.shapeFrame();
  put(record, 132, shape.radius);
  if (topLevel && light.instanceIndex != -1) {
    topLevel->setInstanceTransform(light.instanceIndex, sphereInstanceTransform(shape));
  }
  return shape;
}

}  // namespace kldx
