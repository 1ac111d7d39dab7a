#pragma once
// The bodies of rectangle and sphere lights at each GPU light update: the
// shape's block of the light's GPU record, and the unit mesh instance
// stretched and moved onto the shape.

#include "kldx/lights/light_shape.h"

namespace kldx {

struct GPULight;
class LightEx;
class TLASWrapper;

// Half sizes, directivity and world corners into the record's kind block;
// the light's instance (when it has one and `topLevel` is given) becomes
// the unit rectangle stretched to the shape. The shape's frame.
LightShape updateRectangleLightShape(GPULight& record, const LightEx& light, TLASWrapper* topLevel);
// The radius into the record's kind block; the instance becomes the unit
// sphere scaled by it. The shape's frame.
LightShape updateSphereLightShape(GPULight& record, const LightEx& light, TLASWrapper* topLevel);

}  // namespace kldx
