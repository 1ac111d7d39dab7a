// A texture parameter with an amount as the node its consumer reads.
#include <cmath>

#include <kelo/parameter_list.h>

#include "kldx/params/param_readers.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"

namespace kldx {
namespace {

// Null without a converter; the result goes to readPluginParam as its unwrap context.
MtlxUnwrapContext* unwrapContextOf(const ShadingConversionContext& context) {
  return context.converter ? context.converter->mtlxContext : nullptr;
}

// The renderer type of a texture parameter as the graph's value type; 0 for
// a type that is no texture or a parameter the type does not declare.
int32_t textureValueType(const RendererPlugin* plugin, const char* name) {
  // A missing definition is switched on as type 0 and so ends in the default case, with the same
  // result as a type that is no texture.
  const KUtils::KeloParamDef* def = declaredParamDef(plugin, name);
  switch (def ? def->type : 0) {
    case KUtils::kParamTexture: return static_cast<int32_t>(ShadingOutputType::Color);
    case KUtils::kParamTextureFloat: return static_cast<int32_t>(ShadingOutputType::Float);
    case KUtils::kParamTextureVector: return static_cast<int32_t>(ShadingOutputType::Vector);
    default: return 0;
  }
}

}  // namespace

// Returns the texture's own node when both the amount and its parameter are one, otherwise a
// TexAColorOp node; null when neither parameter holds a texture or that node can't be made. The
// amount parameter is read from `amountHolder` when given, else from `plugin`.
ShadingNode* ShadingGraph::addTexturedParam(const RendererPlugin* plugin, const char* textureName,
                                            const char* amountName, ShadingConversionContext& context,
                                            int32_t valueType, int32_t element, float amount,
                                            const RendererPlugin* amountHolder) {
  MtlxUnwrapContext* unwrap = unwrapContextOf(context);
  const char* outputName = nullptr;
  const RendererPlugin* texture =
      plugin && textureName ? readPluginParam(plugin, textureName, element, &outputName, unwrap) : nullptr;
  const RendererPlugin* holder = amountHolder ? amountHolder : plugin;
  const RendererPlugin* amountTexture =
      holder && amountName ? readPluginParam(holder, amountName, 0, nullptr, unwrap) : nullptr;
  if (!texture && !amountTexture) return nullptr;
  // A valueType of 0 leaves the choice to the texture parameter's declared type.
  if (valueType == 0) valueType = textureValueType(plugin, textureName);

  const bool unitAmount = amount == 1.0f;
  // An amount with a texture never counts as one, whatever its plain value. An absent amount name
  // does; a plain 0.25 is 0.75 away from one and fails the tolerance.
  const bool unitParameter =
      !amountName ||
      (!amountTexture && std::fabs(readFloatParam(holder, findParamIndex(holder, amountName), 0, 0.0) - 1.0f) <= 1e-6f);
  if (unitAmount && unitParameter) {
    // `texture` can't be null here: the check above would then have left an amount texture, which
    // makes unitParameter false.
    return addPluginNode(texture, outputName, static_cast<ShadingOutputType>(valueType), true, context);
  }

  // The texture times the amount, through the colour operation's first
  // result.
  ShadingNode* product = addNodeByTypeName("TexAColorOp");
  if (!product) return nullptr;
  product->selectOutput("result_a", ShadingOutputType::Color);
  if (plugin && textureName) {
    product->setInputByName("color_a", plugin, findParamIndex(plugin, textureName), context, element);
  }
  if (!unitAmount) {
    if (ShadingNodeInput* mult = product->findInput("mult_a")) mult->source = addConstantFloat(amount);
  } else if (holder && amountName) {
    product->setInputByName("mult_a", holder, findParamIndex(holder, amountName), context, 0);
  }
  // The second operand is white with a factor of one; mult_b and result_alpha share a single
  // constant.
  if (ShadingNodeInput* colourB = product->findInput("color_b")) colourB->source = addConstantAColor({1, 1, 1, 1});
  const int32_t one = addConstantFloat(1.0f);
  for (const char* name : {"mult_b", "result_alpha"}) {
    if (ShadingNodeInput* input = product->findInput(name)) input->source = one;
  }
  product->isOutput = true;
  return product;
}

}  // namespace kldx
