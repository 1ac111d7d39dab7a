// Self-evaluating pattern and value nodes: shapes, tiled shapes, ramps,
// sign, remap, placement, rotation, premultiplication, channel outputs and
// matrix transforms, against values computed from their definitions.

#include <gtest/gtest.h>
#include <kelo/shader_source.h>

#include <cmath>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// A constant input: a float, or a colour with alpha.
struct Input {
  const char* name;
  float r;
  float g = 0;
  float b = 0;
  float a = 1;
  // When false, only r counts: evaluate passes it as a float or an integer and ignores g, b and a.
  bool color = true;
};

// Also carries the integer inputs: evaluate picks those out by name and converts r, so
// f("staggered", 2) arrives as the integer 2.
Input f(const char* name, float v) { return {name, v, 0, 0, 0, false}; }
// Serves vectors as well as colours. With the defaults, c("uvtiling", 1, 1) sends (1, 1, 0) with
// alpha 1, so a row that needs another alpha has to spell it out.
Input c(const char* name, float r, float g, float b = 0, float a = 1) { return {name, r, g, b, a, true}; }

// The text of a colour rounded to five decimals (rotations leave float
// noise around zero).
std::string rounded(const AColor& a) {
  // Adding 0.0f turns a negative zero into a plain one. A rotation residue such as -4e-8 scales to
  // -0.004, rounds to -0 and would otherwise reach the text with its sign.
  auto r = [](float v) { return std::round(v * 1e5f) / 1e5f + 0.0f; };
  return text({{r(a.color.r), r(a.color.g), r(a.color.b)}, r(a.alpha)});
}

// Each call builds its own host and node, so no input or frame state passes from one table row to
// the next. The inputs and the shading point are set before the frame begins, and the colour is
// turned into text before the frame ends.
std::string evaluate(const char* type, std::initializer_list<Input> inputs, float u, float v) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* node = host.make(type, "n");
  for (const Input& in : inputs) {
    if (in.color) {
      // Vector and colour inputs share this path; the components a type does not use are expected
      // to be dropped by the node itself.
      host.setColor(node, in.name, in.r, in.g, in.b, in.a);
    } else if (std::string(in.name) == "staggered" || std::string(in.name) == "octaves") {
      // These two names are integer parameters and need setInt. A new integer input must be added
      // to this condition, or it will be sent as a float.
      host.setInt(node, in.name, static_cast<int>(in.r));
    } else {
      host.setFloat(node, in.name, in.r);
    }
  }
  host.context.point.uvw = {u, v, 0};
  host.frameBegin(node);
  const std::string out = rounded(host.color(node));
  host.frameEnd(node);
  return out;
}

