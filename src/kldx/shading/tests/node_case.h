#pragma once
// One node of a type evaluated with its inputs set, for the tables of the
// node kernel tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <string>
#include <vector>

#include "graph_eval_fixture.h"

namespace kldx_test {

// An input's value: ints and bools read the first number, floats, colours
// and transforms (matrix columns, then offset) as many as they hold. A fed
// texture input is connected to a constant node of that value instead.
struct NodeSetting {
  NodeSetting(const char* name, std::initializer_list<float> numbers, bool feed = false) : input(name), fed(feed) {
    std::copy_n(numbers.begin(), std::min(numbers.size(), value.size()), value.begin());
  }
  NodeSetting(const char* name, const std::array<float, 4>& color, bool feed = false) : input(name), fed(feed) {
    std::copy(color.begin(), color.end(), value.begin());
  }

  const char* input;
  std::array<float, 12> value{};
  bool fed = false;
};

inline constexpr std::array<float, 4> kRed{1, 0, 0, 1};
inline constexpr std::array<float, 4> kGreen{0, 1, 0, 1};
inline constexpr std::array<float, 4> kBlue{0, 0, 1, 1};

struct NodeCase {
  const char* type;
  std::vector<NodeSetting> settings;
  std::array<float, 4> expected;
  int32_t size = 4;
  const char* output = "";
  // The shading point's uvw.
  std::array<float, 3> uvw{};
};

inline void applySetting(kldx::ShadingNode& node, const NodeSetting& setting) {
  kldx::ShadingGraph& graph = *node.graph;
  kldx::ShadingNodeInput* in = node.findInput(setting.input);
  ASSERT_NE(in, nullptr) << setting.input;
  const std::array<float, 4> v{setting.value[0], setting.value[1], setting.value[2], setting.value[3]};
  using kldx::ShadingValueType;
  switch (in->type) {
    case ShadingValueType::Int:
    case ShadingValueType::Bool:
      in->intValue = static_cast<int32_t>(v[0]);
      return;
    case ShadingValueType::FloatTexture:
      if (setting.fed) {
        // An inverter of 1 - v: pass-through nodes leave the graph.
        kldx::ShadingNode* source = graph.addNodeByTypeName("TexInvertFloat");
        source->selectOutput("", kldx::ShadingOutputType::Float);
        source->findInput("texture")->source = graph.addConstantFloat(1.0f - v[0]);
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
      in->floats = setting.value;
  }
}

// The gradient the noise table gives lattice cell (i, j, k).
inline std::array<float, 3> tableGradient(const KUtils::Table<uint32_t>& table, uint32_t i, uint32_t j, uint32_t k) {
  const auto perm = [&](uint32_t n) { return table[static_cast<int32_t>(n & 255u)]; };
  const uint32_t h = perm(perm(perm(i) + j) + k);
  std::array<float, 3> g{};
  for (uint32_t a = 0; a < 3; ++a) g[a] = std::bit_cast<float>(table[static_cast<int32_t>(256 + 3 * h + a)]);
  return g;
}

// Evaluates tables of cases, each node in a graph of its own.
class NodeCaseFixture : public GraphEvalFixture {
 protected:
  void expectCases(std::initializer_list<NodeCase> cases) {
    for (const NodeCase& c : cases) {
      SCOPED_TRACE(std::string(c.type) + " " + c.output);
      kldx::ShadingNode& node = GraphBuilder(*manager.createGraph()).node(c.type, true, c.output);
      for (const NodeSetting& s : c.settings) applySetting(node, s);
      point.uvw = c.uvw;
      const Color4 result = evaluate(node);
      EXPECT_EQ(node.resultSize, c.size);
      for (size_t i = 0; i < static_cast<size_t>(c.size); ++i) EXPECT_NEAR(result[i], c.expected[i], 1e-5f) << i;
    }
  }
};

}  // namespace kldx_test
