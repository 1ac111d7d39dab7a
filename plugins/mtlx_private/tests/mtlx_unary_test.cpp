// Unary math nodes and trianglewave: their networks and their values with the
// reference operation types.

#include <gtest/gtest.h>

#include <cmath>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// The dump is compared in full, so an extra or missing parameter fails as well. An output of null
// means the operation is picked by mode or is the node's only one; otherwise the named output is
// read. The triangle wave is built as 0.5 - | |x| mod 1 - 0.5 |.
TEST(MtlxUnaryMath, NetworksFollowTheTypeTables) {
  const std::pair<const char*, const char*> cases[] = {
      {"ND_absval_color3",
       "impl n|impl output null\n"
       "n|impl : TexAColorOp\n"
       "  color_a = acolor 0 0 0 1\n"
       "  color_b = acolor 0 0 0 0\n"
       "  mode = int 9\n"},
      {"ND_absval_float",
       "impl n|impl output abs\n"
       "n|impl : TexFloatOp\n"
       "  float_a = float 0\n"
       "  mode = int 9\n"},
      {"ND_sin_float",
       "impl n|impl output sin\n"
       "n|impl : TexFloatOp\n"
       "  float_a = float 0\n"
       "  float_b = float 1\n"},
      {"ND_acos_vector3",
       "impl n|impl output acos\n"
       "n|impl : TexAColorOp\n"
       "  color_a = acolor 0 0 0 1\n"
       "  color_b = acolor 1 1 1 1\n"},
      {"ND_ln_vector2",
       "impl n|impl output log\n"
       "n|impl : TexAColorOp\n"
       "  color_a = acolor 1 1 0 1\n"},
      {"ND_floor_integer",
       "impl n|impl output floor\n"
       "n|impl : TexAColorOp\n"
       "  color_a = float 0\n"},
      {"ND_atan2_vector3",
       "impl n|impl output atan2\n"
       "n|impl : TexAColorOp\n"
       "  color_a = acolor 1 1 1 1\n"
       "  color_b = acolor 0 0 0 1\n"},
      {"ND_trianglewave_float",
       "impl n|impl output null\n"
       "n|absval1 : ND_absval_float\n"
       "  in = float 0\n"
       "n|absval2 : ND_absval_float\n"
       "  in = -> n|subtract1\n"
       "n|impl : ND_subtract_float\n"
       "  in1 = float 0.5\n"
       "  in2 = -> n|absval2\n"
       "n|modulo1 : ND_modulo_float\n"
       "  in1 = -> n|absval1\n"
       "n|subtract1 : ND_subtract_float\n"
       "  in1 = -> n|modulo1\n"
       "  in2 = float 0.5\n"},
  };
  for (const auto& [type, expected] : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make(type, "n");
    ASSERT_NE(node, nullptr) << type;
    EXPECT_EQ(host.accessDump(node), expected) << type;
  }
}

// One row of the value table: a node type, its input and the printed result.
struct UnaryCase {
  const char* type;
  float in;  // every component of `in` (atan2: in1)
  const char* expected;
};

// Floor and ceil are tried on -2.3 to tell them from rounding towards zero: floor gives -3 and
// ceil gives -2. The triangle wave is tried on both slopes and on negative input. For 0.75 it
// computes 0.75 - 0.5 = 0.25, then 0.5 - 0.25 = 0.25; for 1.5 the remainder 0.5 gives the peak
// 0.5.
TEST(MtlxUnaryMath, ComputesWithTheReferenceOperations) {
  const UnaryCase cases[] = {
      {"ND_floor_integer", -2.3f, "-3 -3 -3 1"},
      {"ND_ceil_integer", -2.3f, "-2 -2 -2 1"},
      {"ND_ceil_integer", 2.3f, "3 3 3 1"},
      {"ND_absval_vector2", -2.0f, "2 2 0 1"},
      {"ND_absval_color4", -0.5f, "0.5 0.5 0.5 1"},
      {"ND_absval_float", -0.5f, "0.5 0.5 0.5 1"},
      {"ND_exp_vector3", 0.0f, "1 1 1 1"},
      {"ND_sqrt_float", 4.0f, "2 2 2 1"},
      {"ND_ln_float", 1.0f, "0 0 0 1"},
      {"ND_ln_vector3", 1.0f, "0 0 0 1"},
      {"ND_cos_float", 0.0f, "1 1 1 1"},
      {"ND_sin_vector2", 0.0f, "0 0 0 1"},
      {"ND_trianglewave_float", 0.0f, "0 0 0 1"},
      {"ND_trianglewave_float", 1.0f, "0 0 0 1"},
      {"ND_trianglewave_float", -3.0f, "0 0 0 1"},
      {"ND_trianglewave_float", 0.25f, "0.25 0.25 0.25 1"},
      {"ND_trianglewave_float", 0.75f, "0.25 0.25 0.25 1"},
      {"ND_trianglewave_float", -0.25f, "0.25 0.25 0.25 1"},
      {"ND_trianglewave_float", 1.5f, "0.5 0.5 0.5 1"},
  };
  for (const UnaryCase& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    const std::string type = c.type;
    // The suffix decides which kind of parameter is set. Float and integer types take a single
    // float; the others take a colour.
    if (type.ends_with("_float") || type.ends_with("_integer")) {
      host.setFloat(node, "in", c.in);
    } else {
      // Alpha is always 1 here, which is why the color4 row with -0.5 still expects alpha 1. The
      // vector2 rows also receive a third component, and the node must drop it to 0.
      host.setColor(node, "in", c.in, c.in, c.in, 1.0f);
    }
    host.frameBegin(node);
    EXPECT_EQ(text(host.color(node)), c.expected) << c.type << " " << c.in;
    host.frameEnd(node);
  }
}

// The order of the operands shows only when they differ. The reference computes atan2(b, a), so a
// zero first operand and a positive second give pi/2, while the swapped order would give 0.
TEST(MtlxUnaryMath, Atan2TakesTheSecondInputOverTheFirst) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* defaults = host.make("ND_atan2_float", "d");
  host.frameBegin(defaults);
  EXPECT_FLOAT_EQ(host.color(defaults).color.r, static_cast<float>(M_PI / 2));
  host.frameEnd(defaults);

  KeloPlugin* vector = host.make("ND_atan2_vector3", "v");
  host.frameBegin(vector);
  // The vector defaults are 1 for the first operand and 0 for the second, so each component is
  // atan2(0, 1) = 0. Alpha is carried over from the first operand.
  EXPECT_EQ(text(host.color(vector)), "0 0 0 1");
  host.frameEnd(vector);
}

}  // namespace
