// Fixed node sequences for material values that are an operation over
// several parameters of a BRDF plug-in: a texture combined with a constant
// and a multiplier, and the colour products and blends of three BRDF kinds.
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"

namespace kldx {

namespace {

// Input `input` from the plug-in's parameter `param`, when it declares one.
void operationParam(ShadingNode& node, const char* input, const RendererPlugin* plugin, const char* param,
                    ShadingConversionContext& context) {
  node.setInputByName(input, plugin, findParamIndex(plugin, param), context, 0);
}

void operationSource(ShadingNode& node, const char* input, int32_t source) {
  if (ShadingNodeInput* in = node.findInput(input)) in->source = source;
}

void operationValue(ShadingNode& node, const char* input, int32_t value) {
  if (ShadingNodeInput* in = node.findInput(input)) in->intValue = value;
}

void operationFloat(ShadingNode& node, const char* input, float value) {
  if (ShadingNodeInput* in = node.findInput(input)) in->floats[0] = value;
}

}  // namespace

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
  ShadingNode* outer = sumOf("diffuse_color", "diffuse_amount", "shallow_color", "shallow_amount");
  ShadingNode* inner = outer ? sumOf("medium_color", "medium_amount", "deep_color", "deep_amount") : nullptr;
  ShadingNode* average = inner ? addNodeByTypeName("TexAColorOp") : nullptr;
  if (!average) return nullptr;
  average->selectOutput("sum", ShadingOutputType::Color);
  const int32_t quarter = addConstantFloat(0.25f);
  operationSource(*average, "color_a", outer->index);
  operationSource(*average, "mult_a", quarter);
  operationSource(*average, "color_b", inner->index);
  operationSource(*average, "mult_b", quarter);
  operationSource(*average, "result_alpha", one);
  average->isOutput = true;
  return average;
}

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

ShadingNode* ShadingGraph::addAlphaNodes(const RendererPlugin* plugin, const char* outputName,
                                         ShadingConversionContext& context) {
  const int32_t one = addConstantFloat(1.0f);
  const int32_t white = addConstantAColor({1.0f, 1.0f, 1.0f, 1.0f});
  const ShadingNode* source = addPluginNode(plugin, outputName, ShadingOutputType::Color, false, context);
  ShadingNode* alpha = addNodeByTypeName("TexAColorOp");
  if (!alpha) return nullptr;
  alpha->selectOutput("alpha", ShadingOutputType::Float);
  if (ShadingNodeInput* input = alpha->findInput("color_a")) {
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

}  // namespace kldx
