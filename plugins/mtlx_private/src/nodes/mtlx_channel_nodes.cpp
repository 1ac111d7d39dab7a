// Combine single values into a colour or vector, and extract one component,
// through the renderer's three-floats colour and channel textures.

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

constexpr MtlxInputPair kCombine2Map[] = {{"in1", "float1"}, {"in2", "float2"}, {nullptr, nullptr}};
constexpr MtlxInputPair kCombine3Map[] = {{"in1", "float1"}, {"in2", "float2"}, {"in3", "float3"}, {nullptr, nullptr}};
constexpr MtlxInputPair kCombine4Map[] = {
    {"in1", "float1"}, {"in2", "float2"}, {"in3", "float3"}, {"in4", "alpha"}, {nullptr, nullptr}};
constexpr MtlxInputPair kExtractMap[] = {{"in", "color_a"}, {"index", "mode"}, {nullptr, nullptr}};

// A colour operation over a node input, whose channel outputs feed the
// three-floats colour.
KeloPlugin* channelsOf(KeloMtlxPlugin& node, const char* input) {
  KeloPlugin* split = node.createHelperPlugin(kTexAColorOp, input);
  node.forwardInput(split, input, "color_a");
  return split;
}

// The three components of a colour or vector and one float.
void buildCombineThreeOne(KeloMtlxPlugin& node, KeloSequenceData*) {
  KeloPlugin* in1 = channelsOf(node, "in1");
  KeloPlugin* impl = node.implementation();
  node.connectHelperInput(impl, "float1", {in1, "red"});
  node.connectHelperInput(impl, "float2", {in1, "green"});
  node.connectHelperInput(impl, "float3", {in1, "blue"});
  node.forwardInput(impl, "in2", "alpha");
}

// The first two components of each of two vector2 values.
void buildCombineTwoTwo(KeloMtlxPlugin& node, KeloSequenceData*) {
  KeloPlugin* in1 = channelsOf(node, "in1");
  KeloPlugin* in2 = channelsOf(node, "in2");
  KeloPlugin* impl = node.implementation();
  node.connectHelperInput(impl, "float1", {in1, "red"});
  node.connectHelperInput(impl, "float2", {in1, "green"});
  node.connectHelperInput(impl, "float3", {in2, "red"});
  node.connectHelperInput(impl, "alpha", {in2, "green"});
}

}  // namespace

void addChannelNodes(MtlxNodeRegistry& registry) {
  registry.add("ND_combine2_vector2", {kFloat3ToAColor, nullptr, kCombine2Map});
  registry.add("ND_combine2_color4CF",
               {kFloat3ToAColor, nullptr, nullptr, MtlxNodeBase::Texture, buildCombineThreeOne});
  registry.add("ND_combine2_vector4VF",
               {kFloat3ToAColor, nullptr, nullptr, MtlxNodeBase::Texture, buildCombineThreeOne});
  registry.add("ND_combine2_vector4VV", {kFloat3ToAColor, nullptr, nullptr, MtlxNodeBase::Texture, buildCombineTwoTwo});
  for (const char* type : {"color3", "vector3"})
    registry.add(std::string("ND_combine3_") + type, {kFloat3ToAColor, nullptr, kCombine3Map});
  for (const char* type : {"color4", "vector4"})
    registry.add(std::string("ND_combine4_") + type, {kFloat3ToAColor, nullptr, kCombine4Map});
  for (const char* type : {"color3", "color4", "float", "vector2", "vector3", "vector4"}) {
    registry.add(std::string("ND_extract_") + type,
                 {kTexAColorChannel, nullptr, kExtractMap, MtlxNodeBase::TextureFloat});
  }
}

}  // namespace mtlx_private
