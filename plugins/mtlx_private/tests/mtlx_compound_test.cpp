// Compound nodes: the networks of the compositing, power, HSV, ramp,
// split, switch, swizzle, sampler and normal-map nodes, and the values of
// those the reference types can evaluate.

#include <gtest/gtest.h>

#include <cmath>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// Each block names a plug-in ("name : type") and lines its block of the
// dump holds, in any order; a block of parameter lines alone is looked for
// anywhere.
void expectBlocks(const std::string& dump, std::initializer_list<const char*> blocks, const char* what) {
  // Blocks are checked independently of each other, and so are the lines within one. Plug-ins or
  // parameters that a block doesn't mention are ignored, so these checks are looser than comparing
  // a whole dump.
  for (const char* block : blocks) {
    std::string text = block;
    std::string scope = dump;
    // Without the two-space indent, the first line serves as the header. It need not name a
    // plug-in: a bare parameter line such as "float1 = float 0" is found wherever it stands, and
    // the lines after it are then looked for only in the rest of that plug-in's block.
    if (!text.starts_with("  ")) {
      // The header keeps its newline, so a type name can't match a longer one that merely starts
      // the same way.
      const std::string header = text.substr(0, text.find('\n') + 1);
      const size_t at = dump.find(header);
      if (at == std::string::npos) {
        // A missing header is recorded without ending the test, so the remaining blocks are still
        // reported.
        ADD_FAILURE() << what << ": no " << header << dump;
        continue;
      }
      // The scope grows over the indented lines after the header and stops at the next plug-in.
      // This counts on each parameter line of the dump ending in a newline.
      size_t end = at + header.size();
      while (end < dump.size() && dump.compare(end, 2, "  ") == 0) end = dump.find('\n', end) + 1;
      scope = dump.substr(at, end - at);
      text = text.substr(header.size());
    }
    for (size_t pos = 0; pos < text.size();) {
      const size_t next = text.find('\n', pos);
      // A line is searched for with its newline, so its value must match to the end. A last line
      // written without one matches as a prefix: "color_a = alias n.fg" accepts whatever value
      // follows.
      const std::string line = text.substr(pos, next == std::string::npos ? std::string::npos : next + 1 - pos);
      EXPECT_NE(scope.find(line), std::string::npos) << what << ": " << line << "\n" << scope;
      pos = next == std::string::npos ? text.size() : next + 1;
    }
  }
}

// Sets foreground, background and mix on each blend node and compares the evaluated colour. The
// expected values are the blend result mixed over the background, so mix 0 returns the background
// and 1 the full blend.
TEST(MtlxCompound, BlendModesComputeOverTheBackground) {
  struct Case {
    const char* type;
    AColor fg;
    AColor bg;
    float mix;
    const char* expected;
  };
  // Burn is 1 - (1 - bg) / fg: 1 - 0.25 / 0.5 = 0.5. Dodge is bg / (1 - fg): 0.25 / 0.5 = 0.5, and
  // a black foreground leaves the background alone. Minus is bg - fg, so equal colours give 0, and
  // mix 0.5 gives half the background, 0.125 for 0.25. Plus isn't clamped: 1 + 0.5 stays 1.5.
  const Case cases[] = {
      {"ND_burn_color4", {{1, 1, 1}, 1}, {{0.25f, 0.5f, 0.75f}, 1}, 1, "0.25 0.5 0.75 1"},
      {"ND_burn_color4", {{0.5f, 0.5f, 0.5f}, 1}, {{0.75f, 0.75f, 0.75f}, 1}, 0, "0.75 0.75 0.75 1"},
      {"ND_burn_color3", {{0.5f, 0.5f, 0.5f}, 1}, {{0.75f, 0.75f, 0.75f}, 1}, 1, "0.5 0.5 0.5 1"},
      {"ND_dodge_color4", {{0.5f, 0.5f, 0.5f}, 0.5f}, {{0.25f, 0.25f, 0.25f}, 0.25f}, 1, "0.5 0.5 0.5 1"},
      {"ND_dodge_color4", {}, {{0.25f, 0.5f, 1}, 1}, 1, "0.25 0.5 1 1"},
      {"ND_minus_color4", {{0.25f, 0.5f, 1}, 1}, {{0.25f, 0.5f, 1}, 1}, 1, "0 0 0 1"},
      {"ND_minus_color4", {{0.25f, 0.5f, 1}, 1}, {{0.25f, 0.5f, 1}, 1}, 0.5f, "0.125 0.25 0.5 1"},
      {"ND_plus_color4", {{0.25f, 0.5f, 1}, 0.5f}, {{0.5f, 0.5f, 0.5f}, 0.25f}, 1, "0.75 1 1.5 1"},
      {"ND_plus_float", {{0.25f, 0, 0}, 1}, {{0.5f, 0, 0}, 1}, 1, "0.75 0.75 0.75 1"},
  };
  for (const Case& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    // Scalar types take only the red channel of the table's colours, through float inputs. Their
    // result comes back repeated over red, green and blue.
    if (std::string(c.type).ends_with("float")) {
      host.setFloat(node, "fg", c.fg.color.r);
      host.setFloat(node, "bg", c.bg.color.r);
    } else {
      host.setColor(node, "fg", c.fg.color.r, c.fg.color.g, c.fg.color.b, c.fg.alpha);
      host.setColor(node, "bg", c.bg.color.r, c.bg.color.g, c.bg.color.b, c.bg.alpha);
    }
    host.setFloat(node, "mix", c.mix);
    host.frameBegin(node);
    // The blend's alpha is the mixing texture's own affair.
    AColor got = host.color(node);
    got.alpha = 1;
    EXPECT_EQ(text(got), c.expected) << c.type << " mix " << c.mix;
    host.frameEnd(node);
  }
}

