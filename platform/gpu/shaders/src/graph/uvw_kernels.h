#pragma once
// The kernels of the UVW generators, and what they compute.
// - UVWGenChannel: the point's uvw through uvw_transform, then
//   tex_transform, divided by coverage per component, each of u, v and w
//   wrapped into [0, 1) when its wrap flag is 1; (u, v, w, 1) for the
//   default output, (u, v, w) for uvw_coords. crop_u, crop_v and crop_w
//   (words 33 to 35, 1 on) crop the texture to its square: where a cropped
//   component lies outside [0, 1] before wrapping, the uvw is not valid and
//   the default output's fourth value is 0 (the readers of a uvwgen, such
//   as TexBitmap, then take their nouvw_color). uv_set_local_idx (word 61)
//   names the entry of the material's UV channel list whose coordinates
//   stand for the point's uvw (-1: the default channel's). With is_UVWGenPlanarWorld the point's position stands
//   for its uvw where it has one. Read for a bump graph's U (bump_flags__
//   bit 0) or V (bit 1) variation, the uvw's u or v first grows by
//   bump_sampling_offset__.
// - MappedTexture: the uvw p of its uvwgen (word 4, connected with bit 1
//   of word 3; else the point's); with the region's corner (u, v) and
//   size (w, h) (words 11 to 14), crop (placement_type, word 10, 1) gives
//   (u + p.u × w, v + p.v × h), place (2) ((p.u − u) / w, (p.v − v) / h);
//   the default output is (u, v, w, valid). valid is the uvwgen's fourth
//   value (0 where a UVWGenChannel crops it off its square), read only when
//   the host set the top bit of word 3, for a source of four words; else 1.
//   tile, wrap, jitter, tile_u, tile_v and the uv noise (words 8, 9, 15 to
//   24) are not previewed. TexUVW: p.
// - TexSampler: uvCoord the point's uvw, uvCoordClamp it clamped to
//   [0, 1], uvCoordTile its floor, frame_time and ray_time the point's
//   time; every other context value is 0 here (the evaluation carries no
//   other context).
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addUVWKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
