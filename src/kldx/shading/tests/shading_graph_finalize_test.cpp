/*
 * Checks what finalizing a shading graph decides: which nodes are evaluated and in what order,
 * which result words they share, and what is logged about it. The tests wire nodes by hand, call
 * finalize once the wiring is complete, and read the outcome from the graph, its nodes and the
 * captured log. No device is given to the manager, so slots and orders are checked as plain
 * numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graph_builder.h"
#include "render_log_capture.h"

namespace {

using kldx::ShadingGraph;
using kldx::ShadingNode;

// The member order counts: the graph comes from the manager and the builder writes into the graph,
// so each must be declared after what it uses.
class ShadingGraphFinalize : public ::testing::Test {
 protected:
  kldx::ShadingGraphManager manager;
  ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
  kldx_test::LogCapture log;
};

// The output node merely forwards its input, so it drops out of the evaluation order and the
// bitmap becomes the output in its place.
TEST_F(ShadingGraphFinalize, APassThroughOutputHandsItsSlotToWhatFeedsIt) {
  ShadingNode& bitmap = make.node("TexBitmap");
  ShadingNode& alpha = make.node("TexAColor", true);
  make.connect(alpha, "texture", bitmap);
  graph->finalize("g", false);
  EXPECT_EQ(graph->evalOrder, std::vector<int32_t>{bitmap.index});
  EXPECT_TRUE(bitmap.isOutput);
  // The redirect table is indexed by node and names the node whose result stands in for a dropped
  // one.
  EXPECT_EQ(graph->redirect[static_cast<size_t>(alpha.index)], bitmap.index);
  EXPECT_EQ(alpha.resultSlot, bitmap.resultSlot);
  EXPECT_TRUE(graph->singleOutput);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ShadingGraphFinalize, APassThroughFedByAConstantIsKeptOnlyAsAnOutput) {
  ShadingNode& inner = make.node("TexFloat");
  // The builder returns the input's source number. A constant's source is the complement of its
  // index in the graph's constants, so index 0 reads as -1 and cannot be taken for a node.
  const int32_t constant = make.constant(inner, "input", {0.5f, 0, 0, 0});
  ShadingNode& color = make.node("TexFloatToColor", true);
  make.connect(color, "input", inner);
  ShadingNode& outer = make.node("TexFloat", true);
  make.constant(outer, "input", {0.25f, 0, 0, 0});
  graph->finalize("g", false);
  // The consumer now reads the constant itself.
  EXPECT_EQ(make.input(color, "input").source, constant);
  // What remains is color and outer. An output fed by a constant has no node to hand its slot to,
  // so it is evaluated to put the value there.
  EXPECT_EQ(graph->evalOrder.size(), 2u);
  EXPECT_EQ(std::count(graph->evalOrder.begin(), graph->evalOrder.end(), inner.index), 0);
  EXPECT_EQ(std::count(graph->evalOrder.begin(), graph->evalOrder.end(), outer.index), 1);
  // Two outputs.
  EXPECT_FALSE(graph->singleOutput);
}

// The inputs' words are given back before the consumer gets its own, so three colours of 4 words
// peak at 8 and not at 12.
TEST_F(ShadingGraphFinalize, AResultMayReuseTheWordsOfTheInputsItConsumed) {
  ShadingNode& a = make.node("TexBitmap");
  ShadingNode& b = make.node("TexBitmap");
  ShadingNode& mix = make.node("TexMix", true);
  make.connect(mix, "color1", a);
  make.connect(mix, "color2", b);
  graph->finalize("g", false);
  EXPECT_EQ(graph->evalOrder.size(), 3u);
  EXPECT_EQ(graph->evalOrder.back(), mix.index);
  // Both sources live at once: 8 words; the output then takes word 0.
  EXPECT_EQ(graph->ownResultWords, 8);
  EXPECT_NE(a.resultSlot, b.resultSlot);
  EXPECT_EQ(mix.resultSlot, 0);
  EXPECT_TRUE(graph->singleOutput);
  // Without subgraphs the total per thread equals the graph's own words.
  EXPECT_EQ(graph->localResultWords, 8);
}

// Freeing the words of `a` once per connection would offer them twice, and two live results could
// end up in the same place.
TEST_F(ShadingGraphFinalize, ASourceReadTwiceByOneConsumerIsFreedOnce) {
  ShadingNode& a = make.node("TexBitmap");
  ShadingNode& b = make.node("TexBitmap");
  ShadingNode& first = make.node("TexMix");
  make.connect(first, "color1", a);
  make.connect(first, "color2", a);
  ShadingNode& out = make.node("TexMix", true);
  make.connect(out, "color1", first);
  make.connect(out, "color2", b);
  graph->finalize("g", false);
  // `a` is freed once when `first` runs and `first` takes its words; `b`
  // must then not share them with `first`.
  EXPECT_EQ(first.resultSlot, a.resultSlot);
  EXPECT_NE(b.resultSlot, first.resultSlot);
  EXPECT_EQ(graph->ownResultWords, 8);
}

// The size in words of the last of 256 sources, and whether the graph is then too large for one
// thread.
struct SizeCase {
  int32_t lastSourceSize;
  bool overflow;
};

class ShadingGraphSlots : public ShadingGraphFinalize, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ShadingGraphSlots, LiveResultsFitInOneThreadsWords) {
  // 256 live colour results feed one layered output: 1024 words, plus the
  // case's extra word on the last one.
  ShadingNode& out = make.node("TexLayered", true);
  // The list gets its 256 items first; the loop then fills them by index.
  make.list(out, "textures", 256);
  for (int32_t i = 0; i < 256; ++i) {
    ShadingNode& source = make.node("TexBitmap");
    // Finalize lays out the slots from the result sizes, so the size is changed before it runs.
    if (i == 255) source.resultSize = GetParam().lastSourceSize;
    make.input(out, "textures").items[static_cast<size_t>(i)].source = source.index;
  }
  graph->finalize("big", false);
  EXPECT_EQ(graph->overflow, GetParam().overflow);
  // An empty log gives an empty text, since back() must not be called on an empty list.
  const std::string text = log.lines().empty() ? "" : log.lines().back().text;
  EXPECT_EQ(text.find("Can't fit in local results, won't use. ") != std::string::npos, GetParam().overflow) << text;
  // Once the graph fits, the output reuses the first words its sources gave back, so the peak
  // stays at 1024.
  if (!GetParam().overflow) {
    EXPECT_EQ(graph->ownResultWords, 1024);
    EXPECT_EQ(out.resultSlot, 0);
  }
}

// 255 sources of 4 words make 1020; a last one of 4 reaches 1024 and fits, one of 5 reaches 1025
// and overflows.
INSTANTIATE_TEST_SUITE_P(Sizes, ShadingGraphSlots, ::testing::Values(SizeCase{4, false}, SizeCase{5, true}));

TEST_F(ShadingGraphFinalize, ACycleIsReportedAndNeverOrdered) {
  ShadingNode& a = make.node("TexMix");
  ShadingNode& b = make.node("TexMix");
  make.connect(a, "color1", b);
  make.connect(b, "color1", a);
  // This node is not on the cycle but depends on it, so it cannot be ordered either and the report
  // counts 0 nodes to evaluate.
  ShadingNode& out = make.node("TexInvert", true);
  make.connect(out, "texture", a);
  graph->finalize("loop", false);
  EXPECT_TRUE(graph->hasCycle);
  EXPECT_TRUE(graph->evalOrder.empty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, kldx::LogWarning);
  EXPECT_EQ(log.lines()[0].text,
            "Shading graph finalize :  3 nodes ( 0 to eval),  0 slots. Cycle "
            "detected. Name: loop.\n");
  KUtils::Table<uint32_t> stream;
  bool changed = false;
  // With no order there is nothing to write: serialize fails and the graph has no place in the
  // stream.
  EXPECT_FALSE(graph->serialize(stream, false, changed, false, 0.0f));
  EXPECT_EQ(graph->streamStart, -1);
}

TEST_F(ShadingGraphFinalize, TheReportNamesConversionsAndUnsupportedTypesOnce) {
  make.node("TexBitmap", true);
  // A type name that is not known gives no node and is noted for the report; adding the same name
  // again below does not list it twice.
  EXPECT_EQ(graph->addNodeByTypeName("TexFancy"), nullptr);
  graph->addUnsupported("TexAColorOp::mode=30");
  graph->addUnsupported("TexFancy");
  // An empty name also gives no node, but leaves no entry in the report.
  EXPECT_EQ(graph->addNodeByTypeName(""), nullptr);
  graph->conversionCount = 2;
  // A null name is reported as "unknown" while the stored name stays empty.
  graph->finalize(nullptr, false);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, kldx::LogWarning);
  EXPECT_EQ(log.lines()[0].text,
            "Shading graph finalize :  1 nodes ( 1 to eval),  4 slots. 2 type "
            "conversions. Unsupported : TexFancy, "
            "TexAColorOp::mode=30. Name: unknown.\n");
  // Later calls change nothing.
  graph->finalize("again", false);
  EXPECT_EQ(graph->name, "");
  EXPECT_EQ(log.lines().size(), 1u);
}

// Type conversions alone are statistics: a developer line, not a warning
// the window counts.
TEST_F(ShadingGraphFinalize, ConversionsAloneAreADeveloperLine) {
  make.node("TexBitmap", true);
  graph->conversionCount = 1;
  graph->finalize("converted", false);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, kldx::LogDev);
  EXPECT_EQ(log.lines()[0].text,
            "Shading graph finalize :  1 nodes ( 1 to eval),  4 slots. 1 type conversion. Name: converted.\n");
}

TEST_F(ShadingGraphFinalize, AnEmptyGraphIsOnlyMarked) {
  // Cleared first, so that finding it set afterwards shows finalize did it, even for a graph
  // without nodes.
  manager.timeFlagsStale = false;
  graph->finalize("empty", false);
  EXPECT_TRUE(graph->finalized);
  EXPECT_EQ(graph->name, "empty");
  EXPECT_FALSE(graph->singleOutput);
  EXPECT_TRUE(manager.timeFlagsStale);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ShadingGraphFinalize, SubgraphsAreFinalisedWithTheParentAndReserveTheirWords) {
  auto child = std::make_unique<ShadingGraph>(&manager, graph);
  kldx_test::GraphBuilder inner(*child);
  ShadingNode& a = inner.node("TexBitmap");
  ShadingNode& b = inner.node("TexBitmap");
  ShadingNode& mix = inner.node("TexMix", true);
  inner.connect(mix, "color1", a);
  inner.connect(mix, "color2", b);
  mix.flags = kldx::kTimeDependent;
  // The raw pointer is taken before the move, which leaves `child` null; the object itself stays
  // where it is, now owned by the parent's map.
  ShadingGraph* sub = child.get();
  // The key becomes part of the child's name: "parent" and "x" give "parent - x".
  graph->subgraphs["x"] = std::move(child);
  ShadingNode& planar = make.node("TexTriPlanar", true);
  make.input(planar, "texture_x").subgraph = sub;
  graph->finalize("parent", false);
  EXPECT_TRUE(sub->finalized && sub->isSubgraph);
  EXPECT_EQ(sub->name, "parent - x");
  EXPECT_EQ(sub->localResultWords, 8);
  // The parent's own colour takes 4 words and the child's results 8; 12 more are reserved on top,
  // 24 in all.
  EXPECT_EQ(graph->localResultWords, 4 + 8 + 12);
  // The flag was set on a node of the child and has to reach the parent, whose result changes with
  // it.
  EXPECT_EQ(graph->timeFlags, kldx::kTimeDependent);

  ShadingGraph* select = manager.createGraph();
  kldx_test::GraphBuilder selecting(*select);
  selecting.node("TexBitmap", true);
  select->usesUVWGenSelect = true;
  select->finalize("select", false);
  // Here the option alone adds 14 words to the 4 of the bitmap's colour.
  EXPECT_EQ(select->localResultWords, 4 + 14);
}

}  // namespace
