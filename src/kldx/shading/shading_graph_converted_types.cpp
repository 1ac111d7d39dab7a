// Plug-in types expressed through other node types, the stand-in node of a
// texture type without a node type (its main input passed on, or that
// input's value), and the sub-graphs of sub-graph inputs, shared by key.
#include <cstring>
#include <string>

#include "kldx/params/plugin_queries.h"
#include "kldx/shading/texture_main_input.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

namespace {

MtlxUnwrapContext* converterUnwrapContext(const ShadingConversionContext& context) {
  return context.converter ? context.converter->mtlxContext : nullptr;
}

// The suffixes that keep bump U, bump V and normal-map readings apart.
std::string readingModeSuffix(const ShadingConversionContext& context) {
  // The parts add up: bump mode 2 with a normal map gives ":bumpV:normalMap", and a plain reading
  // gives an empty suffix, leaving the key as it was.
  std::string suffix;
  if (context.bumpMode == 1) suffix += ":bumpU";
  if (context.bumpMode == 2) suffix += ":bumpV";
  if (context.isNormalMap) suffix += ":normalMap";
  return suffix;
}

void feedSource(ShadingNode& node, const char* input, int32_t source) {
  // An input the node type does not have is skipped silently, so a misspelt name here shows up
  // only as an input left at its default.
  if (ShadingNodeInput* in = node.findInput(input)) in->source = source;
}

void feedInt(ShadingNode& node, const char* input, int32_t value) {
  if (ShadingNodeInput* in = node.findInput(input)) in->intValue = value;
}

// Input `input` from the plug-in's parameter `param`, when it has one.
void feedParam(ShadingNode& node, const char* input, const RendererPlugin* plugin, const char* param,
               ShadingConversionContext& context) {
  node.setInputByName(input, plugin, findParamIndex(plugin, param), context, 0);
}

std::array<float, 4> averageAColor(const KUtils::AColor& a, const KUtils::AColor& b) {
  // Each component is averaged on its own, alpha included: reds of 0.2 and 0.6 give 0.4.
  return {(a.color.r + b.color.r) * 0.5f, (a.color.g + b.color.g) * 0.5f, (a.color.b + b.color.b) * 0.5f,
          (a.alpha + b.alpha) * 0.5f};
}

// One channel of a per-channel colour curve: the channel picked from the
// input colour, its curve, and the input of the joining node it feeds.
struct BezierChannel {
  const char* output;
  const char* joinInput;
  // In the same order as kBezierCurveInputs, because the two are walked with one index.
  const char* params[5];
};
// Red has to stay first: entry 0 is the curve that channels without enough values of their own
// fall back to.
constexpr BezierChannel kBezierChannels[] = {
    {"red", "float1", {"points_r", "types_r", "num_bezier_points_r", "use_end_tangents_r", "out_of_range_type_r"}},
    {"green", "float2", {"points_g", "types_g", "num_bezier_points_g", "use_end_tangents_g", "out_of_range_type_g"}},
    {"blue", "float3", {"points_b", "types_b", "num_bezier_points_b", "use_end_tangents_b", "out_of_range_type_b"}},
};
// The position decides which plug-in parameter feeds which input, so a change of order here must
// be made in each channel's list too.
constexpr const char* kBezierCurveInputs[] = {"points", "types", "num_bezier_points", "use_end_tangents",
                                              "out_of_range_type"};
// Fewer curve values than this leave a channel on the red curve.
constexpr int32_t kMinBezierValues = 6;

// The MaterialX separate outputs of vectors as the colour form's outputs.
const char* separateOutputName(const char* name) {
  // Null and names without a vector form are handed back unchanged, so "outy" becomes "outg" while
  // "outr" stays "outr".
  if (!name) return name;
  if (std::strcmp(name, "outx") == 0) return "outr";
  if (std::strcmp(name, "outy") == 0) return "outg";
  if (std::strcmp(name, "outz") == 0) return "outb";
  if (std::strcmp(name, "outw") == 0) return "outa";
  return name;
}

// The name goes straight to strcmp and must not be null; callers here pass a type name already
// tested.
bool isAnyOf(const char* name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (std::strcmp(name, candidate) == 0) return true;
  }
  return false;
}

}  // namespace

