// Colour correction (a chain of this library's nodes), HSV adjustment and
// HSV to RGB over the renderer's colour plug-ins, luminance and saturation.

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Turns colour adjustments into chains of helper plug-ins or direct input mappings. Colour
// correction is built from this library's own nodes: the color3 form chains them from hue to
// exposure, and the color4 form wraps the color3 node between a split and a combine. HSV
// adjustment and HSV to RGB first rescale hue to degrees, then hand over to a renderer plug-in.
// Luminance and saturation need only an input table. Each builder ends by connecting its last
// helpers to the node's implementation.
constexpr uint64_t kColorCorrect = 200905201;
constexpr uint64_t kTexHSVToRGB = 2008061302;
constexpr uint64_t kTexLuminance = 2009052801;
constexpr uint64_t kTexColorCorrect = 2015101613;

constexpr MtlxInputPair kLuminanceMap[] = {{"in", "input"}, {nullptr, nullptr}};
constexpr MtlxInputPair kSaturateMap[] = {{"in", "in_color"}, {"amount", "sat_gain"}, {nullptr, nullptr}};

// The type is a node name, not a renderer id, so inputs on these helpers use node names such as
// "in1" and "amount".
KeloPlugin* colorHelper(KeloMtlxPlugin& node, const char* type, const char* name) {
  return node.createHelperPlugin(mtlxTypeId(type), name);
}

// hue, saturation, gamma, lift, gain, contrast about its pivot, exposure.
void buildColorCorrect3(KeloMtlxPlugin& node, KeloSequenceData*) {
  // The implementation is the last multiply of the chain: in1 receives the contrasted colour and
  // in2 the exposure factor.
  KeloPlugin* impl = node.implementation();
  node.setHelperFloat(impl, "in2", 0);
  KeloPlugin* contrast = colorHelper(node, "ND_contrast_color3FA", "N_contrast");
  node.setHelperFloat(contrast, "amount", 0);
  node.setHelperFloat(contrast, "pivot", 0);
  KeloPlugin* exposure = colorHelper(node, "ND_power_float", "N_exposurepwr");
  node.setHelperFloat(exposure, "in2", 0);
  // Exposure is a power of two with the forwarded value as the exponent: 1 doubles the colour, and
  // -1 gives a factor of 0.5.
  node.setHelperFloat(exposure, "in1", 2);
  KeloPlugin* gain = colorHelper(node, "ND_multiply_color3FA", "N_gain");
  node.setHelperFloat(gain, "in2", 0);
  KeloPlugin* liftAdd = colorHelper(node, "ND_add_color3FA", "N_liftadd");
  node.setHelperFloat(liftAdd, "in2", 0);
  KeloPlugin* liftMult = colorHelper(node, "ND_multiply_color3FA", "N_liftmult");
  node.setHelperFloat(liftMult, "in2", 0);
  // Input and output ranges are both 0 to 1, so the range node rescales nothing and only its gamma
  // changes the colour. The clamp is switched off.
  KeloPlugin* gamma = colorHelper(node, "ND_range_color3FA", "N_gamma");
  for (const char* p : {"gamma", "inlow", "outlow"}) node.setHelperFloat(gamma, p, 0);
  node.setHelperFloat(gamma, "inhigh", 1);
  node.setHelperFloat(gamma, "outhigh", 1);
  node.setHelperInt(gamma, "doclamp", 0);
  // Lift computes colour * (1 - lift) + lift, using this helper for 1 - lift. With a lift of 0.2,
  // 0 becomes 0.2, 0.5 becomes 0.6 and 1 stays 1, so black rises while white holds.
  KeloPlugin* liftSubtract = colorHelper(node, "ND_subtract_float", "N_liftsubtract");
  node.setHelperFloat(liftSubtract, "in2", 0);
  node.setHelperFloat(liftSubtract, "in1", 1);
  KeloPlugin* saturation = colorHelper(node, "ND_saturate_color3", "N_saturation");
  node.setHelperFloat(saturation, "amount", 0);
  KeloPlugin* hsv = colorHelper(node, "ND_hsvadjust_color3", "N_hsvadjust");
  // Packs hue into the three-part amount that the HSV node expects. The two ones are its
  // saturation and value gains, so this step turns the hue and leaves the rest alone.
  KeloPlugin* hue = colorHelper(node, "ND_combine3_vector3", "N_parm2hue");
  node.setHelperFloat(hue, "in1", 0);
  node.setHelperFloat(hue, "in2", 1);
  node.setHelperFloat(hue, "in3", 1);

  node.forwardInput(contrast, "contrast", "amount");
  node.forwardInput(contrast, "contrastpivot", "pivot");
  node.forwardInput(exposure, "exposure", "in2");
  node.forwardInput(gain, "gain", "in2");
  // Lift is forwarded twice, to the addition and to 1 - lift. Both must receive the same value or
  // white would shift.
  node.forwardInput(liftAdd, "lift", "in2");
  node.forwardInput(liftSubtract, "lift", "in2");
  node.forwardInput(gamma, "gamma", "gamma");
  node.forwardInput(saturation, "saturation", "amount");
  node.forwardInput(hsv, "in", "in");
  node.forwardInput(hue, "hue", "in1");

  // These links run from the result back to the source. Colour flows the other way: HSV,
  // saturation, gamma, lift multiply, lift add, gain, contrast, then exposure. Reordering them
  // changes the result, since gain after lift also scales the lifted black.
  node.connectHelperInput(impl, "in1", {contrast});
  node.connectHelperInput(impl, "in2", {exposure});
  node.connectHelperInput(contrast, "in", {gain});
  node.connectHelperInput(gain, "in1", {liftAdd});
  node.connectHelperInput(liftAdd, "in1", {liftMult});
  node.connectHelperInput(liftMult, "in1", {gamma});
  node.connectHelperInput(liftMult, "in2", {liftSubtract});
  node.connectHelperInput(gamma, "in", {saturation});
  node.connectHelperInput(saturation, "in", {hsv});
  node.connectHelperInput(hsv, "amount", {hue});
}

