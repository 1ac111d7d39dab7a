#pragma once
// The view volume a scatter's camera clipping keeps its copies in, from a
// scene camera, in the engine's frame.
#include "scatter/engine/cached_config.h"
#include "scatter/object/scatter_axis_swap.h"

namespace kldx {

class CameraEx;

// A perspective camera gives the pyramid through the corners of its image
// one unit ahead, an orthographic one the cuboid of its image; the
// panoramic types see all round and give no view volume (kind 3). An
// image of no size counts as square.
Harnel::Scatter::DependentConfig::CameraClipping scatterCameraView(const CameraEx& camera,
                                                                   const ScatterAxisSwap& swap);

}  // namespace kldx
