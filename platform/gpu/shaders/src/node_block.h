#pragma once
// Reads of one node block of the node data stream, for the node kernels.
#include <array>
#include <bit>
#include <cstdint>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

using Color4 = std::array<float, 4>;

// The mean of a colour's three channels.
inline float mean3(const Color4& c) { return (c[0] + c[1] + c[2]) / 3.0f; }

// Reads of one block's words.
class Block {
 public:
  Block(const ShadingEval& eval, uint32_t start, uint32_t localBase)
      : eval_(eval), words_(eval.nodes + start), localBase_(localBase) {}

  // Word `offset` of the block; 0 past the block's end (word 1 is its length).
  uint32_t word(uint32_t offset) const { return offset < words_[1] ? words_[offset] : 0; }
  int32_t integer(uint32_t offset) const { return static_cast<int32_t>(word(offset)); }
  float number(uint32_t offset) const { return std::bit_cast<float>(word(offset)); }
  uint32_t outputId() const { return word(3); }
  // A texture input of `size` floats at `offset`.
  Color4 texture(uint32_t offset, uint32_t flagWord, uint32_t bit, int size) const {
    Color4 value{0, 0, 0, size == 4 ? 0.0f : 1.0f};
    // A source whose result would lie past the worker's slice reads as the
    // constant.
    const bool connected = (word(flagWord) & bit) != 0 && resultFits(word(offset), size);
    const float* source = connected ? eval_.locals + localBase_ + word(offset) : nullptr;
    for (int i = 0; i < size; ++i)
      value[static_cast<size_t>(i)] = connected ? source[i] : number(offset + static_cast<uint32_t>(i));
    return value;
  }
  float scalar(uint32_t offset, uint32_t flagWord, uint32_t bit) const { return texture(offset, flagWord, bit, 1)[0]; }
  // The elements of the list at `offset`, `width` words each: 0 when they
  // would leave the block.
  uint32_t listCount(uint32_t offset, uint32_t width) const {
    const uint64_t end = uint64_t{word(offset + 1)} + uint64_t{word(offset)} * width;
    return end <= words_[1] ? word(offset) : 0;
  }
  const uint32_t* listWords(uint32_t offset) const { return words_ + word(offset + 1); }
  float listFloat(uint32_t offset, uint32_t index) const { return std::bit_cast<float>(listWords(offset)[index]); }
  // Item `index` of the texture list at `offset`, `stride` words an item:
  // its source's result when the item's mask bit is set, else its constant.
  Color4 listTexture(uint32_t offset, uint32_t index, uint32_t stride, int size) const {
    const uint32_t* element = listWords(offset) + index * stride;
    const uint64_t maskWord = uint64_t{word(offset + 2)} + index / 32;
    const bool connected = maskWord < words_[1] && (words_[maskWord] >> (index % 32) & 1u) != 0 &&
                           resultFits(element[0], size);
    Color4 value{0, 0, 0, 1};
    for (int i = 0; i < size; ++i) {
      value[static_cast<size_t>(i)] = connected ? eval_.locals[localBase_ + element[0] + static_cast<uint32_t>(i)]
                                                : std::bit_cast<float>(element[i]);
    }
    return value;
  }
  const ShadingPoint& point() const { return *eval_.point; }
  const uint32_t* noiseTable() const { return eval_.noiseTable; }
  // The colour of the single-output sub-graph whose stream offset is
  // `graphStart`, evaluated past this graph's own results (word 5 of the
  // block); opaque black for no sub-graph (-1) or one that fails.
  Color4 subgraph(uint32_t graphStart) const {
    const uint64_t base = uint64_t{localBase_} + words_[5];
    if (graphStart == 0xffffffffu || !eval_.kernelsByType || base + 4 > eval_.localWords) return {0, 0, 0, 1};
    ShadingEval inner = eval_;
    inner.depth = eval_.depth + 1;
    if (!evaluateShadingGraph(inner, *eval_.kernelsByType, graphStart, static_cast<uint32_t>(base))) {
      return {0, 0, 0, 1};
    }
    const float* result = eval_.locals + base;
    return {result[0], result[1], result[2], result[3]};
  }
  // The result at the block's slot; words past the worker's slice are
  // dropped.
  void write(const Color4& value, int size) const {
    const uint64_t first = uint64_t{localBase_} + words_[2];
    for (int i = 0; i < size && first + static_cast<uint64_t>(i) < eval_.localWords; ++i) {
      eval_.locals[first + static_cast<uint64_t>(i)] = value[static_cast<size_t>(i)];
    }
  }

 private:
  // Whether a source result of `size` floats at local slot `slot` lies
  // within the worker's slice.
  bool resultFits(uint32_t slot, int size) const {
    return uint64_t{localBase_} + slot + static_cast<uint64_t>(size) <= eval_.localWords;
  }

  const ShadingEval& eval_;
  const uint32_t* words_;
  uint32_t localBase_;
};

// a × (1 − t) + b × t per channel.
inline Color4 mixColors(const Color4& a, const Color4& b, float t) {
  Color4 out;
  for (size_t i = 0; i < 4; ++i) out[i] = a[i] * (1.0f - t) + b[i] * t;
  return out;
}

// The colour texture at `offset` (connected bit `bit` of word 3) times the
// multiplier at `mult` when connected, else the plain opaque colour at
// `plain`.
inline Color4 multipliedColor(const Block& b, uint32_t plain, uint32_t offset, uint32_t bit, uint32_t mult) {
  if ((b.word(3) & bit) == 0) return {b.number(plain), b.number(plain + 1), b.number(plain + 2), 1.0f};
  Color4 c = b.texture(offset, 3, bit, 4);
  for (size_t i = 0; i < 3; ++i) c[i] *= b.number(mult);
  return c;
}

}  // namespace gpu::shaders::node_kernels
