#pragma once
// The kernels of the nodes that read the shading context, and the preview
// forms they compute: a surface point seen head-on, with no hair strand
// and no vertex colours.
// - TexUVWGenToTexture: (u, v, w, 1) of its uvwgen input, else the point's
//   uvw.
// - TexMeshVertexColorChannel: default_color.
// - TexHairSampler, TexKeloFurSampler: 0 on the float outputs, opaque black
//   on the colour outputs (no strand).
// - TexMaxHairInfo: 0 (no strand).
// - TexFresnel: the reflectance at normal incidence ((n − 1) / (n + 1))²,
//   n = fresnel_ior_tex when connected, else fresnel_ior.
// - TexComplexFresnel: per channel the reflectance at normal incidence of
//   the complex index n + ik, ((n − 1)² + k²) / ((n + 1)² + k²), raised to
//   1 / gamma (gamma not 0 or 1); alpha 1. The hue and saturation
//   adjustments are not previewed.
#include <map>
#include <string>

#include "gpu/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addContextKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
