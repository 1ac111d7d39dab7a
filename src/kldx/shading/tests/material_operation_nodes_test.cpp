// The fixed node sequences the program builds itself: which nodes, how
// their inputs are bound, and what a later restyle changes.
#include <gtest/gtest.h>

#include <array>
#include <numbers>

#include "graph_builder.h"
#include "kldx/objects/water_surface.h"
#include "props/kldx_property_desc.h"
#include "variant_values.h"

namespace {

using kldx::ShadingNode;

class MaterialOperationNodes : public ::testing::Test {
 protected:
  // Returns the constant an input reads. A source of 0 or more is a node; the expectation records
  // that but does not stop, and the lookup then fails on its bounds check.
  const std::array<float, 4>& constantFor(ShadingNode& node, const char* input) {
    const int32_t source = node.findInput(input)->source;
    EXPECT_LT(source, 0) << input;
    return graph->constants.at(static_cast<size_t>(~source));
  }

  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
};

// The numbers all differ, so a value bound to the wrong input shows up in the comparison.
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
  // The texture index decides whether nodes are made, not the flags. A slot without a texture must
  // leave neither nodes nor constants behind.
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
  // Three axis triples, then the offset: scale 2 sits on the first axis, 3 on the second, and 0.25
  // and 0.5 are the translation. The third axis is all zero.
  const std::array<float, 12> placement{2, 0, 0, 0, 3, 0, 0, 0, 0, 0.25f, 0.5f, 0};
  EXPECT_EQ(uvw.findInput("uvw_transform")->floats, placement);
  EXPECT_EQ(uvw.findInput("crop_u")->intValue, 1);
  // Only CropU was passed, so this catches the two crop flags being read as one.
  EXPECT_EQ(uvw.findInput("crop_v")->intValue, 0);
  EXPECT_EQ(uvw.findInput("uv_set_local_idx")->intValue, 4);
  EXPECT_EQ(uvw.findInput("bump_flags__")->intValue, 0);
  EXPECT_EQ(bitmap.findInput("uvwgen")->source, uvw.index);
  EXPECT_EQ(bitmap.findInput("bitmap_tex_id")->intValue, 7);
  // The 2 was passed in the slot's flags, beside the crop and invert bits, so those bits have to
  // be masked off to get it.
  EXPECT_EQ(bitmap.findInput("bitmap_color_space")->intValue, 2);
  EXPECT_EQ(combine->findInput("texture")->source, bitmap.index);
  EXPECT_TRUE(combine->findInput("texture")->isSet);
  EXPECT_EQ(combine->findInput("texture_multiplier")->floats[0], 0.75f);
  EXPECT_EQ(combine->findInput("result_invert")->intValue, 1);
  EXPECT_EQ(combine->findInput("result_multiplier")->floats[0], 1.5f);

