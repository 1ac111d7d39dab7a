#pragma once
// The texture bake export, sp_raygen_bakeTexture. It reads the scene's
// binding layout:
//   u70  s_bake      the bake target, a 2-D texture of four 32-bit floats
//   u65  s_counters  word 0 hands out texels
//   b7   s_control   the dispatch constants (byte offsets below)
// Persistent threads take texels from counter word 0 up to width x height;
// texel (x, y) of the target gets the point of the baked rectangle at its
// centre, (u, v, 0, 1) with
//   u = first min + (x + 0.5) / width  x (first max - first min)
//   v = second min + (y + 0.5) / height x (second max - second min).
// Light texture bakes (kinds 1, 3 and 5) write instead the light texture's
// texel there (lightTextureTexel, gpu/lights/light_sampling.h), which also reads
// the scene's material tables and textures. Other bakes with a graph
// offset of 0 or more evaluate the graph of the bound node stream (t24)
// starting there at uvw (u, v, 0) and write the four words at the result
// slot of its local results: a colour output's (r, g, b, a); zeros where
// the graph cannot be evaluated (no graph at that offset, a node without a
// kernel). A graph offset of -1 keeps the point.

#include <optional>
#include <string>

#include "gpu/raytracing.h"

namespace gpu::shaders {

// Byte offsets of the bake's words in the dispatch constants.
inline constexpr UINT kBakeSourceKey = 176;
inline constexpr UINT kBakeKind = 180;
inline constexpr UINT kBakeWidth = 184;
inline constexpr UINT kBakeHeight = 188;
// Four floats: first-axis min, max, second-axis min, max.
inline constexpr UINT kBakeRectangle = 192;
inline constexpr UINT kBakeGraphOffset = 208;
inline constexpr UINT kBakeResultSlot = 212;

// The bake export's kernel, for that name only.
std::optional<ShaderExport> textureBakeKernel(const std::string& name);

}  // namespace gpu::shaders
