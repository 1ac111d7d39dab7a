#pragma once
// One node of a shading graph: an instance of a node type with a value per
// input, the output its consumers read and where its result lives.
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/image_sequence_files.h"
#include "kldx/textures/texture_types.h"
#include "kldx/params/param_readers.h"
#include "kldx/shading/shading_node_type.h"
#include "kutils/storage/table.h"

namespace kldx {

class AssetPathResolution;
class ShadingGraph;
class TextureManager;
struct ShadingConversionContext;

// A vector's, colour's or matrix's floats as an input holds them: a matrix
// by its three columns.
void storeInputFloats(float* out, const KUtils::Vector& v);
void storeInputFloats(float* out, const KUtils::Color& c);
void storeInputFloats(float* out, const KUtils::Matrix& m);

// An input's texture source that is neither a node nor a constant.
inline constexpr int32_t kNoSource = INT_MAX;

// What a prepare callback keeps with its node between preparations.
class ShadingNodeCustomDataBase {
 public:
  virtual ~ShadingNodeCustomDataBase() = default;
};

// One element of a texture list: a sub-graph, or a node (>= 0) or constant
// (~index) source.
struct ShadingTextureItem {
  ShadingGraph* subgraph = nullptr;
  int32_t source = kNoSource;
  bool isSet = false;
};

class ShadingNodeInput {
 public:
  explicit ShadingNodeInput(ShadingValueType type);

  // A value no node feeds: a texture reading a constant (every item of a
  // texture list), or any other value; never an animated one.
  bool isConstant() const { return !isAnimated && isUnconnected(); }
  // The same whether animated or not.
  bool isUnconnected() const;

  ShadingValueType type;
  // The length of a list.
  int32_t count = 0;
  bool isSet = false;
  bool isAnimated = false;
  // Int and Bool.
  int32_t intValue = 0;
  // Float, Color, Vector and AColor from the start; Matrix as three columns;
  // Transform as the matrix's columns, then the offset.
  std::array<float, 12> floats{};
  // Texture inputs: a sub-graph (for sub-graph inputs), or the source.
  ShadingGraph* subgraph = nullptr;
  int32_t source = kNoSource;
  // Lists: IntList in `ints`; FloatList, ColorList and VectorList in
  // `listFloats` (1 or 3 per element); texture lists in `items`.
  std::vector<int32_t> ints;
  std::vector<float> listFloats;
  std::vector<ShadingTextureItem> items;
};

class ShadingNode {
 public:
  ShadingNode(ShadingGraph* graph, const ShadingNodeType* type, int32_t index);
  ShadingNode(const ShadingNode&) = delete;
  ShadingNode& operator=(const ShadingNode&) = delete;

  // The output of that name, or the first unnamed one of `type`, or output
  // 0; its index goes to `index`. Returns the output's type.
  ShadingOutputType findOutput(const char* name, ShadingOutputType type, int32_t& index) const;
  void selectOutput(const char* name, ShadingOutputType type);
  ShadingNodeInput* findInput(const char* name);
  const ShadingNodeInput* findInput(const char* name) const;

  // Sets input `input` from parameter `param` (element `element` of a
  // list) of the plug-in; a missing parameter leaves the defaults.
  void setInputFromParam(int32_t input, const RendererPlugin* plugin, int32_t param, ShadingConversionContext& context,
                         int32_t element);
  // Binds an animated parameter (two or more keys) to input `input`, whose
  // value each frame then comes from the parameter's sequence.
  void bindAnimatedInput(int32_t input, const RendererPlugin* plugin, int32_t param,
                         ShadingConversionContext& context, int32_t element);
  // The same by input name; false for a null plug-in or name, a negative
  // parameter index or a name the type lacks.
  bool setInputByName(const char* name, const RendererPlugin* plugin, int32_t param, ShadingConversionContext& context,
                      int32_t element);
  // Fills every input from the plug-in's parameters.
  void readPluginParams(const RendererPlugin* plugin, ShadingConversionContext& context);
  // The bitmap node's texture slots, colour space and flags from its
  // bitmap buffer; the textures are recorded in the graph.
  void readBitmapParams(const RendererPlugin* plugin, ShadingConversionContext& context);
  // An animated bitmap asks for the texture of its current file again and
  // records it with the graph's reloadable textures; true when its slot
  // changed.
  bool updateBitmapTextures(const AssetPathResolution* pathResolver, int32_t frame);
  // The slot of a bitmap file, its reference kept by the graph; -1 without
  // a texture.
  int32_t acquireBitmapTexture(const char* file, const AssetPathResolution* pathResolver);
  // A tile set's slots into the tile inputs.
  void setBitmapTiles(const SequenceFileInfo& info, const AssetPathResolution* pathResolver);
  // Binds the bitmap buffer's animated "file" to `bitmapFile` and its
  // animated frame settings to `sequence`.
  void bindAnimatedBitmap(const RendererPlugin* buffer, ShadingConversionContext& context);

  // Runs the type's prepare callback, if any, for `time`; returns its flags.
  int32_t prepare(float time);
  // Appends the node's block to `stream`.
  void serialize(KUtils::Table<uint32_t>& stream);

  ShadingGraph* graph;
  const ShadingNodeType* type;
  int32_t index;
  std::vector<ShadingNodeInput> inputs;
  bool isOutput = false;
  int32_t resultSlot = -1;
  int32_t outputId = -1;
  int32_t resultSize = -1;
  int32_t streamEnd = -1;
  bool wrapsBitmap = false;
  // The row pattern text of a patterned-tile node.
  std::string pattern;
  bool fullResolutionTextures = false;
  // A bitmap node's file, and what its textures are asked for with.
  std::string bitmapFile;
  TextureColorInfo colorInfo;
  TextureOptions textureOptions;
  // The bitmap's file changes with the frame; its textures come from
  // `bitmapTextures`.
  bool hasAnimatedBitmap = false;
  // The frame and sequence settings the bitmap's file is resolved with.
  ImageSequenceParams sequence;
  TextureManager* bitmapTextures = nullptr;
  // kTimeDependent, kReadsFrameTime.
  int32_t flags = 0;
  std::unique_ptr<ShadingNodeCustomDataBase> customData;
  // The node must be prepared and written again.
  bool dirty = false;
};

}  // namespace kldx
