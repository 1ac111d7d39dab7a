// Fixed node sequences for material values that are an operation over
// several parameters of a BRDF plug-in (a texture combined with a constant
// and a multiplier, the colour products and blends of three BRDF kinds), a
// material texture slot re-expressed as nodes, and nodes the program needs
// itself (hair colour, override edges).
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "props/kldx_property.h"

namespace kldx {

namespace {

// Input `input` from the plug-in's parameter `param`, when it declares one.
void operationParam(ShadingNode& node, const char* input, const RendererPlugin* plugin, const char* param,
                    ShadingConversionContext& context) {
  node.setInputByName(input, plugin, findParamIndex(plugin, param), context, 0);
}

// Only the link is written; `isSet` stays as it was, unlike in operationLink. A source of zero or
// more is a node's index, a negative one the complement of a constant's index, so results of the
// addConstant calls can be passed here too. A name the node type does not declare is skipped
// silently.
void operationSource(ShadingNode& node, const char* input, int32_t source) {
  if (ShadingNodeInput* in = node.findInput(input)) in->source = source;
}

// Also takes flags: a bool argument arrives as 0 or 1.
void operationValue(ShadingNode& node, const char* input, int32_t value) {
  if (ShadingNodeInput* in = node.findInput(input)) in->intValue = value;
}

// Writes the first component only; the others keep what the node was created with.
void operationFloat(ShadingNode& node, const char* input, float value) {
  if (ShadingNodeInput* in = node.findInput(input)) in->floats[0] = value;
}

// Copies the whole list without checking its length, so it must fit in `floats`. The longest lists
// here hold 12 values: three matrix columns, then the offset.
void operationFloats(ShadingNode& node, const char* input, std::initializer_list<float> values) {
  if (ShadingNodeInput* in = node.findInput(input)) std::copy(values.begin(), values.end(), in->floats.begin());
}

// The input reads node `source` and counts as given.
void operationLink(ShadingNode& node, const char* input, const ShadingNode& source) {
  if (ShadingNodeInput* in = node.findInput(input)) {
    in->source = source.index;
    in->isSet = true;
  }
}

}  // namespace

// The scalar form feeds the texture through a float-to-colour node, because TexCombineFloat takes
// its texture as a colour; the colour form reads the parameter directly. Only the final combine
// node is flagged as output and returned. Null means that a node could not be made.
ShadingNode* ShadingGraph::addCombineNodes(const RendererPlugin* plugin, const char* texture, const char* constant,
                                           const char* multiplier, bool scalar,
                                           ShadingConversionContext& context) {
  if (scalar) {
    ShadingNode* toColor = addNodeByTypeName("TexFloatToColor");
    if (!toColor) return nullptr;
    toColor->selectOutput(nullptr, ShadingOutputType::Color);
    operationParam(*toColor, "input", plugin, texture, context);
    operationValue(*toColor, "invert", 0);
    ShadingNode* combine = addNodeByTypeName("TexCombineFloat");
    if (!combine) return nullptr;
    combine->selectOutput(nullptr, ShadingOutputType::Float);
    // Linked after the second node was added, so `toColor` must still be valid then: node storage
    // has to keep its addresses when the graph grows. Setting `isSet` makes the texture count as
    // given, which a bare source would not do.
    if (ShadingNodeInput* input = combine->findInput("texture")) {
      input->source = toColor->index;
      input->isSet = true;
    }
    operationParam(*combine, "value", plugin, constant, context);
    operationParam(*combine, "texture_multiplier", plugin, multiplier, context);
    operationValue(*combine, "texture_clamp", 0);
    operationFloat(*combine, "result_multiplier", 1.0f);
    combine->isOutput = true;
    return combine;
  }
  ShadingNode* combine = addNodeByTypeName("TexCombineColor");
  if (!combine) return nullptr;
  combine->selectOutput(nullptr, ShadingOutputType::Color);
  operationParam(*combine, "color", plugin, constant, context);
  operationParam(*combine, "texture", plugin, texture, context);
  operationParam(*combine, "texture_multiplier", plugin, multiplier, context);
  operationValue(*combine, "result_invert", 0);
  operationFloat(*combine, "result_multiplier", 1.0f);
  combine->isOutput = true;
  return combine;
}

// Gives `overall_color` times `color`. Both multipliers and the alpha are bound to a constant 1,
// so nothing but the two colours affects the product.
ShadingNode* ShadingGraph::addColorProductNode(const RendererPlugin* plugin, ShadingConversionContext& context) {
  ShadingNode* product = addNodeByTypeName("TexAColorOp");
  if (!product) return nullptr;
  product->selectOutput("product", ShadingOutputType::Color);
  operationParam(*product, "color_a", plugin, "overall_color", context);
  operationParam(*product, "color_b", plugin, "color", context);
  const int32_t one = addConstantFloat(1.0f);
  for (const char* input : {"mult_a", "mult_b", "result_alpha"}) operationSource(*product, input, one);
  product->isOutput = true;
  return product;
}

// Averages four weighted layers with three two-input nodes: two sums of pairs, then a sum that
// weights each pair by 0.25. With four white colours at amount 1 each pair gives 2, and 0.25 * 2 +
// 0.25 * 2 brings the result back to 1.
ShadingNode* ShadingGraph::addSkinColorNodes(const RendererPlugin* plugin, ShadingConversionContext& context) {
  const int32_t one = addConstantFloat(1.0f);
  // The sum of two colour-amount products.
  const auto sumOf = [&](const char* colorA, const char* amountA, const char* colorB,
                         const char* amountB) -> ShadingNode* {
    ShadingNode* sum = addNodeByTypeName("TexAColorOp");
    if (!sum) return nullptr;
    sum->selectOutput("sum", ShadingOutputType::Color);
    operationParam(*sum, "color_a", plugin, colorA, context);
    operationParam(*sum, "mult_a", plugin, amountA, context);
    operationParam(*sum, "color_b", plugin, colorB, context);
    operationParam(*sum, "mult_b", plugin, amountB, context);
    operationSource(*sum, "result_alpha", one);
    return sum;
  };
  // Each step runs only if the one before it made its node, so the single test of `average` covers
  // a failure at any of the three.
  ShadingNode* outer = sumOf("diffuse_color", "diffuse_amount", "shallow_color", "shallow_amount");
  ShadingNode* inner = outer ? sumOf("medium_color", "medium_amount", "deep_color", "deep_amount") : nullptr;
  ShadingNode* average = inner ? addNodeByTypeName("TexAColorOp") : nullptr;
  if (!average) return nullptr;
  average->selectOutput("sum", ShadingOutputType::Color);
  const int32_t quarter = addConstantFloat(0.25f);
  // The pair nodes are linked by index and stay unflagged; only the average is an output of the
  // graph.
  operationSource(*average, "color_a", outer->index);
  operationSource(*average, "mult_a", quarter);
  operationSource(*average, "color_b", inner->index);
  operationSource(*average, "mult_b", quarter);
  operationSource(*average, "result_alpha", one);
  average->isOutput = true;
  return average;
}

// Two stages: TexBlend mixes the subsurface and diffuse colours by `diffuse_amount`, then a
// product node tints the mix with `overall_color`. The blend has to exist first, since the product
// refers to it by index.
ShadingNode* ShadingGraph::addSSSColorNodes(const RendererPlugin* plugin, ShadingConversionContext& context) {
  const int32_t one = addConstantFloat(1.0f);
  ShadingNode* blend = addNodeByTypeName("TexBlend");
  if (!blend) return nullptr;
  blend->selectOutput(nullptr, ShadingOutputType::Color);
  operationParam(*blend, "color_a", plugin, "sub_surface_color", context);
  operationParam(*blend, "color_b", plugin, "diffuse_color", context);
  operationParam(*blend, "blend_amount", plugin, "diffuse_amount", context);
  operationValue(*blend, "composite", 0);
  ShadingNode* product = addNodeByTypeName("TexAColorOp");
  if (!product) return nullptr;
  product->selectOutput("product", ShadingOutputType::Color);
  operationSource(*product, "color_a", blend->index);
  operationSource(*product, "mult_a", one);
  operationParam(*product, "color_b", plugin, "overall_color", context);
  operationSource(*product, "mult_b", one);
  operationSource(*product, "result_alpha", one);
  product->isOutput = true;
  return product;
}

// Reads the alpha of a plug-in's colour output and returns it as a grey colour, for consumers that
// read a colour. The chain is plug-in node, TexAColorOp giving alpha as a float, then
// TexFloatToColor, which alone is flagged as output here.
ShadingNode* ShadingGraph::addAlphaNodes(const RendererPlugin* plugin, const char* outputName,
                                         ShadingConversionContext& context) {
  const int32_t one = addConstantFloat(1.0f);
  const int32_t white = addConstantAColor({1.0f, 1.0f, 1.0f, 1.0f});
  // Asked for as a non-output because it only feeds the next node; if the key already has a node,
  // that node is reused and keeps its flag. The result is null for a null plug-in, or when this
  // same output is still being made further up the call chain.
  const ShadingNode* source = addPluginNode(plugin, outputName, ShadingOutputType::Color, false, context);
  ShadingNode* alpha = addNodeByTypeName("TexAColorOp");
  if (!alpha) return nullptr;
  alpha->selectOutput("alpha", ShadingOutputType::Float);
  if (ShadingNodeInput* input = alpha->findInput("color_a")) {
    // Without a source node the constant white stands in, whose alpha is 1, so the result is fully
    // opaque instead of a failure.
    input->source = source ? source->index : white;
    input->isSet = true;
  }
  operationSource(*alpha, "mult_a", one);
  operationSource(*alpha, "color_b", white);
  operationSource(*alpha, "mult_b", one);
  operationSource(*alpha, "result_alpha", one);
  ShadingNode* grey = addNodeByTypeName("TexFloatToColor");
  if (!grey) return nullptr;
  grey->selectOutput(nullptr, ShadingOutputType::Color);
  operationSource(*grey, "input", alpha->index);
  operationValue(*grey, "invert", 0);
  grey->isOutput = true;
  return grey;
}

ShadingNode* ShadingGraph::addHairSamplerNode() {
  ShadingNode* sampler = addNodeByTypeName("TexHairSampler");
  if (!sampler) return nullptr;
  sampler->selectOutput("hair_color", ShadingOutputType::Color);
  operationSource(*sampler, "hair_max_distance", addConstantFloat(1.0f));
  sampler->isOutput = true;
  return sampler;
}

// Builds a generator that reads a mapping channel, with each placement input written explicitly.
// `wrap` drives u and v together, while w is neither wrapped nor cropped. The node is not flagged
// as output, as it is meant to feed another node's `uvwgen` input. The caller passes twelve floats
// for the transform.
ShadingNode* ShadingGraph::addChannelUVWGen(std::initializer_list<float> uvwTransform, bool wrap, bool cropU,
                                            bool cropV, int32_t channel) {
  ShadingNode* uvw = addNodeByTypeName("UVWGenChannel");
  if (!uvw) return nullptr;
  uvw->selectOutput(nullptr, ShadingOutputType::Color);
  operationFloats(*uvw, "uvw_transform", uvwTransform);
  operationFloats(*uvw, "tex_transform", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  operationValue(*uvw, "wrap_u", wrap);
  operationValue(*uvw, "wrap_v", wrap);
  operationValue(*uvw, "wrap_w", 0);
  operationValue(*uvw, "crop_u", cropU);
  operationValue(*uvw, "crop_v", cropV);
  operationValue(*uvw, "crop_w", 0);
  operationFloats(*uvw, "coverage", {1, 1, 1});
  operationValue(*uvw, "wrap_mode", 1);
  operationValue(*uvw, "is_UVWGenPlanarWorld", 0);
  operationValue(*uvw, "uv_set_local_idx", channel);
  return uvw;
}

// Guarantees that a node with a `uvwgen` input reads its coordinates from a node of this graph. An
// existing link is kept only if its index is in range: with 5 nodes, source 4 stays, while 5 or
// any negative value is replaced. Nodes without that input are left alone.
void ShadingGraph::ensureUVWGen(ShadingNode& node, const ShadingConversionContext& context) {
  ShadingNodeInput* input = node.findInput("uvwgen");
  if (!input || (input->source >= 0 && static_cast<size_t>(input->source) < nodes.size())) return;
  // The default channel as it comes: no transform, no tiling.
  if (ShadingNode* uvw = addChannelUVWGen({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, false, false, false, -1)) {
    // The generator is made here and not by addPluginNode, so it misses the marking done there and
    // must get its bump flags now. Outside bump and normal map readings the call changes nothing.
    markBumpReading(*uvw, context);
    input->source = uvw->index;
  }
}

// Chains a generator, a bitmap and a combine node that applies the slot's colour, amount,
// inversion and multiplier. A texture of -1 marks an empty slot and adds no nodes.
ShadingNode* ShadingGraph::addTextureSlotNodes(const HLSLTextureSlot& slot, bool normalMap) {
  if (slot.texture == -1) return nullptr;
  // The scales sit on the matrix diagonal and the offsets in the last three values: scaleU 2 and
  // offsetU 0.5 put 2 at index 0 and 0.5 at index 9. The third column is zero, as a slot has only
  // u and v.
  ShadingNode* uvw =
      addChannelUVWGen({slot.scaleU, 0, 0, 0, slot.scaleV, 0, 0, 0, 0, slot.offsetU, slot.offsetV, 0}, true,
                       (slot.flags & HLSLTextureSlot::CropU) != 0, (slot.flags & HLSLTextureSlot::CropV) != 0,
                       slot.uvChannel);
  if (!uvw) return nullptr;
  // The same bit markBumpReading sets for normal maps, written directly because there is no
  // conversion context here.
  if (normalMap) operationValue(*uvw, "bump_flags__", 4);
  // Off its square a cropped texture gives the slot's own colour, as the
  // slot read without a graph does; otherwise white.
  const bool cropped = (slot.flags & (HLSLTextureSlot::CropU | HLSLTextureSlot::CropV)) != 0;
  const int32_t noUvw = cropped ? addConstantAColor({slot.color[0], slot.color[1], slot.color[2], 1.0f})
                                : addConstantAColor({1.0f, 1.0f, 1.0f, 1.0f});
  ShadingNode* bitmap = addNodeByTypeName("TexBitmap");
  if (!bitmap) return nullptr;
  bitmap->selectOutput(nullptr, ShadingOutputType::Color);
  operationSource(*bitmap, "nouvw_color", noUvw);
  operationSource(*bitmap, "uvwgen", uvw->index);
  operationValue(*bitmap, "bitmap_tex_id", slot.texture);
  // The flags word also carries the crop and invert bits, so the colour space must be masked out
  // before it is passed on.
  operationValue(*bitmap, "bitmap_color_space", static_cast<int32_t>(slot.flags & HLSLTextureSlot::ColorSpaceMask));
  operationFloat(*bitmap, "bitmap_inv_gamma", 1.0f);
  operationValue(*bitmap, "bitmap_maya_compatible", 0);
  operationValue(*bitmap, "bitmap_force_alpha_to_one", 0);
  ShadingNode* combine = addNodeByTypeName("TexCombineColor");
  if (!combine) return nullptr;
  combine->selectOutput(nullptr, ShadingOutputType::Color);
  operationFloats(*combine, "color", {slot.color[0], slot.color[1], slot.color[2]});
  // Uses operationLink so that the texture also counts as given; operationSource would set only
  // the link.
  operationLink(*combine, "texture", *bitmap);
  operationFloat(*combine, "texture_multiplier", slot.amount);
  operationValue(*combine, "result_invert", (slot.flags & HLSLTextureSlot::Invert) != 0);
  operationFloat(*combine, "result_multiplier", slot.resultMultiplier);
  combine->isOutput = true;
  return combine;
}

// Creates the node with placeholder colours and widths held in constants. setEdgesColors later
// overwrites the constants behind `edges_tex`, `bg_tex` and `pixel_width`, so these inputs must
// stay bound to constants for that to work. Until then the background is black with alpha 0.
ShadingNode* ShadingGraph::addEdgesNode() {
  ShadingNode* edges = addNodeByTypeName("TexEdges");
  if (!edges) return nullptr;
  edges->selectOutput(nullptr, ShadingOutputType::Color);
  operationSource(*edges, "edges_tex", addConstantAColor({1.0f, 1.0f, 1.0f, 1.0f}));
  operationSource(*edges, "bg_tex", addConstantAColor({0.0f, 0.0f, 0.0f, 0.0f}));
  operationValue(*edges, "show_hidden_edges", 0);
  operationValue(*edges, "width_type", 1);
  operationSource(*edges, "pixel_width", addConstantFloat(1.0f));
  operationSource(*edges, "world_width", addConstantFloat(1.0f));
  edges->isOutput = true;
  return edges;
}

void ShadingGraph::setEdgesColors(ShadingNode& edges, const std::array<float, 3>& background,
                                  const std::array<float, 3>& edge, float pixelWidth) {
  // Constant indexes have meaning only within the graph that owns the node, so the graph is taken
  // from `edges`, whose `graph` must be set.
  ShadingGraph& graph = *edges.graph;
  // Only values still bound to their constants change.
  const auto constantOf = [&graph](ShadingNode& node, const char* input) -> std::array<float, 4>* {
    const ShadingNodeInput* in = node.findInput(input);
    if (!in || in->source >= 0) return nullptr;
    // Undoes the encoding of constants in `source`: -1 is constant 0 and -3 is constant 2. The
    // values are changed in place, so any other input bound to the same constant changes with
    // them.
    const auto index = static_cast<size_t>(~in->source);
    return index < graph.constants.size() ? &graph.constants[index] : nullptr;
  };
  if (std::array<float, 4>* value = constantOf(edges, "edges_tex")) *value = {edge[0], edge[1], edge[2], 1.0f};
  if (std::array<float, 4>* value = constantOf(edges, "bg_tex")) {
    *value = {background[0], background[1], background[2], 1.0f};
  }
  if (std::array<float, 4>* value = constantOf(edges, "pixel_width")) (*value)[0] = pixelWidth;
  // Writing into the constants table marks nothing by itself, so both the node and its graph are
  // flagged, even when no input was still bound to a constant.
  edges.dirty = true;
  graph.markDirty();
}

namespace {

// A missing key reads as 0 and is not reported; callers must cope with that value, as the lower
// bound on `scale` does.
float oceanFloat(const PropertyList& water, const char* key) {
  const Property* p = water.find(key);
  return p ? p->value().asFloat() : 0.0f;
}

int32_t oceanInt(const PropertyList& water, const char* key) {
  const Property* p = water.find(key);
  return p ? p->value().asInt() : 0;
}

}  // namespace

// Builds a planar world generator feeding the ocean texture. The generator is set up here because
// addChannelUVWGen makes one that reads a mapping channel instead. Settings come from `water`,
// apart from the fixed ones and `meterScale`.
ShadingNode* ShadingGraph::addOceanNodes(float meterScale, const KUtils::Transform& transform,
                                         const PropertyList& water) {
  const int32_t white = addConstantAColor({1.0f, 1.0f, 1.0f, 1.0f});
  // The texture transform needs the inverse of the scale: 4 gives 0.25. The lower bound avoids a
  // division by zero, so a missing or zero scale gives 1000.
  const float s = 1.0f / std::max(oceanFloat(water, "scale"), 0.001f);
  const float w = oceanFloat(water, "windir");
  // `windir` goes straight into cos and sin, so it is in radians.
  const float c = std::cos(w), n = std::sin(w);
  ShadingNode* uvw = addNodeByTypeName("UVWGenChannel");
  if (!uvw) return nullptr;
  uvw->selectOutput(nullptr, ShadingOutputType::Color);
  operationValue(*uvw, "is_UVWGenPlanarWorld", 1);
  if (ShadingNodeInput* tex = uvw->findInput("tex_transform")) {
    // Each column scaled and turned about the up axis by the wind direction.
    for (int i = 0; i < 3; ++i) {
      const KUtils::Vector& v = transform.m[i];
      // Rotates x and y and only scales z. With s = 1 and a wind direction of a quarter turn, the
      // column (1, 0, 0) becomes (0, 1, 0). Column i lands at floats 3i to 3i + 2.
      const std::array<float, 3> turned{s * (v.x * c - v.y * n), s * (v.x * n + v.y * c), s * v.z};
      std::copy(turned.begin(), turned.end(), tex->floats.begin() + 3 * i);
    }
    // The offset is copied as it is, neither scaled nor turned, unlike the columns.
    tex->floats[9] = transform.offset.x;
    tex->floats[10] = transform.offset.y;
    tex->floats[11] = transform.offset.z;
  }
  operationFloats(*uvw, "coverage", {1, 1, 1});
  for (const char* input : {"wrap_u", "wrap_v", "wrap_w", "crop_u", "crop_v", "crop_w"}) {
    operationValue(*uvw, input, 0);
  }
  ShadingNode* ocean = addNodeByTypeName("SklShaderOceanTex");
  if (!ocean) return nullptr;
  operationSource(*ocean, "uvwgen", uvw->index);
  operationSource(*ocean, "scaletex", white);
  operationSource(*ocean, "nouvw_color", white);
  operationValue(*ocean, "vector", 0);
  operationValue(*ocean, "usewind", 1);
  // The stored wind is multiplied by 100 for the node: 0.05 becomes 5.
  operationFloat(*ocean, "wind", oceanFloat(water, "wind") * 100.0f);
  operationValue(*ocean, "lod", oceanInt(water, "lod"));
  // These keys serve both as property names and as input names, so a rename on either side needs
  // its own operationFloat call.
  for (const char* key : {"sharpness", "velmult", "velcoh", "rgbmult", "bell"}) {
    operationFloat(*ocean, key, oceanFloat(water, key));
  }
  operationFloat(*ocean, "rgboffset", 0.0f);
  operationFloat(*ocean, "meter_scale", meterScale);
  operationValue(*ocean, "up_vector", oceanInt(water, "upAxisAtCreation"));
  // A constant seed, so two ocean nodes with equal settings do not differ through it.
  operationValue(*ocean, "seed", 345344);
  operationValue(*ocean, "animmode", 0);
  operationFloat(*ocean, "directTime", 0.0f);
  operationFloat(*ocean, "loopLength", 1.0f);
  ocean->selectOutput(nullptr, ShadingOutputType::Color);
  ocean->isOutput = true;
  return ocean;
}

}  // namespace kldx