TEST(MtlxPattern, ShapesAtTheirEdges) {
  struct Case {
    const char* type;
    // The list does not own its elements. Their arrays live as long as the table because the table
    // is brace-initialised in place; copying a Case somewhere that outlives it would leave the
    // list dangling.
    std::initializer_list<Input> inputs;
    float u, v;
    const char* expected;
  };
  // Most shape rows sit just on either side of a border. The circle keeps its rim: (0.5, 0) is at
  // distance 0.5 and inside, while (0.5, 0.01) has squared distance 0.2501 against 0.25 and is
  // outside. The hexagon's side lies at u = 0.5 and its corner at 0.5 / cos 30 = 0.577 on v, hence
  // 0.57 in and 0.58 out. A checkerboard point at u = -0.5 needs floor, giving the odd cell -1;
  // truncation would give cell 0 and the other colour.
  const Case cases[] = {
      {"ND_checkerboard_color3", {}, 0.05f, 0.05f, "0 0 0 1"},
      {"ND_checkerboard_color3", {}, 0.15f, 0.05f, "1 1 1 1"},
      {"ND_checkerboard_color3", {c("uvtiling", 1, 1)}, -0.5f, 0.5f, "1 1 1 1"},
      {"ND_grid_color3", {}, 0.5f, 0.5f, "0 0 0 1"},
      {"ND_grid_color3", {}, 0.99f, 0.5f, "1 1 1 1"},
      {"ND_grid_color3", {f("staggered", 1)}, 0.0f, 1.5f, "0 0 0 1"},
      {"ND_grid_color3", {f("staggered", 2)}, 0.0f, 1.5f, "1 1 1 1"},
      {"ND_circle_float", {}, 0.5f, 0.0f, "1 1 1 1"},
      {"ND_circle_float", {}, 0.5f, 0.01f, "0 0 0 1"},
      {"ND_cloverleaf_float", {}, 0.25f, 0.0f, "1 1 1 1"},
      {"ND_cloverleaf_float", {}, 0.3f, 0.3f, "0 0 0 1"},
      {"ND_hexagon_float", {}, 0.5f, 0.0f, "1 1 1 1"},
      {"ND_hexagon_float", {}, 0.51f, 0.0f, "0 0 0 1"},
      {"ND_hexagon_float", {}, 0.0f, 0.57f, "1 1 1 1"},
      {"ND_hexagon_float", {}, 0.0f, 0.58f, "0 0 0 1"},
      {"ND_tiledcircles_color3", {}, 0.5f, 0.5f, "1 1 1 1"},
      {"ND_tiledcircles_color3", {}, 0.1f, 0.1f, "0 0 0 1"},
      {"ND_tiledcircles_color3", {f("staggered", 2)}, 0.1f, 0.1f, "0 0 0 1"},
      {"ND_tiledcircles_color3", {c("uvoffset", 0.25f, 0)}, 0.75f, 0.5f, "1 1 1 1"},
      {"ND_tiledcircles_color3", {c("uvoffset", 0.25f, 0)}, 0.5f, 0.5f, "1 1 1 1"},
      {"ND_tiledcircles_color3", {c("uvoffset", 0.25f, 0)}, 0.3f, 0.5f, "0 0 0 1"},
      {"ND_tiledcircles_color3", {}, -0.5f, 0.5f, "1 1 1 1"},
      {"ND_tiledcircles_color3", {f("size", 0)}, 0.5f, 0.5f, "1 1 1 1"},
      {"ND_tiledcircles_color3", {f("size", 0)}, 0.51f, 0.5f, "0 0 0 1"},
      {"ND_tiledcircles_color3", {f("staggered", 1)}, 0.0f, 0.0f, "1 1 1 1"},
      {"ND_tiledcloverleafs_color3", {}, 0.5f, 0.75f, "1 1 1 1"},
      {"ND_tiledcloverleafs_color3", {}, 0.9f, 0.9f, "0 0 0 1"},
      {"ND_tiledhexagons_color3", {}, 0.5f, 0.5f, "1 1 1 1"},
      {"ND_tiledhexagons_color3", {}, 0.95f, 0.5f, "0 0 0 1"},
      {"ND_ramp4_color4", {c("valuebl", 1, 0, 0, 0.2f), c("valuetr", 0, 1, 0, 0.3f)}, 0, 0, "1 0 0 1"},
      {"ND_ramp4_color4", {c("valuebl", 1, 0, 0, 0.2f), c("valuetr", 0, 1, 0, 0.3f)}, 1, 1, "0 1 0 1"},
      {"ND_ramp4_float", {f("valuebr", 4), f("valuetl", 2)}, 1, 0, "4 4 4 1"},
      {"ND_ramp4_float", {f("valuebr", 4), f("valuetl", 2)}, 3, -1, "4 4 4 1"},
      {"ND_ramp4_float", {f("valuebr", 4), f("valuetl", 2)}, 0.5f, 0.5f, "1.5 1.5 1.5 1"},
      {"ND_ramp4_vector2", {c("valuetl", 1, 2, 3)}, 0, 1, "1 2 0 1"},
  };
  // In the ramp4 rows the corners not set are 0, so the centre is (4 + 2) / 4 = 1.5, and the point
  // (3, -1) clamps to the corner (1, 0) and reads 4. The color4 rows expect alpha 1 although their
  // corners carry 0.2 and 0.3. Staggering takes effect at 1 but not at 2, as the two grid rows at
  // (0, 1.5) show.
  for (const Case& k : cases) {
    // The point is part of the message because one type fills many rows and its name alone would
    // not identify the failing one.
    EXPECT_EQ(evaluate(k.type, k.inputs, k.u, k.v), k.expected) << k.type << " at " << k.u << ", " << k.v;
  }
}

