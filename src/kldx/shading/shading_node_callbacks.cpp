/*
 * Finds the init, prepare and bypass callbacks for a node type name and defines those of the types
 * in its own table. Prepare callbacks read a node's inputs by name and write derived ones, such as
 * flags, reciprocals and an inverse matrix, back into the same node. They keep no state between
 * calls: what they use comes from the node, the graph and their arguments. nodeCallbacks merges
 * this table with five others, slot by slot, so one type can draw its callbacks from several
 * tables.
 */
#include "kldx/shading/shading_node_callbacks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "kldx/shading/shading_callback_support.h"
#include "kldx/shading/shading_graph.h"
#include "kutils/maths/vector.h"

namespace kldx {

namespace {

ShadingNodeInput& in(ShadingNode& node, const char* name) { return inputOf(node, name); }

// Types whose consumers read what feeds their first input: such a node
// reaches the GPU only as a graph output fed by a constant.
bool passThroughFirstInput(ShadingGraph&, ShadingNode&, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  // The answer is fixed, with neither node nor output looked at, so this suits only types whose
  // first input is the one to pass through.
  inputIndexOut = 0;
  return true;
}

void uvwGenChannelInit(ShadingGraph&, ShadingNode& node) {
  in(node, "is_UVWGenPlanarWorld").intValue = 0;
  in(node, "bump_flags__").intValue = 0;
  in(node, "bump_sampling_offset__").floats[0] = 0.0f;
}

// The fast path of the kernel: U only scales and offsets u and v, and the
// texture transform, wrapping and cropping change nothing.
void uvwGenChannelPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                          ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const ShadingNodeInput& uInput = in(node, "uvw_transform");
  const float* u = uInput.floats.data();
  const KUtils::Transform U = transformOf(uInput);
  const KUtils::Transform T = transformOf(in(node, "tex_transform"));
  // Floats 0 to 8 hold the matrix and 9 to 11 the offset. The test wants zeros off the diagonal, a
  // third scale of exactly 1 and no third offset. With u[0] = 2, u[4] = 3, u[9] = 0.5 and the rest
  // neutral it passes, and the two inputs below get (2, 3) and (0.5, 0).
  in(node, "fast_uvw_transform").intValue =
      u[1] == 0 && u[2] == 0 && u[3] == 0 && u[5] == 0 && u[6] == 0 && u[7] == 0 && u[11] == 0 && u[8] == 1;
  storeVector(in(node, "fast_uvw_mult").floats.data(), {u[0], u[4], 0.0f});
  storeVector(in(node, "fast_uvw_offs").floats.data(), {u[9], u[10], 0.0f});
  const KUtils::Vector coverage = vectorOf(in(node, "coverage").floats.data());
  const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
  in(node, "fast_mode").intValue =
      in(node, "wrap_u").intValue == 1 && in(node, "wrap_v").intValue == 1 && in(node, "wrap_w").intValue == 0 &&
      in(node, "crop_u").intValue == 0 && in(node, "crop_v").intValue == 0 && in(node, "crop_w").intValue == 0 &&
      in(node, "wrap_mode").intValue == 1 && coverage == KUtils::Vector{1, 1, 1} && T == identity;
  // U is applied first and T second, so U's offset must pass through T's matrix before T's own is
  // added. On one axis, U as 2x + 1 and T as 3x + 4 give 3(2x + 1) + 4 = 6x + 7. The product has
  // to be complete before it is inverted in place.
  KUtils::Transform inverse{T.m * U.m, T.m * U.offset + T.offset};
  inverse.makeInverse();
  storeNormalizedColumns(in(node, "invMatrix"), inverse.m);
  // Dividing each column of T by the coverage on its axis makes a smaller coverage count as a
  // larger scale. With T and U at identity and a coverage of (0.5, 1, 1), the u and v columns get
  // lengths 2 and 1, and the smaller, 1, is stored.
  const KUtils::Matrix scaled{T.m.c0 * (1.0f / coverage.x), T.m.c1 * (1.0f / coverage.y), T.m.c2 * (1.0f / coverage.z)};
  in(node, "minUVScale").floats[0] = std::min(KUtils::length(scaled * U.m.c0), KUtils::length(scaled * U.m.c1));
}

// The operation follows the output asked for; the outputs of one channel
// or of no operation keep the plug-in's mode.
void aColorOpPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t outputId, int32_t&,
                     ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  // Looked up by output name, not by position, so a type may list its outputs in another order
  // than these mode numbers.
  static constexpr std::pair<const char*, int32_t> kModes[] = {{"result_a", 0},
                                                               {"result_b", 1},
                                                               {"product", 2},
                                                               {"sum", 3},
                                                               {"difference", 4},
                                                               {"power", 5},
                                                               {"division", 6},
                                                               {"minimum", 7},
                                                               {"maximum", 8},
                                                               {"absolute_difference", 9},
                                                               {"lower_intensity_color", 10},
                                                               {"greater_intensity_color", 11},
                                                               {"sin", 12},
                                                               {"cos", 13},
                                                               {"abs", 14},
                                                               {"ceil", 15},
                                                               {"exp", 16},
                                                               {"floor", 17},
                                                               {"log", 18},
                                                               {"log10", 19},
                                                               {"sqrt", 20},
                                                               {"fmod", 21},
                                                               {"average", 22},
                                                               {"tan", 23},
                                                               {"asin", 24},
                                                               {"acos", 25},
                                                               {"atan", 26},
                                                               {"atan2", 27}};
  // The id is used as a position in the type's output array, so it is checked before the access;
  // one outside the array leaves the mode untouched.
  if (outputId < 0 || outputId >= node.type->outputCount) return;
  const char* output = node.type->outputs[outputId].name;
  for (const auto& [name, mode] : kModes) {
    if (std::strcmp(name, output) == 0) in(node, "mode").intValue = mode;
  }
}

