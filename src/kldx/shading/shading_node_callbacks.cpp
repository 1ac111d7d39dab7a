#include "kldx/shading/shading_node_callbacks.h"

#include <array>

namespace kldx {

namespace {

// Types whose consumers read what feeds their first input: such a node
// reaches the GPU only as a graph output fed by a constant.
bool passThroughFirstInput(ShadingGraph&, ShadingNode&, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  inputIndexOut = 0;
  return true;
}

constexpr std::array<std::string_view, 5> kPassThroughTypes = {"TexAColor", "TexDirt", "FloatToTex", "TexFloat",
                                                               "TexFloatConstant"};

}  // namespace

ShadingNodeCallbacks nodeCallbacks(std::string_view typeName) {
  ShadingNodeCallbacks callbacks;
  for (const std::string_view name : kPassThroughTypes) {
    if (name == typeName) callbacks.bypass = passThroughFirstInput;
  }
  return callbacks;
}

}  // namespace kldx
