#pragma once
// The GPU form of one network of texture and UVW-generator plug-ins as one
// consumer reads it: nodes, constants and owned sub-graphs; after
// finalisation the evaluation order and the local result slots; where it
// lies in the node data stream; the texture references of its bitmap nodes.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/material_records/material_records.h"
#include "kldx/textures/texture_types.h"
#include "kldx/shading/anim_dst_pool.h"
#include "kldx/shading/shading_graph_anim.h"
#include "kldx/shading/shading_node.h"
#include "kutils/storage/table.h"

namespace kldx {

class PropertyList;

class ShadingGraphManager;

// Time flag bits of nodes and graphs: the node depends on the time and is
// prepared again when it changes; the node reads the frame time.
inline constexpr int32_t kTimeDependent = 1;
inline constexpr int32_t kReadsFrameTime = 2;
// A node that finalisation keeps.
inline constexpr int32_t kKept = INT32_MIN;
// Local result words one GPU thread has for a graph.
inline constexpr int32_t kLocalResultWords = 1024;
// An owner id that names nothing.
inline constexpr int32_t kGraphNoneId = kMaterialNoneId;

class ShadingGraph {
 public:
  ShadingGraph(ShadingGraphManager* manager, ShadingGraph* parent);
  // Releases the texture references of the graph and of its sub-graphs.
  ~ShadingGraph();
  ShadingGraph(const ShadingGraph&) = delete;
  ShadingGraph& operator=(const ShadingGraph&) = delete;

  // Hands every texture reference of the graph and its sub-graphs over to
  // `out`; the graph keeps none.
  void collectTextures(std::vector<TextureHandle>& out);
  // Switches the usage reference of every texture whose counts-as-used
  // mark differs from `used`, sub-graphs included.
  void setTexturesUsed(bool used);
  // Animated bitmaps take the textures of `frame`; the textures they held go
  // only after every node has its new ones, so a texture of both frames is
  // never released in between. True when a node's texture changed.
  bool updateTextures(const AssetPathResolution* pathResolver, int32_t frame);

  // A new node of the type, last in the graph, with default inputs.
  ShadingNode* addNode(const ShadingNodeType* type);
  // Null, with the name noted as unsupported, when no type has that name.
  ShadingNode* addNodeByTypeName(const char* typeName);
  // Notes a name that finalisation reports; each name once.
  void addUnsupported(const std::string& typeName);
  // A constant texture value; returns its reference, ~index.
  int32_t addConstantFloat(float value);
  int32_t addConstantVector(const std::array<float, 3>& value);
  int32_t addConstantAColor(const std::array<float, 4>& value);
  // Deletes the node when it is the last one.
  void removeLastNode(const ShadingNode* node);
  // A value changed: the graph, its parents and the manager are written
  // again.
  void markDirty();
  // Binds a sequence that writes into the graph; the graph releases it
  // first when it goes. Null does nothing.
  void addAnimSequence(AnimSequenceRegistry& registry, AnimSequenceBase* sequence);

  // The node that evaluates output `outputName` of the plug-in as
  // `outputType`, with the nodes of every plug-in feeding it; the same
  // plug-in output read the same way gives the same node. Null when the
  // plug-in is null or no node can evaluate it.
  ShadingNode* addPluginNode(const RendererPlugin* plugin, const char* outputName, ShadingOutputType outputType,
                             bool isOutput, ShadingConversionContext& context);

