#pragma once
// What the data callbacks of the node type families share: their tables by
// type name and the input tests and accessors they use.
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

#include "kldx/render_log.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_node.h"

namespace kldx {

struct NamedCallbacks {
  std::string_view type;
  ShadingNodeCallbacks callbacks;
};

// The callbacks of each family, by type.
std::span<const NamedCallbacks> bypassCallbacks();
std::span<const NamedCallbacks> listPrepareCallbacks();
std::span<const NamedCallbacks> tilePrepareCallbacks();
std::span<const NamedCallbacks> oceanPrepareCallbacks();
std::span<const NamedCallbacks> uvwPrepareCallbacks();

// The input of that name; every callback is registered with a type that has
// the inputs it names.
inline ShadingNodeInput& inputOf(ShadingNode& node, const char* name) { return *node.findInput(name); }

// The constant a texture input reads, null when it reads a node, nothing or
// an animated value.
inline const std::array<float, 4>* constantOf(const ShadingGraph& graph, const ShadingNodeInput& input) {
  if (!input.isConstant() || input.source == kNoSource) return nullptr;
  const auto index = static_cast<size_t>(~input.source);
  return index < graph.constants.size() ? &graph.constants[index] : nullptr;
}

// A texture input reading a constant whose first components are exactly
// `value`.
inline bool isConstantValue(const ShadingGraph& graph, const ShadingNodeInput& input,
                            std::initializer_list<float> value) {
  const std::array<float, 4>* constant = constantOf(graph, input);
  return constant && std::equal(value.begin(), value.end(), constant->begin());
}

// A table a node's values ask for is too large to be made: the list stays
// empty and the node is evaluated without it.
inline void warnTableNotMade(const ShadingNode& node, const char* input) {
  LogSink::logMessage(&globalLogSink, LogWarning, "%s: the table %s could not be made; it stays empty.",
                      node.type->name, input);
}

}  // namespace kldx
