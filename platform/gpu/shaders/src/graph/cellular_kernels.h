#pragma once
// The kernels of the cellular textures, and the preview forms they compute.
// Space is cut into unit cells; cell c holds one feature point, c + 0.5 +
// 0.5 × jitter × g[h(c)] with g and h the device noise table's gradients
// and hash (the cell's centre without a table). F1 and F2 are the
// distances from q to the nearest and second-nearest feature point of the
// 27 cells around q's; "the nearest cell" is the cell of the nearest point.
// q is the uvwgen input (else the point's uvw) over the size. The Poisson
// counts of feature points and fractal layers are not previewed.
// - TexCellular: q = p × size_rcp, jitter 1; v = F1 × spread_rcp (type 0)
//   or (F2 − F1) × spread_rcp (any other type); center_color below low,
//   to edge_color at middle, to bg_color at high, bg_color beyond (linear
//   between the thresholds). `components`: (F1, F2, F2 − F1).
// - TexGranite: q = p / cell_size, jitter randomness; color1_tex, color2_tex
//   or color3_tex (by the nearest cell's hash modulo 3; color1_tex without
//   a table) where F1 < 0.5 × density, else filler_color_tex.
// - TexLeather: q = p / size, jitter randomness; the crease colour where
//   creases is on and F2 − F1 < threshold, else the cell colour; each
//   colour its texture times its multiplier when connected, else the plain
//   colour.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addCellularKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
