// Compositing nodes: networks of the renderer's arithmetic textures that
// combine a foreground and a background and blend the result over the
// background by `mix` (over, overlay, plus, screen, burn, dodge, minus,
// difference, in, out, mask, matte, disjointover); inside and outside map
// their inputs straight onto a mask texture.

#include "mtlx_network_util.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Builds a helper network for each compositing node and registers it under the node's name. A
// builder wraps its node in a Wiring, creates helpers for the two inputs, links the arithmetic
// between them and ends at the implementation plug-in. There the background is color1, the
// composited value is color2 and the node's mix blends them. Overlay and difference work channel
// by channel, so they mix three times and then join the channels into a colour. Inside and outside
// have no network, only an input table.
constexpr uint64_t kTexColorAndAlpha = 2009101501;
constexpr uint64_t kTexMaskMax = 2009031701;

// TexFloatOp mode: |float_a|.
constexpr int kFloatOpAbs = 9;


// A float op whose first operand is a constant.
KeloPlugin* constantFloatOp(const Wiring& w, const char* name, int mode, float a, PluginOutputRef b) {
  KeloPlugin* op = w.helper(kTexFloatOp, name);
  // The constant is the left operand, so a difference with 1 gives the complement: an alpha of
  // 0.25 becomes 0.75.
  w.setFloat(op, "float_a", a);
  w.link(op, "float_b", b.plugin, b.output);
  w.setInt(op, "mode", mode);
  return op;
}

// The mode is stored on the helper, so a later link can take its result as {op} without naming an
// output. An operand such as {fg, "alpha"} instead supplies one channel to the whole operation.
KeloPlugin* colorOp(const Wiring& w, const char* name, int mode, PluginOutputRef a, PluginOutputRef b) {
  KeloPlugin* op = w.helper(kTexAColorOp, name);
  w.link(op, "color_a", a.plugin, a.output);
  w.link(op, "color_b", b.plugin, b.output);
  w.setInt(op, "mode", mode);
  return op;
}

// float1..3 from a helper's red, green and blue.
void rgbOf(const Wiring& w, KeloPlugin* target, KeloPlugin* source) {
  // The target's alpha is left alone, and every caller has to set it to a constant or link it.
  w.link(target, "float1", source, "red");
  w.link(target, "float2", source, "green");
  w.link(target, "float3", source, "blue");
}

// The implementation mixes `color1` and `color2` by the node's `mix`.
void mixInto(const Wiring& w, PluginOutputRef color1, PluginOutputRef color2) {
  // Callers pass the background helper they already created as color1, so the same input feeds
  // both the blend and the arithmetic.
  KeloPlugin* impl = w.impl();
  w.link(impl, "color1", color1.plugin, color1.output);
  w.link(impl, "color2", color2.plugin, color2.output);
  w.owner().forwardInput(impl, "mix", "mix_map");
}

// The short form for networks that have no separate background helper: color1 takes the node's bg
// input directly, whether that is a value or a connection.
void mixOverBg(const Wiring& w, PluginOutputRef color2) {
  KeloPlugin* impl = w.impl();
  w.input(impl, "color1", "bg");
  w.link(impl, "color2", color2.plugin, color2.output);
  w.owner().forwardInput(impl, "mix", "mix_map");
}

