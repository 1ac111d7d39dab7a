// Range: in mapped from [inlow, inhigh] to [outlow, outhigh] through a gamma
// curve, clamped on request. A network of this library's nodes: remap, the
// reciprocal of gamma, sign(t)·|t|^(1/gamma), remap again, clamp, and an
// if-equal node choosing the clamped or the unclamped value by doclamp.

#include "mtlx_node_types.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// The constants of the remap and reciprocal helpers of the types whose
// interval inputs are colours.
struct Interval {
  AColor low;
  AColor high;
};

// For vector2 the high colour has 0 in its third channel, and for color4 and vector4 the low
// colour differs from the default one in its fourth. A suffix ending in FA matches neither test
// and falls to the last return. That has no effect, because buildRange sets floats for those types
// and does not read the interval then.
Interval intervalOf(const std::string& suffix) {
  if (suffix == "color4" || suffix == "vector4") return {AColor{}, AColor{{1, 1, 1}, 1}};
  if (suffix == "vector2") return {AColor{{0, 0, 0}, 1}, AColor{{1, 1, 0}, 1}};
  return {AColor{{0, 0, 0}, 1}, AColor{{1, 1, 1}, 1}};
}

KeloPlugin* helper(KeloMtlxPlugin& node, const std::string& type, const std::string& name) {
  return node.createHelperPlugin(mtlxTypeId(type.c_str()), name.c_str());
}

