#pragma once
// The kernels of MaterialX nodes, computing what the MaterialX plug-in
// library's nodes compute on the CPU.
// - ND_sign_float, ND_sign_color4: 1 for components above 0, −1 for all
//   others (zero and NaN too), alpha included.
// - ND_premult_color4: the colour times alpha. ND_unpremult_color4: the
//   colour divided by alpha when |alpha| is at least 1e-6, else unchanged.
// - ND_remap_float: outlow + (outhigh − outlow) × (in − inlow) / (inhigh −
//   inlow), unclamped.
// - ND_circle_float: 1 inside the disc (border included) of `radius` around
//   `center`, else 0, at texcoord when connected, else the point's uv.
#include <map>
#include <string>

#include "gpu/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addMtlxKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