// Computes fg + bg * (1 - fg.a) for colour and for alpha. The foreground colour is added as it is,
// so it has to be multiplied by its alpha beforehand. With fg red 0.5 and alpha 0.5 over bg red
// 0.8 and alpha 1, red is 0.5 + 0.4 = 0.9 and alpha is 1.
void buildOver(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* bg = w.helper(kTexAColorOp, "bg");
  KeloPlugin* fg = w.helper(kTexAColorOp, "fg");
  KeloPlugin* fgRGb = w.helper(kFloat3ToAColor, "fgRGb");
  KeloPlugin* bgRGB = w.helper(kFloat3ToAColor, "bgRGB");
  KeloPlugin* extractRgb = w.helper(kTexAColorOp, "extractRgb");
  KeloPlugin* combine = w.helper(kFloat3ToAColor, "combine");
  w.input(fg, "color_a", "fg");
  w.input(bg, "color_a", "bg");
  KeloPlugin* fgA = constantFloatOp(w, "fgA", kFloatOpDifference, 1.0f, {fg, "alpha"});
  rgbOf(w, bgRGB, bg);
  // This 1 is only a filler for the colour path. The final alpha comes from the float operations
  // below, and combine takes just red, green and blue from the colour sum.
  w.setFloat(bgRGB, "alpha", 1.0f);
  KeloPlugin* bgScaled = colorOp(w, "bgRgb_oneMinusFgA", kColorOpProduct, {bgRGB}, {fgA});
  rgbOf(w, fgRGb, fg);
  w.setFloat(fgRGb, "alpha", 1.0f);
  KeloPlugin* rgbSum = colorOp(w, "fgRgb_multBgRgbOneMinusFgA", kColorOpSum, {fgRGb}, {bgScaled});
  KeloPlugin* bgAlpha = w.floatOp("bgA_oneMinusFgA", kFloatOpProduct, {bg, "alpha"}, {fgA});
  KeloPlugin* alpha = w.floatOp("fgA_multBgAOneMinusFgA", kFloatOpSum, {fg, "alpha"}, {bgAlpha});
  w.link(extractRgb, "color_a", rgbSum);
  rgbOf(w, combine, extractRgb);
  w.link(combine, "alpha", alpha);
  mixInto(w, {bg}, {combine});
}

// Each channel has two candidate results and a condition on the foreground that picks one. The
// first is 2 * fg * bg, which for 0.25 and 0.6 is 0.3. The second is 1 - (1 - fg) * (1 - bg),
// which for 0.75 and 0.6 is 1 - 0.25 * 0.4 = 0.9.
void buildOverlay(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* bg = w.helper(kTexAColorOp, "bg");
  KeloPlugin* fg = w.helper(kTexAColorOp, "fg");
  const char* channels[3] = {"red", "green", "blue"};
  const char* labels[3] = {"R", "G", "B"};
  KeloPlugin* less[3];
  KeloPlugin* mixes[3];
  for (int c = 0; c < 3; ++c) less[c] = w.helper(kTexCondition2, std::string("lessThan") + labels[c]);
  for (int c = 0; c < 3; ++c) mixes[c] = w.helper(kTexMix, std::string("mix_") + channels[c]);
  w.input(fg, "color_a", "fg");
  w.input(bg, "color_a", "bg");
  KeloPlugin* doubled[3];
  for (int c = 0; c < 3; ++c) {
    const std::string l = labels[c];
    KeloPlugin* product = w.floatOp("fg" + l + "_bg" + l, kFloatOpProduct, {fg, channels[c]}, {bg, channels[c]});
    // The doubling helper is set up by hand because floatOp links both of its operands, while here
    // the second one is the constant 2.
    doubled[c] = w.helper(kTexFloatOp, "double" + l);
    w.link(doubled[c], "float_a", product);
    w.setFloat(doubled[c], "float_b", 2.0f);
    w.setInt(doubled[c], "mode", kFloatOpProduct);
  }
  KeloPlugin* fgInv[3];
  KeloPlugin* bgInv[3];
  for (int c = 0; c < 3; ++c) fgInv[c] = w.invert(kTexInvertFloat, fg, channels[c], (std::string("fg") + labels[c]).c_str());
  for (int c = 0; c < 3; ++c) bgInv[c] = w.invert(kTexInvertFloat, bg, channels[c], (std::string("bg") + labels[c]).c_str());
  KeloPlugin* screens[3];
  for (int c = 0; c < 3; ++c) {
    const std::string l = labels[c];
    KeloPlugin* product =
        w.floatOp("oneMinusFg" + l + "_oneMinusBg" + l, kFloatOpProduct, {fgInv[c]}, {bgInv[c]});
    // Inverting the product of the two complements completes the second candidate, so this step
    // has to follow both inversions and the multiply.
    screens[c] = w.invert(kTexInvertFloat, product, nullptr, ("product" + l).c_str());
  }
  for (int c = 0; c < 3; ++c) {
    w.setInt(less[c], "operation", 4);
    // The foreground channel is compared with 0.5, and the background plays no part in the choice.
    w.link(less[c], "first_term", fg, channels[c]);
    w.setFloat(less[c], "second_term", 0.5f);
    w.link(less[c], "color_if_true", doubled[c]);
    w.link(less[c], "color_if_false", screens[c]);
  }
  // Mixing happens per channel, before the colour is assembled, so the same mix input is forwarded
  // to all three mixes.
  for (int c = 0; c < 3; ++c) {
    w.link(mixes[c], "color1", bg, channels[c]);
    w.link(mixes[c], "color2", less[c]);
    node.forwardInput(mixes[c], "mix", "mix_map");
  }
  KeloPlugin* impl = w.impl();
  // The implementation takes single floats, so the intensity output of each mix is read instead of
  // its colour.
  w.link(impl, "float1", mixes[0], "out_intensity");
  w.link(impl, "float2", mixes[1], "out_intensity");
  w.link(impl, "float3", mixes[2], "out_intensity");
  w.setFloat(impl, "alpha", 1.0f);
}

