// Range nodes: the network of remap, reciprocal, power, sign, product, clamp
// and if-equal nodes that maps an interval through a gamma curve. The
// helper node types compute in a later part of the library; here their
// wiring is checked.

#include <gtest/gtest.h>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;

// Compares the whole dump, so an extra node, a missing input or a changed constant fails as surely
// as a wrong link.
TEST(MtlxRange, NetworksFollowTheTypeTables) {
  // The dump lists helpers by name, not in the order values flow. The path is remap1, abs, pow,
  // gamma, remap2, clamp and last impl. The power works on the absolute value and gamma multiplies
  // the sign back in: with a gamma of 2, -0.25 becomes 0.25 ^ 0.5 = 0.5 and then -0.5. impl
  // compares value1, 0 by default, with 1 and has the clamped result as in1 and the unclamped one
  // as in2. Helper types do not simply follow the node's suffix: color3FA mixes color3, color3FA
  // and float helpers. Its constants are floats, while vector2 uses colours with a third component
  // of 0.
  const std::pair<const char*, const char*> cases[] = {
      {"ND_range_color3FA",
       "impl n|impl output null\n"
       "n|N_abs_color3FA : ND_absval_color3\n"
       "  in = -> n|N_remap1_color3FA\n"
       "n|N_clamp_color3FA : ND_clamp_color3FA\n"
       "  in = -> n|N_remap2_color3FA\n"
       "  low = float 0\n"
       "  high = float 1\n"
       "n|N_gamma_color3FA : ND_multiply_color3\n"
       "  in1 = -> n|N_pow_color3FA\n"
       "  in2 = -> n|N_sign_color3FA\n"
       "n|N_pow_color3FA : ND_power_color3FA\n"
       "  in1 = -> n|N_abs_color3FA\n"
       "  in2 = -> n|N_recip_color3FA\n"
       "n|N_recip_color3FA : ND_divide_float\n"
       "  in1 = float 1\n"
       "  in2 = float 1\n"
       "n|N_remap1_color3FA : ND_remap_color3FA\n"
       "  in = acolor 0 0 0 1\n"
       "  inlow = float 0\n"
       "  inhigh = float 1\n"
       "  outlow = float 0\n"
       "  outhigh = float 1\n"
       "n|N_remap2_color3FA : ND_remap_color3FA\n"
       "  in = -> n|N_gamma_color3FA\n"
       "  inlow = float 0\n"
       "  inhigh = float 1\n"
       "  outlow = float 0\n"
       "  outhigh = float 1\n"
       "n|N_sign_color3FA : ND_sign_color3\n"
       "  in = -> n|N_remap1_color3FA\n"
       "n|impl : ND_ifequal_color3B\n"
       "  value1 = int 0\n"
       "  value2 = int 1\n"
       "  in1 = -> n|N_clamp_color3FA\n"
       "  in2 = -> n|N_remap2_color3FA\n"},
      {"ND_range_float",
       "impl n|impl output null\n"
       "n|N_abs_float : ND_absval_float\n"
       "  in = -> n|N_remap1_float\n"
       "n|N_clamp_float : ND_clamp_float\n"
       "  in = -> n|N_remap2_float\n"
       "  low = float 0\n"
       "  high = float 1\n"
       "n|N_gamma_float : ND_multiply_float\n"
       "  in1 = -> n|N_pow_float\n"
       "  in2 = -> n|N_sign_float\n"
       "n|N_pow_float : ND_power_float\n"
       "  in1 = -> n|N_abs_float\n"
       "  in2 = -> n|N_recip_float\n"
       "n|N_recip_float : ND_divide_float\n"
       "  in1 = float 1\n"
       "  in2 = float 1\n"
       "n|N_remap1_float : ND_remap_float\n"
       "  in = float 0\n"
       "  inlow = float 0\n"
       "  inhigh = float 1\n"
       "  outlow = float 0\n"
       "  outhigh = float 1\n"
       "n|N_remap2_float : ND_remap_float\n"
       "  in = -> n|N_gamma_float\n"
       "  inlow = float 0\n"
       "  inhigh = float 1\n"
       "  outlow = float 0\n"
       "  outhigh = float 1\n"
       "n|N_sign_float : ND_sign_float\n"
       "  in = -> n|N_remap1_float\n"
       "n|impl : ND_ifequal_floatB\n"
       "  value1 = int 0\n"
       "  value2 = int 1\n"
       "  in1 = -> n|N_clamp_float\n"
       "  in2 = -> n|N_remap2_float\n"},
      {"ND_range_vector2",
       "impl n|impl output null\n"
       "n|N_abs_vector2 : ND_absval_vector2\n"
       "  in = -> n|N_remap1_vector2\n"
       "n|N_clamp_vector2 : ND_clamp_vector2\n"
       "  in = -> n|N_remap2_vector2\n"
       "  low = acolor 0 0 0 1\n"
       "  high = acolor 1 1 0 1\n"
       "n|N_gamma_vector2 : ND_multiply_vector2\n"
       "  in1 = -> n|N_pow_vector2\n"
       "  in2 = -> n|N_sign_vector2\n"
       "n|N_pow_vector2 : ND_power_vector2\n"
       "  in1 = -> n|N_abs_vector2\n"
       "  in2 = -> n|N_recip_vector2\n"
       "n|N_recip_vector2 : ND_divide_vector2\n"
       "  in1 = acolor 1 1 0 1\n"
       "  in2 = acolor 1 1 0 1\n"
       "n|N_remap1_vector2 : ND_remap_vector2\n"
       "  in = acolor 0 0 0 1\n"
       "  inlow = acolor 0 0 0 1\n"
       "  inhigh = acolor 1 1 0 1\n"
       "  outlow = acolor 0 0 0 1\n"
       "  outhigh = acolor 1 1 0 1\n"
       "n|N_remap2_vector2 : ND_remap_vector2\n"
       "  in = -> n|N_gamma_vector2\n"
       "  inlow = acolor 0 0 0 1\n"
       "  inhigh = acolor 1 1 0 1\n"
       "  outlow = acolor 0 0 0 1\n"
       "  outhigh = acolor 1 1 0 1\n"
       "n|N_sign_vector2 : ND_sign_vector2\n"
       "  in = -> n|N_remap1_vector2\n"
       "n|impl : ND_ifequal_vector2B\n"
       "  value1 = int 0\n"
       "  value2 = int 1\n"
       "  in1 = -> n|N_clamp_vector2\n"
       "  in2 = -> n|N_remap2_vector2\n"},
  };
  for (const auto& [type, expected] : cases) {
    // A new host for each type, because every node under test is called "n" and its helpers take
    // their names from it.
    NetworkHost host;
    KeloPlugin* node = host.make(type, "n");
    ASSERT_NE(node, nullptr) << type;
    // The left side is a std::string, so the texts are compared by content and not by pointer.
    EXPECT_EQ(host.accessDump(node), expected) << type;
  }
}