// The defaults amount to no change: multiply by 1, add 0, no inversion. The factors and offsets
// are sources, so each gets a constant added to the graph, which commonTexturePrepare can later
// test with isConstantValue.
void commonTextureInit(ShadingGraph& graph, ShadingNode& node) {
  in(node, "compatibility_with").intValue = 0;
  in(node, "alpha_from_intensity").intValue = 0;
  in(node, "invert").intValue = 0;
  in(node, "color_mult").source = graph.addConstantAColor({1, 1, 1, 1});
  in(node, "color_offset").source = graph.addConstantAColor({0, 0, 0, 0});
  in(node, "alpha_mult").source = graph.addConstantFloat(1.0f);
  in(node, "alpha_offset").source = graph.addConstantFloat(0.0f);
}

// Modifications that leave the asked output unchanged are skipped.
void commonTexturePrepare(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t outputId, int32_t&,
                          ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const bool invert = in(node, "invert").intValue != 0;
  const bool colorIdentity = !invert && isConstantValue(graph, in(node, "color_mult"), {1, 1, 1}) &&
                             isConstantValue(graph, in(node, "color_offset"), {0, 0, 0});
  // Inversion reaches alpha only when invert_alpha is set as well, so invert alone still allows an
  // unchanged alpha.
  const bool alphaIdentity =
      in(node, "alpha_from_intensity").intValue == 0 && !(invert && in(node, "invert_alpha").intValue != 0) &&
      isConstantValue(graph, in(node, "alpha_mult"), {1}) && isConstantValue(graph, in(node, "alpha_offset"), {0});
  // Outputs other than 2, 3 and 4 need both parts unchanged. With an alpha_mult of 0.5 and all
  // else neutral, output 4 still skips the work, while 2, 3 and the others do not.
  bool skip = colorIdentity && alphaIdentity;
  if (outputId == 4) skip = colorIdentity;
  if (outputId == 2 || outputId == 3) skip = alphaIdentity;
  in(node, "skip_modifications").intValue = skip;
}

float reciprocalOrZero(float value) { return value == 0.0f ? 0.0f : 1.0f / value; }