// No mode is set on the helper: reading its "sum" output is what selects the addition.
void buildPlus(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* sum = w.helper(kTexAColorOp, "colorOp_plus");
  w.input(sum, "color_a", "bg");
  w.input(sum, "color_b", "fg");
  mixOverBg(w, {sum, "sum"});
}

// Computes 1 - (1 - fg) * (1 - bg) on whole colours, so 0.5 with 0.5 gives 0.75. The order of the
// operands does not matter to the product, but the blend still needs bg as color1.
void buildScreen(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* bg = w.passThrough("bg", "bg");
  KeloPlugin* fg = w.passThrough("fg", "fg");
  KeloPlugin* fgInv = w.invert(kTexInvert, fg, nullptr, "fg");
  KeloPlugin* bgInv = w.invert(kTexInvert, bg, nullptr, "bg");
  KeloPlugin* product = colorOp(w, "oneMinusXs", kColorOpProduct, {fgInv}, {bgInv});
  KeloPlugin* screened = w.invert(kTexInvert, product, nullptr, "product_OneMinusXs");
  mixInto(w, {bg}, {screened});
}

// burn: 1 - (1 - bg) / fg.
void buildBurn(KeloMtlxPlugin& node, KeloSequenceData*) {
  // With bg 0.8 and fg 0.5 the steps give 0.2, then 0.4, then 0.6.
  const Wiring w(node);
  KeloPlugin* oneMinusBg = w.helper(kTexAColorOp, "one_minus_bg");
  w.setColor(oneMinusBg, "color_a", kOne);
  w.input(oneMinusBg, "color_b", "bg");
  w.setInt(oneMinusBg, "mode", kColorOpDifference);
  KeloPlugin* divFg = w.helper(kTexAColorOp, "div_fg");
  w.link(divFg, "color_a", oneMinusBg);
  w.input(divFg, "color_b", "fg");
  w.setInt(divFg, "mode", kColorOpDivision);
  KeloPlugin* result = w.helper(kTexAColorOp, "one_minus_div");
  w.setColor(result, "color_a", kOne);
  w.link(result, "color_b", divFg);
  w.setInt(result, "mode", kColorOpDifference);
  mixOverBg(w, {result});
}

// dodge: bg / (1 - fg).
void buildDodge(KeloMtlxPlugin& node, KeloSequenceData*) {
  // With bg 0.3 and fg 0.4 the divisor is 0.6 and the result 0.5. Division is not symmetric, so bg
  // has to stay on color_a.
  const Wiring w(node);
  KeloPlugin* oneMinusFg = w.helper(kTexAColorOp, "one_minus_fg");
  w.setColor(oneMinusFg, "color_a", kOne);
  w.input(oneMinusFg, "color_b", "fg");
  w.setInt(oneMinusFg, "mode", kColorOpDifference);
  KeloPlugin* divided = w.helper(kTexAColorOp, "bg_div_one_minus_fg");
  w.input(divided, "color_a", "bg");
  w.link(divided, "color_b", oneMinusFg);
  w.setInt(divided, "mode", kColorOpDivision);
  mixOverBg(w, {divided});
}

