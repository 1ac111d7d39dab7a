#pragma once
// Shading graphs evaluated on the CPU: the kernels of the node types, each
// registered in the ray-tracing library as the callable of its type, and a
// walk over one graph of the node data stream.
//
// A node block (32-bit words): 0 type index, 1 length, 2 result slot, 3 the
// selected output's id (types with several outputs), 4 the result size
// (types with outputs of different sizes), 5 the graph's own result words
// (types with sub-graph inputs); then flag words and input values at the
// offsets of the type's layout. A texture input whose connected bit is set
// holds the result slot of its source; otherwise its constant floats.
// Results live in the calling worker's local results, from its base on.
//
// What the kernels compute (the preview forms):
// - TexFloatToColor: (v, v, v, 1), v = 1 - input when `invert`.
// - TexVectorToColor: (x, y, z, 1).
// - Float3ToAColor: (float1, float2, float3, alpha), each 1 - x when
//   `invert`.
// - TexInvert: 1 - the colour, the alpha too when `invert_alpha`.
// - TexMix: color1 x (1 - t) + color2 x t, t = the mean of mix_map's colour
//   when connected, else mix_amount.
// - TexAColorOp: a = color_a x mult_a, b = color_b x mult_b per channel;
//   the output's operation per colour channel (the default output: the one
//   `mode` names), the colour outputs with alpha = result_alpha; red, green,
//   blue, alpha of a; intensity the mean of a's colour. Division, fmod and
//   logarithms give 0 where undefined; the bias and gain outputs give a.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gpu {
class Bindings;
}

namespace gpu::shaders {

// How far a UVW generator read for a bump graph's U or V variation moves
// its input coordinates (its bump flags, bit 0 along u, bit 1 along v): the
// variations less the height, over this, are the height's derivatives.
inline constexpr float kBumpSamplingOffset = 1.0f / 1024.0f;

// Words of the device's gradient-noise table (ShadingEval::noiseTable).
inline constexpr size_t kNoiseTableWords = 1024;

// The shading point the graph is evaluated at.
struct ShadingPoint {
  std::array<float, 3> uvw{};
  // The coordinates of each entry of the material's UV channel list, which
  // a generator's channel index names (uv_set_local_idx), for the first
  // `channelCount` entries; the others read `uvw`.
  static constexpr int32_t kChannels = 8;
  std::array<std::array<float, 2>, kChannels> channelUV{};
  // Their third coordinates (0 for channels of two).
  std::array<float, kChannels> channelW{};
  int32_t channelCount = 0;
  // The width one sample covers in `uvw`'s units; negative when not known
  // (gpu/textures/scene_texture_sampling.h).
  float footprint = -1.0f;
  // The surface's unit normal and the scene's up direction, in world space.
  std::array<float, 3> normal{0, 0, 1};
  std::array<float, 3> up{0, 0, 1};
  // Where the point lies, for the generators that place by position: the
  // object-space vertex at displacement. Hits carry none, and such
  // generators then read the uvw.
  std::array<float, 3> position{};
  bool hasPosition = false;
  // The scene's animation time in seconds (0 where the caller has none).
  float time = 0;
};

// One worker's view of an evaluation.
struct ShadingEval {
  const uint32_t* nodes = nullptr;
  size_t nodeWords = 0;
  float* locals = nullptr;
  size_t localWords = 0;
  const ShadingPoint* point = nullptr;
  // The device's gradient-noise table, kNoiseTableWords words: a
  // permutation of 0-255, then 256 gradients as the bits of their x, y and
  // z; null where there is none, and noises then read 0. Graphs of the
  // bound node stream take it from t40 (gpu/graph/material_eval.h).
  const uint32_t* noiseTable = nullptr;
  // Set by evaluateShadingGraph for the kernels that evaluate sub-graphs:
  // the kernels by type and how deep the walk is nested.
  const std::vector<void (*)(const ShadingEval&, uint32_t, uint32_t)>* kernelsByType = nullptr;
  uint32_t depth = 0;
  // The device's views, scene texture slot s at t(170 + s); null where there
  // are none, and bitmaps then read as having no texture.
  const Bindings* textures = nullptr;
};

// The 16 parameter bytes of a node callable.
struct NodeCallParams {
  uint32_t block;
  uint32_t localBase;
  const ShadingEval* eval;
};
static_assert(sizeof(NodeCallParams) == 16);

using NodeKernel = void (*)(const ShadingEval& eval, uint32_t block, uint32_t localBase);

constexpr uint32_t kMaxSubgraphDepth = 8;

// The kernel of the callable of that name, null when there is none.
NodeKernel findNodeKernel(const std::string& callableName);
// Registers the node callable of that name: its kernel, or a recorder for a
// type without one.
void addNodeTypeCallable(const std::string& callableName);
// The node kernels by type index of the node data stream, laid out as the
// ray-tracing library lays out its node callables. The node type table is
// fixed, so the first registration sets it for good; null before it.
void publishNodeKernels(const std::vector<std::string>& callableNames);
const std::vector<NodeKernel>* publishedNodeKernels();
// Evaluates the graph whose first word is `start`, block after block, with
// the kernels by type index; false when a block has no kernel or leaves the
// stream or the local results, or when sub-graphs nest deeper than
// kMaxSubgraphDepth.
bool evaluateShadingGraph(const ShadingEval& eval, const std::vector<NodeKernel>& kernelsByType, uint32_t start,
                          uint32_t localBase);

}  // namespace gpu::shaders
