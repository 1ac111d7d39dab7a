#pragma once
// The node types a shading graph is made of: the layout of each type's fixed
// data block (the contract with the kernel that evaluates it), its outputs,
// its data callbacks and what it reads of its plug-in's parameters.
#include <cstdint>
#include <vector>

namespace KUtils {
class ThreadManager;
}

namespace kldx {

class ShadingGraph;
class ShadingNode;
class ShadingNodeInput;
class ShadingNodeCustomDataBase;

enum class ShadingNodeKind : int32_t { Quenor = 0, Internal = 1, Kelo = 2 };

enum class ShadingValueType : int32_t {
  Int = 1,
  Float = 2,
  Bool = 3,
  Color = 4,
  Vector = 5,
  AColor = 6,
  Matrix = 7,
  Transform = 8,
  FloatTexture = 9,
  VectorTexture = 10,
  ColorTexture = 11,
  IntList = 12,
  FloatList = 13,
  ColorList = 14,
  VectorList = 15,
  FloatTextureList = 16,
  ColorTextureList = 17,
};

// Words a value of `type` takes in a node's fixed block.
int32_t valueWords(ShadingValueType type, bool isSubgraph);
// Bytes of one element of the type in a node's variable part (0 for values
// that have none).
int32_t elementBytes(ShadingValueType type, bool isSubgraph);
bool isTextureValue(ShadingValueType type);
bool isTextureList(ShadingValueType type);

struct ShadingNodeInputDesc {
  const char* name;
  ShadingValueType type;
  int32_t offset;
  int32_t connectedWord;  // 0: none
  uint32_t connectedBit;
  int32_t setWord;  // 0: none
  uint32_t setBit;
  int32_t paramIndex;  // -1: no plug-in parameter
  bool isSubgraph;
  bool isMainInput;
};

enum class ShadingOutputType : int32_t { Float = 9, Vector = 10, Color = 11 };

struct ShadingNodeOutputDesc {
  const char* name;  // "" for the default output
  int32_t outputId;
  int32_t size;  // result words
  ShadingOutputType type;
};

// Given the node rather than only its inputs, so that inputs are found by
// name.
using ShadingInitCallback = void (*)(ShadingGraph& graph, ShadingNode& node);
using ShadingPrepareCallback = void (*)(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput* inputs,
                                        int32_t outputId, int32_t& flagsOut, ShadingNodeCustomDataBase*& customData,
                                        float time, KUtils::ThreadManager* threadManager);
using ShadingBypassCallback = bool (*)(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput* inputs,
                                       int32_t outputId, int32_t& inputIndexOut);

struct ShadingNodeCallbacks {
  ShadingInitCallback init = nullptr;
  ShadingPrepareCallback prepare = nullptr;
  ShadingBypassCallback bypass = nullptr;
};

// One registered type. Its input descriptors are its own copy of the static
// table, completed with the parameter indexes of the plug-in type.
struct ShadingNodeType {
  int32_t index = 0;
  ShadingNodeKind kind = ShadingNodeKind::Kelo;
  const char* name = nullptr;
  int32_t dataWords = 0;
  ShadingNodeCallbacks callbacks;
  std::vector<ShadingNodeInputDesc> inputs;
  const ShadingNodeOutputDesc* outputs = nullptr;
  int32_t outputCount = 0;
  bool hasOutputSizes = false;
  bool hasSubgraphInputs = false;
  bool hasCommonTextureParams = false;
  std::vector<int32_t> commonTextureParamIndexes;
  bool hasMappedTextureParams = false;
  std::vector<int32_t> mappedTextureParamIndexes;

  int32_t inputCount() const { return static_cast<int32_t>(inputs.size()); }
  // The index of the input of that name, -1 when the type has none.
  int32_t findInput(const char* inputName) const;
  // The output of that name, null when the type has none.
  const ShadingNodeOutputDesc* findOutput(const char* outputName) const;
};

}  // namespace kldx