void buildMinus(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* op = w.helper(kTexAColorOp, "colorOp_plus");
  w.input(op, "color_a", "bg");
  w.input(op, "color_b", "fg");
  mixOverBg(w, {op, "difference"});
}

// Takes |bg - fg| in each channel, so bg 0.2 and fg 0.7 give -0.5 and then 0.5. The absolute value
// exists here as a float mode, which is why the colour is split up.
void buildDifference(KeloMtlxPlugin& node, KeloSequenceData*) {
  const Wiring w(node);
  KeloPlugin* bg = w.passThrough("bg", "bg");
  KeloPlugin* fg = w.passThrough("fg", "fg");
  const char* channels[3] = {"red", "green", "blue"};
  KeloPlugin* mixes[3];
  KeloPlugin* diffs[3];
  KeloPlugin* abs[3];
  for (int c = 0; c < 3; ++c) mixes[c] = w.helper(kTexMix, std::string("mix_") + channels[c]);
  for (int c = 0; c < 3; ++c) {
    diffs[c] = w.floatOp(std::string(channels[c]) + "_bg_fg", kFloatOpDifference, {bg, channels[c]}, {fg, channels[c]});
  }
  for (int c = 0; c < 3; ++c) {
    abs[c] = w.helper(kTexFloatOp, channels[c]);
    w.link(abs[c], "float_a", diffs[c]);
    // The absolute value depends on float_a alone, so this operand does not affect the result.
    w.setFloat(abs[c], "float_b", 1.0f);
    w.setInt(abs[c], "mode", kFloatOpAbs);
  }
  for (int c = 0; c < 3; ++c) {
    w.link(mixes[c], "color1", bg, channels[c]);
    w.link(mixes[c], "color2", abs[c]);
    node.forwardInput(mixes[c], "mix", "mix_map");
  }
  KeloPlugin* impl = w.impl();
  w.link(impl, "float1", mixes[0]);
  w.link(impl, "float2", mixes[1]);
  w.link(impl, "float3", mixes[2]);
  w.setFloat(impl, "alpha", 1.0f);
}

// in and out: fg scaled by bg.a (in) or by 1 - bg.a (out), alpha included.
void buildInOut(KeloMtlxPlugin& node, bool out) {
  // For fg red 0.8 with alpha 0.5 and bg alpha 0.25, "in" gives red 0.2 and alpha 0.125, while
  // "out" scales by 0.75 and gives red 0.6 and alpha 0.375.
  const Wiring w(node);
  KeloPlugin* bg = w.passThrough("bg", "bg");
  KeloPlugin* fg = w.passThrough("fg", "fg");
  KeloPlugin* fgRgb = w.helper(kFloat3ToAColor, out ? "extract_fg_rgb2" : "extract_fg_rgb");
  rgbOf(w, fgRgb, fg);
  w.setFloat(fgRgb, "alpha", 1.0f);
  KeloPlugin* rgb = nullptr;
  KeloPlugin* alpha = nullptr;
  if (out) {
    // One helper holds 1 - bg.a and scales both the colour and the alpha, which keeps the two in
    // step.
    KeloPlugin* bgAlpha = constantFloatOp(w, "bg_alpha", kFloatOpDifference, 1.0f, {bg, "alpha"});
    rgb = colorOp(w, "fg_bg_alpha", kColorOpProduct, {fgRgb}, {bgAlpha});
    alpha = w.floatOp("bg_fg_alpha", kFloatOpProduct, {fg, "alpha"}, {bgAlpha});
  } else {
    rgb = colorOp(w, "fg_rgb", kColorOpProduct, {fgRgb}, {bg, "alpha"});
    alpha = w.floatOp("bgA_fgA", kFloatOpProduct, {bg, "alpha"}, {fg, "alpha"});
  }
  // Colour and alpha are computed apart and meet here, so the alpha of 1 given to fgRgb is not the
  // one that reaches the result.
  KeloPlugin* combine = w.helper(kTexColorAndAlpha, "combine_rgb_alpha");
  w.link(combine, "color_input", rgb, "product");
  w.link(combine, "alpha_input", alpha, "product");
  mixInto(w, {bg, "result_a"}, {combine});
}