// Covers the three ways an input can reach the network: a link goes straight to the source
// plug-in, a value set on the node appears as an alias of its parameter, and an input left alone
// stays a constant.
TEST(MtlxRange, ScenesInputsReplaceTheConstants) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_range_color4", "n");
  KeloPlugin* source = host.make("TexBitmap", "bmp");
  // Only remap1 takes the scene's input; the later helpers read it through the chain.
  host.link(node, "in", source);
  host.setColor(node, "gamma", 2, 2, 2, 2);
  // Makes value1 equal to the fixed value2, the case in which the comparison picks the clamped
  // branch.
  host.setInt(node, "doclamp", 1);
  const std::string dump = host.accessDump(node);
  // The search text starts with the helper's header line, so the input has to belong to that
  // helper. Both remap nodes have an input called in, and the bare line would not tell them apart.
  EXPECT_NE(dump.find("n|N_remap1_color4 : ND_remap_color4\n  in = -> bmp\n"), std::string::npos) << dump;
  EXPECT_NE(
      dump.find("n|N_recip_color4 : ND_divide_color4\n  in1 = acolor 1 1 1 1\n  in2 = alias n.gamma acolor 2 2 2 2\n"),
      std::string::npos)
      << dump;
  // The alias keeps the parameter's name beside its current value, which shows that the network
  // refers to the node's own doclamp and not to a copied constant.
  EXPECT_NE(dump.find("  value1 = alias n.doclamp int 1\n  value2 = int 1\n"), std::string::npos) << dump;
  // remap2 still reads the gamma helper even though a texture is connected. The color4 default for
  // inlow has alpha 0, unlike the vector2 zero, which has alpha 1.
  EXPECT_NE(dump.find("n|N_remap2_color4 : ND_remap_color4\n  in = -> n|N_gamma_color4\n  inlow = acolor 0 0 0 0\n"),
            std::string::npos)
      << dump;
}

}  // namespace