// Looks for the telling parts of each compositing network instead of comparing whole dumps, as
// these networks are large. What matters is which channel feeds which helper and what the final
// plug-in reads.
TEST(MtlxCompound, CompositingNetworks) {
  // One host serves all cases, so each node is destroyed before the next takes the name "n".
  NetworkHost host;
  struct Case {
    const char* type;
    std::initializer_list<const char*> blocks;
  };
  // Screen is 1 - (1 - fg) * (1 - bg): both inputs are inverted, multiplied, and the product
  // inverted again, so 0.5 over 0.5 gives 0.75. Over, screen and in end in a TexMix whose first
  // colour is the background. Overlay and difference work channel by channel and put the mixed
  // floats together in a Float3ToAColor. Names such as n|n|fg|fg|invert belong to helpers inserted
  // between two others.
  const Case cases[] = {
      {"ND_over_color4",
       {"n|fgA : TexFloatOp\n  float_a = float 1\n  float_b = -> n|fg.alpha\n  mode = int 3\n",
        "n|bgRgb_oneMinusFgA : TexAColorOp\n  color_a = -> n|bgRGB\n  color_b = -> n|n|fgA|color_b|float_to_color\n"
        "  mode = int 2\n",
        "n|combine : Float3ToAColor\n  float1 = -> n|extractRgb.red\n  float2 = -> n|extractRgb.green\n"
        "  float3 = -> n|extractRgb.blue\n  alpha = -> n|fgA_multBgAOneMinusFgA\n",
        "n|impl : TexMix\n  color1 = -> n|bg\n  color2 = -> n|combine\n  mix_map = alias n.mix float 0.5\n"}},
      {"ND_screen_color3",
       {"n|n|fg|fg|invert : TexInvert\n  texture = -> n|fg\n", "n|n|bg|bg|invert : TexInvert\n",
        "n|n|oneMinusXs|product_OneMinusXs|invert : TexInvert\n  texture = -> n|oneMinusXs\n",
        "n|impl : TexMix\n  color1 = -> n|bg\n  color2 = -> n|n|oneMinusXs|product_OneMinusXs|invert\n"}},
      {"ND_overlay_color4",
       {"n|lessThanG : TexCondition2\n  operation = int 4\n  first_term = -> n|fg.green\n  second_term = float 0.5\n"
        "  color_if_true = -> n|n|doubleG|color_if_true|float_to_color\n",
        "n|n|fg|fgR|invert : TexInvertFloat\n  texture = -> n|fg.red\n",
        "n|impl : Float3ToAColor\n  float1 = -> n|mix_red.out_intensity\n"}},
      {"ND_difference_color4",
       {"n|blue : TexFloatOp\n  float_a = -> n|blue_bg_fg\n  float_b = float 1\n  mode = int 9\n",
        "n|impl : Float3ToAColor\n  float1 = -> n|mix_red.out_intensity\n  float2 = -> n|mix_green.out_intensity\n"
        "  float3 = -> n|mix_blue.out_intensity\n  alpha = float 1\n"}},
      {"ND_disjointover_color4",
       {"n|fgA_bgA : TexFloatOp\n  float_a = -> n|fg.alpha\n  float_b = -> n|bg.alpha\n  mode = int 2\n",
        "n|fgA_div_bgA : TexFloatOp\n  float_a = -> n|fgA\n  float_b = -> n|bg.alpha\n  mode = int 1\n",
        "n|less_equal_one : TexCondition2\n  operation = int 5\n"}},
      {"ND_in_color4",
       {"n|combine_rgb_alpha : TexColorAndAlpha\n  color_input = -> n|fg_rgb.product\n"
        "  alpha_input = -> n|bgA_fgA.product\n",
        "n|impl : TexMix\n  color1 = -> n|bg.result_a\n"}},
      {"ND_mask_color4",
       {"n|color2|color_input|color_b : TexAColorOp\n  color_a = alias n.fg", "n|color2|alpha_input : TexFloatOp\n"}},
      {"ND_matte_color4", {"n|combine : Float3ToAColor\n", "  alpha = -> n|fgA_oneMinusFgA_bgA.sum\n"}},
      {"ND_outside_color3",
       {"n|impl : TexMaskMax\n  texture = alias n.in acolor 0.5 0.5 0.5 0.5\n  mask = alias n.mask float 0.5\n"
        "  invert_mask = int 1\n"}},
      {"ND_inside_float", {"n|impl : TexMaskMax\n  texture = alias n.in float 0.5\n  mask = alias n.mask float 0.5\n"}},
  };
  for (const Case& c : cases) {
    KeloPlugin* node = host.make(c.type, "n");
    const bool scalar = std::string(c.type).ends_with("float");
    // The loop doesn't look at which inputs a type uses: over shows up with fg, bg and mix,
    // outside with in and mask.
    for (const char* input : {"fg", "bg", "in"}) {
      if (scalar) {
        host.setFloat(node, input, 0.5f);
      } else {
        // All four channels get 0.5, which is where the "acolor 0.5 0.5 0.5 0.5" in the expected
        // blocks comes from.
        host.setColor(node, input, 0.5f, 0.5f, 0.5f, 0.5f);
      }
    }
    host.setFloat(node, "mix", 0.5f);
    host.setFloat(node, "mask", 0.5f);
    expectBlocks(host.accessDump(node), c.blocks, c.type);
    host.destroy(node);
  }
}