// A build function receives just the node and the sequence data, so these two wrappers supply the
// flag.
void buildIn(KeloMtlxPlugin& node, KeloSequenceData*) { buildInOut(node, false); }
void buildOut(KeloMtlxPlugin& node, KeloSequenceData*) { buildInOut(node, true); }

// mask: bg scaled by fg.a, alpha included.
void buildMask(KeloMtlxPlugin& node, KeloSequenceData*) {
  // Only the alpha of fg is used, never its colour. A bg red of 0.8 with alpha 0.5 under an fg
  // alpha of 0.25 gives red 0.2 and alpha 0.125.
  const Wiring w(node);
  KeloPlugin* color1 = w.passThrough("color1", "bg");
  KeloPlugin* color2 = w.helper(kTexColorAndAlpha, "color2");
  KeloPlugin* colorInput = w.helper(kTexAColorOp, "color_input");
  w.setInt(colorInput, "mode", kColorOpProduct);
  w.link(color2, "color_input", colorInput);
  KeloPlugin* alphaInput = w.helper(kTexFloatOp, "color2|alpha_input");
  w.setInt(alphaInput, "mode", kFloatOpProduct);
  w.link(alphaInput, "float_b", color1, "alpha");
  w.link(color2, "alpha_input", alphaInput, "product");
  KeloPlugin* bgRgb = w.helper(kFloat3ToAColor, "color2|color_input|color_a");
  rgbOf(w, bgRgb, color1);
  w.setFloat(bgRgb, "alpha", 1.0f);
  w.link(colorInput, "color_a", bgRgb);
  KeloPlugin* fg = w.passThrough("color2|color_input|color_b", "fg");
  w.link(colorInput, "color_b", fg, "alpha");
  w.link(alphaInput, "float_a", fg, "alpha");
  mixInto(w, {color1}, {color2});
}

// matte: fg over bg with fg's alpha.
void buildMatte(KeloMtlxPlugin& node, KeloSequenceData*) {
  // Unlike over, this multiplies the foreground colour by its own alpha, so it expects a colour
  // that has not been multiplied yet. With fg 0.8, alpha 0.25 and bg 0.4, the colour is 0.2 + 0.3
  // = 0.5.
  const Wiring w(node);
  KeloPlugin* extractResult = w.helper(kTexAColorOp, "extractRgb_result");
  KeloPlugin* combine = w.helper(kFloat3ToAColor, "combine");
  KeloPlugin* extractFg = w.helper(kFloat3ToAColor, "extractRgb_Fg");
  KeloPlugin* extractBg = w.helper(kFloat3ToAColor, "extractRgb_Bg");
  KeloPlugin* color1 = w.passThrough("color1", "bg");
  KeloPlugin* fg = w.passThrough("fg", "fg");
  rgbOf(w, extractFg, fg);
  w.setFloat(extractFg, "alpha", 1.0f);
  KeloPlugin* fgFgA = colorOp(w, "fg_fgA", kColorOpProduct, {extractFg}, {fg, "alpha"});
  KeloPlugin* fgA = constantFloatOp(w, "fgA", kFloatOpDifference, 1.0f, {fg, "alpha"});
  rgbOf(w, extractBg, color1);
  w.setFloat(extractBg, "alpha", 1.0f);
  KeloPlugin* fgABg = colorOp(w, "fgA_bgRGB", kColorOpProduct, {fgA}, {extractBg});
  KeloPlugin* fgBg = colorOp(w, "fg_bg", kColorOpSum, {fgFgA}, {fgABg});
  KeloPlugin* bgAlpha = w.floatOp("oneMinusFgA_bgA", kFloatOpProduct, {color1, "alpha"}, {fgA});
  KeloPlugin* alpha = w.floatOp("fgA_oneMinusFgA_bgA", kFloatOpProduct, {fg, "alpha"}, {bgAlpha});
  w.link(extractResult, "color_a", fgBg);
  rgbOf(w, combine, extractResult);
  w.link(combine, "alpha", alpha, "sum");
  mixInto(w, {color1}, {combine});
}

