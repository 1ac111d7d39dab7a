// The fixed node sequences the program builds itself: which nodes, how
// their inputs are bound, and what a later restyle changes.
#include <gtest/gtest.h>

#include <array>

#include "graph_builder.h"

namespace {

using kldx::ShadingNode;

class MaterialOperationNodes : public ::testing::Test {
 protected:
  const std::array<float, 4>& constantFor(ShadingNode& node, const char* input) {
    const int32_t source = node.findInput(input)->source;
    EXPECT_LT(source, 0) << input;
    return graph->constants.at(static_cast<size_t>(~source));
  }

  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
};

kldx::HLSLTextureSlot texturedSlot(uint32_t flags) {
  kldx::HLSLTextureSlot slot{};
  slot.flags = flags;
  slot.texture = 7;
  slot.amount = 0.75f;
  slot.resultMultiplier = 1.5f;
  slot.scaleU = 2;
  slot.scaleV = 3;
  slot.offsetU = 0.25f;
  slot.offsetV = 0.5f;
  slot.uvChannel = 4;
  return slot;
}

TEST_F(MaterialOperationNodes, ATextureSlotBecomesAChannelABitmapAndACombine) {
  kldx::HLSLTextureSlot none = texturedSlot(0);
  none.texture = -1;
  EXPECT_EQ(graph->addTextureSlotNodes(none, false), nullptr);
  EXPECT_TRUE(graph->nodes.empty());
  EXPECT_TRUE(graph->constants.empty());

  ShadingNode* combine =
      graph->addTextureSlotNodes(texturedSlot(kldx::HLSLTextureSlot::CropU | kldx::HLSLTextureSlot::Invert | 2), false);
  ASSERT_NE(combine, nullptr);
  ASSERT_EQ(graph->nodes.size(), 3u);
  ShadingNode& uvw = *graph->nodes[0];
  ShadingNode& bitmap = *graph->nodes[1];
  EXPECT_STREQ(uvw.type->name, "UVWGenChannel");
  EXPECT_STREQ(bitmap.type->name, "TexBitmap");
  EXPECT_STREQ(combine->type->name, "TexCombineColor");
  EXPECT_TRUE(combine->isOutput);
  EXPECT_FALSE(uvw.isOutput || bitmap.isOutput);
  const std::array<float, 12> placement{2, 0, 0, 0, 3, 0, 0, 0, 0, 0.25f, 0.5f, 0};
  EXPECT_EQ(uvw.findInput("uvw_transform")->floats, placement);
  EXPECT_EQ(uvw.findInput("crop_u")->intValue, 1);
  EXPECT_EQ(uvw.findInput("crop_v")->intValue, 0);
  EXPECT_EQ(uvw.findInput("uv_set_local_idx")->intValue, 4);
  EXPECT_EQ(uvw.findInput("bump_flags__")->intValue, 0);
  EXPECT_EQ(bitmap.findInput("uvwgen")->source, uvw.index);
  EXPECT_EQ(bitmap.findInput("bitmap_tex_id")->intValue, 7);
  EXPECT_EQ(bitmap.findInput("bitmap_color_space")->intValue, 2);
  EXPECT_EQ(combine->findInput("texture")->source, bitmap.index);
  EXPECT_TRUE(combine->findInput("texture")->isSet);
  EXPECT_EQ(combine->findInput("texture_multiplier")->floats[0], 0.75f);
  EXPECT_EQ(combine->findInput("result_invert")->intValue, 1);
  EXPECT_EQ(combine->findInput("result_multiplier")->floats[0], 1.5f);

  ShadingNode* normal = graph->addTextureSlotNodes(texturedSlot(0), true);
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(graph->nodes[3]->findInput("bump_flags__")->intValue, 4);
}

TEST_F(MaterialOperationNodes, EdgesAreRestyledThroughTheirConstants) {
  ShadingNode* edges = graph->addEdgesNode();
  ASSERT_NE(edges, nullptr);
  EXPECT_TRUE(edges->isOutput);
  EXPECT_EQ(edges->findInput("width_type")->intValue, 1);
  EXPECT_EQ(edges->findInput("show_hidden_edges")->intValue, 0);
  EXPECT_EQ(constantFor(*edges, "edges_tex"), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(constantFor(*edges, "bg_tex"), (std::array<float, 4>{0, 0, 0, 0}));
  graph->finalize("edges", false);
  graph->dirty = false;
  edges->dirty = false;
  kldx::ShadingGraph::setEdgesColors(*edges, {0.1f, 0.2f, 0.3f}, {0.9f, 0.8f, 0.7f}, 2.0f);
  kldx::ShadingGraph::setEdgesColors(*edges, {0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, 3.0f);
  EXPECT_EQ(constantFor(*edges, "edges_tex"), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(constantFor(*edges, "bg_tex"), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(constantFor(*edges, "pixel_width")[0], 3.0f);
  EXPECT_EQ(constantFor(*edges, "world_width")[0], 1.0f);
  EXPECT_TRUE(edges->dirty);
  EXPECT_TRUE(graph->dirty);
  // A colour a node feeds is left to that node.
  ShadingNode* fed = graph->addEdgesNode();
  ASSERT_NE(fed, nullptr);
  fed->findInput("edges_tex")->source = edges->index;
  const size_t constants = graph->constants.size();
  kldx::ShadingGraph::setEdgesColors(*fed, {0, 0, 0}, {0, 1, 0}, 1.0f);
  EXPECT_EQ(fed->findInput("edges_tex")->source, edges->index);
  EXPECT_EQ(graph->constants.size(), constants);
  EXPECT_EQ(constantFor(*edges, "edges_tex"), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST_F(MaterialOperationNodes, TheHairSamplerReadsTheStrandsColour) {
  ShadingNode* sampler = graph->addHairSamplerNode();
  ASSERT_NE(sampler, nullptr);
  EXPECT_TRUE(sampler->isOutput);
  EXPECT_STREQ(sampler->type->outputs[sampler->outputId].name, "hair_color");
  EXPECT_EQ(constantFor(*sampler, "hair_max_distance")[0], 1.0f);
}

}  // namespace