// Compares the list of network plug-ins over three builds: one for a single frame, one through the
// node's access, and one for a frame while that access still holds its network.
TEST(MtlxCompound, BuildingTwiceReusesTheHelpers) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_over_color4", "n");
  host.frameBegin(node);
  // Taken before frameEnd, while the frame's network is in place.
  const std::vector<Plugin*> first = host.networkPlugins(node);
  host.frameEnd(node);
  // The main program's access keeps its network across frames.
  host.access(node)->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr);
  const std::vector<Plugin*> built = host.networkPlugins(node);
  host.frameBegin(node);
  // Comparing pointers shows that the frame took over the very same plug-ins and neither added nor
  // replaced one.
  EXPECT_EQ(host.networkPlugins(node), built);
  // The first list belongs to a frame that has ended, so only its length is compared; its pointers
  // are not expected to match.
  EXPECT_EQ(built.size(), first.size());
  host.frameEnd(node);
}

TEST(MtlxCompound, ArithmeticNetworks) {
  NetworkHost host;
  struct Case {
    const char* type;
    std::initializer_list<const char*> blocks;
  };
  // The FA form of power takes a float exponent, which a TexAColorOp turns into a colour so that
  // the float operation of each channel can read its own part of it. RGB to HSV is followed by a
  // range change that brings the hue from 0..360 down to 0..1, so 180 becomes 0.5; saturation and
  // value keep their range.
  const Case cases[] = {
      {"ND_power_color3FA",
       {"n|in2 : TexAColorOp\n  color_a = alias n.in2 float 2\n",
        "n|A : TexFloatOp\n  float_a = -> n|in1.alpha\n  float_b = -> n|in2.alpha\n  mode = int 4\n",
        "n|impl : Float3ToAColor\n  float1 = -> n|R\n  float2 = -> n|G\n  float3 = -> n|B\n  alpha = -> n|A\n"}},
      {"ND_rgbtohsv_color4",
       {"n|rgb_to_hsv : TexRGBToHSV\n  inRgb = alias n.in",
        "n|impl : TexSetRange\n  value = -> n|rgb_to_hsv\n  oldMin = acolor 0 0 0 0\n  newMin = acolor 0 0 0 0\n"
        "  oldMax = acolor 360 1 1 1\n  newMax = acolor 1 1 1 1\n"}},
  };
  for (const Case& c : cases) {
    KeloPlugin* node = host.make(c.type, "n");
    // Only the FA type has a float in2; the other case is driven through "in" alone.
    if (std::string(c.type).ends_with("FA")) host.setFloat(node, "in2", 2);
    host.setColor(node, "in", 1, 0, 0, 1);
    expectBlocks(host.accessDump(node), c.blocks, c.type);
  }
}