ShadingNode* ShadingGraph::addSpecialPluginNode(const RendererPlugin* plugin, const char* outputName,
                                                ShadingOutputType outputType, ShadingConversionContext& context) {
  const char* typeName = plugin ? KUtils::getPluginTypeName(plugin) : nullptr;
  if (!typeName) return nullptr;

  // Expressed as a channel generator with a flag. The flag is set after the plug-in's parameters
  // are read, so that reading them cannot replace it.
  if (std::strcmp(typeName, "UVWGenPlanarWorld") == 0) {
    ShadingNode* node = addNodeByTypeName("UVWGenChannel");
    if (!node) return nullptr;
    node->selectOutput(nullptr, outputType);
    node->readPluginParams(plugin, context);
    feedInt(*node, "is_UVWGenPlanarWorld", 1);
    return node;
  }

  if (std::strcmp(typeName, "TexBezierCurveColor") == 0) {
    // The network built here splits the input colour into four single-channel nodes, sends red,
    // green and blue through a curve node each, and joins the three results with the untouched
    // alpha. The joining node is made first, but its inputs are filled as the later nodes get
    // their indices.
    ShadingNode* join = addNodeByTypeName("Float3ToAColor");
    if (!join) return nullptr;
    join->selectOutput(nullptr, ShadingOutputType::Color);
    // The two constants are added once and shared by the four picking nodes, which refer to them
    // by the same negative sources.
    const int32_t one = addConstantFloat(1.0f);
    const int32_t white = addConstantAColor({1.0f, 1.0f, 1.0f, 1.0f});
    // A channel of the input colour, as its own colour operation output.
    const auto pick = [&](const char* output) -> ShadingNode* {
      ShadingNode* op = addNodeByTypeName("TexAColorOp");
      if (!op) return nullptr;
      op->selectOutput(output, ShadingOutputType::Float);
      // Each picking node reads the input colour parameter itself; they differ only in the output
      // selected.
      feedParam(*op, "color_a", plugin, "input_color", context);
      feedSource(*op, "mult_a", one);
      feedSource(*op, "color_b", white);
      feedSource(*op, "mult_b", one);
      feedSource(*op, "result_alpha", one);
      return op;
    };
    for (const BezierChannel& channel : kBezierChannels) {
      ShadingNode* picked = pick(channel.output);
      if (!picked) return nullptr;
      const bool ownCurve =
          readFloatList(paramNamed(plugin, channel.params[0]), 0.0).count() >= kMinBezierValues;
      // The fallback swaps all five parameters together, not just the points. With 4 values in
      // "points_g", green is still picked from the input colour but runs through red's points,
      // types and settings; with 6 it uses its own.
      const BezierChannel& source = ownCurve ? channel : kBezierChannels[0];
      ShadingNode* curve = addNodeByTypeName("TexBezierCurve");
      if (!curve) return nullptr;
      curve->selectOutput(nullptr, ShadingOutputType::Float);
      // The node's index serves as the source, which is why the picking node has to exist before
      // the curve is wired.
      feedSource(*curve, "input_float", picked->index);
      for (size_t i = 0; i < std::size(kBezierCurveInputs); ++i) {
        feedParam(*curve, kBezierCurveInputs[i], plugin, source.params[i], context);
      }
      feedSource(*join, channel.joinInput, curve->index);
    }
    ShadingNode* alpha = pick("alpha");
    if (!alpha) return nullptr;
    // Alpha goes directly into the joining node, with no curve in between.
    feedSource(*join, "alpha", alpha->index);
    feedInt(*join, "invert", 0);
    return join;
  }

  if (std::strcmp(typeName, "SkellanFDOceanTex") == 0) {
    ShadingNode* node = addNodeByTypeName("SklShaderOceanTex");
    if (!node) return nullptr;
    node->selectOutput(nullptr, outputType);
    node->readPluginParams(plugin, context);
    return node;
  }

  // Everything below handles MaterialX type names, which share this prefix; another type ends here
  // without further comparisons.
  if (std::strncmp(typeName, "ND_", 3) != 0) return nullptr;
  if (isAnyOf(typeName, {"ND_magnitude_vector2", "ND_magnitude_vector3"})) {
    ShadingNode* node = addNodeByTypeName("ND_magnitude_vector4");
    if (!node) return nullptr;
    node->selectOutput(nullptr, outputType);
    node->readPluginParams(plugin, context);
    // Tells the four-component node how many axes count: 2 for the vector2 form and 3 for vector3.
    // It is set after the plug-in's parameters so that it holds whatever they contain.
    feedInt(*node, "num_axis", std::strcmp(typeName, "ND_magnitude_vector2") == 0 ? 2 : 3);
    return node;
  }
  if (isAnyOf(typeName, {"ND_separate2_vector2", "ND_separate3_vector3", "ND_separate4_vector4",
                         "ND_separate3_color3"})) {
    ShadingNode* node = addNodeByTypeName("ND_separate4_color4");
    if (!node) return nullptr;
    const char* mapped = separateOutputName(outputName);
    // An empty name is treated like a missing one and selects with null.
    node->selectOutput(mapped && *mapped ? mapped : nullptr, outputType);
    node->readPluginParams(plugin, context);
    return node;
  }
  return nullptr;
}

