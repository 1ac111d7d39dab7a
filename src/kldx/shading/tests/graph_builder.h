#pragma once
// Builds shading graphs node by node for tests: nodes of a type with their
// output selected, inputs connected to nodes or constants.
#include <gtest/gtest.h>

#include <initializer_list>

#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx_test {

class GraphBuilder {
 public:
  explicit GraphBuilder(kldx::ShadingGraph& graph) : graph_(graph) {}

  // A node of the type reading its default colour (or first) output.
  kldx::ShadingNode& node(const char* type, bool isOutput = false, const char* output = "") {
    kldx::ShadingNode* added = graph_.addNodeByTypeName(type);
    EXPECT_NE(added, nullptr) << type;
    added->selectOutput(output, kldx::ShadingOutputType::Color);
    added->isOutput = isOutput;
    return *added;
  }
  kldx::ShadingNodeInput& input(kldx::ShadingNode& node, const char* name) {
    kldx::ShadingNodeInput* found = node.findInput(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
  void connect(kldx::ShadingNode& consumer, const char* name, const kldx::ShadingNode& source) {
    input(consumer, name).source = source.index;
  }
  // A colour constant on the input; returns its reference.
  int32_t constant(kldx::ShadingNode& consumer, const char* name, std::array<float, 4> value) {
    const int32_t reference = graph_.addConstantAColor(value);
    input(consumer, name).source = reference;
    return reference;
  }
  // A texture list of `count` items, each a constant of `value`.
  void list(kldx::ShadingNode& consumer, const char* name, int32_t count, std::array<float, 4> value = {}) {
    kldx::ShadingNodeInput& in = input(consumer, name);
    in.count = count;
    in.items.assign(static_cast<size_t>(count), {nullptr, graph_.addConstantAColor(value), true});
  }

 private:
  kldx::ShadingGraph& graph_;
};

}  // namespace kldx_test