// The bounds are taken channel by channel, not by choosing one of the two colours. Red has its
// minimum in color1 (0.25) and green has it in color2 (-1), so neither input alone equals the
// expected minimum. Blue is the same in both and gives an interval of no width.
TEST(MtlxPattern, CheckerboardBoundsAreTheHullOfItsColours) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* node = host.make("ND_checkerboard_color3", "n");
  host.setColor(node, "color1", 0.25f, 2, 0.5f);
  host.setColor(node, "color2", 0.5f, -1, 0.5f);
  host.frameBegin(node);
  AColor min, max;
  static_cast<TextureInterface*>(node->getInterface(kTextureInterfaceId))->getTexColorBounds(min, max);
  EXPECT_EQ(text(min), "0.25 -1 0.5 1");
  EXPECT_EQ(text(max), "0.5 2 0.5 1");
  host.frameEnd(node);
}

// A uniform ramp's float at `ramp`, its keys and count given.
float uniformRamp(const char* type, float num, std::initializer_list<float> keys, float ramp) {
  // Reads the node through its float interface, unlike evaluate, so the result is a plain number
  // that can be compared with a tolerance.
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* node = host.make(type, "n");
  // This type names its inputs key0, key1 and so on, where the other ramps use value0, value1.
  const bool inverse = std::string(type) == "ND_hinvlinear_float";
  host.setFloat(node, "num", num);
  host.setFloat(node, "ramp", ramp);
  int k = 0;
  // Keys are numbered from 0 in list order. All of them are set whatever num says, which lets a
  // row give more keys than the node is told to use.
  for (float key : keys) host.setFloat(node, ((inverse ? "key" : "value") + std::to_string(k++)).c_str(), key);
  host.frameBegin(node);
  const float out = static_cast<TextureFloatInterface*>(node->getInterface(kTextureFloatInterfaceId))
                        ->getTexFloat(host.context);
  host.frameEnd(node);
  return out;
}

TEST(MtlxPattern, UniformRamps) {
  struct Case {
    const char* type;
    // A float on purpose, since the count may be fractional or out of range. 2.9 counts as two
    // keys, so {3, 5, 9} at 0.5 gives (3 + 5) / 2 = 4 and never sees the 9. A count of 25 with ten
    // keys ends on the tenth, 9, and a count of 1 returns the first key.
    float num;
    std::initializer_list<float> keys;
    float ramp;
    float expected;
  };
  // With four or more keys the cubic ramp runs between the second and the second-last key: {0, 1,
  // 2, 3} goes from 1 to 2, and ten keys end at 8. With three it is piecewise linear: 0.75 falls
  // halfway along the second segment of {0, 1, 4}, so 1 + 0.5 * 3 = 2.5. The inverse ramp looks
  // the value up among the keys and returns its position: 0.25 is halfway through the first of two
  // segments, hence 0.25. A value below the first key, 0.1 against 0.2, gives 1.
  const Case cases[] = {
      {"ND_huniformcubic_float", 4, {0, 1, 2, 3}, 0, 1},
      {"ND_huniformcubic_float", 4, {0, 1, 2, 3}, 0.5f, 1.5f},
      {"ND_huniformcubic_float", 4, {0, 1, 2, 3}, 1, 2},
      {"ND_huniformcubic_float", 3, {0, 1, 4}, 0.25f, 0.5f},
      {"ND_huniformcubic_float", 3, {0, 1, 4}, 0.75f, 2.5f},
      {"ND_huniformcubic_float", 3, {0, 1, 4}, 7, 4},
      {"ND_huniformcubic_float", 2.9f, {3, 5, 9}, 0.5f, 4},
      {"ND_huniformcubic_float", 1, {3, 5}, 0.5f, 3},
      {"ND_huniformcubic_float", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 8},
      {"ND_huniformramp_float", 3, {0, 10, 20}, 0.25f, 5},
      {"ND_huniformramp_float", 3, {0, 10, 20}, 0.75f, 15},
      {"ND_huniformramp_float", 3, {0, 10, 20}, 1, 20},
      {"ND_huniformramp_float", 3, {0, 10, 20}, 2, 20},
      {"ND_huniformramp_float", 3, {0, 10, 20}, -1, 0},
      {"ND_huniformramp_float", 25, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 9},
      {"ND_hinvlinear_float", 3, {0, 0.5f, 1}, 0.25f, 0.25f},
      {"ND_hinvlinear_float", 3, {0, 0.5f, 1}, 0.75f, 0.75f},
      {"ND_hinvlinear_float", 3, {0, 0.5f, 1}, 1, 1},
      {"ND_hinvlinear_float", 3, {0.2f, 0.5f, 1}, 0.1f, 1},
  };
  for (const Case& k : cases) {
    // The tolerance absorbs interpolation rounding, which an exact comparison of floats would
    // report as a failure.
    EXPECT_NEAR(uniformRamp(k.type, k.num, k.keys, k.ramp), k.expected, 1e-5) << k.type << " at " << k.ramp;
  }
  // Without a ramp input the result is 0.
  NetworkHost host(NetworkHost::Renderer::Reference);
  // value0 is white, so the four zeros, alpha included, cannot have come from the first key.
  KeloPlugin* node = host.make("ND_huniformramp_color3", "n");
  host.setFloat(node, "num", 2);
  host.setColor(node, "value0", 1, 1, 1);
  EXPECT_EQ(text(static_cast<TextureInterface*>(node->getInterface(kTextureInterfaceId))->getTexColor(host.context)),
            "0 0 0 0");
}