  // Plug-in types expressed through other node types (planar-world UVW
  // generators, per-channel colour curves, the Skellan ocean, MaterialX
  // magnitudes and separates of smaller vectors); null for another type or
  // when a node type it needs is missing (noted as unsupported).
  ShadingNode* addSpecialPluginNode(const RendererPlugin* plugin, const char* outputName,
                                    ShadingOutputType outputType, ShadingConversionContext& context);
  // Stands in for a texture type without a node type: the node of the
  // plug-in on its main input, else a constant node of that input's value
  // (of the average of its two main inputs). Null for a type the main-input
  // table does not list.
  ShadingNode* addMainInputNode(const RendererPlugin* plugin, ShadingOutputType outputType, bool isOutput,
                                ShadingConversionContext& context);
  // The owned sub-graph whose output is the plug-in's output, made once per
  // plug-in output and bump or normal-map reading.
  ShadingGraph* getPluginSubgraph(const RendererPlugin* plugin, const char* outputName, ShadingOutputType outputType,
                                  ShadingConversionContext& context);
  // The sub-graph of a parameter: the connected plug-in's, else one made
  // once per parameter holding a constant node of its value (empty for a
  // vector).
  ShadingGraph* getParamSubgraph(const RendererPlugin* plugin, int32_t paramIndex, ShadingOutputType outputType,
                                 ShadingConversionContext& context, int32_t element);

  // The node a caller reads for texture parameter `textureName` (element
  // `element`) of `plugin` times an amount: `amount`, or the amount
  // parameter `amountName` of `amountHolder` (of `plugin` when null). The
  // texture's own node when the amount is exactly 1, else a product node.
  // `valueType` 0 takes the parameter's own type. Null when neither the
  // texture nor the amount parameter holds a plug-in, or the texture has no
  // node.
  ShadingNode* addTexturedParam(const RendererPlugin* plugin, const char* textureName, const char* amountName,
                                ShadingConversionContext& context, int32_t valueType, int32_t element, float amount,
                                const RendererPlugin* amountHolder);
  // Gives `node` a plain UVW generator of its own (the default UV channel
  // unchanged, read as the context's bump or normal-map reading) unless its
  // "uvwgen" input already reads a node of the graph.
  void ensureUVWGen(ShadingNode& node, const ShadingConversionContext& context);
  // Makes a UVW generator node read for the context's bump U or V reading
  // (its coordinates moved by the sampling offset) or its normal map.
  static void markBumpReading(ShadingNode& node, const ShadingConversionContext& context);

  // Material operations over a BRDF plug-in's parameters; each returns its
  // output node, null when a node type is missing. `texture` combined with
  // the `constant` colour (value) by `multiplier`, through a float-to-colour
  // node when `scalar`.
  ShadingNode* addCombineNodes(const RendererPlugin* plugin, const char* texture, const char* constant,
                               const char* multiplier, bool scalar, ShadingConversionContext& context);
  // "overall_color" x "color".
  ShadingNode* addColorProductNode(const RendererPlugin* plugin, ShadingConversionContext& context);
  // The mean of the four skin layers' colour-amount products.
  ShadingNode* addSkinColorNodes(const RendererPlugin* plugin, ShadingConversionContext& context);
  // The sub-surface colour blended towards the diffuse colour by the diffuse
  // amount, times the overall colour.
  ShadingNode* addSSSColorNodes(const RendererPlugin* plugin, ShadingConversionContext& context);
  // The alpha of the plug-in's output as a grey colour (of white when the
  // output has no node).
  ShadingNode* addAlphaNodes(const RendererPlugin* plugin, const char* outputName, ShadingConversionContext& context);
  // The hair colour along the strand being shaded.
  ShadingNode* addHairSamplerNode();
  // A material texture slot as nodes: its bitmap under its UV scale, offset
  // and channel, combined with its colour by its amount; null for a slot
  // without a texture. `normalMap` marks the coordinates as a normal map's.
  ShadingNode* addTextureSlotNodes(const HLSLTextureSlot& slot, bool normalMap);
  // White edges over black, one pixel wide; `setEdgesColors` restyles it.
  ShadingNode* addEdgesNode();
  static void setEdgesColors(ShadingNode& edges, const std::array<float, 3>& background,
                             const std::array<float, 3>& edge, float pixelWidth);
  // The ocean wave texture of a water surface's wave properties, projected
  // from the surface's plane at `transform`, scaled by its "scale" and
  // turned by its "windir".
  ShadingNode* addOceanNodes(float meterScale, const KUtils::Transform& transform, const PropertyList& water);

