// Colour nodes: colour correction's chain of nodes, HSV adjustment and HSV
// to RGB over the renderer's colour plug-ins, luminance and saturation.

#include <gtest/gtest.h>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;

// Nodes are built with no input set and their dumps compared in full, which pins the helpers,
// their wiring and the defaults together. The expected texts list plug-ins in byte order of their
// names, so the N_ helpers stand before impl; the order in which a colour passes through them has
// to be read from the links.
TEST(MtlxColor, NetworksFollowTheTypeTables) {
  // HSV to RGB first stretches the hue from 0..1 to 0..360, so 0.5 becomes 180, and leaves
  // saturation and value as they are. Colour correction runs hsvadjust, saturation, gamma, lift,
  // gain, contrast and last the exposure factor, 2 to the power of exposure. Lift is x * (1 -
  // lift) + lift: with lift 0.25, 0.5 becomes 0.625. The color4 form splits off alpha, corrects a
  // color3 and joins the untouched alpha back in at the end.
  const std::pair<const char*, const char*> cases[] = {
      {"ND_hsvadjust_color4",
       "impl n|impl output null\n"
       "n|extract_amount_rgb : TexAColorOp\n"
       "  color_a = acolor 0 1 1 1\n"
       "n|hue_360 : TexFloatOp\n"
       "  float_a = -> n|extract_amount_rgb.red\n"
       "  float_b = float 360\n"
       "  mode = int 0\n"
       "n|impl : ColorCorrect\n"
       "  texture_map = acolor 0 0 0 0\n"
       "  hsv_on = int 1\n"
       "  hsv_hue_offset = -> n|hue_360\n"
       "  hsv_saturation_gain = -> n|extract_amount_rgb.green\n"
       "  hsv_value_gain = -> n|extract_amount_rgb.blue\n"},
      {"ND_hsvtorgb_color3",
       "impl n|impl output null\n"
       "n|impl : TexHSVToRGB\n"
       "  inHsv = -> n|inHsv\n"
       "n|inHsv : TexSetRange\n"
       "  value = acolor 0 0 0 1\n"
       "  oldMin = acolor 0 0 0 0\n"
       "  oldMax = acolor 1 1 1 1\n"
       "  newMin = acolor 0 0 0 0\n"
       "  newMax = acolor 360 1 1 1\n"},
      {"ND_colorcorrect_color3",
       "impl n|impl output null\n"
       "n|N_contrast : ND_contrast_color3FA\n"
       "  in = -> n|N_gain\n"
       "  amount = float 1\n"
       "  pivot = float 0.5\n"
       "n|N_exposurepwr : ND_power_float\n"
       "  in1 = float 2\n"
       "  in2 = float 0\n"
       "n|N_gain : ND_multiply_color3FA\n"
       "  in1 = -> n|N_liftadd\n"
       "  in2 = float 1\n"
       "n|N_gamma : ND_range_color3FA\n"
       "  in = -> n|N_saturation\n"
       "  inlow = float 0\n"
       "  inhigh = float 1\n"
       "  gamma = float 1\n"
       "  outlow = float 0\n"
       "  outhigh = float 1\n"
       "  doclamp = int 0\n"
       "n|N_hsvadjust : ND_hsvadjust_color3\n"
       "  in = acolor 1 1 1 1\n"
       "  amount = -> n|N_parm2hue\n"
       "n|N_liftadd : ND_add_color3FA\n"
       "  in1 = -> n|N_liftmult\n"
       "  in2 = float 0\n"
       "n|N_liftmult : ND_multiply_color3FA\n"
       "  in1 = -> n|N_gamma\n"
       "  in2 = -> n|N_liftsubtract\n"
       "n|N_liftsubtract : ND_subtract_float\n"
       "  in1 = float 1\n"
       "  in2 = float 0\n"
       "n|N_parm2hue : ND_combine3_vector3\n"
       "  in1 = float 0\n"
       "  in2 = float 1\n"
       "  in3 = float 1\n"
       "n|N_saturation : ND_saturate_color3\n"
       "  in = -> n|N_hsvadjust\n"
       "  amount = float 1\n"
       "n|impl : ND_multiply_color3FA\n"
       "  in1 = -> n|N_contrast\n"
       "  in2 = -> n|N_exposurepwr\n"},
      {"ND_colorcorrect_color4",
       "impl n|impl output null\n"
       "n|N_colorcorrect : ND_colorcorrect_color3\n"
       "  in = -> n|N_combine_color\n"
       "  hue = float 0\n"
       "  saturation = float 1\n"
       "  gamma = float 1\n"
       "  lift = float 0\n"
       "  gain = float 1\n"
       "  contrast = float 1\n"
       "  contrastpivot = float 0.5\n"
       "  exposure = float 0\n"
       "n|N_combine_color : ND_combine3_color3\n"
       "  in1 = -> n|N_split_color4.outr\n"
       "  in2 = -> n|N_split_color4.outg\n"
       "  in3 = -> n|N_split_color4.outb\n"
       "n|N_split_color : ND_separate3_color3\n"
       "  in = -> n|N_colorcorrect\n"
       "n|N_split_color4 : ND_separate4_color4\n"
       "  in = acolor 1 1 1 0\n"
       "n|impl : ND_combine4_color4\n"
       "  in1 = -> n|N_split_color.outr\n"
       "  in2 = -> n|N_split_color.outg\n"
       "  in3 = -> n|N_split_color.outb\n"
       "  in4 = -> n|N_split_color4.outa\n"},
      {"ND_luminance_color4",
       "impl n|impl output null\n"
       "n|impl : TexLuminance\n"
       "  input = acolor 0 0 0 0\n"},
      {"ND_saturate_color3",
       "impl n|impl output null\n"
       "n|impl : TexColorCorrect\n"
       "  in_color = acolor 0 0 0 1\n"
       "  sat_gain = float 1\n"},
  };
  // A host for each type lets them all use the name "n" that the expected texts contain.
  for (const auto& [type, expected] : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make(type, "n");
    ASSERT_NE(node, nullptr) << type;
    EXPECT_EQ(host.accessDump(node), expected) << type;
  }
}

// A set input is dumped as an alias of the node's parameter together with its value, such as
// "alias n.lift float 0.25", where an unset one shows only its default. Each search text spans a
// plug-in's header and its first parameters, so it also fixes which helper receives the value and
// at which input.
TEST(MtlxColor, CorrectionInputsReachTheirHelpers) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_colorcorrect_color3", "n");
  host.setFloat(node, "exposure", 1);
  // Lift feeds two helpers, the one that adds it and the one that forms 1 - lift. Both are checked
  // below, since a value reaching just one of them would give a wrong correction.
  host.setFloat(node, "lift", 0.25f);
  host.link(node, "in", host.make("TexBitmap", "bmp"));
  const std::string dump = host.accessDump(node);
  EXPECT_NE(dump.find("n|N_exposurepwr : ND_power_float\n  in1 = float 2\n  in2 = alias n.exposure float 1\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("n|N_liftadd : ND_add_color3FA\n  in1 = -> n|N_liftmult\n  in2 = alias n.lift float 0.25\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("n|N_liftsubtract : ND_subtract_float\n  in1 = float 1\n  in2 = alias n.lift float 0.25\n"),
            std::string::npos)
      << dump;
  // The linked texture enters at the head of the chain, the HSV adjustment. The newline after
  // "bmp" makes sure the link is to the texture itself and not to one of its named outputs.
  EXPECT_NE(dump.find("n|N_hsvadjust : ND_hsvadjust_color3\n  in = -> bmp\n"), std::string::npos) << dump;
}

}  // namespace
