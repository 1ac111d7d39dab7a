/*
 * Checks the word stream into which the manager serialises its graphs. Tests build graphs,
 * finalise them, update the data and then compare single words, either at fixed offsets from a
 * block's start or at offsets stored in the block. A small decoder first splits the stream into
 * graphs and blocks, which also proves that the block lengths chain up to the end. Result slots
 * and stream positions are read from the nodes and graphs after the rebuild, because that is when
 * they are valid.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "graph_builder.h"
#include "render_log_capture.h"

namespace {

using kldx::ShadingGraph;
using kldx::ShadingNode;

// One graph of the stream as the kernels read it.
struct DecodedGraph {
  // Both this and the block positions are absolute words in the stream. For a sub-graph the start
  // is that of its prefix, two words before the first block.
  int32_t start = 0;
  bool isSubgraph = false;
  // The start word of every node block.
  std::vector<int32_t> blocks;
};

// Walks the stream: per graph an optional sub-graph prefix 0, 2, node blocks
// (type, length, ...) and the end word -1.
std::vector<DecodedGraph> decode(const KUtils::Table<uint32_t>& stream) {
  std::vector<DecodedGraph> graphs;
  int32_t at = 0;
  while (at < stream.count()) {
    DecodedGraph graph;
    graph.start = at;
    // A leading 0 is also the type index of a real node type, so the second word decides. It would
    // be a block's length, and a block is longer than 2 words, so 2 can only mean the prefix.
    if (stream[at] == 0 && at + 1 < stream.count() && stream[at + 1] == 2) {
      graph.isSubgraph = true;
      at += 2;
    }
    while (at < stream.count() && stream[at] != 0xffffffffu) {
      graph.blocks.push_back(at);
      const auto length = static_cast<int32_t>(stream[at + 1]);
      EXPECT_GT(length, 2);
      // A length of 0 would keep the walk at the same word forever, so a bad block ends the
      // decoding and drops the graph being read.
      if (length <= 2) return graphs;
      at += length;
    }
    // Steps over the end word. If the stream stopped without one, this moves past the count and
    // the check after the loop fails.
    ++at;
    graphs.push_back(graph);
  }
  EXPECT_EQ(at, stream.count());
  return graphs;
}

// Floats are stored by their bit pattern, so they are read back without conversion.
float asFloat(uint32_t word) { return std::bit_cast<float>(word); }

class ShadingNodeStream : public ::testing::Test {
 protected:
  // Finalises the graphs and writes the stream.
  const KUtils::Table<uint32_t>& rebuild(bool partial = false, float time = 0.0f, bool log = false) {
    // Finalising must come before the update, which writes the finalised graphs. The text passed
    // is the label that the size message puts in brackets.
    for (size_t i = 0; i < manager.graphCount(); ++i) manager.graph(i)->finalize("g", false);
    bool changed = false;
    EXPECT_TRUE(manager.updateGPUData(partial, &changed, log, time, nullptr, nullptr));
    // This is a reference to the manager's own table, so the next rebuild changes what the caller
    // sees.
    return manager.nodeStream();
  }

  kldx::ShadingGraphManager manager;
  ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
  kldx_test::LogCapture log;
};

TEST_F(ShadingNodeStream, HeadersFlagsAndValuesLandAtTheirWords) {
  ShadingNode& bitmap = make.node("TexBitmap");
  make.input(bitmap, "nouvw_color").isSet = true;
  make.constant(bitmap, "nouvw_color", {0.25f, 0.5f, 0.75f, 1.0f});
  make.input(bitmap, "bitmap_tex_id").intValue = 7;
  make.input(bitmap, "bitmap_inv_gamma").floats[0] = 0.5f;
  // A flag, set to 5 on purpose: the stream must hold 1 for it at word 15.
  make.input(bitmap, "bitmap_maya_compatible").intValue = 5;
  ShadingNode& op = make.node("TexAColorOp", true, "red");
  make.connect(op, "color_a", bitmap);
  const KUtils::Table<uint32_t>& stream = rebuild();

  const std::vector<DecodedGraph> graphs = decode(stream);
  ASSERT_EQ(graphs.size(), 1u);
  ASSERT_EQ(graphs[0].blocks.size(), 2u);
  // The bitmap feeds the operation, so its block has to come first for its result to exist when
  // the operation reads it.
  const int32_t b = graphs[0].blocks[0];
  const int32_t o = graphs[0].blocks[1];
  EXPECT_EQ(stream[b], 1u);  // TexBitmap
  // With no list contents to append, the length is just the type's fixed size. The whole stream is
  // 22 + 18 words and the end word, 41 in total.
  EXPECT_EQ(stream[b + 1], 22u);
  EXPECT_EQ(stream[b + 2], static_cast<uint32_t>(bitmap.resultSlot));
  // Set but not connected: word 3 has the set bit only.
  EXPECT_EQ(stream[b + 3], 2u);
  EXPECT_EQ(asFloat(stream[b + 4]), 0.25f);
  EXPECT_EQ(asFloat(stream[b + 7]), 1.0f);
  EXPECT_EQ(stream[b + 12], 7u);
  EXPECT_EQ(asFloat(stream[b + 14]), 0.5f);
  EXPECT_EQ(stream[b + 15], 1u);
  // An unset texture input reads as a zero constant.
  EXPECT_EQ(stream[b + 8], 0u);

  EXPECT_EQ(stream[o], 11u);          // TexAColorOp
  EXPECT_EQ(stream[o + 3], 12u);      // output id of "red"
  EXPECT_EQ(stream[o + 4], 1u);       // its size
  EXPECT_EQ(stream[o + 5] & 1u, 1u);  // color_a connected
  // A connected input keeps the result slot of its source in its first word, where an unconnected
  // one has the first component of its constant.
  EXPECT_EQ(stream[o + 6], static_cast<uint32_t>(bitmap.resultSlot));
  EXPECT_EQ(stream[o + 1], 18u);
  EXPECT_EQ(graph->streamStart, 0);
  // The end position is one past the graph's end word, so for a single graph it equals the word
  // count.
  EXPECT_EQ(graph->streamEnd, stream.count());
  EXPECT_EQ(stream[stream.count() - 1], 0xffffffffu);
}

TEST_F(ShadingNodeStream, MatricesAreWrittenRowByRow) {
  ShadingNode& planar = make.node("TexTriPlanar", true);
  // A matrix that no preparation rewrites, in a graph of its own.
  ShadingGraph& second = *manager.createGraph();
  ShadingNode& falloff = kldx_test::GraphBuilder(second).node("TexFalloff", true);
  kldx::ShadingNodeInput& matrix = make.input(falloff, "invMatrix");
  kldx::ShadingNodeInput& transform = make.input(planar, "node_ref_transform");
  for (int i = 0; i < 9; ++i) matrix.floats[static_cast<size_t>(i)] = static_cast<float>(i + 1);
  for (int i = 0; i < 12; ++i) transform.floats[static_cast<size_t>(i)] = static_cast<float>(10 + i);
  const KUtils::Table<uint32_t>& stream = rebuild();
  const auto offset = [](const ShadingNode& node, const char* name) {
    // Adding the input's offset directly to the graph's start works because each of these nodes is
    // the first block of a top-level graph, which has no prefix.
    return node.graph->streamStart + node.type->inputs[static_cast<size_t>(node.type->findInput(name))].offset;
  };
  std::vector<float> m, t;
  for (int i = 0; i < 9; ++i) m.push_back(asFloat(stream[offset(falloff, "invMatrix") + i]));
  for (int i = 0; i < 12; ++i) t.push_back(asFloat(stream[offset(planar, "node_ref_transform") + i]));
  // Memory holds three groups of three, 1 2 3, 4 5 6 and 7 8 9; the stream takes one element of
  // each group in turn. For the transform the same happens to the first nine values, and the
  // offset 19, 20, 21 follows in its own order.
  EXPECT_EQ(m, (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  EXPECT_EQ(t, (std::vector<float>{10, 13, 16, 11, 14, 17, 12, 15, 18, 19, 20, 21}));
}

TEST_F(ShadingNodeStream, FreshMatrixInputsAreTheIdentity) {
  const kldx::ShadingNodeInput matrix(kldx::ShadingValueType::Matrix);
  const kldx::ShadingNodeInput transform(kldx::ShadingValueType::Transform);
  const kldx::ShadingNodeInput acolor(kldx::ShadingValueType::AColor);
  // Three unit vectors and a zero offset. A plain matrix uses the same twelve floats, although
  // nine of them reach the stream.
  const std::array<float, 12> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(matrix.floats, identity);
  EXPECT_EQ(transform.floats, identity);
  EXPECT_EQ(acolor.floats[3], 1.0f);
  EXPECT_EQ(kldx::ShadingNodeInput(kldx::ShadingValueType::ColorTexture).source, kldx::kNoSource);
}

TEST_F(ShadingNodeStream, TextureListsCarryMaskWordsAndConstants) {
  ShadingNode& bitmap = make.node("TexBitmap");
  ShadingNode& layered = make.node("TexLayered", true);
  // A mask word has 32 bits, so 33 textures are the smallest list that needs a second one.
  make.list(layered, "textures", 33, {0.1f, 0.2f, 0.3f, 0.4f});
  kldx::ShadingNodeInput& textures = make.input(layered, "textures");
  // Connecting items 0 and 32 sets the lowest bit of each mask word; the items between them stay
  // constants.
  textures.items[0].source = bitmap.index;
  textures.items[32].source = bitmap.index;
  kldx::ShadingNodeInput& modes = make.input(layered, "blend_modes");
  // A mode per texture, so that preparation keeps the lists as they are.
  modes.ints.assign(33, 1);
  modes.ints[0] = 3;
  modes.ints[1] = 4;
  modes.count = 33;
  const KUtils::Table<uint32_t>& stream = rebuild();
  const std::vector<DecodedGraph> graphs = decode(stream);
  ASSERT_EQ(graphs.size(), 1u);
  ASSERT_EQ(graphs[0].blocks.size(), 2u);
  const int32_t l = graphs[0].blocks[1];
  // The offsets stored in a block count from the block's own start, not from the start of the
  // stream.
  const auto at = [&](uint32_t offset) { return stream[l + static_cast<int32_t>(offset)]; };
  EXPECT_EQ(at(8), 33u);
  const uint32_t elements = at(9), masks = at(10);
  EXPECT_EQ(masks, 14u);  // right after the fixed block
  EXPECT_EQ(at(masks), 1u);
  EXPECT_EQ(at(masks + 1), 1u);
  // With the fixed block of 14 words and two mask words, the elements start at 16, the modes at 16
  // + 33 * 4 = 148, and the block ends at 181.
  EXPECT_EQ(elements, masks + 2);
  EXPECT_EQ(at(elements), static_cast<uint32_t>(bitmap.resultSlot));
  // Element 1 is not connected, so its four words are the constant's components.
  EXPECT_EQ(asFloat(at(elements + 4)), 0.1f);
  EXPECT_EQ(asFloat(at(elements + 7)), 0.4f);
  EXPECT_EQ(at(elements + 32 * 4), static_cast<uint32_t>(bitmap.resultSlot));
  // The int list follows the texture list's 33 elements of four words.
  EXPECT_EQ(at(11), 33u);
  EXPECT_EQ(at(12), elements + 33 * 4);
  EXPECT_EQ(at(at(12)), 3u);
  EXPECT_EQ(at(at(12) + 1), 4u);
  EXPECT_EQ(at(at(12) + 32), 1u);
  // The length includes the appended lists, which lets a reader step to the next block without
  // knowing about them.
  EXPECT_EQ(at(1), at(12) + 33);
}

TEST_F(ShadingNodeStream, SubgraphsComeFirstWithTheirPrefix) {
  auto single = std::make_unique<ShadingGraph>(&manager, graph);
  kldx_test::GraphBuilder(*single).node("TexBitmap", true);
  auto two = std::make_unique<ShadingGraph>(&manager, graph);
  kldx_test::GraphBuilder twoOutputs(*two);
  // Two output nodes make this graph unusable as a single texture, which the check on texture_y
  // relies on.
  twoOutputs.node("TexBitmap", true);
  twoOutputs.node("TexBitmap", true);
  // The plain pointers are taken before ownership moves into the parent's map, as the unique
  // pointers are empty afterwards.
  ShadingGraph* x = single.get();
  ShadingGraph* y = two.get();
  graph->subgraphs["a"] = std::move(single);
  graph->subgraphs["b"] = std::move(two);
  ShadingNode& planar = make.node("TexTriPlanar", true);
  // One texture per axis, so that y keeps its own.
  make.input(planar, "texture_mode").intValue = 1;
  make.input(planar, "texture_x").subgraph = x;
  make.input(planar, "texture_y").subgraph = y;
  const KUtils::Table<uint32_t>& stream = rebuild();
  const std::vector<DecodedGraph> graphs = decode(stream);
  ASSERT_EQ(graphs.size(), 3u);
  EXPECT_TRUE(graphs[0].isSubgraph && graphs[1].isSubgraph && !graphs[2].isSubgraph);
  EXPECT_EQ(x->streamStart, 0);
  EXPECT_EQ(y->streamStart, graphs[1].start);
  EXPECT_EQ(graph->streamStart, graphs[2].start);
  const int32_t p = graphs[2].blocks[0];
  // Types with sub-graph inputs carry the result words of their own graph in the sixth header
  // word.
  EXPECT_EQ(stream[p + 5], static_cast<uint32_t>(graph->ownResultWords));
  // Zero is a valid reference here, to the first sub-graph in the stream, so "none" needs another
  // value: all bits set.
  EXPECT_EQ(stream[p + 8], 0u);            // texture_x: the single-output sub-graph
  EXPECT_EQ(stream[p + 9], 0xffffffffu);   // texture_y: two outputs
  EXPECT_EQ(stream[p + 10], 0u);           // texture_z: none of its own, so the x texture
}

TEST_F(ShadingNodeStream, APartialRebuildRewritesOnlyWhatChanged) {
  ShadingNode& still = make.node("TexBitmap", true);
  ShadingGraph* other = manager.createGraph();
  kldx_test::GraphBuilder more(*other);
  ShadingNode& animated = more.node("TexBitmap", true);
  rebuild();
  // Held by value, because the rebuild below updates the table that the manager hands out.
  const KUtils::Table<uint32_t> before = manager.nodeStream();

  // Changed behind the graph's back: not written by a partial rebuild.
  make.input(still, "bitmap_tex_id").intValue = 11;
  more.input(animated, "bitmap_tex_id").intValue = 12;
  // The node and its graph are both marked, and marking the graph must also raise the manager's
  // flag.
  animated.dirty = true;
  other->markDirty();
  EXPECT_TRUE(manager.animationDirty);
  const KUtils::Table<uint32_t>& after = rebuild(true);
  ASSERT_EQ(after.count(), before.count());
  for (int32_t i = 0; i < after.count(); ++i) {
    // Word 12 of a bitmap block is the texture id, and this block is the first of its graph.
    if (i == other->streamStart + 12) {
      EXPECT_EQ(after[i], 12u);
    } else {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  EXPECT_FALSE(other->dirty || animated.dirty || manager.animationDirty);
  // A full rebuild writes the other change too.
  EXPECT_EQ(rebuild(false)[12], 11u);
}

TEST_F(ShadingNodeStream, LargeGraphsAreLoggedBySize) {
  for (const auto& [elements, logged] : {std::pair{7478, true}, std::pair{7477, false}}) {
    // A manager per case keeps this graph alone in the stream, so its end position is also its
    // size in words.
    kldx::ShadingGraphManager sized;
    ShadingGraph* g = sized.createGraph();
    ShadingNode& bitmap = kldx_test::GraphBuilder(*g).node("TexBitmap", true);
    kldx::ShadingNodeInput& tiles = *bitmap.findInput("bitmap_tiled_tex_ids");
    tiles.ints.assign(static_cast<size_t>(elements), 1);
    tiles.count = elements;
    g->finalize("tiles", false);
    bool changed = false;
    // The first case logs the very line that the second expects to be absent, so text captured
    // earlier has to be cleared.
    log.take();
    ASSERT_TRUE(sized.updateGPUData(false, &changed, true, 0.0f, nullptr, nullptr));
    // 22 + 7478 + 1 = 7501 words are 30004 bytes, which must be logged. One element fewer gives
    // exactly 30000 bytes, where the line is not expected.
    EXPECT_EQ(g->streamEnd, 22 + elements + 1);
    EXPECT_EQ(log.contains("Serialized shading graph size : 30004 bytes (tiles)\n"), logged) << elements;
  }
}

}  // namespace