// Covers nodes that turn separate inputs into list parameters or into a comparison along one
// texture axis. Left-right nodes read the red channel of the coordinates, top-bottom nodes the
// green one.
TEST(MtlxCompound, RampsSplitsAndSwitches) {
  NetworkHost host;
  KeloPlugin* ramp = host.make("ND_ramplr_color3", "n");
  // Serves as the linked source for both the ramp and the switch below.
  KeloPlugin* linked = host.make("ND_constant_color3", "src");
  host.setColor(ramp, "valuel", 1, 0, 0);
  // The two end colours become a list, each in a TexAColor of its own. The set colour (1, 0, 0)
  // arrives with alpha 1, and the unset right end stays black.
  expectBlocks(host.accessDump(ramp),
               {"n|impl : TexGradRamp\n  colors = list [n|valuel, n|valuer]\n  positions = ",
                "  gradient_type = int 12\n  gradient_position = -> n|texcoord_axis.red\n",
                "n|valuel : TexAColor\n  texture = acolor 1 0 0 1\n", "n|valuer : TexAColor\n  texture = acolor 0 0 0 1\n",
                "n|uvwgen2d_tex : TexUVW\n  uvwgen = -> n|uvwgen2d\n"},
               "ramplr");
  KeloPlugin* tb = host.make("ND_ramptb_float", "t");
  // A linked end goes into the list as the source itself, while the unlinked valuet still needs
  // its wrapper.
  host.link(tb, "valueb", linked);
  const std::string tbDump = host.accessDump(tb);
  expectBlocks(tbDump, {"colors = list [t|valuet, src]\n", "gradient_position = -> t|texcoord_axis.green\n"}, "ramptb");
  // The dump checks above leave the list values out, so the plug-in behind the access is fetched
  // and its parameters are read directly.
  auto* impl = static_cast<KeloPlugin*>(host.access(tb)->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr));
  ASSERT_NE(impl, nullptr);
  // There is one position for each colour, and the second lies at 1, the far end of the ramp.
  EXPECT_EQ(impl->getParameter("positions")->getCount(0.0), 2);
  EXPECT_EQ(impl->getParameter("positions")->getFloat(1, 0.0), 1.0f);
  EXPECT_EQ(impl->getParameter("interpolation")->getInt(1, 0.0), 1);

  // The split is a plain comparison: the green coordinate is the first term and the centre, 0.25
  // here, the second.
  KeloPlugin* split = host.make("ND_splittb_color3", "s");
  host.setFloat(split, "center", 0.25f);
  expectBlocks(host.accessDump(split),
               {"s|impl : TexCondition2\n", "  operation = int 5\n", "  second_term = alias s.center float 0.25\n",
                "  first_term = -> s|texcoord_axis.green\n"},
               "split");

  KeloPlugin* select = host.make("ND_switch_color3", "w");
  host.link(select, "in2", linked);
  // Linking to the named output "red" can't go into the list directly as in2 does, because the
  // list holds plug-ins. The in4 entry therefore becomes a TexAColor that reads src.red.
  host.link(select, "in4", linked, "red");
  // A fraction shows that the selector reaches the texture unrounded; rounding is left to the mode
  // set beside it.
  host.setFloat(select, "which", 2.7f);
  expectBlocks(host.accessDump(select),
               {"w|impl : TexMulti\n  textures_list = list [w|in1, src, w|in3, w|in4, w|in5]\n",
                "  mode = int 30\n  id_gen_tex_round_mode = int 1\n  id_gen_tex = alias w.which float 2.7\n",
                "w|in1 : TexAColor\n  texture = acolor 0 0 0 1\n", "w|in4 : TexAColor\n  texture = -> src.red"},
               "switch");
  auto* multi =
      static_cast<KeloPlugin*>(host.access(select)->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr));
  // Ids run from 0 to 4 in step with the texture list, so id 2 stands for the third entry, w|in3.
  // A list of another length or order would pick the wrong input.
  KeloPluginParameter* ids = multi->getParameter("ids_list");
  ASSERT_EQ(ids->getCount(0.0), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ids->getInt(i, 0.0), i);
}

