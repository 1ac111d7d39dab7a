#pragma once
// The kernels of MaterialX nodes, computing what the MaterialX plug-in
// library's nodes compute on the CPU.
// - ND_sign_float, ND_sign_color4: 1 for components above 0, −1 for all
//   others (zero and NaN too), alpha included.
// - ND_premult_color4: the colour times alpha. ND_unpremult_color4: the
//   colour divided by alpha when |alpha| is at least 1e-6, else unchanged.
// - ND_remap_float: outlow + (outhigh − outlow) × (in − inlow) / (inhigh −
//   inlow), unclamped.
// The patterns read texcoord when it is connected, else the point's uv.
// - ND_circle_float: 1 inside the disc (border included) of `radius` around
//   `center`, else 0. ND_cloverleaf_float: the same for four discs of that
//   radius around center ± radius along each axis, at twice the uv.
//   ND_hexagon_float: inside the regular hexagon of inradius `radius`, flat
//   sides facing ±x.
// - ND_checkerboard_color3: color1 where floor(u × tiling − offset) +
//   floor(v × tiling − offset) is odd, else color2.
// - ND_grid_color3: 1 on the lines of `thickness` around each integer of the
//   tiled and offset uv (every other row shifted by 0.5 when `staggered` is
//   1), else 0.
// - ND_tiledcircles_color3, ND_tiledcloverleafs_color3,
//   ND_tiledhexagons_color3: the shape of `size` in every cell of the tiled
//   and offset uv, the rows staggered (a hexagonal lattice for circles and
//   hexagons) when `staggered` is 1; as a grey.
// - ND_ramp4_color4, ND_ramp4_float: the four corner values blended
//   bilinearly at the uv clamped to [0, 1]; alpha 1.
// - ND_remap_color4 (colour bounds), ND_remap_color4FA (float bounds): the
//   float remap per channel, alpha included.
// - ND_separate4_color4: the input for the default output, its channels for
//   outr to outa.
// - ND_huniformcubic_*, ND_huniformramp_* and ND_hinvlinear_float: the
//   uniform ramp of `num` keys (0 below 1, 11 from 11 on) at `ramp`: cubic
//   through the keys, linear between them, or the position at which the
//   keys reach the value, per channel.
// - ND_magnitude_vector4: the length of the first num_axis (2 to 4)
//   components of `in`.
// - ND_place2d_vector2: (u − pivot) / scale (each at least 1e-6 in size),
//   turned by `rotate` degrees, plus pivot − offset.
// - ND_rotate2d_vector2, ND_rotate3d_vector3: `in` turned by `amount`
//   degrees about z, or about `axis`.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addMtlxKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