  ShadingNode* normal = graph->addTextureSlotNodes(texturedSlot(0), true);
  ASSERT_NE(normal, nullptr);
  // The second call adds to the same graph, whose first three nodes belong to the earlier slot, so
  // its channel node is nodes[3]. With the second argument true bump_flags__ is 4, where the first
  // call gave 0.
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
  // Finalising and then clearing both flags makes the checks below meaningful: whatever is dirty
  // afterwards was marked by setEdgesColors.
  graph->finalize("edges", false);
  graph->dirty = false;
  edges->dirty = false;
  kldx::ShadingGraph::setEdgesColors(*edges, {0.1f, 0.2f, 0.3f}, {0.9f, 0.8f, 0.7f}, 2.0f);
  // The second call must replace the first one's colours. The background comes first in the
  // argument list and the edge colour second, so the grey ends up in bg_tex and the red in
  // edges_tex.
  kldx::ShadingGraph::setEdgesColors(*edges, {0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, 3.0f);
  EXPECT_EQ(constantFor(*edges, "edges_tex"), (std::array<float, 4>{1, 0, 0, 1}));
  // The background started with alpha 0; setting a colour makes it opaque.
  EXPECT_EQ(constantFor(*edges, "bg_tex"), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(constantFor(*edges, "pixel_width")[0], 3.0f);
  // The width argument goes to pixel_width alone, so world_width stays at 1.
  EXPECT_EQ(constantFor(*edges, "world_width")[0], 1.0f);
  EXPECT_TRUE(edges->dirty);
  EXPECT_TRUE(graph->dirty);
  // A colour a node feeds is left to that node.
  ShadingNode* fed = graph->addEdgesNode();
  ASSERT_NE(fed, nullptr);
  // A source of 0 or more is a node index, so there is no constant behind this input to write to.
  fed->findInput("edges_tex")->source = edges->index;
  const size_t constants = graph->constants.size();
  kldx::ShadingGraph::setEdgesColors(*fed, {0, 0, 0}, {0, 1, 0}, 1.0f);
  EXPECT_EQ(fed->findInput("edges_tex")->source, edges->index);
  EXPECT_EQ(graph->constants.size(), constants);
  // The green must not end up in the constants of the node that feeds the input either.
  EXPECT_EQ(constantFor(*edges, "edges_tex"), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST_F(MaterialOperationNodes, TheHairSamplerReadsTheStrandsColour) {
  ShadingNode* sampler = graph->addHairSamplerNode();
  ASSERT_NE(sampler, nullptr);
  EXPECT_TRUE(sampler->isOutput);
  // The output is looked up through outputId, so this checks which output is selected and not
  // merely that the type has one.
  EXPECT_STREQ(sampler->type->outputs[sampler->outputId].name, "hair_color");
  EXPECT_EQ(constantFor(*sampler, "hair_max_distance")[0], 1.0f);
}

}  // namespace

namespace {

using kldx::testing_values::floatValue;

kldx::Variant oceanIntValue(int32_t value) {
  kldx::Variant v;
  // The type is set first, so that asInt refers to an integer value when it is written.
  v.resetType(kldx::Variant::Type::Int);
  v.asInt() = value;
  return v;
}

// A water surface's wave properties as the ocean texture reads them.
class OceanOperationNodes : public ::testing::Test {
 protected:
  OceanOperationNodes() {
    // This ties the handles in surface to the properties in water. The tests write through
    // surface, and addOceanNodes reads the same values from water; before this call the handles
    // are empty.
    EXPECT_TRUE(descriptions.createProperties(kldx::createWaterSurfacePropertyDescs(descriptions), water, &surface));
  }

  kldx::PropertyDescriptionsManager descriptions;
  kldx::PropertyList water;
  kldx::WaterSurface surface{};
  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
};

TEST_F(OceanOperationNodes, TheWaveTextureReadsTheSurfacesPlaneScaledAndTurnedByTheWind) {
  surface.scale->setValue(floatValue(0.0f));
  surface.windir->setValue(floatValue(std::numbers::pi_v<float> / 2));
  surface.wind->setValue(floatValue(3.0f));
  surface.lod->setValue(oceanIntValue(12));
  surface.upAxisAtCreation->setValue(oceanIntValue(1));
  // A plane moved to (5, 6, 7) whose x axis is doubled.
  const KUtils::Transform place{{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {5, 6, 7}};
  // The first argument is the metre scale, which the node receives unchanged and which also fits
  // the wind value checked below.
  ShadingNode* ocean = graph->addOceanNodes(0.01f, place, water);
  ASSERT_NE(ocean, nullptr);
  ASSERT_EQ(graph->nodes.size(), 2u);
  ShadingNode& uvw = *graph->nodes[0];
  EXPECT_EQ(ocean->findInput("uvwgen")->source, uvw.index);
  EXPECT_TRUE(ocean->isOutput);
  EXPECT_FALSE(uvw.isOutput);
  EXPECT_EQ(uvw.findInput("is_UVWGenPlanarWorld")->intValue, 1);
  // Scale 0 counts as 0.001: columns times 1000, turned a quarter about z.
  const std::array<float, 12>& tex = uvw.findInput("tex_transform")->floats;
  // The plane's x axis (2, 0, 0) turns to (0, 2, 0) and its y axis (0, 1, 0) to (-1, 0, 0), each
  // then times 1000. The turn acts on the axes after the plane's own scaling; the other way round
  // the 2000 would be in the second triple. The offset is neither turned nor scaled.
  const std::array<float, 12> expected{0, 2000, 0, -1000, 0, 0, 0, 0, 1000, 5, 6, 7};
  // A tolerance is needed because the cosine of a float quarter turn is not exactly zero and is
  // multiplied by up to 2000.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(tex[i], expected[i], 1e-3f) << i;
  EXPECT_EQ(uvw.findInput("wrap_u")->intValue, 0);
  // Fits the wind of 3 divided by the metre scale: 3 / 0.01 = 300.
  EXPECT_EQ(ocean->findInput("wind")->floats[0], 300.0f);
  EXPECT_EQ(ocean->findInput("lod")->intValue, 12);
  EXPECT_EQ(ocean->findInput("up_vector")->intValue, 1);
  EXPECT_EQ(ocean->findInput("meter_scale")->floats[0], 0.01f);
  // The test sets none of this and the next three values, so they are what a surface gets when
  // left alone.
  EXPECT_EQ(ocean->findInput("seed")->intValue, 345344);
  EXPECT_EQ(ocean->findInput("usewind")->intValue, 1);
  EXPECT_FLOAT_EQ(ocean->findInput("sharpness")->floats[0], 0.9f);
  EXPECT_FLOAT_EQ(ocean->findInput("loopLength")->floats[0], 1.0f);
}

// Without a turn the transform's columns are only scaled.
TEST_F(OceanOperationNodes, NoWindDirectionOnlyScales) {
  surface.scale->setValue(floatValue(4.0f));
  ShadingNode* ocean = graph->addOceanNodes(1.0f, KUtils::Transform{KUtils::Matrix::identity(), {}}, water);
  ASSERT_NE(ocean, nullptr);
  // A scale of 4 divides the axes, 1 / 4 = 0.25, which a float holds exactly, so the comparison
  // can be exact.
  const std::array<float, 12> expected{0.25f, 0, 0, 0, 0.25f, 0, 0, 0, 0.25f, 0, 0, 0};
  EXPECT_EQ(graph->nodes[0]->findInput("tex_transform")->floats, expected);
}

}  // namespace