// Each letter of the channel string decides what one output float reads from the separated input.
// Letters are taken in order, and outputs that no letter covers become 0.
TEST(MtlxCompound, SwizzleChannels) {
  struct Case {
    const char* type;
    const char* channels;
    const char* expected;
  };
  // "bgr" turns the order around. In "rgbar" the fifth letter has no output left and is ignored.
  // Upper-case "RGB" matches nothing and gives zeros, so case matters. In "1x" the first float is
  // 0 and the second is red. For vectors, w reads alpha and z blue.
  const Case cases[] = {
      {"ND_swizzle_color3_color3", "bgr", "float1 = -> n|sep.blue\n  float2 = -> n|sep.green\n  float3 = -> n|sep.red\n"
                                          "  alpha = float 0\n"},
      {"ND_swizzle_color4_color4", "rgbar", "float1 = -> n|sep.red\n  float2 = -> n|sep.green\n"
                                            "  float3 = -> n|sep.blue\n  alpha = -> n|sep.alpha\n"},
      {"ND_swizzle_color3_color3", "RGB", "float1 = float 0\n  float2 = float 0\n  float3 = float 0\n"},
      {"ND_swizzle_vector3_vector2", "1x", "float1 = float 0\n  float2 = -> n|sep.red\n  float3 = float 0\n"},
      {"ND_swizzle_vector4_vector3", "wzy", "float1 = -> n|sep.alpha\n  float2 = -> n|sep.blue\n"},
  };
  for (const Case& c : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make(c.type, "n");
    host.setString(node, "channels", c.channels);
    host.frameBegin(node);
    // The dump is taken between frameBegin and frameEnd, so it shows the network as built for the
    // frame with the channel string already set. The expected text starts without an indent, so
    // its float1 line acts as the header and the others must follow it in the same block.
    expectBlocks(host.dump(node), {c.expected}, c.channels);
    host.frameEnd(node);
  }
  // Unset, the type's own default applies.
  NetworkHost host;
  KeloPlugin* node = host.make("ND_swizzle_float_color3", "n");
  host.frameBegin(node);
  expectBlocks(host.dump(node), {"float1 = -> n|sep.red\n  float2 = -> n|sep.red\n  float3 = -> n|sep.red\n"},
               "default");
  host.frameEnd(node);
}

