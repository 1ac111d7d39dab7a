/*
 * Runs a node graph stored as a flat array of words. The walk goes block by block, looks up the
 * kernel by the block's type and lets it write its result into local storage, where later blocks
 * can read it. Kernels are found by callable name in one map, then published as a table indexed by
 * node type, so names are not looked up during the walk. The same kernels can also be run one at a
 * time through the callables registered here. Some basic colour kernels are defined here as well;
 * the others are added by their own modules.
 */
#include "gpu/graph/shading_graph_eval.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <bit>
#include <cmath>
#include <functional>
#include <map>

#include "gpu/raytracing.h"
#include "gpu/shader_library.h"
#include "node_block.h"
#include "bitmap_kernels.h"
#include "cellular_kernels.h"
#include "color_kernels.h"
#include "condition_kernels.h"
#include "context_kernels.h"
#include "node_ops.h"
#include "mtlx/mtlx_kernels.h"
#include "noise_kernels.h"
#include "pattern_kernels.h"
#include "procedural_kernels.h"
#include "remap_kernels.h"
#include "selection_kernels.h"
#include "snow_kernels.h"
#include "uvw_gen_kernels.h"
#include "uvw_kernels.h"
#include "value_kernels.h"

namespace gpu::shaders {

// Named rather than anonymous: the library is built from unity batches.
namespace node_kernels {

// Stands in the type position of a block to mark the end of a graph.
constexpr uint32_t kGraphEnd = 0xffffffffu;

void texFloatToColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  float v = b.scalar(4, 3, 1);
  if (b.word(5)) v = 1.0f - v;
  b.write({v, v, v, 1.0f}, 4);
}

void texVectorToColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 v = b.texture(5, 4, 1, 3);
  b.write({v[0], v[1], v[2], 1.0f}, 4);
}

// The four channels are separate scalar inputs, connected by bits 1, 2, 4 and 8 of word 4. The
// invert flag covers alpha too, unlike texInvert, where alpha has its own flag.
void float3ToAColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c{b.scalar(5, 4, 1), b.scalar(6, 4, 2), b.scalar(7, 4, 4), b.scalar(8, 4, 8)};
  if (b.word(9)) {
    for (float& x : c) x = 1.0f - x;
  }
  b.write(c, 4);
}

void texInvert(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(5, 4, 1, 4);
  for (size_t i = 0; i < 3; ++i) c[i] = 1.0f - c[i];
  if (b.word(9)) c[3] = 1.0f - c[3];
  b.write(c, 4);
}

void texMix(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 c1 = b.texture(8, 3, 2, 4);
  const Color4 c2 = b.texture(12, 3, 4, 4);
  // A connected mix texture replaces the plain amount by the mean of its colour. The amount is not
  // clamped, so 1.5 extrapolates to -0.5 × c1 + 1.5 × c2.
  const float t = (b.word(3) & 8) ? mean3(b.texture(16, 3, 8, 4)) : b.number(20);
  Color4 out;
  for (size_t i = 0; i < 4; ++i) out[i] = c1[i] * (1.0f - t) + c2[i] * t;
  b.write(out, 4);
}

// The operations by output id; id 0 reads `mode`, whose values are the
// first 28 operations in order.
constexpr Op kOpByOutput[] = {Op::ResultA,
                              Op::Product,
                              Op::Division,
                              Op::Minimum,
                              Op::Maximum,
                              Op::Sum,
                              Op::Difference,
                              Op::AbsoluteDifference,
                              Op::LowerIntensity,
                              Op::GreaterIntensity,
                              Op::ResultA,
                              Op::ResultB,
                              Op::Red,
                              Op::Green,
                              Op::Blue,
                              Op::Alpha,
                              Op::Intensity,
                              Op::Power,
                              Op::Sin,
                              Op::Cos,
                              Op::Asin,
                              Op::Acos,
                              Op::Atan,
                              Op::Atan2,
                              Op::Abs,
                              Op::Ceil,
                              Op::Exp,
                              Op::Floor,
                              Op::Log,
                              Op::Log10,
                              Op::Sqrt,
                              Op::Fmod,
                              Op::Average,
                              Op::Tan,
                              Op::Unsupported,
                              Op::Unsupported,
                              Op::Unsupported,
                              Op::Unsupported};

