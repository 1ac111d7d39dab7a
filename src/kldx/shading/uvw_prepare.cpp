// Preparation of the UVW generators and the tri-planar projection: what
// their kernels read in derived form, and which parts of the shading context
// their random variations need.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kldx/shading/shading_callback_support.h"

namespace kldx {

namespace {

// Requirement bits: the random sources of the shading context a variation
// draws from.
constexpr int32_t kUVWNeedsRandomA = 0x01000000;
constexpr int32_t kUVWNeedsRandomB = 0x02000000;
constexpr int32_t kUVWNeedsRandomC = 0x04000000;

// The shortest of the three columns of a matrix or transform input.
float shortestColumn(const ShadingNodeInput& input) {
  const float* f = input.floats.data();
  const auto length = [](const float* c) { return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]); };
  return std::min({length(f), length(f + 3), length(f + 6)});
}

void uvwGenObjectPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                         ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  inputOf(node, "minUVScale").floats[0] = shortestColumn(inputOf(node, "uvw_transform"));
}

void uvwGenRandomizerPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flags,
                             ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const int32_t mode = inputOf(node, "mode").intValue;
  if (mode & 0x01) flags |= kUVWNeedsRandomA;
  if (mode & 0x7C) flags |= kUVWNeedsRandomB;
  if (mode & 0x80) flags |= kUVWNeedsRandomC;
}

// A variation input that a node feeds, or whose constant is above the
// threshold, makes the placement vary.
bool berconInputVaries(const ShadingGraph& graph, const ShadingNodeInput& input) {
  if (input.source == kNoSource) return false;
  if (!input.isUnconnected()) return true;
  const auto index = static_cast<size_t>(~input.source);
  return index < graph.constants.size() && graph.constants[index][0] > 1e-4f;
}

void uvwGenBerconPrepare(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flags,
                         ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  static constexpr const char* kVariations[] = {"offset_x2", "offset_y2", "offset_z2", "size_x2", "size_y2",
                                                "size_z2",   "angle_x2",  "angle_y2",  "angle_z2"};
  const bool varies = std::any_of(std::begin(kVariations), std::end(kVariations),
                                  [&](const char* name) { return berconInputVaries(graph, inputOf(node, name)); });
  if (!varies) return;
  if (inputOf(node, "rand_mat").intValue != 0) flags |= kUVWNeedsRandomA;
  if (inputOf(node, "rand_obj").intValue != 0 || inputOf(node, "rand_par").intValue != 0) flags |= kUVWNeedsRandomB;
}

// An axis without a texture of its own (every axis in mode 0) shows the x
// texture.
void triPlanarTakeX(ShadingNode& node, const char* axis, bool sameForAll) {
  ShadingNodeInput& input = inputOf(node, axis);
  if (!sameForAll && input.subgraph) return;
  input.subgraph = inputOf(node, "texture_x").subgraph;
  input.isSet = input.subgraph != nullptr;
}

void triPlanarPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flags,
                      ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const bool sameForAll = inputOf(node, "texture_mode").intValue == 0;
  triPlanarTakeX(node, "texture_y", sameForAll);
  triPlanarTakeX(node, "texture_z", sameForAll);
  const int32_t randomMode = inputOf(node, "random_mode").intValue;
  if (randomMode == 0) flags |= kUVWNeedsRandomA;
  if ((randomMode >= 1 && randomMode <= 5) || randomMode == 7) flags |= kUVWNeedsRandomB;
  if (randomMode == 6) flags |= kUVWNeedsRandomC;
}

const NamedCallbacks kUVWPrepareCallbacks[] = {
    {"UVWGenObject", {nullptr, uvwGenObjectPrepare, nullptr}},
    {"UVWGenRandomizer", {nullptr, uvwGenRandomizerPrepare, nullptr}},
    {"UVWGenBercon", {nullptr, uvwGenBerconPrepare, nullptr}},
    {"TexTriPlanar", {nullptr, triPlanarPrepare, nullptr}},
};

}  // namespace

std::span<const NamedCallbacks> uvwPrepareCallbacks() { return kUVWPrepareCallbacks; }

}  // namespace kldx