// Exposure in the form the kernel applies: a linear factor, 2 or the
// printer-lights base raised to the value, or -1 when that is undefined.
float exposureBase(int32_t mode, float value, float printerBase) {
  // Modes 1 and 2 raise a base that is never negative, so a valid result cannot be confused with
  // the -1 mark; mode 0 hands its value on unchecked.
  switch (mode) {
    case 0:
      return value;
    case 1:
      return std::isfinite(value) ? std::pow(2.0f, value) : -1.0f;
    case 2:
      // A negative base has no real power for fractional values, and a zero base has none for
      // negative ones; 0 raised to 0 is refused too. A base of 0 with a value of 2 passes and
      // gives 0.
      if (!std::isfinite(printerBase) || !std::isfinite(value) || printerBase < 0 || (printerBase == 0 && value <= 0)) {
        return -1.0f;
      }
      return std::pow(printerBase, value);
    default:
      return 0.0f;
  }
}

// The hue of a tint colour in degrees, 0 for a grey.
float hueDegrees(float r, float g, float b) {
  const float mx = std::max({r, g, b});
  const float d = mx - std::min({r, g, b});
  if (d == 0.0f) return 0.0f;
  // The numerator is the difference of two channels, so it cannot exceed the spread d and the
  // quotient lies between -1 and 1. The offset of 0, 2 or 4 then centres it on red, green or blue.
  const auto sector = [d](float numerator, float offset) {
    return d * 1e6f > std::fabs(numerator) ? numerator / d + offset : 0.0f;
  };
  // Ties go to red, then green. For (0.2, 0.6, 1) blue is the largest and d is 0.8, so the sector
  // is -0.4 / 0.8 + 4 = 3.5, which times 60 is 210 degrees.
  float h = r == mx ? sector(g - b, 0.0f) : g == mx ? sector(b - r, 2.0f) : sector(r - g, 4.0f);
  h *= 60.0f;
  // Only the red case can fall below 0: (1, 0, 0.5) gives -0.5, then -30, and ends at 330.
  if (h < 0) h += 360.0f;
  // Adding 360 to a tiny negative hue can round to 360 itself, which is brought back to 0 to keep
  // the range half open.
  if (h >= 360.0f) h -= 360.0f;
  return h;
}

void colorCorrectionPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                            ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const float* tint = in(node, "hue_tint").floats.data();
  in(node, "hue_tint_value").floats[0] = hueDegrees(tint[0], tint[1], tint[2]);
  in(node, "have_hsl_correction").intValue = in(node, "hue_shift").floats[0] != 0 ||
                                             in(node, "saturation").floats[0] != 0 ||
                                             in(node, "tint_strength").floats[0] != 0;
  const int32_t mode = in(node, "adv_exposure_mode").intValue;
  const float printer = in(node, "adv_printer_lights_per").floats[0];
  in(node, "precomputed_base").floats[0] = exposureBase(mode, in(node, "adv_brightness").floats[0], printer);
  in(node, "inv_gamma").floats[0] = reciprocalOrZero(in(node, "adv_contrast").floats[0]);
  in(node, "inv_pivot").floats[0] = reciprocalOrZero(in(node, "adv_base").floats[0]);
  // The mode and the printer-lights base are shared by the three channels; brightness, contrast
  // and base are set for each.
  for (size_t c = 0; c < 3; ++c) {
    in(node, "precomputed_base_rgb").floats[c] = exposureBase(mode, in(node, "adv_rgb_brightness").floats[c], printer);
    in(node, "inv_gamma_rgb").floats[c] = reciprocalOrZero(in(node, "adv_rgb_contrast").floats[c]);
    in(node, "inv_pivot_rgb").floats[c] = reciprocalOrZero(in(node, "adv_rgb_base").floats[c]);
  }
}

// A size of exactly 0 would divide by zero in the kernel.
void replaceZeroSize(ShadingNode& node, float replacement) {
  float& size = in(node, "size").floats[0];
  if (size == 0.0f) size = replacement;
}

void unitSizePrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                     ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  replaceZeroSize(node, 1.0f);
}

void stuccoSizePrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                       ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  replaceZeroSize(node, 0.0001f);
}

// The octave sums start from the combined frequency and amplitude.
void noisePrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                  ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const auto value = [&node](const char* name) { return in(node, name).floats[0]; };
  // Results go to separate inputs, which keeps repeated calls from compounding: a frequency_mult
  // of 2 and a frequency1 of 3 give 6 every time. The amplitude ratio is divided, so 0.5 with a
  // persistence of 2 gives 0.25.
  in(node, "amplitude_ratio_final").floats[0] = value("amplitude_ratio") / value("persistence");
  in(node, "frequency_mult_final").floats[0] = value("frequency_mult") * value("frequency1");
  in(node, "amplitude_mult_final").floats[0] = value("amplitude_mult") * value("amplitude1");
}

