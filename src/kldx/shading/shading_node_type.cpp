/*
 * Gives the sizes that lay out a node's data by value type, with one-word references for sub-graph
 * textures, and finds a type's inputs and outputs by name.
 */
#include "kldx/shading/shading_node_type.h"

#include <cstring>

namespace kldx {

namespace {

// Words in the fixed block and element bytes, by value type 1-17.
constexpr int32_t kWords[] = {0, 1, 1, 1, 3, 3, 4, 9, 12, 1, 3, 4, 2, 2, 2, 2, 3, 3};
constexpr int32_t kElementBytes[] = {0, 4, 4, 4, 12, 12, 16, 36, 48, 4, 12, 16, 4, 4, 12, 12, 4, 16};

// A value outside the tables, a negative one included once it is cast to unsigned, falls back to
// entry 0, whose size is 0.
size_t slot(ShadingValueType type) {
  const auto value = static_cast<size_t>(type);
  return value < std::size(kWords) ? value : 0;
}

}  // namespace

bool isTextureValue(ShadingValueType type) {
  return type == ShadingValueType::FloatTexture || type == ShadingValueType::VectorTexture ||
         type == ShadingValueType::ColorTexture;
}

bool isTextureList(ShadingValueType type) {
  return type == ShadingValueType::FloatTextureList || type == ShadingValueType::ColorTextureList;
}

int32_t valueWords(ShadingValueType type, bool isSubgraph) {
  // Only single textures shrink to one word; a sub-graph texture list keeps its three words from
  // the table.
  if (isSubgraph && isTextureValue(type)) return 1;
  return kWords[slot(type)];
}

int32_t elementBytes(ShadingValueType type, bool isSubgraph) {
  // A sub-graph reference is one word, the sub-graph's stream start.
  if (isSubgraph && (isTextureValue(type) || isTextureList(type))) return 4;
  return kElementBytes[slot(type)];
}

int32_t ShadingNodeType::findInput(const char* inputName) const {
  if (!inputName) return -1;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Equal pointers settle the match without comparing text.
    if (inputs[i].name == inputName || std::strcmp(inputs[i].name, inputName) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

const ShadingNodeOutputDesc* ShadingNodeType::findOutput(const char* outputName) const {
  // A null name asks for the default output.
  const char* wanted = outputName ? outputName : "";
  for (int32_t i = 0; i < outputCount; ++i) {
    if (std::strcmp(outputs[i].name, wanted) == 0) return &outputs[i];
  }
  return nullptr;
}

}  // namespace kldx