TEST(MtlxPattern, GpuRecordsOfDirectNodes) {
  struct Case {
    const char* type;
    // How many placeholder pairs of a colour line and a subtex line must come before the bitmap
    // line.
    int blocks;
    // Only the leading numbers of the record, because it is searched for as a substring and the
    // values after it are left open.
    const char* record;
  };
  const Case cases[] = {
      {"ND_huniformcubic_float", 12, "uvw_transform 5.000000,0.000000"},
      {"ND_huniformramp_color3", 12, "uvw_transform 6.000000,0.000000"},
      {"ND_hinvlinear_float", 12, "uvw_transform 7.000000,0.000000"},
      {"ND_rotate2d_vector2", 2, "uvw_transform 1.000000,0.000000"},
      {"ND_rotate3d_vector3", 3, "uvw_transform 2.000000,0.000000"},
      {"ND_unpremult_color4", 1, "uvw_transform 3.000000,0.000000"},
      {"ND_separate3_color3", 1, "uvw_transform 4.000000,-1.000000,0.000000"},
  };
  for (const Case& k : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make(k.type, "n");
    auto* gpu = static_cast<RTTexInterface*>(node->getInterface(kRTTexInterfaceId));
    // A fatal check, since the pointer is dereferenced below.
    ASSERT_NE(gpu, nullptr) << k.type;
    ShaderSource source;
    OCLData data;
    // A kind the node does not handle must return 0 and write nothing. The same source object is
    // used again for the accepted kind, so stray text here would also upset the prefix comparison
    // below.
    EXPECT_EQ(gpu->writeShaderSource("a", "b", "OtherKind", source, data), 0);
    EXPECT_EQ(source.text(), "");
    ASSERT_EQ(gpu->writeShaderSource("a", "b", "MaterialDescriptor", source, data), 1) << k.type;
    std::string expected;
    for (int i = 0; i < k.blocks; ++i) expected += "color 0.0 0.0 0.0 0.0\nsubtex\n";
    expected += "bitmap -897\n";
    // Only the start is compared. For two blocks that is four placeholder lines and then the
    // bitmap line; the record after them is checked on its own.
    EXPECT_EQ(source.text().substr(0, expected.size()), expected) << k.type;
    EXPECT_NE(source.text().find(k.record), std::string::npos) << source.text();
  }
  // Each output of a separate node names its channel.
  NetworkHost host;
  KeloPlugin* node = host.make("ND_separate3_color3", "n");
  // The second number of the record tells the outputs apart: the node itself writes -1, and outb,
  // the third of outr, outg and outb, writes 2.
  PluginInterface* outb = node->getParameterList()->getOutputParamCache("outb", kTextureFloatInterfaceId);
  ASSERT_NE(outb, nullptr);
  ShaderSource source;
  OCLData data;
  // Goes through the static helper because the starting point is an output's interface rather than
  // the node's own. The whole text is compared here, including the zeros that fill up the record.
  ASSERT_EQ(RTTexInterface::getRTTexSource(outb, "a", "b", "MaterialDescriptor", source, data), 1);
  EXPECT_EQ(source.text(),
            "color 0.0 0.0 0.0 0.0\nsubtex\nbitmap -897\nuvw_transform "
            "4.000000,2.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0."
            "000000\n");
}