// Works on one channel at a time. Zero divisors and logarithms of values not above zero give 0,
// while square root, arcsine and arccosine clamp their argument into their domain first.
// Operations without a case, such as Unsupported, return a unchanged.
float apply(Op op, float a, float b) {
  switch (op) {
    case Op::ResultA:
      return a;
    case Op::ResultB:
      return b;
    case Op::Product:
      return a * b;
    case Op::Sum:
      return a + b;
    case Op::Difference:
      return a - b;
    case Op::Power:
      return std::pow(a, b);
    case Op::Division:
      return b == 0.0f ? 0.0f : a / b;
    case Op::Minimum:
      return std::min(a, b);
    case Op::Maximum:
      return std::max(a, b);
    case Op::AbsoluteDifference:
      return std::fabs(a - b);
    case Op::Sin:
      return std::sin(a);
    case Op::Cos:
      return std::cos(a);
    case Op::Abs:
      return std::fabs(a);
    case Op::Ceil:
      return std::ceil(a);
    case Op::Exp:
      return std::exp(a);
    case Op::Floor:
      return std::floor(a);
    case Op::Log:
      return a > 0.0f ? std::log(a) : 0.0f;
    case Op::Log10:
      return a > 0.0f ? std::log10(a) : 0.0f;
    case Op::Sqrt:
      return std::sqrt(std::max(a, 0.0f));
    case Op::Fmod:
      return b == 0.0f ? 0.0f : std::fmod(a, b);
    case Op::Average:
      return (a + b) * 0.5f;
    case Op::Tan:
      return std::tan(a);
    case Op::Asin:
      return std::asin(std::clamp(a, -1.0f, 1.0f));
    case Op::Acos:
      return std::acos(std::clamp(a, -1.0f, 1.0f));
    case Op::Atan:
      return std::atan(a);
    case Op::Atan2:
      return std::atan2(a, b);
    default:
      return a;
  }
}

// Both colours are scaled by their multipliers, alpha included, before the operation is chosen.
// Colour results then take the separate alpha input, so the scaled alpha of a shows only through
// the Alpha output.
void texAColorOp(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block blk(eval, start, base);
  Color4 a = blk.texture(6, 5, 1, 4);
  Color4 b = blk.texture(10, 5, 2, 4);
  const float multA = blk.scalar(14, 5, 4), multB = blk.scalar(15, 5, 8), alpha = blk.scalar(16, 5, 16);
  for (size_t i = 0; i < 4; ++i) {
    a[i] *= multA;
    b[i] *= multB;
  }
  const uint32_t id = blk.outputId();
  // An id beyond the table becomes Unsupported, which passes the scaled first colour through.
  Op op = id < std::size(kOpByOutput) ? kOpByOutput[id] : Op::Unsupported;
  if (id == 0) {
    const int32_t mode = blk.integer(17);
    // The mode is cast straight to Op, so the order of the enumerators up to Atan2 must match the
    // stored mode values. A mode outside that range reads as ResultA.
    op = mode >= 0 && mode <= static_cast<int32_t>(Op::Atan2) ? static_cast<Op>(mode) : Op::ResultA;
  }
  switch (op) {
    case Op::Red:
    case Op::Green:
    case Op::Blue:
    case Op::Alpha:
      // Subtracting Red turns the operation into a channel index, for example Blue into 2; this
      // needs Red, Green, Blue and Alpha to stay consecutive in Op.
      blk.write({a[static_cast<size_t>(op) - static_cast<size_t>(Op::Red)]}, 1);
      return;
    case Op::Intensity:
      blk.write({mean3(a)}, 1);
      return;
    case Op::LowerIntensity:
    case Op::GreaterIntensity: {
      // Whole colours are picked by mean, not channel by channel. Means of 0.2 for a and 0.6 for b
      // give a for LowerIntensity and b for GreaterIntensity. On a tie a counts as the lower, so
      // the two outputs still return different inputs.
      const bool aLower = mean3(a) <= mean3(b);
      Color4 out = (op == Op::LowerIntensity) == aLower ? a : b;
      out[3] = alpha;
      blk.write(out, 4);
      return;
    }
    default: {
      Color4 out{apply(op, a[0], b[0]), apply(op, a[1], b[1]), apply(op, a[2], b[2]), alpha};
      blk.write(out, 4);
    }
  }
}