  // Removes pass-through nodes, orders the nodes the outputs need, packs
  // their results into local result slots and prepares them; sub-graphs
  // too. Runs once; later calls do nothing.
  void finalize(const char* graphName, bool subgraph);

  // Writes the graph, its sub-graphs first, into `stream`; false when it
  // cannot be evaluated (not finalised, cyclic, too large or empty). A
  // partial rebuild leaves the words of unchanged graphs in place; `changed`
  // turns the rest of the rebuild into a full write once a size changed.
  bool serialize(KUtils::Table<uint32_t>& stream, bool partial, bool& changed, bool log, float time);

  ShadingGraphManager* manager() const { return manager_; }
  ShadingGraph* parent() const { return parent_; }

  std::vector<std::unique_ptr<ShadingNode>> nodes;
  std::vector<std::array<float, 4>> constants;
  // The nodes made for plug-in outputs, by plug-in, output and reading.
  std::map<std::string, ShadingNode*> nodesByKey;
  // Owned sub-graphs by key, written and finalised in key order.
  std::map<std::string, std::unique_ptr<ShadingGraph>> subgraphs;
  std::vector<int32_t> evalOrder;
  // Per node: kKept, or the node (>= 0) or constant (< 0) that replaces it.
  std::vector<int32_t> redirect;
  std::vector<std::string> unsupportedTypes;
  int32_t conversionCount = 0;
  bool singleOutput = false;
  bool usesUVWGenSelect = false;
  bool fullResolutionTextures = false;
  // The destinations of the graph's sequences.
  AnimDstPool<ShadingGraphAnimDst> animDsts{10};
  // The sequences bound to the graph, newest first, and their registry.
  AnimBindingNode* animBindings = nullptr;
  AnimSequenceRegistry* animRegistry = nullptr;
  std::vector<TextureHandle> textures;
  // Those of animated bitmaps.
  std::vector<TextureHandle> reloadableTextures;
  bool texturesUsed = false;
  bool hasAnimatedTextures = false;
  // OR of the prepare callbacks' flags, sub-graphs included.
  uint32_t prepareFlags = 0;
  // First and end word in the node data stream; -1 while not serialised.
  int32_t streamStart = -1;
  int32_t streamEnd = -1;
  std::string name;
  bool finalized = false;
  bool isSubgraph = false;
  bool hasCycle = false;
  bool overflow = false;
  // A node value changed since the graph was last written.
  bool dirty = false;
  // OR of the kept nodes' flags, sub-graphs included (kTimeDependent ...).
  int32_t timeFlags = 0;
  // The time the graph was last written or prepared for.
  float time = 0.0f;
  // Local result words one GPU thread needs for the graph and its
  // sub-graphs, and for its own nodes.
  int32_t localResultWords = 0;
  int32_t ownResultWords = 0;
  // The owner's ids reported when the graph changes with time.
  int32_t updateIds[2] = {kGraphNoneId, kGraphNoneId};

 private:
  // A vector operation handing on `value`.
  ShadingNode* addVectorOpNode(const std::array<float, 3>& value);
  // A UVW generator of UV channel `channel` through `uvwTransform` (an
  // identity texture transform, full coverage, tile mode 1), wrapping and
  // cropping u and v as asked; null without the node type.
  ShadingNode* addChannelUVWGen(std::initializer_list<float> uvwTransform, bool wrap, bool cropU, bool cropV,
                                int32_t channel);

  // Whether a graph this one is nested in holds the sub-graph of `key`.
  bool enclosingGraphHolds(const std::string& key) const;

  ShadingGraphManager* manager_;
  ShadingGraph* parent_;
  // Keys of plug-in outputs whose node is being made.
  std::set<std::string> keysInProgress_;
};

}  // namespace kldx
