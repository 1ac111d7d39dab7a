#pragma once
// What the data callbacks of the node type families share: their tables by
// type name and the input tests and accessors they use.
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string_view>

#include "kldx/render_log.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_node.h"
#include "kutils/maths/vector.h"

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

// Degrees given as inputs become radians.
inline constexpr float kRadiansPerDegree = 0.017453292f;

// The input of that name; every callback is registered with a type that has
// the inputs it names.
inline ShadingNodeInput& inputOf(ShadingNode& node, const char* name) { return *node.findInput(name); }

inline KUtils::Vector vectorOf(const float* f) { return {f[0], f[1], f[2]}; }

// A transform input: its three columns, then its offset.
inline KUtils::Transform transformOf(const ShadingNodeInput& input) {
  const float* f = input.floats.data();
  return {{vectorOf(f), vectorOf(f + 3), vectorOf(f + 6)}, vectorOf(f + 9)};
}

inline void storeVector(float* out, const KUtils::Vector& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// Scaled to unit length unless it is too short to have a direction.
inline KUtils::Vector normalized(const KUtils::Vector& v) {
  const float len = KUtils::length(v);
  const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  return len * 1e18f > largest ? v * (1.0f / len) : v;
}

// A matrix input from the three columns of `m`, each scaled to unit length.
inline void storeNormalizedColumns(ShadingNodeInput& matrix, const KUtils::Matrix& m) {
  float* f = matrix.floats.data();
  storeVector(f, normalized(m.c0));
  storeVector(f + 3, normalized(m.c1));
  storeVector(f + 6, normalized(m.c2));
}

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
