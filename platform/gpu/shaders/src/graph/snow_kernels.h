#pragma once
// The kernel of the snow node and the preview form it computes:
// - TexSnow: snow settles where the surface faces up. With d the cosine
//   between the shading point's normal and the scene's up direction,
//   s = (d - threshold) / (1 - threshold) clamped to [0, 1] (0 when the
//   threshold is 1 or more) and a = thickness x (1 - e^(-depth_decay s))
//   clamped to [0, 1], the result is surface_tex x (1 - a) + snow_tex x a.
//   Its uvw generator and UV noise do not change the preview.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

void addSnowKernels(std::map<std::string, NodeKernel>& all);

}  // namespace gpu::shaders::node_kernels
