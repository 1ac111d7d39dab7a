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
// - TexBerconTile: over its prepared rows (pattern styles; the herringbone,
//   style 1, is not previewed and reads the tile colour). q = uv /
//   tile_size (where not 0); the pattern repeats every total height ×
//   tile_height in v, each row every row width × tile_width in u after its
//   shift × tile_width; the row and the tile within it are found by their
//   heights × tile_height and widths × tile_width. noise_color2 (the
//   mortar) where q lies within edge_width / 2 of its tile's left or right
//   side or edge_height / 2 of its top or bottom, else noise_color1 (the
//   tile). Maps, softening, rounding and random variations are not
//   previewed.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addPatternKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