void buildRange(KeloMtlxPlugin& node, KeloSequenceData*) {
  // The node's type name has to start with ND_range_, as addRangeNodes registers it.
  // ND_range_color3FA gives the suffix color3FA and, further down, the base color3.
  const std::string suffix = std::string(getPluginTypeName(&node)).substr(std::string("ND_range_").size());
  const bool isFloat = suffix == "float";
  const bool fa = suffix.ends_with("FA");
  // True when the interval inputs and gamma are floats. For the FA types the value itself is still
  // a colour, so "in" gets a float constant only under isFloat.
  const bool floats = isFloat || fa;
  const std::string base = fa ? suffix.substr(0, suffix.size() - 2) : suffix;
  const Interval interval = intervalOf(suffix);

  KeloPlugin* remap1 = helper(node, "ND_remap_" + suffix, "N_remap1_" + suffix);
  if (floats) {
    node.setHelperFloat(remap1, "inlow", 0);
    node.setHelperFloat(remap1, "inhigh", 0);
    node.setHelperFloat(remap1, "outlow", 0);
    node.setHelperFloat(remap1, "outhigh", 1);
    if (isFloat) node.setHelperFloat(remap1, "in", 0);
  } else {
    node.setHelperAColor(remap1, "outlow", interval.low);
    node.setHelperAColor(remap1, "outhigh", interval.high);
  }
  // Computes 1 / gamma: in1 holds the one and gamma is forwarded to in2. With FA types gamma is a
  // float, so the divide is the float one even though the value is a colour.
  KeloPlugin* recip = helper(node, floats ? "ND_divide_float" : "ND_divide_" + suffix, "N_recip_" + suffix);
  if (floats) {
    node.setHelperFloat(recip, "in1", 1);
    node.setHelperFloat(recip, "in2", 0);
  } else {
    node.setHelperAColor(recip, "in1", interval.high);
  }
  // The power is taken of the absolute value, because a negative base with a fractional exponent
  // has no real result, and the sign is multiplied back afterwards. With gamma 2, a remapped -0.25
  // becomes 0.25, then 0.5, then -0.5.
  KeloPlugin* abs = helper(node, "ND_absval_" + base, "N_abs_" + suffix);
  if (isFloat) node.setHelperFloat(abs, "in", 0);
  // Power takes the full suffix, since its exponent is a float for the FA types, while absval,
  // sign and multiply work on values of one type and take the base.
  KeloPlugin* pow = helper(node, "ND_power_" + suffix, "N_pow_" + suffix);
  if (isFloat) node.setHelperFloat(pow, "in1", 0);
  if (floats) node.setHelperFloat(pow, "in2", 0);
  KeloPlugin* sign = helper(node, "ND_sign_" + base, "N_sign_" + suffix);
  if (isFloat) node.setHelperFloat(sign, "in", 0);
  KeloPlugin* gamma = helper(node, "ND_multiply_" + base, "N_gamma_" + suffix);
  if (isFloat) {
    node.setHelperFloat(gamma, "in1", 0);
    node.setHelperFloat(gamma, "in2", 0);
  }
  KeloPlugin* remap2 = helper(node, "ND_remap_" + suffix, "N_remap2_" + suffix);
  if (floats) {
    node.setHelperFloat(remap2, "inlow", 0);
    node.setHelperFloat(remap2, "inhigh", 1);
    node.setHelperFloat(remap2, "outlow", 0);
    node.setHelperFloat(remap2, "outhigh", 0);
    if (isFloat) node.setHelperFloat(remap2, "in", 0);
  } else {
    node.setHelperAColor(remap2, "inlow", interval.low);
    node.setHelperAColor(remap2, "inhigh", interval.high);
  }
  KeloPlugin* clamp = helper(node, "ND_clamp_" + suffix, "N_clamp_" + suffix);
  if (isFloat) node.setHelperFloat(clamp, "in", 0);
  if (floats) {
    node.setHelperFloat(clamp, "low", 0);
    node.setHelperFloat(clamp, "high", 0);
  }
  KeloPlugin* impl = node.implementation();
  if (isFloat) {
    node.setHelperFloat(impl, "in1", 0);
    node.setHelperFloat(impl, "in2", 0);
  }
  // The if-equal node compares doclamp with this 1: on a match it passes in1, the clamped value,
  // otherwise in2.
  node.setHelperInt(impl, "value2", 1);

  node.forwardInput(remap1, "in", "in");
  node.forwardInput(remap1, "inlow", "inlow");
  node.forwardInput(remap1, "inhigh", "inhigh");
  node.forwardInput(recip, "gamma", "in2");
  node.forwardInput(remap2, "outlow", "outlow");
  // outlow and outhigh each feed two helpers, so the clamp bounds are the output interval. Mapping
  // 1.5 from [0, 1] to [10, 20] with gamma 1 gives 25 from remap2 and 20 after the clamp.
  node.forwardInput(clamp, "outlow", "low");
  node.forwardInput(remap2, "outhigh", "outhigh");
  node.forwardInput(clamp, "outhigh", "high");
  node.forwardInput(impl, "doclamp", "value1");

  node.connectHelperInput(abs, "in", {remap1});
  node.connectHelperInput(pow, "in1", {abs});
  node.connectHelperInput(pow, "in2", {recip});
  node.connectHelperInput(sign, "in", {remap1});
  node.connectHelperInput(gamma, "in1", {pow});
  node.connectHelperInput(gamma, "in2", {sign});
  node.connectHelperInput(remap2, "in", {gamma});
  node.connectHelperInput(clamp, "in", {remap2});
  node.connectHelperInput(impl, "in1", {clamp});
  node.connectHelperInput(impl, "in2", {remap2});
}

}  // namespace

void addRangeNodes(MtlxNodeRegistry& registry) {
  for (const char* suffix : {"color3", "color3FA", "color4", "color4FA", "float", "vector2", "vector2FA", "vector3",
                             "vector3FA", "vector4", "vector4FA"}) {
    std::string base = suffix;
    if (base.ends_with("FA")) base.resize(base.size() - 2);
    // The node's own implementation is the final if-equal, whose type depends on the result only,
    // so FA is dropped: ND_range_color3FA runs on ND_ifequal_color3B.
    registry.add(std::string("ND_range_") + suffix, {mtlxTypeId(("ND_ifequal_" + base + "B").c_str()), nullptr, nullptr,
                                                     MtlxNodeBase::Texture, buildRange});
  }
}

}  // namespace mtlx_private