// The samplers are evaluated with the reference renderer, and the normal-map nodes are checked by
// the parameters they set.
TEST(MtlxCompound, SamplersAndNormalMaps) {
  NetworkHost host;
  struct Case {
    const char* type;
    const char* space;
    const char* expected;
  };
  // "model" is the camera's space; an unknown space keeps the sampler's own
  // colour output, which the reference sampler lacks.
  const Case cases[] = {
      {"ND_position_vector3", "model", "2 0 0 1"},  {"ND_position_vector3", "world", "1 0 0 1"},
      {"ND_position_vector3", "object", "3 0 0 1"}, {"ND_tangent_vector3", "object", "0 3 0 1"},
      {"ND_tangent_vector3", "model", "0 2 0 1"},   {"ND_tangent_vector3", "screen", "0 0 0 0"},
  };
  for (const Case& c : cases) {
    NetworkHost h(NetworkHost::Renderer::Reference);
    KeloPlugin* node = h.make(c.type, "n");
    h.setString(node, "space", c.space);
    h.frameBegin(node);
    EXPECT_EQ(text(h.color(node)), c.expected) << c.type << " " << c.space;
    h.frameEnd(node);
  }
  struct MapCase {
    const char* space;
    int mapType;
  };
  // Only the exact word "tangent" selects map type 1. Another case or an empty string falls to 2,
  // the same as "object".
  for (const MapCase& m : {MapCase{"tangent", 1}, MapCase{"object", 2}, MapCase{"Tangent", 2}, MapCase{"", 2}}) {
    KeloPlugin* node = host.make("ND_normalmap_vector3", "m");
    host.setString(node, "space", m.space);
    host.setFloat(node, "scale", 0.5f);
    host.setColor(node, "in", 0.5f, 0.5f, 1);
    host.frameBegin(node);
    // The string made for the map type is a temporary that lives until this whole statement ends,
    // so the pointer taken from it stays valid throughout the call.
    expectBlocks(host.dump(node),
                 {("  map_type = int " + std::to_string(m.mapType) + "\n").c_str(), "  normal_uvwgen_auto = int 1\n",
                  "  bump_tex_mult_tex = alias m.scale float 0.5\n", "  bump_tex_color = alias m.in acolor 0.5 0.5 1 1\n"},
                 m.space);
    host.frameEnd(node);
    // Frees the name "m" for the next round.
    host.destroy(node);
  }
  KeloPlugin* height = host.make("ND_heighttonormal_vector3", "h");
  host.setFloat(height, "scale", 2);
  const std::string dump = host.accessDump(height);
  expectBlocks(dump, {"  normal_uvwgen_auto = int 1\n", "  bump_tex_mult_tex = alias h.scale float 2\n"}, "height");
  // A height map must leave the map type unset, so the parameter may not occur anywhere in the
  // dump.
  EXPECT_EQ(dump.find("map_type"), std::string::npos);
}

}  // namespace

namespace {

// These two nodes are built from other MaterialX nodes, not directly from renderer textures, so
// the blocks name ND_ types. Crosshatch in turn uses the line node as a helper.
TEST(MtlxCompound, LineAndCrosshatchNetworks) {
  NetworkHost host;
  KeloPlugin* line = host.make("ND_line_float", "l");
  host.setFloat(line, "radius", 0.2f);
  // The line projects the point on the segment: dot(p_a, b_a) / dot(b_a, b_a), clamped, times b_a
  // gives the nearest point, and the distance to it is compared with the radius. With radius 0.2,
  // a distance of 0.3 gives 0 and one of 0.1 gives 1. The comparison is strict, so a distance
  // equal to the radius still counts as inside.
  expectBlocks(host.accessDump(line),
               {"l|delta : ND_subtract_vector2\n  in1 = -> l|uvwgen2d_tex\n",
                "l|divide_dots : ND_divide_float\n  in1 = -> l|dot_pa_ba\n  in2 = -> l|dot_ba_ba\n",
                "l|multiply_clamp_ba : ND_multiply_vector2FA\n  in1 = -> l|b_a\n  in2 = -> l|clamp\n",
                "l|distance : ND_distance_vector2\n  in1 = -> l|p_a\n  in2 = -> l|multiply_clamp_ba\n",
                "l|impl : ND_ifgreater_float\n  value1 = -> l|distance\n  value2 = alias l.radius float 0.2\n"
                "  in1 = float 0\n  in2 = float 1\n"},
               "line");
  KeloPlugin* hatch = host.make("ND_crosshatch_color3", "h");
  host.setInt(hatch, "staggered", 1);
  host.setFloat(hatch, "thickness", 0.1f);
  // The stagger switch is an integer compared with 1, which then takes the shifted x. Thickness is
  // handed on as the radius of the diagonal lines, whose end points are constants running from
  // corner to corner of a cell from -1 to 1.
  expectBlocks(host.accessDump(hatch),
               {"h|mod_Y : ND_modulo_float\n  in1 = -> h|texcoord_bias_xy.outy\n",
                "h|stagger_selection : ND_ifequal_floatB\n  value1 = alias h.staggered int 1\n  value2 = int 1\n"
                "  in1 = -> h|shift_X\n",
                "h|line_diag2 : ND_line_float\n  radius = alias h.thickness float 0.1\n  point1 = acolor -1 1 0 1\n"
                "  point2 = acolor 1 -1 0 1\n",
                "h|max : ND_max_float\n  in1 = -> h|composite_diags\n  in2 = -> h|composite_diags\n",
                "h|impl : ND_convert_float_color3\n  in = -> h|max\n"},
               "crosshatch");
}

}  // namespace
