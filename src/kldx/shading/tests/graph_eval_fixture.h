#pragma once
// Evaluates shading graphs on the software GPU's node kernels for tests:
// the graph is finalised and written, then walked in one worker's slice of
// the local results.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/graph/shading_graph_eval.h"
#include "graph_builder.h"
#include "kldx/tables/noise_table.h"

namespace kldx_test {

class GraphEvalFixture : public ::testing::Test {
 protected:
  using Color4 = std::array<float, 4>;

  // Parameter indexes come from `params` when given (the loaded plug-in
  // types).
  explicit GraphEvalFixture(const kldx::PluginTypeParams* params = nullptr) : manager({}, params) {
    kldx::buildGradientNoiseTable(noise);
    noiseTable = &noise[0];
    for (int32_t i = 0; i < manager.count(); ++i) {
      const std::wstring name = manager.getCallableName(i);
      kernels.push_back(gpu::shaders::findNodeKernel(std::string(name.begin(), name.end())));
    }
  }

  // Finalises and writes the graph, evaluates it in a worker slice that
  // starts at `base` with every word `fill`, and returns the output node's
  // result.
  Color4 evaluate(const kldx::ShadingNode& output, uint32_t base = 16, float fill = -7.0f) {
    kldx::ShadingGraph& g = *output.graph;
    g.finalize("eval", false);
    bool changed = false;
    EXPECT_TRUE(manager.updateGPUData(false, &changed, false, 0.0f, nullptr, nullptr));
    locals.assign(base + static_cast<size_t>(g.localResultWords), fill);
    gpu::shaders::ShadingEval eval{manager.nodeStream().data(), static_cast<size_t>(manager.nodeStream().count()),
                                   locals.data(), locals.size(), &point, noiseTable};
    eval.textures = textures;
    EXPECT_TRUE(gpu::shaders::evaluateShadingGraph(eval, kernels, static_cast<uint32_t>(g.streamStart), base));
    Color4 result{};
    for (int32_t i = 0; i < output.resultSize; ++i) {
      result[static_cast<size_t>(i)] = locals[base + static_cast<size_t>(output.resultSlot + i)];
    }
    return result;
  }
  void scalar(kldx::ShadingNode& node, const char* input, float value) {
    node.findInput(input)->source = node.graph->addConstantFloat(value);
  }

  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
  std::vector<gpu::shaders::NodeKernel> kernels;
  std::vector<float> locals;
  gpu::shaders::ShadingPoint point;
  // The device's noise table; tests may clear the pointer.
  KUtils::Table<uint32_t> noise;
  const uint32_t* noiseTable = nullptr;
  // The device's views the bitmaps read; none unless a test sets them.
  const gpu::Bindings* textures = nullptr;
};

}  // namespace kldx_test