constexpr const char* kCorrections[] = {"hue",  "saturation", "gamma",         "lift",
                                        "gain", "contrast",   "contrastpivot", "exposure"};

// The colour corrected as color3; the alpha passes through.
void buildColorCorrect4(KeloMtlxPlugin& node, KeloSequenceData*) {
  // The original alpha is taken from this first split, because the color3 correction in the middle
  // has no alpha to return.
  KeloPlugin* split4 = colorHelper(node, "ND_separate4_color4", "N_split_color4");
  KeloPlugin* combine = colorHelper(node, "ND_combine3_color3", "N_combine_color");
  for (const char* p : {"in1", "in2", "in3"}) node.setHelperFloat(combine, p, 0);
  KeloPlugin* correct = colorHelper(node, "ND_colorcorrect_color3", "N_colorcorrect");
  for (const char* p : kCorrections) node.setHelperFloat(correct, p, 0);
  KeloPlugin* split = colorHelper(node, "ND_separate3_color3", "N_split_color");
  KeloPlugin* impl = node.implementation();
  for (const char* p : {"in1", "in2", "in3", "in4"}) node.setHelperFloat(impl, p, 0);

  node.forwardInput(split4, "in", "in");
  // The correction inputs have the same names on both nodes, so one list serves to zero them and
  // to forward them.
  for (const char* p : kCorrections) node.forwardInput(correct, p, p);

  node.connectHelperInput(combine, "in1", {split4, "outr"});
  node.connectHelperInput(combine, "in2", {split4, "outg"});
  node.connectHelperInput(combine, "in3", {split4, "outb"});
  node.connectHelperInput(correct, "in", {combine});
  node.connectHelperInput(split, "in", {correct});
  node.connectHelperInput(impl, "in1", {split, "outr"});
  node.connectHelperInput(impl, "in2", {split, "outg"});
  node.connectHelperInput(impl, "in3", {split, "outb"});
  node.connectHelperInput(impl, "in4", {split4, "outa"});
}

// The hue amount in 0..1 becomes degrees for the renderer's colour correction.
// Inputs the scene left unset take their declared defaults (an amount of
// (0, 1, 1) keeps the colour), not zeros.
void buildHsvAdjust(KeloMtlxPlugin& node, KeloSequenceData*) {
  // Amount is read by channel: red is the hue offset, green the saturation gain and blue the value
  // gain.
  KeloPlugin* amount = node.createHelperPlugin(kTexAColorOp, "extract_amount_rgb");
  node.forwardInput(amount, "amount", "color_a");
  KeloPlugin* hue = node.createHelperPlugin(kTexFloatOp, "hue_360");
  node.connectHelperInput(hue, "float_a", {amount, "red"});
  // A hue amount of 0.25 becomes an offset of 90 degrees.
  node.setHelperFloat(hue, "float_b", 360);
  node.setHelperInt(hue, "mode", kFloatOpProduct);
  KeloPlugin* impl = node.implementation();
  node.setHelperInt(impl, "hsv_on", 1);
  node.connectHelperInput(impl, "hsv_hue_offset", {hue});
  node.connectHelperInput(impl, "hsv_saturation_gain", {amount, "green"});
  node.connectHelperInput(impl, "hsv_value_gain", {amount, "blue"});
  node.forwardInput(impl, "in", "texture_map");
}

// Only the first channel needs rescaling, as the conversion takes hue in degrees but saturation
// and value in 0 to 1. An input of (0.5, 1, 1) becomes (180, 1, 1).
void buildHsvToRgb(KeloMtlxPlugin& node, KeloSequenceData*) {
  KeloPlugin* range = node.createHelperPlugin(kTexSetRange, "inHsv");
  node.forwardInput(range, "in", "value");
  node.setHelperAColor(range, "oldMin", AColor{});
  node.setHelperAColor(range, "oldMax", AColor{{1, 1, 1}, 1});
  node.setHelperAColor(range, "newMin", AColor{});
  node.setHelperAColor(range, "newMax", AColor{{360, 1, 1}, 1});
  node.connectHelperInput(node.implementation(), "inHsv", {range});
}

}  // namespace

void addColorNodes(MtlxNodeRegistry& registry) {
  // Both corrections are implemented by a node of this library, so their builders connect to in1,
  // in2 and so on. That type and the builder have to change together.
  registry.add("ND_colorcorrect_color3",
               {mtlxTypeId("ND_multiply_color3FA"), nullptr, nullptr, MtlxNodeBase::Texture, buildColorCorrect3});
  registry.add("ND_colorcorrect_color4",
               {mtlxTypeId("ND_combine4_color4"), nullptr, nullptr, MtlxNodeBase::Texture, buildColorCorrect4});
  for (const char* v : {"color3", "color4"}) {
    const std::string suffix = v;
    registry.add("ND_hsvadjust_" + suffix, {kColorCorrect, nullptr, nullptr, MtlxNodeBase::Texture, buildHsvAdjust});
    registry.add("ND_hsvtorgb_" + suffix, {kTexHSVToRGB, nullptr, nullptr, MtlxNodeBase::Texture, buildHsvToRgb});
    registry.add("ND_luminance_" + suffix, {kTexLuminance, nullptr, kLuminanceMap, MtlxNodeBase::TextureFloat});
    registry.add("ND_saturate_" + suffix, {kTexColorCorrect, nullptr, kSaturateMap});
  }
}

}  // namespace mtlx_private
