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
// - TexFalloff: t = the Fresnel reflectance at normal incidence of
//   fresnel_ior for type 2, else 0 (every other type reads its near end
//   head-on); blend_input instead with use_blend_input; t from color1 to
//   color2, and t itself on blend_output.
// - TexThinFilm: per colour channel the head-on reflectance of a film of
//   index ior_film and thickness d (nm) between ior_ext and ior_int, at
//   650, 510 and 475 nm: (r12² + r23² + 2 r12 r23 cos δ) / (1 + r12² r23²
//   + 2 r12 r23 cos δ), r12 = (ior_ext − ior_film) / (ior_ext + ior_film),
//   r23 = (ior_film − ior_int) / (ior_film + ior_int), δ = 4π ior_film d /
//   λ, d = thickness_min + (thickness_max − thickness_min) × the mean of
//   thickness_map; raised to 1 / gamma (gamma not 0 or 1); alpha 1. Hue
//   and saturation adjustments are not previewed.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addContextKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
