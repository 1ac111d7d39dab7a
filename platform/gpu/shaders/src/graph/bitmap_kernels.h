#pragma once
// The kernel of the bitmap node and the preview form it computes:
// - TexBitmap: (u, v) = the first two of its uvwgen input when connected,
//   else of the point's uvw. Tiled (bitmap_tex_id -2), tile (floor u,
//   floor v) of num_tiles_u x num_tiles_v takes its slot from
//   bitmap_tiled_tex_ids (row-major, u + num_tiles_u v) and is read at the
//   fractions of u and v; outside the tiles there is no texture. Otherwise
//   the texture of slot bitmap_tex_id repeats. Texel row 0 is v = 1 (images
//   are stored top row first); the texel is filtered bilinearly at one
//   level. Its colour is decoded from sRGB for bitmap_color_space 2 and,
//   for bitmap_color_space 1, raised to bitmap_inv_gamma (when positive:
//   1 / the buffer's "gamma", the exponent a texture slot of colour space 1
//   takes), negative channels become 0 unless allow_negative_colors, and alpha
//   is 1 with bitmap_force_alpha_to_one. Without a texture (slot -1, an
//   empty tile, a slot whose view holds no texture, or no device views), or
//   where the connected uvwgen marks its uvw not valid (a fourth value of 0:
//   UVWGenChannel's crop words, passed on by a MappedTexture; read only when
//   the host set the top bit of word 3, for a source of four words), the
//   result is nouvw_color. The automatic colour space (3) decodes from sRGB
//   when the texture's record says its file stores sRGB-encoded values;
//   Maya compatibility is not previewed.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

void addBitmapKernels(std::map<std::string, NodeKernel>& all);

}  // namespace gpu::shaders::node_kernels
