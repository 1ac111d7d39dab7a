// Adjustment nodes: blur, clamp, contrast, invert, smoothstep and mix.

#include <gtest/gtest.h>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// The expected text covers the whole network, operands and modes included, so a changed helper
// name or default shows as a mismatch. No input is set here, so the values are the declared
// defaults. Both inverts subtract the input from one, yet the mode number depends on the operation
// type: the difference output goes with mode 4 on TexAColorOp and mode 3 on TexFloatOp.
TEST(MtlxAdjustment, NetworksFollowTheTypeTables) {
  const std::pair<const char*, const char*> cases[] = {
      {"ND_blur_float",
       "impl n|impl output null\n"
       "n|impl : TexAColor\n"
       "  texture = float 0\n"},
      {"ND_clamp_vector2FA",
       "impl n|impl output null\n"
       "n|impl : TexClamp\n"
       "  texture = acolor 0 0 0 1\n"
       "  min_color = float 0\n"
       "  max_color = float 1\n"},
      {"ND_contrast_color4",
       "impl n|impl output null\n"
       "n|impl : TexMayaContrast\n"
       "  value = acolor 0 0 0 0\n"
       "  contrast = acolor 1 1 1 1\n"
       "  bias = acolor 0.5 0.5 0.5 0.5\n"},
      {"ND_invert_color3",
       "impl n|impl output difference\n"
       "n|impl : TexAColorOp\n"
       "  color_a = acolor 1 1 1 1\n"
       "  color_b = acolor 0 0 0 1\n"
       "  mode = int 4\n"},
      {"ND_invert_float",
       "impl n|impl output difference\n"
       "n|impl : TexFloatOp\n"
       "  float_a = float 1\n"
       "  float_b = float 0\n"
       "  mode = int 3\n"},
      {"ND_smoothstep_color3FA",
       "impl n|impl output null\n"
       "n|impl : TexRemap\n"
       "  type = int 1\n"
       "  input_color = acolor 0 0 0 1\n"
       "  input_min_tex = float 0\n"
       "  input_max_tex = float 1\n"},
      {"ND_smoothstep_float",
       "impl n|impl output null\n"
       "n|impl : TexRemap\n"
       "  type = int 0\n"
       "  input_value = float 0\n"
       "  input_min_tex = float 0\n"
       "  input_max_tex = float 1\n"},
      {"ND_mix_vector3_vector3",
       "impl n|impl output null\n"
       "n|impl : TexMix\n"
       "  color1 = acolor 0 0 0 1\n"
       "  color2 = acolor 0 0 0 1\n"
       "  mix_map = acolor 0 0 0 1\n"},
  };
  for (const auto& [type, expected] : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make(type, "n");
    // Fatal, because the dump needs a node; it ends the whole test, so later cases do not run.
    ASSERT_NE(node, nullptr) << type;
    EXPECT_EQ(host.accessDump(node), expected) << type;
  }
}

TEST(MtlxAdjustment, ComputesWithTheReferenceTextures) {
  struct Case {
    const char* type;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*setUp)(NetworkHost& h, KeloPlugin* n);
    const char* expected;
  };
  const Case cases[] = {
      {"ND_clamp_color3", [](NetworkHost& h, KeloPlugin* n) { h.setColor(n, "in", -1, 0.5f, 2); }, "0 0.5 1 1"},
      {"ND_clamp_color3FA",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setColor(n, "in", -1, 0.5f, 2);
         // Moves the lower bound alone: -1 and 0.5 rise to 0.75, while 2 still falls to the
         // default upper bound of 1.
         h.setFloat(n, "low", 0.75f);
       },
       "0.75 0.75 1 1"},
      {"ND_invert_color3", [](NetworkHost& h, KeloPlugin* n) { h.setColor(n, "in", 0.25f, 0.5f, 1); }, "0.75 0.5 0 1"},
      {"ND_invert_float", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "in", 0.25f); }, "0.75 0.75 0.75 1"},
      {"ND_blur_color3",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setColor(n, "in", 0.25f, 0.5f, 1);
         // Size and filter are set, yet the constant input is expected back unchanged.
         h.setFloat(n, "size", 4);
         h.setString(n, "filtertype", "gaussian");
       },
       "0.25 0.5 1 1"},
      {"ND_mix_color3",
       [](NetworkHost& h, KeloPlugin* n) {
         // The weight stays unset and the result equals bg, so the default of mix is 0.
         h.setColor(n, "bg", 0.25f, 0.5f, 1);
         h.setColor(n, "fg", 1, 1, 0);
       },
       "0.25 0.5 1 1"},
      {"ND_mix_color3",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setColor(n, "bg", 0.25f, 0.5f, 1);
         h.setColor(n, "fg", 1, 1, 0);
         h.setFloat(n, "mix", 1);
       },
       "1 1 0 1"},
      {"ND_mix_vector2_vector2",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setColor(n, "bg", 0, 0, 1);
         h.setColor(n, "fg", 1, 1, 1);
         // The weight acts per channel: going from 0 to 1 it yields 0.25 and 0.75 themselves. Blue
         // is 1 in both bg and fg but 0 in the result, as a vector2 drops its third component.
         h.setColor(n, "mix", 0.25f, 0.75f, 0);
       },
       "0.25 0.75 0 1"},
  };
  for (const Case& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    c.setUp(host, node);
    // Inputs are set before the frame begins, and the colour is read before it ends. The check
    // between is not fatal, so a mismatch still reaches frameEnd.
    host.frameBegin(node);
    EXPECT_EQ(text(host.color(node)), c.expected) << c.type;
    host.frameEnd(node);
  }
}

}  // namespace