// The map is built on the first call, and the language makes that initialisation thread-safe. It
// is not changed afterwards, so later lookups need no lock.
const std::map<std::string, NodeKernel>& kernels() {
  static const std::map<std::string, NodeKernel> table = [] {
    std::map<std::string, NodeKernel> all = {{"call_kelo_TexFloatToColor", texFloatToColor},
                                             {"call_kelo_TexVectorToColor", texVectorToColor},
                                             {"call_kelo_Float3ToAColor", float3ToAColor},
                                             {"call_kelo_TexInvert", texInvert},
                                             {"call_kelo_TexMix", texMix},
                                             {"call_kelo_TexAColorOp", texAColorOp}};
    addProceduralKernels(all);
    addValueKernels(all);
    addMtlxKernels(all);
    addUVWKernels(all);
    addConditionKernels(all);
    addColorKernels(all);
    addContextKernels(all);
    addUVWGenKernels(all);
    addNoiseKernels(all);
    addPatternKernels(all);
    addCellularKernels(all);
    addRemapKernels(all);
    addSelectionKernels(all);
    addBitmapKernels(all);
    addSnowKernels(all);
    return all;
  }();
  return table;
}

}  // namespace node_kernels

using node_kernels::kGraphEnd;

// Returns null for an unknown name; callers must test for it.
NodeKernel findNodeKernel(const std::string& callableName) {
  const auto it = node_kernels::kernels().find(callableName);
  return it == node_kernels::kernels().end() ? nullptr : it->second;
}

// Names without a kernel are still registered, just without a function to run. Otherwise the
// callable unpacks its payload, which must point to a NodeCallParams whose eval is set, and runs
// the kernel on that one block.
void addNodeTypeCallable(const std::string& callableName) {
  const NodeKernel kernel = findNodeKernel(callableName);
  if (!kernel) {
    addNodeCallable(callableName);
    return;
  }
  addNodeCallable(callableName, [kernel](const ShaderCall& call) {
    const auto* params = static_cast<const NodeCallParams*>(call.payload);
    kernel(*params->eval, params->block, params->localBase);
  });
}

namespace {
// Stays null until the table has been filled.
std::atomic<const std::vector<NodeKernel>*> publishedKernelTable{nullptr};
}  // namespace

// The position of a name becomes the node type that selects its kernel, so the order of the names
// must match the types used in the graph words. Only the first call has an effect; names passed
// later are ignored.
void publishNodeKernels(const std::vector<std::string>& callableNames) {
  static std::once_flag once;
  // Lives as long as the process, as the library's callables do.
  static std::vector<NodeKernel> table;
  std::call_once(once, [&] {
    // Names without a kernel keep a null entry, since dropping them would shift the types after
    // them. The walk rejects a block whose entry is null.
    for (const std::string& name : callableNames) table.push_back(findNodeKernel(name));
    // The release store comes after the last push and pairs with the acquire load in
    // publishedNodeKernels, so a thread that sees the pointer also sees the complete table.
    publishedKernelTable.store(&table, std::memory_order_release);
  });
}

const std::vector<NodeKernel>* publishedNodeKernels() {
  return publishedKernelTable.load(std::memory_order_acquire);
}

// Returns true only when the walk reaches the end marker. On false, blocks before the failing one
// have already written their results, so local storage may be partly filled.
bool evaluateShadingGraph(const ShadingEval& eval, const std::vector<NodeKernel>& kernelsByType, uint32_t start,
                          uint32_t localBase) {
  // Bounds nesting, so a sub-graph that leads back to itself cannot recurse without end as long as
  // the depth grows with each level.
  if (eval.depth > kMaxSubgraphDepth) return false;
  // The caller's eval is const, so a copy carries the kernel table to the kernels.
  ShadingEval walk = eval;
  walk.kernelsByType = &kernelsByType;
  uint32_t at = start;
  // A sub-graph opens with 0, 2.
  if (at + 1 < eval.nodeWords && eval.nodes[at] == 0 && eval.nodes[at + 1] == 2) at += 2;
  while (at < eval.nodeWords && eval.nodes[at] != kGraphEnd) {
    // A block opens with three words: type, length in words, and the offset of its result from
    // localBase. All three must be present before they are read.
    if (at + 3 > eval.nodeWords) return false;
    const uint32_t type = eval.nodes[at];
    const uint32_t length = eval.nodes[at + 1];
    // A length below 3 could not hold the header, and 0 would keep the walk on the same block
    // forever. Comparing with the words left avoids a sum that could wrap: with 20 words and a
    // block at 12, a length of 9 fails because 8 remain. The type is checked against the table
    // size before it is used as an index.
    if (length < 3 || length > eval.nodeWords - at || type >= kernelsByType.size() || !kernelsByType[type]) {
      return false;
    }
    // Added in 64 bits, because a large offset could wrap a 32-bit sum back into range.
    if (uint64_t{localBase} + eval.nodes[at + 2] >= eval.localWords) return false;
    kernelsByType[type](walk, at, localBase);
    at += length;
  }
  // Running out of words without meeting the end marker counts as failure.
  return at < eval.nodeWords;
}

}  // namespace gpu::shaders
