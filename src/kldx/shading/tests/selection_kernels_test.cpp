/*
 * Evaluates nodes that choose between textures, and recognises the choice by its colour. `fresh`
 * puts a node in a new graph, and `colourGraph` hangs constant-colour sub-graphs under that graph
 * for the node's inputs to point at. The nodes hold bare pointers to these sub-graphs, which the
 * graph's `subgraphs` map owns. The last test edits a copy of the prepared node stream and runs
 * the evaluator on it directly, to show that a self-referring graph still comes to an end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "node_case.h"

namespace {

using kldx::ShadingGraph;
using kldx::ShadingNode;

class SelectionKernels : public kldx_test::NodeCaseFixture {
 protected:
  // A node of `type` in a graph of its own.
  ShadingNode& fresh(const char* type, const char* output = "") {
    return kldx_test::GraphBuilder(*manager.createGraph()).node(type, true, output);
  }
  // A sub-graph of the node's graph whose one output is a constant colour.
  static ShadingGraph* colourGraph(ShadingNode& node, const std::string& key, const std::array<float, 4>& colour) {
    auto child = std::make_unique<ShadingGraph>(node.graph->manager(), node.graph);
    ShadingNode& constant = kldx_test::GraphBuilder(*child).node("TexColorConstant", true);
    kldx_test::applySetting(constant, {"color", colour});
    kldx_test::applySetting(constant, {"alpha", {colour[3]}});
    // The bare pointer is taken before the move, which hands ownership to the parent's map. Using
    // a key again in the same graph would destroy the earlier sub-graph while an input may still
    // point at it, so each texture of a node gets its own key.
    ShadingGraph* sub = child.get();
    node.graph->subgraphs[key] = std::move(child);
    return sub;
  }
};

// The alpha of 0.25 shows whether a texture's own alpha comes through, where a colour with alpha 1
// could not.
const std::array<float, 4> kSelectionGrey{0.5f, 0.5f, 0.5f, 0.25f};

TEST_F(SelectionKernels, TriPlanarShowsItsFacingTexture) {
  struct TriPlanarCase {
    int mode;
    bool withZ;
    const char* output;
    Color4 expected;
  };
  // Each texture has its own colour, so a wrong pick shows at once. The intensity of pure red is
  // (1 + 0 + 0) / 3.
  for (const TriPlanarCase& c : {TriPlanarCase{0, true, "", kldx_test::kRed}, TriPlanarCase{1, true, "", kldx_test::kBlue},
                                 TriPlanarCase{0, true, "out_intensity", {1.0f / 3.0f}},
                                 // An axis without its own texture shows the x texture.
                                 TriPlanarCase{1, false, "", kldx_test::kRed}}) {
    SCOPED_TRACE(c.mode);
    ShadingNode& node = fresh("TexTriPlanar", c.output);
    node.findInput("texture_mode")->intValue = c.mode;
    node.findInput("texture_x")->subgraph = colourGraph(node, "x", kldx_test::kRed);
    node.findInput("texture_y")->subgraph = colourGraph(node, "y", kldx_test::kGreen);
    if (c.withZ) node.findInput("texture_z")->subgraph = colourGraph(node, "z", kldx_test::kBlue);
    const Color4 result = evaluate(node);
    // Only the components the output has are compared: an intensity case fills just the first
    // number of `expected`.
    for (size_t i = 0; i < static_cast<size_t>(node.resultSize); ++i) EXPECT_NEAR(result[i], c.expected[i], 1e-6f) << i;
  }
}

TEST_F(SelectionKernels, MultiPicksByTheIdTexture) {
  struct MultiCase {
    bool fed;
    int roundMode;
    Color4 expected;
  };
  // Ids 7 and 3 (sorted by preparation), an id of 6.6.
  for (const MultiCase& c : {MultiCase{true, 0, kldx_test::kGreen}, MultiCase{true, 1, kSelectionGrey},
                             MultiCase{false, 0, kSelectionGrey}}) {
    SCOPED_TRACE(c.roundMode);
    ShadingNode& node = fresh("TexMulti");
    kldx::ShadingNodeInput& ids = *node.findInput("ids_list");
    ids.ints = {7, 3};
    ids.count = 2;
    kldx::ShadingNodeInput& textures = *node.findInput("textures_list");
    textures.items = {{colourGraph(node, "a", kldx_test::kGreen), kldx::kNoSource, true},
                      {colourGraph(node, "b", kldx_test::kBlue), kldx::kNoSource, true}};
    textures.count = 2;
    node.findInput("default_texture")->subgraph = colourGraph(node, "d", kSelectionGrey);
    node.findInput("id_gen_tex_round_mode")->intValue = c.roundMode;
    node.findInput("mode")->intValue = 13;
    if (c.fed) kldx_test::applySetting(node, {"id_gen_tex", {6.6f}, true});
    EXPECT_EQ(evaluate(node), c.expected);
  }
}

// Weights 0 and 2: the weighted table starts with the second texture.
TEST_F(SelectionKernels, MultiXDrawsItsFirstWeightedChoice) {
  for (const bool weighted : {true, false}) {
    SCOPED_TRACE(weighted);
    ShadingNode& node = fresh("TexMultiX");
    kldx::ShadingNodeInput& textures = *node.findInput("textures_list");
    textures.items = {{colourGraph(node, "a", kldx_test::kGreen), kldx::kNoSource, true},
                      {colourGraph(node, "b", kldx_test::kBlue), kldx::kNoSource, true}};
    textures.count = 2;
    kldx::ShadingNodeInput& weights = *node.findInput("probs_list");
    // With weights 0 and 2 the green texture can never be drawn. With both at 0 nothing can be
    // drawn, and the node falls back to its default colour with alpha 1.
    weights.ints = weighted ? std::vector<int32_t>{0, 2} : std::vector<int32_t>{0, 0};
    weights.count = 2;
    kldx_test::applySetting(node, {"def_color", {0.1f, 0.2f, 0.3f}});
    EXPECT_EQ(evaluate(node), weighted ? kldx_test::kBlue : (Color4{0.1f, 0.2f, 0.3f, 1}));
  }
}

TEST_F(SelectionKernels, ForestColourShowsItsDefault) {
  ShadingNode& node = fresh("TexForestColor");
  node.findInput("default_color")->subgraph = colourGraph(node, "d", kSelectionGrey);
  EXPECT_EQ(evaluate(node), kSelectionGrey);
}

// A stream whose sub-graph word points back at its own graph nests only
// so deep: the innermost walk gives up and reads as black.
TEST_F(SelectionKernels, ASubgraphReferringToItsParentEnds) {
  ShadingNode& node = fresh("TexTriPlanar");
  node.findInput("texture_x")->subgraph = colourGraph(node, "x", kldx_test::kRed);
  // This evaluation has to come first: the node stream and `streamStart` used below are read after
  // it. It also shows that the graph gives red before its stream is changed.
  EXPECT_EQ(evaluate(node), kldx_test::kRed);
  const ShadingGraph& g = *node.graph;
  std::vector<uint32_t> stream(manager.nodeStream().data(), manager.nodeStream().data() + manager.nodeStream().count());
  const auto block = static_cast<size_t>(g.streamStart);
  // Confirms that the node's block starts here with its type index, so that the offset of 8 below
  // lands inside this node's words.
  ASSERT_EQ(stream[block], static_cast<uint32_t>(node.type->index));
  // The word now names the start of the graph it belongs to, so each walk enters the same graph
  // again. The change is made in the copy, and the manager's stream stays as it was.
  stream[block + 8] = static_cast<uint32_t>(g.streamStart);
  // Room for every nested level's own words and reserve.
  locals.assign(4096, 0.0f);
  const gpu::shaders::ShadingEval eval{stream.data(), stream.size(), locals.data(), locals.size(), &point};
  // The evaluation as a whole still succeeds. Only the innermost level gives up, and its black
  // with alpha 1 is handed out through all the levels in place of the red.
  EXPECT_TRUE(gpu::shaders::evaluateShadingGraph(eval, kernels, static_cast<uint32_t>(g.streamStart), 0));
  EXPECT_EQ((Color4{locals[0], locals[1], locals[2], locals[3]}), (Color4{0, 0, 0, 1}));
}

}  // namespace