// The sign rows fix the border case: zero counts as negative and gives -1, as does an input that
// is not set, while 1e-30 already gives 1.
TEST(MtlxPattern, ValueNodes) {
  struct Case {
    const char* type;
    std::initializer_list<Input> inputs;
    // The point matters only to the place2d rows, which set no coordinate input and so start from
    // it; the other rows pass 0, 0.
    float u, v;
    const char* expected;
  };
  // Remap does not clamp: 0.5 into 10 to 20 gives 15, and 2 with the default ranges stays 2.
  // Placement divides by the scale about the pivot, (1 - 0.5) / 2 + 0.5 = 0.75, and subtracts the
  // offset after scaling: 1 / -0.5 - 0.25 = -2.25. Its rotation runs opposite to rotate2d: 90
  // degrees takes (1, 0) to (0, -1) here and to (0, 1) there. The rotate3d axis has length 2 and
  // must be normalised for the result to keep its length.
  const Case cases[] = {
      {"ND_sign_float", {f("in", 0)}, 0, 0, "-1 -1 -1 1"},
      {"ND_sign_float", {f("in", 1e-30f)}, 0, 0, "1 1 1 1"},
      {"ND_sign_float", {}, 0, 0, "-1 -1 -1 1"},
      {"ND_sign_color3", {c("in", 0.5f, -2, 0, 1)}, 0, 0, "1 -1 -1 1"},
      {"ND_sign_vector2", {c("in", -3, 4)}, 0, 0, "-1 1 0 1"},
      {"ND_remap_float", {f("in", 0.5f), f("outlow", 10), f("outhigh", 20)}, 0, 0, "15 15 15 1"},
      {"ND_remap_float", {f("in", 2)}, 0, 0, "2 2 2 1"},
      {"ND_remap_vector2", {c("in", 0.5f, 0.25f, 7, 9), c("outhigh", 2, 2, 2, 2)}, 0, 0, "1 0.5 0 1"},
      {"ND_remap_color4", {c("in", 0.5f, 0.25f, 0, 0.5f), c("outlow", 1, 1, 1, 1), c("outhigh", 3, 3, 3, 3)}, 0, 0,
       "2 1.5 1 2"},
      {"ND_remap_color3FA", {c("in", 0.5f, 1, 0, 0), f("inhigh", 2)}, 0, 0, "0.25 0.5 0 0"},
      {"ND_place2d_vector2", {c("scale", 1, 1)}, 0.3f, 0.6f, "0.3 0.6 0 1"},
      {"ND_place2d_vector2", {c("scale", 2, 2), c("pivot", 0.5f, 0.5f)}, 1, 1, "0.75 0.75 0 1"},
      {"ND_place2d_vector2", {c("scale", 1, 1), f("rotate", 90)}, 1, 0, "0 -1 0 1"},
      {"ND_place2d_vector2", {c("scale", -0.5f, 1), c("offset", 0.25f, 0)}, 1, 0, "-2.25 0 0 1"},
      {"ND_rotate2d_vector2", {c("in", 1, 0), f("amount", 90)}, 0, 0, "0 1 0 1"},
      {"ND_rotate2d_vector2", {c("in", 1, 2, 3)}, 0, 0, "1 2 0 1"},
      {"ND_rotate3d_vector3", {c("in", 1, 0, 0), c("axis", 0, 0, 2), f("amount", 90)}, 0, 0, "0 1 0 1"},
      {"ND_premult_color4", {c("in", 0.5f, 0.5f, 0.5f, 0.5f)}, 0, 0, "0.25 0.25 0.25 0.5"},
      {"ND_unpremult_color4", {c("in", 0.5f, 0.5f, 0.5f, 0)}, 0, 0, "0.5 0.5 0.5 0"},
      {"ND_unpremult_color4", {c("in", 1, 2, 4, -2)}, 0, 0, "-0.5 -1 -2 -2"},
      {"ND_transformmatrix_vector3", {c("in", 1, 2, 3, 0)}, 0, 0, "1 2 3 1"},
      {"ND_transformmatrix_vector4", {c("in", 1, 2, 3, 0)}, 0, 0, "1 2 3 1"},
  };
  // Unpremultiplying leaves the colour alone when alpha is 0 but does divide by a negative alpha:
  // 1 / -2 = -0.5. The transformmatrix rows set no matrix, so the vector passes through, and alpha
  // comes out as 1 although 0 went in.
  for (const Case& k : cases) {
    EXPECT_EQ(evaluate(k.type, k.inputs, k.u, k.v), k.expected) << k.type;
  }
}

