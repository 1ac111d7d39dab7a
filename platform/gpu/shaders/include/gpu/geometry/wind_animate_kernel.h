#pragma once
// The wind pass's kernel (32 x 1 x 1 threads per group, one vertex a
// thread) with its registers: root constants at b0 space 10, the sub-mesh's
// geometry constants at b1, the wrap and mirror samplers s0 and s1, the
// noise texture t0, triangles t4, original vertices t5, eight data channels
// from t6, animated vertices u2 and velocities u3.
//
// The sway, over the fields it reads:
// - Root constants: `wind` (x, y, z, w) = (sin θ, 0, cos θ, intensity) at
//   byte 0, `windScroll` (slow x, y, fast x, y) at 16, `wind_speed` at 32,
//   `time` at 36, `meterScale` at 40, `assetYUp` at 44.
// - Geometry constants: the bounds (minimum at byte 0, maximum at 16),
//   floats per vertex (36; the position comes first), the special channel
//   kind (96) and slot (100) and the data channels' descriptions (from 112,
//   16 bytes each, components at +8).
// - Up is the object's y when `assetYUp` is not 0, else its z. The wind's
//   (x, z) is its direction over the ground of a y-up frame; a z-up object
//   takes it as (x, -z) in its ground plane (x, y).
// - Weight w of a vertex: its height above the bounds' bottom as a
//   fraction of their height, squared, so that the base stays where it is
//   and the top bends most; a geometry whose special channel kind is 3
//   (a vegetation asset's sway channel) gives the weight as its channel's
//   first component instead, clamped to [0, 1].
// - Gust g: the noise texture's red at the vertex's ground position times
//   `meterScale` plus the slow scroll, through the wrap sampler; flutter f:
//   its green at four times that position plus the fast scroll, through the
//   mirror sampler; both mapped from [0, 1] to [-1, 1]. Without a texture
//   both read -1.
// - Sway s = 0.6 + 0.3 g + 0.1 sin(time x wind_speed x 2 + 2π (slow x +
//   slow y)), the scroll carrying the object's phase.
// - The vertex moves along the wind's ground direction by intensity x 0.1 x
//   (bounds' height) x w x (s + 0.1 f): a tree of 10 units bends its top by
//   about 0.6 units at intensity 1. Its other floats are copied unchanged.
// - Its velocity (three halves) is where it now stands less where the
//   previous dispatch left it, one frame's motion.

#include <string>

namespace gpu::shaders {

// The kernel's bytecode token; the first call registers the kernel.
const std::string& windAnimateToken();

}  // namespace gpu::shaders
