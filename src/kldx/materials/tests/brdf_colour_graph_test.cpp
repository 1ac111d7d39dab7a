// BRDF colour inputs that need more than a texture slot: nodes of the BRDF
// slot's main graph, finalised after the conversion, with the value slots
// naming their results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kldx/convert/tests/stub_scene_fixture.h"
#include "kldx/materials/material_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/containers/string_pool.h"
#include "render_log_capture.h"

namespace {

using kldx::MaterialManager;
using kldx::ShadingGraph;
using kldx::ShadingNode;

class BRDFColourGraphTest : public kldx_test::StubSceneTest {
 protected:
  BRDFColourGraphTest() { context.owner = 1; }

  // The BRDF of the material converted from `name`, and its main graph.
  int32_t convert(const char* type, const char* name) {
    const int32_t id = manager.addMaterialFromPlugin(named(type, name), context);
    EXPECT_LT(id, 0) << name;
    return id < 0 ? ~id : 0;
  }
  ShadingGraph* graphOf(int32_t slot) { return manager.getMaterial(~slot)->graph; }

  kldx::PluginManagerTypeParams types{plugins()};
  kldx::ShadingGraphManager graphs{{}, &types};
  KUtils::StringPool strings;
  MaterialManager manager{{}, strings, nullptr, &graphs};
  kldx::PluginConversionContext context;
  kldx_test::LogCapture log;
};

TEST_F(BRDFColourGraphTest, AConnectedDiffuseIsCombinedInTheMainGraph) {
  read(R"({"type": "TexMix", "name": "mix", "params": {"color2": {"acolor": [0, 0, 1, 1]}, "mix_amount": 0.5}},
          {"type": "BRDFDiffuse", "name": "textured", "params": {"color": {"color": [0.2, 0.3, 0.4]},
              "color_tex": {"plugin": "mix"}, "color_tex_mult": 0.75}},
          {"type": "BRDFDiffuse", "name": "plain", "params": {"color": {"color": [0.2, 0.3, 0.4]}}})");
  const int32_t textured = convert("BRDFDiffuse", "textured");
  ShadingGraph* graph = graphOf(textured);
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(graph->finalized);
  EXPECT_FALSE(graph->hasCycle);
  // The value slot names the combine node's result.
  const int32_t node = manager.brdfData(textured).valueSlots[0].node;
  ASSERT_GE(node, 0);
  const ShadingNode* combine = nullptr;
  for (const auto& n : graph->nodes) {
    if (std::strcmp(n->type->name, "TexCombineColor") == 0) combine = n.get();
  }
  ASSERT_NE(combine, nullptr);
  EXPECT_TRUE(combine->isOutput);
  EXPECT_EQ(combine->resultSlot, node);
  EXPECT_FLOAT_EQ(combine->findInput("texture_multiplier")->floats[0], 0.75f);
  EXPECT_FLOAT_EQ(combine->findInput("color")->floats[1], 0.3f);
  const int32_t texture = combine->findInput("texture")->source;
  ASSERT_GE(texture, 0);
  // The mix, or the common texture that wraps it.
  const char* source = graph->nodes[static_cast<size_t>(texture)]->type->name;
  EXPECT_TRUE(std::strcmp(source, "TexMix") == 0 || std::strcmp(source, "CommonTexture") == 0) << source;
  // The other value slots read their values.
  EXPECT_EQ(manager.brdfData(textured).valueSlots[2].node, -1);

  // Nothing connected: no graph, the constant alone.
  const int32_t plain = convert("BRDFDiffuse", "plain");
  EXPECT_EQ(graphOf(plain), nullptr);
  EXPECT_EQ(manager.brdfData(plain).valueSlots[0].node, -1);
  EXPECT_FLOAT_EQ(manager.brdfData(plain).valueSlots[0].value[2], 0.4f);
}

TEST_F(BRDFColourGraphTest, AGraphThatLeadsBackToItselfIsDroppedAndTheSlotsKeepTheirValues) {
  read(R"({"type": "TexMix", "name": "a", "params": {"color1": {"plugin": "b"}}},
          {"type": "TexMix", "name": "b", "params": {"color1": {"plugin": "a"}}},
          {"type": "BRDFDiffuse", "name": "looped", "params": {"color": {"color": [0.2, 0.3, 0.4]},
              "color_tex": {"plugin": "a"}, "color_tex_mult": 1}})");
  const int32_t looped = convert("BRDFDiffuse", "looped");
  EXPECT_EQ(graphOf(looped), nullptr);
  EXPECT_EQ(manager.brdfData(looped).valueSlots[0].node, -1);
  bool reported = false;
  for (const std::string& line : log.texts()) reported |= line.find("Cycle detected.") != std::string::npos;
  EXPECT_TRUE(reported);
}

// A texture on a light's, a displaced mesh's or a decal's parameter becomes
// a BRDF slot of its kind, converted once per texture, kind and output.
TEST_F(BRDFColourGraphTest, ParameterMaterialsAreMadeByKindAndCachedByTextureKindAndOutput) {
  read(R"({"type": "TexMix", "name": "mix", "params": {"color2": {"acolor": [0, 0, 1, 0.5]}, "mix_amount": 0.5}},
          {"type": "BRDFLight", "name": "lamp", "params": {"color": {"plugin": "mix"}}})");
  KUtils::KeloPlugin* lamp = named("BRDFLight", "lamp");
  const int32_t light = manager.addMaterialFromParam(1, lamp, "color", context);
  ASSERT_GE(light, 0);
  EXPECT_EQ(manager.getMaterial(~light)->paramKind, 1);
  // The colour and its alpha, each read from the main graph.
  ShadingGraph* graph = graphOf(light);
  ASSERT_NE(graph, nullptr);
  const kldx::HLSLBRDFData& lit = manager.brdfData(light);
  EXPECT_GE(lit.valueSlots[kldx::BRDFSlot::SelfIllumination].node, 0);
  EXPECT_GE(lit.valueSlots[kldx::BRDFSlot::Diffuse].node, 0);
  EXPECT_NE(lit.valueSlots[kldx::BRDFSlot::Diffuse].node, lit.valueSlots[kldx::BRDFSlot::SelfIllumination].node);
  bool alphaAsGrey = false;
  for (const auto& n : graph->nodes) {
    alphaAsGrey |= n->isOutput && std::strcmp(n->type->name, "TexFloatToColor") == 0 &&
                   n->resultSlot == lit.valueSlots[kldx::BRDFSlot::Diffuse].node;
  }
  EXPECT_TRUE(alphaAsGrey);

  const int32_t slots = manager.liveBRDFSlots();
  EXPECT_EQ(manager.addMaterialFromParam(1, lamp, "color", context), light);
  EXPECT_EQ(manager.liveBRDFSlots(), slots);
  // Another kind is another material.
  const int32_t displacement = manager.addMaterialFromParam(2, lamp, "color", context);
  ASSERT_GE(displacement, 0);
  EXPECT_NE(displacement, light);
  EXPECT_GE(manager.brdfData(displacement).valueSlots[kldx::BRDFSlot::Diffuse].node, 0);
  const int32_t mask = manager.addMaterialFromParam(3, lamp, "color", context);
  ASSERT_GE(mask, 0);
  EXPECT_EQ(manager.brdfData(mask).valueSlots[kldx::BRDFSlot::SelfIllumination].value[0], 1.0f);
  // The texture's output as white's texture slot and as the slot's graph
  // node.
  EXPECT_EQ(manager.brdfData(mask).texSlots[kldx::BRDFSlot::SelfIllumination].color[1], 1.0f);
  EXPECT_GE(manager.brdfData(mask).valueSlots[kldx::BRDFSlot::SelfIllumination].node, 0);

  // Nothing connected, or no name: no material, nothing cached.
  EXPECT_EQ(manager.addMaterialFromParam(1, lamp, "transparency", context), MaterialManager::NoSlot);
  EXPECT_EQ(manager.addMaterialFromParam(1, lamp, nullptr, context), MaterialManager::NoSlot);
  EXPECT_EQ(manager.addMaterialFromParam(1, nullptr, "color", context), MaterialManager::NoSlot);
  // A removed material is converted again.
  manager.removeMaterial(~light, false);
  EXPECT_GE(manager.addMaterialFromParam(1, lamp, "color", context), 0);
  EXPECT_EQ(manager.liveBRDFSlots(), slots + 2);
}

}  // namespace