TEST(MtlxPattern, SeparateOutputsReadOneChannel) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* source = host.make("ND_constant_color4", "src");
  host.setColor(source, "value", 0.2f, 0.4f, 0.6f, 0.8f);
  // The source's frame opens before that of the node reading it, and the two close in reverse
  // order.
  host.frameBegin(source);
  KeloPlugin* node = host.make("ND_separate4_color4", "n");
  host.link(node, "in", source);
  host.frameBegin(node);
  KeloParameterList* list = node->getParameterList();
  // Two naming schemes for the same four channels, in matching order, so i % 4 finds the expected
  // value: outg is entry 5 and reads channel 1, like outy.
  const char* names[8] = {"outx", "outy", "outz", "outw", "outr", "outg", "outb", "outa"};
  const float expected[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  for (int i = 0; i < 8; ++i) {
    auto* out = static_cast<TextureFloatInterface*>(list->getOutputParamCache(names[i], kTextureFloatInterfaceId));
    ASSERT_NE(out, nullptr) << names[i];
    EXPECT_FLOAT_EQ(out->getTexFloat(host.context), expected[i % 4]) << names[i];
  }
  host.frameEnd(node);
  host.frameEnd(source);
  // Nothing connected: every output reads 0 with the range (0, 0).
  KeloPlugin* empty = host.make("ND_separate2_vector2", "e");
  auto* out = static_cast<TextureFloatInterface*>(
      empty->getParameterList()->getOutputParamCache("outy", kTextureFloatInterfaceId));
  ASSERT_NE(out, nullptr);
  // Starting at 5 shows that the call writes both bounds; values left untouched would fail the
  // checks.
  float lo = 5, hi = 5;
  out->getTexFloatBounds(lo, hi);
  EXPECT_EQ(out->getTexFloat(host.context), 0.0f);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);
}

TEST(MtlxPattern, MatrixNodesTransformAndTranspose) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  // A transform with a rotated, scaled basis and an offset.
  KeloPlugin* transpose = host.make("ND_transpose_matrix44", "t");
  KeloPlugin* twice = host.make("ND_transpose_matrix44", "tt");
  KeloPlugin* vector = host.make("ND_transformmatrix_vector3M4", "v");
  KeloPlugin* plain = host.make("ND_transformmatrix_vector4", "p");
  KeloPlugin* m33 = host.make("ND_transformmatrix_vector3", "m");
  // The columns are c0 = (0, 1, 0), c1 = (-1, 0, 0) and c2 = (0, 0, 2). The matrix is not
  // symmetric, so a transpose that did nothing would be noticed.
  const Transform m{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}}, {1, 2, 3}};
  host.set(transpose, new DefTransformParam("in", m, 1));
  host.set(plain, new DefTransformParam("mat", m, 1));
  host.link(twice, "in", transpose);
  host.link(vector, "mat", twice);
  host.setColor(vector, "in", 1, 0, 1);
  host.setColor(plain, "in", 0, 0, 0, 0);
  host.set(m33, new DefMatrixParam("mat", m.m, 1));
  host.setColor(m33, "in", 1, 0, 1);
  // The frames open in the order of the links: transpose, then twice, which reads it, then vector,
  // which reads twice.
  for (KeloPlugin* p : {transpose, twice, vector, plain, m33}) host.frameBegin(p);
  // Transposed twice it is the input: (1, 0, 1) goes to c0 + c2 + offset.
  EXPECT_EQ(rounded(host.color(vector)), "1 3 5 1");
  // A direction (w = 0) is still moved by the offset.
  EXPECT_EQ(rounded(host.color(plain)), "1 2 3 1");
  // A 3x3 matrix has no offset, so the same input gives only c0 + c2 = (0, 1, 2).
  EXPECT_EQ(rounded(host.color(m33)), "0 1 2 1");
  auto* t = static_cast<TextureTransformInterface*>(transpose->getInterface(kTextureTransformInterfaceId));
  ASSERT_NE(t, nullptr);
  // Only the 3x3 part is transposed. The -1 moves from c1.x to c0.y and the 1 from c0.y to c1.x,
  // while the offset stays where it was instead of becoming a bottom row.
  const Transform4 r = t->getTexTransform(host.context);
  EXPECT_EQ(r.c0.y, -1.0f);
  EXPECT_EQ(r.c1.x, 1.0f);
  EXPECT_EQ(r.c2.z, 2.0f);
  EXPECT_EQ(r.offset.x, 1.0f);
  EXPECT_EQ(r.offset.z, 3.0f);
}

}  // namespace