ShadingNode* ShadingGraph::addVectorOpNode(const std::array<float, 3>& value) {
  ShadingNode* node = addNodeByTypeName("TexVectorOp");
  if (!node) return nullptr;
  node->selectOutput("result_a", ShadingOutputType::Vector);
  // One constant feeds both operands and one multiplier constant of 1 serves both sides, so two
  // constants are added rather than four.
  const int32_t vector = addConstantVector(value);
  feedSource(*node, "vector_a", vector);
  feedSource(*node, "vector_b", vector);
  const int32_t one = addConstantFloat(1.0f);
  feedSource(*node, "mult_a", one);
  feedSource(*node, "mult_b", one);
  return node;
}

ShadingNode* ShadingGraph::addMainInputNode(const RendererPlugin* plugin, ShadingOutputType outputType, bool isOutput,
                                            ShadingConversionContext& context) {
  if (!plugin) return nullptr;
  // The table row decides the path taken: two main inputs are averaged, one element of a list may
  // have a fallback input, and a plain input is followed directly.
  const TextureMainInput row = findTextureMainInput(KUtils::getPluginTypeName(plugin));
  if (!row.mainInput) return nullptr;
  const int32_t mainIndex = findParamIndex(plugin, row.mainInput);
  // A constant node of `outputType` from `value`, `vector` and `scalar`.
  const auto constantNode = [&](const std::array<float, 4>& value, const std::array<float, 3>& vector,
                                float scalar) -> ShadingNode* {
    // The requested output type picks the node and with it the form of the value used: the scalar,
    // the four-component colour, or the vector for the remaining types.
    if (outputType == ShadingOutputType::Float) {
      ShadingNode* node = addNodeByTypeName("TexFloat");
      if (!node) return nullptr;
      node->selectOutput(nullptr, ShadingOutputType::Float);
      feedSource(*node, "input", addConstantFloat(scalar));
      return node;
    }
    if (outputType == ShadingOutputType::Color) {
      ShadingNode* node = addNodeByTypeName("TexAColor");
      if (!node) return nullptr;
      node->selectOutput(nullptr, ShadingOutputType::Color);
      feedSource(*node, "texture", addConstantAColor(value));
      return node;
    }
    return addVectorOpNode(vector);
  };

  // With two main inputs no connected plug-in is followed; their values are averaged into a
  // constant. Scalars of 0.2 and 0.8 give 0.5, and colours are averaged by component.
  if (row.secondInput) {
    const int32_t secondIndex = findParamIndex(plugin, row.secondInput);
    const float scalar =
        (readFloatParam(plugin, secondIndex, 0, 0.0) + readFloatParam(plugin, mainIndex, 0, 0.0)) * 0.5f;
    const std::array<float, 4> average =
        averageAColor(readAColorParam(plugin, secondIndex, 0, 0.0), readAColorParam(plugin, mainIndex, 0, 0.0));
    return constantNode(average, {0.0f, 0.0f, 0.0f}, scalar);
  }

  MtlxUnwrapContext* mtlx = converterUnwrapContext(context);
  // A negative list index marks an input that is not a list and is read at element 0; an index of
  // 2 reads element 2.
  const int32_t element = std::max(row.listIndex, 0);
  const char* connectedOutput = nullptr;
  RendererPlugin* connected = nullptr;
  if (row.listIndex < 0) {
    connected = readPluginParam(plugin, row.mainInput, 0, &connectedOutput, mtlx);
  } else {
    connected = readPluginParam(plugin, row.mainInput, row.listIndex, nullptr, mtlx);
    // The fallback input is tried only when the list element has no plug-in connected and the
    // table names one. Its output name is then passed on, whereas a list element is followed
    // without one.
    if (!connected && row.fallbackInput) {
      connected = readPluginParam(plugin, row.fallbackInput, 0, &connectedOutput, mtlx);
    }
  }
  // A connected plug-in settles the result: if it gets no node the caller receives null, not a
  // constant.
  if (connected) return addPluginNode(connected, connectedOutput, outputType, isOutput, context);

  // The value is read in all three forms because the output type is looked at only inside the
  // helper, which uses one of them.
  const KUtils::AColor color = readAColorParam(plugin, mainIndex, element, 0.0);
  const KUtils::Vector vector = readVectorParam(plugin, mainIndex, element, 0.0);
  return constantNode({color.color.r, color.color.g, color.color.b, color.alpha}, {vector.x, vector.y, vector.z},
                      readFloatParam(plugin, mainIndex, element, 0.0));
}

