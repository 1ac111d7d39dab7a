// Plug-in outputs turned into graph nodes: reuse by key, the nodes' inputs
// read from the plug-in, the common texture and placement wrappers, and the
// conversions to the type the consumer reads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "gpu/graph/shading_graph_eval.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

namespace {

// Types that sample bump offsets, and those that also get the sampling
// offset.
constexpr const char* kBumpFlagTypes[] = {
    "UVWGenChannel", "TexTriPlanar", "UVWGenRandomizer", "UVWGenBercon", "UVWGenMayaPlace2dTexture", "UVWGenSelect"};
// TexAColorOp modes from this one on have no kernel.
constexpr int32_t kFirstUnsupportedMode = 28;
constexpr const char* kUnsupportedOpOutputs[] = {"bias_schlick", "gain_schlick", "bias_perlin", "gain_perlin"};

bool is(const ShadingNode& node, const char* typeName) { return std::strcmp(node.type->name, typeName) == 0; }

std::string nodeKey(const RendererPlugin& plugin, const char* outputName, ShadingOutputType outputType,
                    const ShadingConversionContext& context) {
  std::string key = plugin.getPluginName() ? plugin.getPluginName() : "";
  key += ':';
  key += outputName ? outputName : "";
  if (outputType == ShadingOutputType::Float) key += ":f";
  if (outputType == ShadingOutputType::Vector) key += ":v";
  if (outputType == ShadingOutputType::Color) key += ":c";
  if (context.bumpMode == 1) key += ":bumpU";
  if (context.bumpMode == 2) key += ":bumpV";
  if (context.isNormalMap) key += ":normalMap";
  return key;
}

// Feeds a wrapper's inputs from the plug-in's own parameters.
void readWrapperParams(ShadingNode& wrapper, const std::vector<int32_t>& paramIndexes, const RendererPlugin* plugin,
                       ShadingConversionContext& context) {
  for (size_t i = 0; i < paramIndexes.size() && i < wrapper.inputs.size(); ++i) {
    if (paramIndexes[i] >= 0) wrapper.setInputFromParam(static_cast<int32_t>(i), plugin, paramIndexes[i], context, 0);
  }
}

bool isDiagonalFlip(const KUtils::Matrix& m) {
  const float expected[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  const float actual[9] = {m.c0.x, m.c0.y, m.c0.z, m.c1.x, m.c1.y, m.c1.z, m.c2.x, m.c2.y, m.c2.z};
  for (int i = 0; i < 9; ++i) {
    if (std::fabs(actual[i] - expected[i]) > 1e-6f) return false;
  }
  return true;
}

// The input a wrapper's bypass test hands through, -1 when the wrapper
// changes something. A wrapper with an animated input is no pass-through:
// the input's sequence writes into the node every frame, so the node stays.
int32_t passedInput(ShadingNode& wrapper) {
  if (std::any_of(wrapper.inputs.begin(), wrapper.inputs.end(), [](const auto& in) { return in.isAnimated; }))
    return -1;
  int32_t index = -1;
  const ShadingBypassCallback bypass = wrapper.type->callbacks.bypass;
  if (!bypass || !bypass(*wrapper.graph, wrapper, wrapper.inputs.data(), wrapper.outputId, index)) return -1;
  return index >= 0 && static_cast<size_t>(index) < wrapper.inputs.size() ? index : -1;
}

}  // namespace

ShadingNode* ShadingGraph::addPluginNode(const RendererPlugin* plugin, const char* outputName,
                                         ShadingOutputType outputType, bool isOutput,
                                         ShadingConversionContext& context) {
  if (!plugin) return nullptr;
  const std::string key = nodeKey(*plugin, outputName, outputType, context);
  if (const auto it = nodesByKey.find(key); it != nodesByKey.end()) {
    if (isOutput) it->second->isOutput = true;
    return it->second;
  }

  // Met again while the node of this key is still being made by a plug-in
  // converter or the main-input stand-in: the reading that comes back gets
  // no node, so a network leading back to itself ends.
  if (!keysInProgress_.insert(key).second) return nullptr;
  struct KeyInProgress {
    std::set<std::string>& keys;
    const std::string& key;
    ~KeyInProgress() { keys.erase(key); }
  } const inProgress{keysInProgress_, key};
  const auto store = [&](ShadingNode* made) {
    if (made) {
      made->isOutput = isOutput;
      nodesByKey[key] = made;
    }
    return made;
  };

  if (ShadingNode* converted = addSpecialPluginNode(plugin, outputName, outputType, context)) return store(converted);
  const char* typeName = KUtils::getPluginTypeName(plugin);
  if (typeName && std::strcmp(typeName, "TexEdges") == 0) context.edgesTexture = plugin;
  ShadingNode* node = addNodeByTypeName(typeName);
  if (!node) return store(addMainInputNode(plugin, outputType, isOutput, context));
  // Stored before its inputs are read: a network that leads back to this
  // output meets the node again, which finalisation reports as a cycle.
  nodesByKey[key] = node;
  node->readPluginParams(plugin, context);

  for (const char* name : kBumpFlagTypes) {
    if (is(*node, name)) markBumpReading(*node, context);
  }
  if (is(*node, "TexAColorOp")) {
    const int32_t mode = readIntParam(plugin, findParamIndex(plugin, "mode"), 0, 0.0);
    if (mode >= kFirstUnsupportedMode) addUnsupported(std::string(typeName) + "::mode=" + std::to_string(mode));
    for (const char* output : kUnsupportedOpOutputs) {
      if (outputName && std::strcmp(outputName, output) == 0) addUnsupported(std::string(typeName) + "::" + output);
    }
  }
  if (is(*node, "TexTriPlanar")) context.metTriPlanar = true;
  if (is(*node, "UVWGenSelect") && context.isNormalMap) {
    context.selectFlipped =
        isDiagonalFlip(readTransformParam(plugin, findParamIndex(plugin, "uvw_transform"), nullptr, 0, 0.0).m);
  }

  ShadingNode* result = node;
  const ShadingNodeType& type = *node->type;
  if (type.hasMappedTextureParams) {
    if (const ShadingNodeType* mappedType = manager_->findNodeType("MappedTexture")) {
      ShadingNode* mapped = addNode(mappedType);
      readWrapperParams(*mapped, type.mappedTextureParamIndexes, plugin, context);
      mapped->selectOutput("", ShadingOutputType::Color);
      if (ShadingNodeInput* uvwgen = node->findInput("uvwgen")) {
        // A placement that changes nothing hands the texture its own input
        // at once; it leaves the graph when nothing was added after it.
        // Either way the coordinates come from a generator of the graph.
        const int32_t passed = passedInput(*mapped);
        if (passed >= 0) {
          uvwgen->source = mapped->inputs[static_cast<size_t>(passed)].source;
          removeLastNode(mapped);
          ensureUVWGen(*node, context);
        } else {
          ensureUVWGen(*mapped, context);
          uvwgen->source = mapped->index;
        }
      }
    } else {
      addUnsupported("MappedTexture");
      ensureUVWGen(*node, context);
    }
  }
  const ShadingNodeType* commonType = manager_->findNodeType("CommonTexture");
  ShadingNodeOutputDesc const* commonOutput =
      commonType ? commonType->findOutput(outputName && *outputName ? outputName : "") : nullptr;
  if (type.hasCommonTextureParams && commonType && commonOutput) {
    ShadingNode* common = addNode(commonType);
    readWrapperParams(*common, type.commonTextureParamIndexes, plugin, context);
    common->selectOutput(outputName, outputType);
    common->wrapsBitmap = is(*node, "TexBitmap");
    node->selectOutput("", ShadingOutputType::Color);
    common->findInput("input__")->source = node->index;
    const ShadingNodeInput* uvwgen = type.hasMappedTextureParams ? node->findInput("uvwgen") : nullptr;
    common->findInput("uvwgen__")->source = uvwgen ? uvwgen->source : addConstantVector({0.0f, 0.0f, 0.0f});
    if (passedInput(*common) < 0) {
      result = common;
    } else {
      removeLastNode(common);
      node->selectOutput(outputName, outputType);
    }
  }

  int32_t found = 0;
  const ShadingOutputType foundType = result->findOutput(outputName, outputType, found);
  if (foundType != outputType) ++conversionCount;
  const bool viaSignature = context.mtlxSignature && outputType >= ShadingOutputType::Vector;
  if (foundType < outputType || viaSignature) {
    result->selectOutput(outputName, foundType);
    ShadingNode* conversion = nullptr;
    if (viaSignature) {
      conversion = addNodeByTypeName("mtlx_signature");
      if (conversion) conversion->findInput("input")->source = result->index;
    } else if (foundType == ShadingOutputType::Float) {
      conversion = addNodeByTypeName("TexFloatToColor");
      conversion->findInput("input")->source = result->index;
      conversion->findInput("invert")->intValue = 0;
    } else {
      conversion = addNodeByTypeName("TexVectorToColor");
      conversion->findInput("input")->source = result->index;
    }
    if (conversion) {
      conversion->selectOutput("", outputType);
      result = conversion;
    }
  } else {
    result->selectOutput(outputName, outputType);
  }
  return store(result);
}

void ShadingGraph::markBumpReading(ShadingNode& node, const ShadingConversionContext& context) {
  if (context.bumpMode == 0 && !context.isNormalMap) return;
  const int32_t bumpFlags = (context.bumpMode == 1   ? 1
                             : context.bumpMode == 2 ? 2
                                                     : 0) |
                            (context.isNormalMap ? 4 : 0);
  if (ShadingNodeInput* flags = node.findInput("bump_flags__")) flags->intValue = bumpFlags;
  if (ShadingNodeInput* offset = node.findInput("bump_sampling_offset__")) {
    offset->floats[0] = gpu::shaders::kBumpSamplingOffset;
  }
}

}  // namespace kldx
