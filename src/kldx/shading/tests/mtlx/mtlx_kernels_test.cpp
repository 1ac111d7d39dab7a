// The MaterialX node kernels against the MaterialX plug-in library's own
// evaluation of the same node: a graph made from the plug-in and evaluated
// on the software GPU over a grid of UVs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "graph_eval_fixture.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_conversion_context.h"
#include "mtlx_network_host.h"

namespace {

using kldx::ShadingOutputType;
using KUtils::KeloPlugin;

// Made before the graph manager, which reads the loaded types.
struct MtlxLibrary {
  // Declared before types, whose constructor takes the manager that the host owns.
  mtlx_test::NetworkHost host{mtlx_test::NetworkHost::Renderer::Reference};
  kldx::PluginManagerTypeParams types{host.manager.get()};
};

// The order of the bases matters. They are built from left to right, so types already exists when
// the fixture's constructor hands it to the graph manager, and it is destroyed only after that
// manager.
class MtlxKernels : public MtlxLibrary, public kldx_test::GraphEvalFixture {
 protected:
  MtlxKernels() : kldx_test::GraphEvalFixture(&types) {}

  kldx::ShadingConversionContext context;
};

// A four-corner ramp from -0.2 to 1.2 over the uv, linked to `input`: the
// ramps' position then sweeps past both ends.
void linkSweep(mtlx_test::NetworkHost& host, KeloPlugin* node, const char* input) {
  // The name is derived from the node's own, so sweeps made for different nodes do not clash.
  KeloPlugin* sweep = host.make("ND_ramp4_float", (std::string(node->getPluginName()) + "_sweep").c_str());
  host.setFloat(sweep, "valuetl", 0.3f);
  host.setFloat(sweep, "valuetr", 1.2f);
  host.setFloat(sweep, "valuebl", -0.2f);
  host.setFloat(sweep, "valuebr", 0.9f);
  host.link(node, input, sweep);
  // The node's own frameBegin comes later, in the test, so the source it links to has been started
  // by then.
  host.frameBegin(sweep);
}

// Numbers the keys from zero and stores how many there are: {0.25, 1, -1} with the prefix "value"
// sets value0 to value2 and num to 3.
void setKeys(mtlx_test::NetworkHost& host, KeloPlugin* node, const char* prefix, std::initializer_list<float> keys) {
  int32_t k = 0;
  for (const float key : keys) host.setFloat(node, (prefix + std::to_string(k++)).c_str(), key);
  // The count goes in as a float, like the keys themselves.
  host.setFloat(node, "num", static_cast<float>(keys.size()));
}

TEST_F(MtlxKernels, EachNodeAgreesWithThePluginOverAGridOfUVs) {
  struct Case {
    const char* type;
    std::function<void(mtlx_test::NetworkHost&, KeloPlugin*)> setup;
    ShadingOutputType output;
    // A channel output of the node, compared with that channel of its colour.
    const char* outputName = "";
    // Stays -1 for whole outputs, which the comparison treats as channel 0.
    int32_t channel = -1;
  };
  constexpr ShadingOutputType kFloat = ShadingOutputType::Float;
  constexpr ShadingOutputType kVector = ShadingOutputType::Vector;
  constexpr ShadingOutputType kColor = ShadingOutputType::Color;
  const Case cases[] = {
      {"ND_sign_float", [](auto& h, KeloPlugin* n) { h.setFloat(n, "in", -0.5f); }, kFloat},
      {"ND_sign_float", [](auto& h, KeloPlugin* n) { h.setFloat(n, "in", 0.0f); }, kFloat},
      {"ND_sign_color4", [](auto& h, KeloPlugin* n) { h.setColor(n, "in", 0.5f, -1.0f, 0.0f, 2.0f); }, kColor},
      {"ND_premult_color4", [](auto& h, KeloPlugin* n) { h.setColor(n, "in", 0.5f, 0.25f, 1.0f, 0.5f); }, kColor},
      {"ND_unpremult_color4", [](auto& h, KeloPlugin* n) { h.setColor(n, "in", 0.5f, 0.25f, 1.0f, 0.5f); }, kColor},
      {"ND_unpremult_color4", [](auto& h, KeloPlugin* n) { h.setColor(n, "in", 0.5f, 0.25f, 1.0f, 0.0f); }, kColor},
      {"ND_remap_float",
       [](auto& h, KeloPlugin* n) {
         // 0.75 is halfway from 0.5 to 1, so the result is halfway from -2 to 2, which is 0.
         h.setFloat(n, "in", 0.75f);
         h.setFloat(n, "inlow", 0.5f);
         h.setFloat(n, "inhigh", 1.0f);
         h.setFloat(n, "outlow", -2.0f);
         h.setFloat(n, "outhigh", 2.0f);
       },
       kFloat},
      {"ND_remap_float", [](auto& h, KeloPlugin* n) { h.setFloat(n, "in", 0.3f); }, kFloat},
      {"ND_circle_float",
       [](auto& h, KeloPlugin* n) {
         // Two-component values go in through setColor with a zero third component. The grid has
         // points on both sides of this circle: (0.35, 0.35) is about 0.18 from the centre, (0.95,
         // 0.95) is beyond the radius of 0.4.
         h.setColor(n, "center", 0.5f, 0.25f, 0.0f);
         h.setFloat(n, "radius", 0.4f);
       },
       kFloat},
      {"ND_cloverleaf_float",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "center", 1.0f, 1.0f, 0.0f);
         h.setFloat(n, "radius", 0.5f);
       },
       kFloat},
      {"ND_hexagon_float",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "center", 0.5f, 0.5f, 0.0f);
         h.setFloat(n, "radius", 0.4f);
       },
       kFloat},
      {"ND_checkerboard_color3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "color1", 1.0f, 0.0f, 0.0f);
         h.setColor(n, "color2", 0.0f, 0.0f, 1.0f);
         h.setColor(n, "uvtiling", 4.0f, 4.0f, 0.0f);
         h.setColor(n, "uvoffset", 0.1f, 0.0f, 0.0f);
       },
       kColor},
      {"ND_checkerboard_color3", [](auto&, KeloPlugin*) {}, kColor},
      {"ND_grid_color3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "uvtiling", 3.0f, 3.0f, 0.0f);
         h.setFloat(n, "thickness", 0.2f);
         h.setInt(n, "staggered", 1);
       },
       kColor},
      {"ND_rotate2d_vector2",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "in", 1.0f, 0.5f, 0.0f);
         h.setFloat(n, "amount", 30.0f);
       },
       kVector},
      {"ND_rotate3d_vector3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "in", 1.0f, 0.5f, 0.25f);
         h.setFloat(n, "amount", 45.0f);
         // The axis is not of unit length, so kernel and plug-in also have to agree on how they
         // normalise it.
         h.setColor(n, "axis", 1.0f, 1.0f, 0.0f);
       },
       kVector},
      {"ND_tiledcircles_color3",
       [](auto& h, KeloPlugin* n) {
         // Tiling differs between the two directions, so swapped u and v would not go unnoticed.
         h.setColor(n, "uvtiling", 3.0f, 2.0f, 0.0f);
         h.setFloat(n, "size", 0.8f);
       },
       kColor},
      {"ND_tiledcircles_color3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "uvtiling", 3.0f, 2.0f, 0.0f);
         h.setFloat(n, "size", 0.9f);
         h.setInt(n, "staggered", 1);
       },
       kColor},
      {"ND_tiledcloverleafs_color3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "uvtiling", 2.0f, 2.0f, 0.0f);
         h.setFloat(n, "size", 0.6f);
       },
       kColor},
      {"ND_tiledcloverleafs_color3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "uvtiling", 2.0f, 2.0f, 0.0f);
         h.setFloat(n, "size", 0.6f);
         h.setInt(n, "staggered", 1);
       },
       kColor},
      {"ND_tiledhexagons_color3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "uvtiling", 3.0f, 3.0f, 0.0f);
         // The offsets differ for the same reason: an exchange of the two axes would change the
         // pattern.
         h.setColor(n, "uvoffset", 0.2f, 0.1f, 0.0f);
         h.setFloat(n, "size", 0.7f);
       },
       kColor},
      {"ND_tiledhexagons_color3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "uvtiling", 3.0f, 3.0f, 0.0f);
         h.setFloat(n, "size", 0.9f);
         h.setInt(n, "staggered", 1);
       },
       kColor},
      {"ND_ramp4_color4",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "valuetl", 1.0f, 0.0f, 0.0f, 0.5f);
         h.setColor(n, "valuetr", 0.0f, 1.0f, 0.0f);
         h.setColor(n, "valuebl", 0.0f, 0.0f, 1.0f);
         h.setColor(n, "valuebr", 1.0f, 1.0f, 1.0f);
       },
       kColor},
      {"ND_ramp4_float",
       [](auto& h, KeloPlugin* n) {
         // The four corners all differ, and the grid's coordinate of -0.25 lies off the ramp, so
         // the behaviour outside 0 to 1 is compared as well.
         h.setFloat(n, "valuetl", 1.0f);
         h.setFloat(n, "valuetr", 2.0f);
         h.setFloat(n, "valuebl", -1.0f);
         h.setFloat(n, "valuebr", 0.5f);
       },
       kFloat},
      {"ND_remap_color4",
       [](auto& h, KeloPlugin* n) {
         // Each channel has its own range. Red is halfway and gives 0, green sits on its low end
         // and gives 0, blue is halfway and gives 2, and alpha is at 0.75 / 2 = 0.375 of a falling
         // range, giving 0.625.
         h.setColor(n, "in", 0.5f, 0.25f, 1.0f, 0.75f);
         h.setColor(n, "inlow", 0.0f, 0.25f, 0.5f, 0.0f);
         h.setColor(n, "inhigh", 1.0f, 0.5f, 1.5f, 2.0f);
         h.setColor(n, "outlow", -1.0f, 0.0f, 0.0f, 1.0f);
         h.setColor(n, "outhigh", 1.0f, 2.0f, 4.0f, 0.0f);
       },
       kColor},
      {"ND_remap_color4FA",
       [](auto& h, KeloPlugin* n) {
         // One scalar range serves all four channels, and its output falls from 1 to -1. Red at
         // 0.5 gives 0, green at 0.25 gives 1, and blue at 1 lies beyond inhigh, where the plain
         // formula gives -2.
         h.setColor(n, "in", 0.5f, 0.25f, 1.0f, 0.75f);
         h.setFloat(n, "inlow", 0.25f);
         h.setFloat(n, "inhigh", 0.75f);
         h.setFloat(n, "outlow", 1.0f);
         h.setFloat(n, "outhigh", -1.0f);
       },
       kColor},
      {"ND_separate4_color4", [](auto& h, KeloPlugin* n) { h.setColor(n, "in", 0.1f, 0.2f, 0.3f, 0.4f); }, kColor},
      {"ND_separate4_color4", [](auto& h, KeloPlugin* n) { h.setColor(n, "in", 0.1f, 0.2f, 0.3f, 0.4f); }, kFloat,
       "outb", 2},
      {"ND_huniformramp_float",
       [](auto& h, KeloPlugin* n) {
         setKeys(h, n, "value", {0.0f, 1.0f, 0.5f, 2.0f});
         linkSweep(h, n, "ramp");
       },
       kFloat},
      {"ND_huniformcubic_float",
       [](auto& h, KeloPlugin* n) {
         setKeys(h, n, "value", {0.0f, 1.0f, 0.0f, 1.0f, 0.0f});
         linkSweep(h, n, "ramp");
       },
       kFloat},
      {"ND_huniformcubic_float",
       [](auto& h, KeloPlugin* n) {
         // Only three keys, one of them negative, so the cubic has few neighbours to draw on near
         // either end.
         setKeys(h, n, "value", {0.25f, 1.0f, -1.0f});
         linkSweep(h, n, "ramp");
       },
       kFloat},
      {"ND_hinvlinear_float",
       [](auto& h, KeloPlugin* n) {
         // The keys ascend with uneven gaps of 0.2, 0.4 and 0.4, so treating them as evenly spaced
         // would give different results.
         setKeys(h, n, "key", {0.0f, 0.2f, 0.6f, 1.0f});
         linkSweep(h, n, "ramp");
       },
       kFloat},
      {"ND_huniformramp_color3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "value0", 1.0f, 0.0f, 0.0f);
         // An alpha of 0.5 on the middle key lets the comparison cover alpha as well as colour.
         h.setColor(n, "value1", 0.0f, 1.0f, 0.0f, 0.5f);
         h.setColor(n, "value2", 0.0f, 0.0f, 1.0f);
         // setKeys writes float keys only, so for colour keys the count is set by hand and has to
         // match the values above.
         h.setFloat(n, "num", 3.0f);
         linkSweep(h, n, "ramp");
       },
       kColor},
      {"ND_huniformcubic_color3",
       [](auto& h, KeloPlugin* n) {
         h.setColor(n, "value0", 1.0f, 0.0f, 0.0f);
         h.setColor(n, "value1", 0.0f, 1.0f, 0.0f);
         h.setColor(n, "value2", 0.0f, 0.0f, 1.0f);
         h.setColor(n, "value3", 1.0f, 1.0f, 1.0f);
         h.setFloat(n, "num", 4.0f);
         linkSweep(h, n, "ramp");
       },
       kColor},
      {"ND_magnitude_vector4", [](auto& h, KeloPlugin* n) { h.setColor(n, "in", 0.5f, -1.0f, 2.0f, 0.25f); },
       kFloat},
      {"ND_place2d_vector2",
       [](auto& h, KeloPlugin* n) {
         // The pivot is off the origin and the scale is uneven, so scaling, rotating and
         // offsetting in another order would give other coordinates.
         h.setColor(n, "pivot", 0.5f, 0.5f, 0.0f);
         h.setColor(n, "scale", 2.0f, 0.5f, 0.0f);
         h.setFloat(n, "rotate", 30.0f);
         h.setColor(n, "offset", 0.1f, -0.2f, 0.0f);
       },
       kVector},
  };
  int32_t made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The counter gives each plug-in a name of its own, because several cases share a type.
    KeloPlugin* node = host.make(c.type, ("n" + std::to_string(made++)).c_str());
    ASSERT_NE(node, nullptr);
    c.setup(host, node);
    // Parameters and links are in place before the frame begins, and the graph node is made from
    // the plug-in only after that.
    host.frameBegin(node);
    // A fresh graph for each case lets the node count below refer to this case alone.
    kldx::ShadingGraph& g = *manager.createGraph();
    kldx::ShadingNode* result = g.addPluginNode(node, c.outputName, c.output, true, context);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->type->name, c.type);
    // A swept ramp position is a node of its own.
    const std::string type = c.type;
    // rfind with position 0 can match only at the start, so this tests for the prefix. It has to
    // cover the cases that call linkSweep, whose ramp source adds a second graph node.
    const bool swept = type.rfind("ND_huniform", 0) == 0 || type == "ND_hinvlinear_float";
    EXPECT_EQ(g.nodes.size(), swept ? 2u : 1u);
    for (int32_t i = 0; i < 5; ++i) {
      for (int32_t j = 0; j < 5; ++j) {
        // Five steps of 0.3 give -0.25, 0.05, 0.35, 0.65 and 0.95 in each direction, so 25 points
        // per case.
        const float u = -0.25f + 0.3f * static_cast<float>(i);
        const float v = -0.25f + 0.3f * static_cast<float>(j);
        // The kernels read the fixture's point and the plug-in reads the host's context, so both
        // must be given the same uv before either side is evaluated.
        point.uvw = {u, v, 0};
        host.context.point.uvw = {u, v, 0};
        const KUtils::AColor expected = host.color(node);
        const Color4 actual = evaluate(*result);
        const float channels[4] = {expected.color.r, expected.color.g, expected.color.b, expected.alpha};
        // For a channel output the plug-in still returns its whole colour: "outb" has channel 2,
        // so the node's single float is compared with blue. Otherwise the first result is compared
        // with red.
        EXPECT_NEAR(actual[0], channels[std::max(c.channel, 0)], 1e-5f) << u << " " << v;
        // A float result fills only the first slot, and evaluate leaves the rest at zero, so the
        // other channels are compared only for wider outputs.
        if (c.output != kFloat) {
          EXPECT_NEAR(actual[1], expected.color.g, 1e-5f) << u << " " << v;
          EXPECT_NEAR(actual[2], expected.color.b, 1e-5f) << u << " " << v;
        }
        // A vector's fourth component is left out; alpha is compared for colours only.
        if (c.output == kColor) {
          EXPECT_NEAR(actual[3], expected.alpha, 1e-5f) << u << " " << v;
        }
      }
    }
    // The frame stays open until the last grid point, since the plug-in is evaluated again at each
    // one.
    host.frameEnd(node);
  }
}

}  // namespace
