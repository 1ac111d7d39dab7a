/*
 * Checks when a shading node counts as having no effect, so that consumers can read one of its
 * inputs directly. Each table test gives check() a node type, a neutral setup and rows that depart
 * from it; check() makes a node per row in the fixture's single graph and calls the type's bypass
 * callback itself, without finalizing. The last test takes the other route: it finalizes a small
 * graph and looks at how the links and the evaluation order change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graph_builder.h"

namespace {

using kldx::ShadingNode;
using kldx::ShadingNodeInput;

// Members are public because the case lambdas reach them through a NodeBypass& from inside the
// classes TEST_F derives, where protected access through the base type would not compile.
class NodeBypass : public ::testing::Test {
 public:
  struct Case {
    const char* label;
    // Runs after the neutral setup, so it can override any input set there.
    std::function<void(NodeBypass&, ShadingNode&)> setup;
    bool bypassed;
  };

  ShadingNodeInput& in(ShadingNode& node, const char* name) { return make.input(node, name); }
  void floatConstant(ShadingNode& node, const char* name, float value) {
    in(node, name).source = graph->addConstantFloat(value);
  }
  void color(ShadingNode& node, const char* name, std::array<float, 3> value) {
    std::copy(value.begin(), value.end(), in(node, name).floats.begin());
  }

  // Runs each case on a new node of the type set up by `neutral`, then by
  // the case; a bypassed node names `passed`.
  void check(const char* type, const char* passed, const std::function<void(NodeBypass&, ShadingNode&)>& neutral,
             const std::vector<Case>& cases, const char* output = "") {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(type) + ": " + c.label);
      ShadingNode& node = make.node(type, true, output);
      neutral(*this, node);
      c.setup(*this, node);
      // Starts at -1 so that a callback returning true without writing an index cannot match a
      // real input.
      int32_t index = -1;
      // On failure this returns from check() before the null call and skips the rest of the table;
      // the test body goes on.
      ASSERT_NE(node.type->callbacks.bypass, nullptr);
      EXPECT_EQ(node.type->callbacks.bypass(*graph, node, node.inputs.data(), node.outputId, index), c.bypassed);
      // The index is compared only for a bypassed node, so `passed` is not looked up for rows
      // expecting false.
      if (c.bypassed) {
        EXPECT_EQ(index, node.type->findInput(passed));
      }
    }
  }

  // As a case it tests the neutral setup itself; as a neutral setup it tests the state a new node
  // starts in.
  static void none(NodeBypass&, ShadingNode&) {}

  // Members initialize in declaration order: graph comes from manager and make is bound to *graph,
  // so these three must stay in this order.
  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
};

TEST_F(NodeBypass, OutputModifierWithNeutralSettings) {
  const auto neutral = [](NodeBypass& t, ShadingNode& node) {
    // The alphas of 0.5 here must not prevent the bypass, whereas output_mult needs its alpha at
    // 1: the second row lowers just that one to 0.5 and expects false.
    t.make.constant(node, "color_mult", {1, 1, 1, 0.5f});
    t.make.constant(node, "color_offset", {0, 0, 0, 0.5f});
    t.make.constant(node, "output_mult", {1, 1, 1, 1});
  };
  // The animated row leaves the multiplier at 1, 1, 1 and sets just the flag: a value that can
  // change over time is not neutral, whatever it reads now.
  check("TexOutput", "texmap", neutral,
        {{"neutral", none, true},
         {"output alpha 0.5", [](NodeBypass& t, ShadingNode& n) { t.make.constant(n, "output_mult", {1, 1, 1, 0.5f}); },
          false},
         {"animated multiplier", [](NodeBypass& t, ShadingNode& n) { t.in(n, "color_mult").isAnimated = true; }, false},
         {"connected offset",
          [](NodeBypass& t, ShadingNode& n) { t.make.connect(n, "color_offset", t.make.node("TexChecker")); }, false},
         {"inverted", [](NodeBypass& t, ShadingNode& n) { t.in(n, "invert").intValue = 1; }, false},
         {"clamped", [](NodeBypass& t, ShadingNode& n) { t.in(n, "output_clamp").intValue = 1; }, false},
         {"alpha from intensity", [](NodeBypass& t, ShadingNode& n) { t.in(n, "alpha_from_intensity").intValue = 1; },
          false}});
}

TEST_F(NodeBypass, IdentityBezierCurve) {
  // The returned setup holds its own copy of the numbers, since check() runs it after the
  // parameter `values` is gone.
  const auto points = [](std::vector<float> values) {
    return [values](NodeBypass& t, ShadingNode& n) { t.in(n, "points").listFloats = values; };
  };
  // Two points from (0, 0) to (1, 1), tangents anywhere.
  const std::vector<float> diagonal = {0, 0, -1, -1, 0.3f, 0.3f, 1, 1, 0.7f, 0.7f, 2, 2};
  const auto neutral = [](NodeBypass& t, ShadingNode& n) {
    t.in(n, "use_end_tangents").intValue = 1;
    t.in(n, "types").ints = {0, 0};
  };
  // A point takes six floats, position first. Five floats make no whole point and the input passes
  // through; 12 make two points, 18 make three. In the row ending at (1, 0.5) the seventh and
  // eighth floats are 1 and 0.5, so an input of 1 would come out as 0.5 and the node has to stay.
  check("TexBezierCurve", "input_float", neutral,
        {{"two diagonal points", points(diagonal), true},
         {"under one point", points({0, 0.5f, 0, 0, 0}), true},
         {"animated points",
          [&](NodeBypass& t, ShadingNode& n) {
            points(diagonal)(t, n);
            t.in(n, "points").isAnimated = true;
          },
          false},
         {"no end tangents",
          [&](NodeBypass& t, ShadingNode& n) {
            points(diagonal)(t, n);
            t.in(n, "use_end_tangents").intValue = 0;
          },
          false},
         {"a typed point",
          [&](NodeBypass& t, ShadingNode& n) {
            points(diagonal)(t, n);
            t.in(n, "types").ints = {0, 1};
          },
          false},
         {"one type entry",
          [&](NodeBypass& t, ShadingNode& n) {
            points(diagonal)(t, n);
            // One entry for two points is refused even though it is 0.
            t.in(n, "types").ints = {0};
          },
          false},
         {"ending at (1, 0.5)", points({0, 0, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 0}), false},
         {"three points", points(std::vector<float>(18, 0.0f)), false}});
}

TEST_F(NodeBypass, RandomizerWithoutVariance) {
  const auto neutral = [](NodeBypass& t, ShadingNode& n) {
    // Scale limits are neutral at 100, not at 1 or 0, so a range of 100 to 100 varies nothing. The
    // mode must not be 0 here, because mode 0 is bypassed before the variance matters.
    t.in(n, "mode").intValue = 3;
    t.in(n, "variance_uscale_min").floats[0] = 100;
    t.in(n, "variance_uscale_max").floats[0] = 100;
  };
  check("UVWGenRandomizer", "input", neutral,
        {{"no variance", none, true},
         {"mode 0 whatever the variance",
          [](NodeBypass& t, ShadingNode& n) {
            t.in(n, "mode").intValue = 0;
            t.in(n, "variance_u_max").floats[0] = 0.5f;
          },
          true},
         {"animated mode 0 with variance",
          [](NodeBypass& t, ShadingNode& n) {
            t.in(n, "mode").intValue = 0;
            // The mode still reads 0 but may change, so the u variance of 0.5 counts again.
            t.in(n, "mode").isAnimated = true;
            t.in(n, "variance_u_max").floats[0] = 0.5f;
          },
          false},
         {"rotation within 1e-6", [](NodeBypass& t, ShadingNode& n) { t.in(n, "variance_rot_max").floats[0] = 5e-7f; },
          true},
         {"animated variance", [](NodeBypass& t, ShadingNode& n) { t.in(n, "variance_v_min").isAnimated = true; },
          false},
         {"u scale 90", [](NodeBypass& t, ShadingNode& n) { t.in(n, "variance_uscale_min").floats[0] = 90; }, false},
         {"unlocked v scale at 50",
          [](NodeBypass& t, ShadingNode& n) {
            // The neutral setup leaves the v limits alone, so both are given here: 50 to 100 is a
            // range, while 100 to 100 in the next row is none.
            t.in(n, "variance_vscale_unlocked").intValue = 1;
            t.in(n, "variance_vscale_min").floats[0] = 50;
            t.in(n, "variance_vscale_max").floats[0] = 100;
          },
          false},
         {"unlocked v scale at 100",
          [](NodeBypass& t, ShadingNode& n) {
            t.in(n, "variance_vscale_unlocked").intValue = 1;
            t.in(n, "variance_vscale_min").floats[0] = 100;
            t.in(n, "variance_vscale_max").floats[0] = 100;
          },
          true}});
}

TEST_F(NodeBypass, CommonTextureWithoutModifications) {
  // Its init callback makes every modification neutral.
  check("CommonTexture", "input__", none,
        {{"defaults", none, true},
         {"alpha from intensity", [](NodeBypass& t, ShadingNode& n) { t.in(n, "alpha_from_intensity").intValue = 1; },
          false},
         {"opaque alpha of a texture", [](NodeBypass& t, ShadingNode& n) { t.in(n, "alpha_from_intensity").intValue = 2; },
          false},
         {"opaque alpha of a bitmap",
          [](NodeBypass& t, ShadingNode& n) {
            t.in(n, "alpha_from_intensity").intValue = 2;
            // This flag is the sole difference from the row above, which expects false for the
            // same value 2.
            n.wrapsBitmap = true;
          },
          true},
         {"alpha offset", [](NodeBypass& t, ShadingNode& n) { t.floatConstant(n, "alpha_offset", 0.1f); }, false},
         {"tinted", [](NodeBypass& t, ShadingNode& n) { t.make.constant(n, "color_mult", {1, 0.5f, 1, 1}); }, false}});
  // The answer depends on the selected output too: the same untouched node is bypassed for its
  // colour but not for its alpha.
  check("CommonTexture", "input__", none, {{"colour output", none, true}}, "color");
  check("CommonTexture", "input__", none, {{"alpha output", none, false}}, "out_alpha");
}

TEST_F(NodeBypass, MappedTextureWithPlainPlacement) {
  check("MappedTexture", "uvwgen", none,
        {{"defaults", none, true},
         {"unit crop",
          [](NodeBypass& t, ShadingNode& n) {
            // Type 1 crops to w by h, so 1 by 1 keeps the whole picture, while the width of 0.5 in
            // the next row does not.
            t.in(n, "placement_type").intValue = 1;
            t.in(n, "w").floats[0] = 1;
            t.in(n, "h").floats[0] = 1;
          },
          true},
         {"half-width crop",
          [](NodeBypass& t, ShadingNode& n) {
            t.in(n, "placement_type").intValue = 1;
            t.in(n, "w").floats[0] = 0.5f;
            t.in(n, "h").floats[0] = 1;
          },
          false},
         {"jittered placement", [](NodeBypass& t, ShadingNode& n) { t.in(n, "placement_type").intValue = 2; }, false},
         {"no wrapping", [](NodeBypass& t, ShadingNode& n) { t.in(n, "wrap").intValue = 0; }, false},
         {"uv noise", [](NodeBypass& t, ShadingNode& n) { t.in(n, "uv_noise_on").intValue = 1; }, false}});
}

TEST_F(NodeBypass, ColourCorrectWithEveryStageOff) {
  const auto neutral = [](NodeBypass& t, ShadingNode& n) {
    t.in(n, "texture_map").isSet = true;
    t.in(n, "pre_gamma").floats[0] = 1;
    t.in(n, "pre_contrast").floats[0] = 1;
  };
  // Switching the preprocess stage on is not enough to keep the node: with gamma and contrast at 1
  // it is still bypassed, and a gamma of 2 is what tips it.
  check("ColorCorrect", "texture_map", neutral,
        {{"stages off", none, true},
         {"no texture map", [](NodeBypass& t, ShadingNode& n) { t.in(n, "texture_map").isSet = false; }, false},
         {"neutral preprocess", [](NodeBypass& t, ShadingNode& n) { t.in(n, "preprocess").intValue = 1; }, true},
         {"preprocess gamma 2",
          [](NodeBypass& t, ShadingNode& n) {
            t.in(n, "preprocess").intValue = 1;
            t.in(n, "pre_gamma").floats[0] = 2;
          },
          false},
         {"animated preprocess inverting",
          [](NodeBypass& t, ShadingNode& n) {
            t.in(n, "preprocess").isAnimated = true;
            t.in(n, "pre_invert").intValue = 1;
          },
          false},
         {"hsv on", [](NodeBypass& t, ShadingNode& n) { t.in(n, "hsv_on").intValue = 1; }, false}});
}

TEST_F(NodeBypass, FloatAndColourModifiers) {
  const auto floatNeutral = [](NodeBypass& t, ShadingNode& n) {
    t.floatConstant(n, "gain", 1);
    t.floatConstant(n, "offset", 0);
    t.floatConstant(n, "gamma", 1);
  };
  // Gamma 0 is accepted like gamma 1, while 0.5 is refused.
  check("TexFloatCorrect", "in_float", floatNeutral,
        {{"neutral", none, true},
         {"gamma 0", [](NodeBypass& t, ShadingNode& n) { t.floatConstant(n, "gamma", 0); }, true},
         {"gamma 0.5", [](NodeBypass& t, ShadingNode& n) { t.floatConstant(n, "gamma", 0.5f); }, false},
         {"clamped", [](NodeBypass& t, ShadingNode& n) { t.in(n, "clamp").intValue = 1; }, false}});
  check("TexFloatMask", "in_float", none,
        {{"mask 1e-11", [](NodeBypass& t, ShadingNode& n) { t.floatConstant(n, "mask", 1e-11f); }, true},
         {"mask 0.5", [](NodeBypass& t, ShadingNode& n) { t.floatConstant(n, "mask", 0.5f); }, false},
         {"unset mask", none, false}});
  check("TexNormalMapFlip", "texmap", none,
        {{"no flips", none, true},
         {"swapped", [](NodeBypass& t, ShadingNode& n) { t.in(n, "swap_redgreen").intValue = 1; }, false}});
  const auto tintNeutral = [](NodeBypass& t, ShadingNode& n) {
    t.color(n, "red", {1, 0, 0});
    t.color(n, "green", {0, 1, 0});
    t.color(n, "blue", {0, 0, 1});
  };
  check("TexRGBTintMax", "texture", tintNeutral,
        {{"identity", none, true},
         {"red leaks", [](NodeBypass& t, ShadingNode& n) { t.color(n, "red", {1, 0.1f, 0}); }, false},
         {"animated blue", [](NodeBypass& t, ShadingNode& n) { t.in(n, "blue").isAnimated = true; }, false}});
  // Even a type expected to stay needs a bypass callback, as check() asserts that there is one.
  check("TexRemap", "", none, {{"never", none, false}});
}

// Links checker to modifier to invert, with the modifier neutral so that it drops out. The node
// references are used after more nodes are added and after finalize(), so the test relies on the
// graph not moving its nodes.
TEST_F(NodeBypass, FinalisationRedirectsConsumersOfABypassedNode) {
  ShadingNode& checker = make.node("TexChecker");
  ShadingNode& modifier = make.node("TexOutput");
  make.connect(modifier, "texmap", checker);
  make.constant(modifier, "color_mult", {1, 1, 1, 1});
  make.constant(modifier, "color_offset", {0, 0, 0, 0});
  make.constant(modifier, "output_mult", {1, 1, 1, 1});
  ShadingNode& invert = make.node("TexInvert", true);
  make.connect(invert, "texture", modifier);
  graph->finalize("g", false);
  EXPECT_EQ(graph->redirect[static_cast<size_t>(modifier.index)], checker.index);
  EXPECT_EQ(make.input(invert, "texture").source, checker.index);
  // Sources come before their consumers, and the modifier is absent: it keeps a redirect entry but
  // is not evaluated.
  EXPECT_EQ(graph->evalOrder, (std::vector<int32_t>{checker.index, invert.index}));
}

}  // namespace