// The grain as a noise frequency, and the mix ratio as the threshold
// between the two colours: the ratio's ends are squeezed into 0.4 and
// 0.6 before the two halves map to [0, 0.55) and [0.55, 1].
void rockPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                 ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  in(node, "grain_size_mod").floats[0] = std::max(in(node, "grain_size").floats[0], 1e-9f) * 2.0f;
  float b = in(node, "mix_ratio").floats[0];
  if (b <= 0.3f) {
    b = b / 0.3f * 0.4f;
  } else if (b >= 0.7f) {
    b = (b - 0.7f) * 0.4f / 0.3f + 0.6f;
  }
  // The halves meet at 0.55: an input of 0.5 gives 0.55 and 1 gives 1. A mix ratio of 0.15 has
  // become 0.2 above and so gives 0.2 * 2 * 0.55 = 0.22.
  in(node, "threshold").floats[0] = b < 0.5f ? b * 2.0f * 0.55f : (b - 0.5f) * 2.0f * 0.45f + 0.55f;
}

// Edge detection reads the neighbouring hits; hidden edges need more than
// the visible ones.
void edgesPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flags,
                  ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  flags |= 0x20000000;
  if (in(node, "show_hidden_edges").intValue == 0) flags |= 0x40000000;
}

// The four-component magnitude; the smaller vectors' conversions set fewer.
void magnitudeInit(ShadingGraph&, ShadingNode& node) { in(node, "num_axis").intValue = 4; }

// The slots are init, prepare and bypass in that order. A null slot claims nothing, so another
// table's entry for the same type can still fill it.
const NamedCallbacks kCallbacks[] = {
    {"UVWGenChannel", {uvwGenChannelInit, uvwGenChannelPrepare, nullptr}},
    {"TexAColorOp", {nullptr, aColorOpPrepare, nullptr}},
    {"CommonTexture", {commonTextureInit, commonTexturePrepare, nullptr}},
    {"ColorCorrection", {nullptr, colorCorrectionPrepare, nullptr}},
    {"TexSpeckle", {nullptr, unitSizePrepare, nullptr}},
    {"TexMarbleMax", {nullptr, unitSizePrepare, nullptr}},
    {"TexStucco", {nullptr, stuccoSizePrepare, nullptr}},
    {"TexNoise", {nullptr, noisePrepare, nullptr}},
    {"TexRock", {nullptr, rockPrepare, nullptr}},
    {"TexEdges", {nullptr, edgesPrepare, nullptr}},
    {"TexAColor", {nullptr, nullptr, passThroughFirstInput}},
    {"TexDirt", {nullptr, nullptr, passThroughFirstInput}},
    {"FloatToTex", {nullptr, nullptr, passThroughFirstInput}},
    {"TexFloat", {nullptr, nullptr, passThroughFirstInput}},
    {"TexFloatConstant", {nullptr, nullptr, passThroughFirstInput}},
    {"ND_magnitude_vector4", {magnitudeInit, nullptr, nullptr}},
};

}  // namespace

ShadingNodeCallbacks nodeCallbacks(std::string_view typeName) {
  ShadingNodeCallbacks found;
  // The order decides conflicts: a later table overrides an earlier one for the same slot, and the
  // table of this file comes first, so it gives way to the others.
  for (const std::span<const NamedCallbacks> family : {std::span<const NamedCallbacks>(kCallbacks), bypassCallbacks(),
                                                       listPrepareCallbacks(), tilePrepareCallbacks(),
                                                       oceanPrepareCallbacks(), uvwPrepareCallbacks()}) {
    for (const NamedCallbacks& entry : family) {
      if (entry.type != typeName) continue;
      // Testing each slot for null keeps an entry that has only a prepare callback, say, from
      // wiping out an init callback found before.
      if (entry.callbacks.init) found.init = entry.callbacks.init;
      if (entry.callbacks.prepare) found.prepare = entry.callbacks.prepare;
      if (entry.callbacks.bypass) found.bypass = entry.callbacks.bypass;
    }
  }
  return found;
}

}  // namespace kldx
