#pragma once
// One node of a type evaluated with its inputs set, for the tables of the
// node kernel tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "graph_eval_fixture.h"

namespace kldx_test {

// An input's value: ints and bools read the first number, floats and
// colours as many as they hold. A fed texture input is connected to a
// constant node of that value instead.
struct NodeSetting {
  const char* input;
  std::array<float, 4> value;
  bool fed = false;
};

struct NodeCase {
  const char* type;
  std::vector<NodeSetting> settings;
  std::array<float, 4> expected;
  int32_t size = 4;
  const char* output = "";
};

inline void applySetting(kldx::ShadingNode& node, const NodeSetting& setting) {
  kldx::ShadingGraph& graph = *node.graph;
  kldx::ShadingNodeInput* in = node.findInput(setting.input);
  ASSERT_NE(in, nullptr) << setting.input;
  const std::array<float, 4>& v = setting.value;
  using kldx::ShadingValueType;
  switch (in->type) {
    case ShadingValueType::Int:
    case ShadingValueType::Bool:
      in->intValue = static_cast<int32_t>(v[0]);
      return;
    case ShadingValueType::FloatTexture:
      if (setting.fed) {
        kldx::ShadingNode* source = graph.addNodeByTypeName("TexFloatConstant");
        source->findInput("in_float")->source = graph.addConstantFloat(v[0]);
        in->source = source->index;
      } else {
        in->source = graph.addConstantFloat(v[0]);
      }
      return;
    case ShadingValueType::VectorTexture:
      in->source = graph.addConstantVector({v[0], v[1], v[2]});
      return;
    case ShadingValueType::ColorTexture:
      if (setting.fed) {
        kldx::ShadingNode* source = graph.addNodeByTypeName("TexColorConstant");
        source->selectOutput("", kldx::ShadingOutputType::Color);
        source->findInput("color")->source = graph.addConstantAColor(v);
        source->findInput("alpha")->source = graph.addConstantFloat(v[3]);
        in->source = source->index;
      } else {
        in->source = graph.addConstantAColor(v);
      }
      return;
    default:
      std::copy(v.begin(), v.end(), in->floats.begin());
  }
}

// Evaluates tables of cases, each node in a graph of its own.
class NodeCaseFixture : public GraphEvalFixture {
 protected:
  void expectCases(std::initializer_list<NodeCase> cases) {
    for (const NodeCase& c : cases) {
      SCOPED_TRACE(std::string(c.type) + " " + c.output);
      kldx::ShadingNode& node = GraphBuilder(*manager.createGraph()).node(c.type, true, c.output);
      for (const NodeSetting& s : c.settings) applySetting(node, s);
      const Color4 result = evaluate(node);
      EXPECT_EQ(node.resultSize, c.size);
      for (size_t i = 0; i < static_cast<size_t>(c.size); ++i) EXPECT_NEAR(result[i], c.expected[i], 1e-5f) << i;
    }
  }
};

}  // namespace kldx_test