bool ShadingGraph::enclosingGraphHolds(const std::string& key) const {
  // The walk starts at the parent, since the caller has already searched this graph's own
  // sub-graphs.
  for (const ShadingGraph* g = parent_; g; g = g->parent_)
    if (g->subgraphs.count(key)) return true;
  return false;
}

ShadingGraph* ShadingGraph::getPluginSubgraph(const RendererPlugin* plugin, const char* outputName,
                                              ShadingOutputType outputType, ShadingConversionContext& context) {
  if (!plugin) return nullptr;
  // For a plug-in named "noise" with output "out" read for bump U the key is "noise:out:bumpU".
  // The output type is not part of it, so a later request for the same reading gets the sub-graph
  // made first, whatever type it asks for.
  const std::string key =
      std::string(pluginName(plugin)) + ":" + (outputName ? outputName : "") + readingModeSuffix(context);
  if (const auto it = subgraphs.find(key); it != subgraphs.end()) return it->second.get();
  // A network that leads back to an output an enclosing graph is reading
  // gets no sub-graph: it would nest without end.
  if (enclosingGraphHolds(key)) return nullptr;
  // Stored before it is filled: a network that leads back to this output
  // meets the same sub-graph instead of making another without end.
  ShadingGraph* subgraph = (subgraphs[key] = std::make_unique<ShadingGraph>(manager_, this)).get();
  // The returned node is not checked: a plug-in without a node leaves an empty sub-graph under the
  // key, and later requests find that one instead of converting again.
  subgraph->addPluginNode(plugin, outputName, outputType, true, context);
  // Passed up one level here; as each nested call returns, the flag climbs on towards the
  // outermost graph.
  if (subgraph->hasAnimatedTextures) hasAnimatedTextures = true;
  return subgraph;
}

ShadingGraph* ShadingGraph::getParamSubgraph(const RendererPlugin* plugin, int32_t paramIndex,
                                             ShadingOutputType outputType, ShadingConversionContext& context,
                                             int32_t element) {
  if (!plugin) return nullptr;
  const char* outputName = nullptr;
  // A connected plug-in is keyed by its own name and output, so two parameters reading the same
  // output share one sub-graph.
  if (RendererPlugin* connected =
          readPluginParamByIndex(plugin, paramIndex, element, &outputName, converterUnwrapContext(context))) {
    return getPluginSubgraph(connected, outputName, outputType, context);
  }
  // The parameter index takes the place of the output name: parameter 7 of "skin" gives "skin:7".
  const std::string key =
      std::string(pluginName(plugin)) + ":" + std::to_string(paramIndex) + readingModeSuffix(context);
  if (const auto it = subgraphs.find(key); it != subgraphs.end()) return it->second.get();
  ShadingGraph* subgraph = (subgraphs[key] = std::make_unique<ShadingGraph>(manager_, this)).get();
  const auto constantOf = [&](const char* typeName, const char* input) {
    ShadingNode* node = subgraph->addNodeByTypeName(typeName);
    // Without the node type the sub-graph stays empty but is still stored and returned.
    if (!node) return;
    node->selectOutput(nullptr, outputType);
    node->setInputByName(input, plugin, paramIndex, context, element);
    // Marked by hand because this node is not made through addPluginNode, which is told whether
    // its node is an output.
    node->isOutput = true;
  };
  if (outputType == ShadingOutputType::Color) constantOf("TexAColor", "texture");
  if (outputType == ShadingOutputType::Float) constantOf("TexFloat", "input");
  if (subgraph->hasAnimatedTextures) hasAnimatedTextures = true;
  return subgraph;
}

}  // namespace kldx
