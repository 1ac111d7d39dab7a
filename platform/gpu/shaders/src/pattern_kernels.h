#pragma once
// The kernels of the tiled pattern textures, and the preview forms they
// compute. With the uvwgen input's uv (else the point's), x = frac(u) and
// y = frac(v) are the place within a tile.
// - TexGrid: line_color where min(x, 1 − x) < u_width / 2 or min(y, 1 − y)
//   < v_width / 2 (lines centred on the tile edges), else fill_color.
// - TexBulge: a grey of b(x, u_width) × b(y, v_width), b(s, w) = min(s,
//   1 − s) / (w / 2) clamped to [0, 1] (1 for w ≤ 0).
// - TexCloth: a thread along u where |y − 0.5| < u_width / 2, along v where
//   |x − 0.5| < v_width / 2; where both cross, u_color in tiles with
//   floor(u) + floor(v) even, else v_color; one thread its colour; else
//   gap_color. Waves and randomness are not previewed.
// - TexSwirl: two arms about (center_x, center_y): with the point at
//   distance r and angle θ from the centre, a = θ + twist × swirl_intensity
//   × r and t = 0.5 + 0.5 sin 2a, spread by color_contrast about 0.5,
//   clamped to [0, 1] and times swirl_amount; t from color1 to color2. The
//   detail and seed are not previewed.
#include <map>
#include <string>

#include "gpu/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addPatternKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