// disjointover: fg + bg while the alphas sum to at most 1, else bg scaled
// by (1 - fg.a) / bg.a.
void buildDisjointOver(KeloMtlxPlugin& node, KeloSequenceData*) {
  // In both cases fg is added in full and only the share of bg changes. Alphas of 0.25 and 0.5 sum
  // to 0.75, so the colours are simply added. Alphas of 0.75 and 0.5 sum to 1.25, so bg is scaled
  // by 0.25 / 0.5 = 0.5 first.
  const Wiring w(node);
  KeloPlugin* bg = w.passThrough("bg", "bg");
  KeloPlugin* fg = w.passThrough("fg", "fg");
  KeloPlugin* alphaSum = w.floatOp("fgA_bgA", kFloatOpSum, {fg, "alpha"}, {bg, "alpha"});
  KeloPlugin* sum = colorOp(w, "fg_bg", kColorOpSum, {fg}, {bg});
  KeloPlugin* fgA = constantFloatOp(w, "fgA", kFloatOpDifference, 1.0f, {fg, "alpha"});
  KeloPlugin* ratio = w.floatOp("fgA_div_bgA", kFloatOpRatio, {fgA}, {bg, "alpha"});
  KeloPlugin* bgRatio = colorOp(w, "bg_ratio", kColorOpProduct, {bg}, {ratio});
  KeloPlugin* fgMultBg = colorOp(w, "fg_multBg", kColorOpSum, {fg}, {bgRatio});
  KeloPlugin* choose = w.helper(kTexCondition2, "less_equal_one");
  w.setInt(choose, "operation", 5);
  w.link(choose, "first_term", alphaSum);
  w.setFloat(choose, "second_term", 1.0f);
  w.link(choose, "color_if_true", sum);
  w.link(choose, "color_if_false", fgMultBg);
  mixInto(w, {bg}, {choose});
}

constexpr MtlxInputPair kMaskInputs[] = {{"in", "texture"}, {"mask", "mask"}, {nullptr, nullptr}};

}  // namespace

void addCompositeNodes(MtlxNodeRegistry& registry) {
  // The implementation has to suit the builder: those that finish in a colour blend need the mix
  // texture, while overlay and difference connect float1 to float3 and need the three-float
  // colour.
  const struct {
    const char* family;
    uint64_t impl;
    MtlxBuildFn build;
  } families[] = {{"ND_overlay_", kFloat3ToAColor, buildOverlay}, {"ND_plus_", kTexMix, buildPlus},
                  {"ND_screen_", kTexMix, buildScreen},            {"ND_burn_", kTexMix, buildBurn},
                  {"ND_dodge_", kTexMix, buildDodge},              {"ND_minus_", kTexMix, buildMinus},
                  {"ND_difference_", kFloat3ToAColor, buildDifference}};
  for (const auto& f : families) {
    for (const char* type : {"float", "color3", "color4"}) {
      registry.add(std::string(f.family) + type, {f.impl, nullptr, nullptr, MtlxNodeBase::Texture, f.build});
    }
  }
  // These six combine alpha values, so they are registered for color4 alone.
  registry.add("ND_over_color4", {kTexMix, nullptr, nullptr, MtlxNodeBase::Texture, buildOver});
  registry.add("ND_in_color4", {kTexMix, nullptr, nullptr, MtlxNodeBase::Texture, buildIn});
  registry.add("ND_out_color4", {kTexMix, nullptr, nullptr, MtlxNodeBase::Texture, buildOut});
  registry.add("ND_mask_color4", {kTexMix, nullptr, nullptr, MtlxNodeBase::Texture, buildMask});
  registry.add("ND_matte_color4", {kTexMix, nullptr, nullptr, MtlxNodeBase::Texture, buildMatte});
  registry.add("ND_disjointover_color4", {kTexMix, nullptr, nullptr, MtlxNodeBase::Texture, buildDisjointOver});
  // The foreground is a plain "in" here and there is no mix, so a direct mapping of two inputs is
  // enough.
  for (const char* type : {"float", "color3", "color4"}) {
    // outside's descriptor carries the fixed "invert_mask" 1.
    registry.add(std::string("ND_inside_") + type, {kTexMaskMax, nullptr, kMaskInputs});
    registry.add(std::string("ND_outside_") + type, {kTexMaskMax, nullptr, kMaskInputs});
  }
}

}  // namespace mtlx_private
