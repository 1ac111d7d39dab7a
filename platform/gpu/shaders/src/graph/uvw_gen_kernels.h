#pragma once
// The kernels of the UVW generators that place or pick coordinates, and
// what they compute, as (u, v, w, 1) on the default output and (u, v, w)
// on uvw_coords. "The point's uvw" is the shading point's.
// - UVWGenExplicit: (u, v, w) of its three float textures when
//   useSeparateParams is not 0, else the first three channels of uvw.
// - UVWGenSelect: the point's uvw through uvw_transform (the generator
//   picked by name is the point's own here).
// - UVWGenObject: the point's uvw through uvw_transform (the preview has
//   no object position).
// The point's uvw of UVWGenMayaPlace2dTexture and UVWGenBercon is that of
// the UV channel-list entry their uv_set_local_idx names (words 44 and 39;
// -1 the default channel).
// - UVWGenMayaPlace2dTexture: from the uvwgen input (else the point's uvw),
//   minus translate_frame; turned by rotate_frame radians about (0.5,
//   0.5); divided by coverage (where not 0); turned by rotate_uv radians
//   about (0.5, 0.5); times repeat, plus offset. With stagger, u gains 0.5
//   in odd rows (floor(v) odd); with mirror_u (mirror_v), u (v) runs back
//   in odd tiles. Each value is its texture when connected. Wrapping,
//   clamping and noise are not previewed.
// - UVWGenBercon: the point's uvw minus offset, divided by size (where not
//   0) per axis, turned by angle_x, angle_y and angle_z degrees about x, y
//   and z in that order; an axis with tile 1 wraps into [0, 1). The random
//   ranges and locks are not previewed.
// - UVWGenRandomizer: the input's uvw (else the point's), as it is in mode
//   0; in any other mode with every random draw taken at 0, i.e. each
//   variance at its minimum: turned by
//   variance_rot_min degrees about (0.5, 0.5), u times variance_uscale_min
//   / 100 plus variance_u_min, v times the same scale (variance_vscale_min
//   / 100 with variance_vscale_unlocked) plus variance_v_min. With crop_u
//   or crop_v (words 30, 31) a u or v outside [0, 1] gives the default
//   output a fourth value of 0 (not valid: the texture reading it takes its
//   nouvw_color). Then wrap_u and wrap_v (words 28, 29) wrap u and v into
//   their tile, 1 repeating it, 2 mirroring every other tile; the tiles
//   meet on whole numbers with wrap_mode (word 32) 1, halfway between them
//   with 0. Flips, steps and tile blends are not previewed.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addUVWGenKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
