// Adjustments of values by one renderer texture each: blur (which passes its
// input through), clamp, contrast, invert, smoothstep and mix.

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Contrast is the one family here whose type id is kept in this file.
constexpr uint64_t kTexMayaContrast = 2009022001;

// In these maps the left name is the node's input and the right one the helper's parameter. The
// null pair ends the table, as a record holds a bare pointer without a length.
constexpr MtlxInputPair kBlurMap[] = {{"in", "texture"}, {nullptr, nullptr}};
constexpr MtlxInputPair kClampMap[] = {
    {"in", "texture"}, {"low", "min_color"}, {"high", "max_color"}, {nullptr, nullptr}};
constexpr MtlxInputPair kContrastMap[] = {
    {"in", "value"}, {"amount", "contrast"}, {"pivot", "bias"}, {nullptr, nullptr}};
// The operand order matters: amount comes first, so amount 1 and in 0.25 give 1 - 0.25 = 0.75.
constexpr MtlxInputPair kInvertMap[] = {{"amount", "color_a"}, {"in", "color_b"}, {nullptr, nullptr}};
constexpr MtlxInputPair kInvertFloatMap[] = {{"amount", "float_a"}, {"in", "float_b"}, {nullptr, nullptr}};
constexpr MtlxInputPair kSmoothstepMap[] = {
    {"in", "input_color"}, {"low", "input_min_tex"}, {"high", "input_max_tex"}, {nullptr, nullptr}};
// Differs from the colour map in the target of "in" alone; the limits use the same parameters.
constexpr MtlxInputPair kSmoothstepFloatMap[] = {
    {"in", "input_value"}, {"low", "input_min_tex"}, {"high", "input_max_tex"}, {nullptr, nullptr}};

constexpr const char* kAdjustVariants[] = {"color3", "color4", "vector2", "vector3", "vector4"};
constexpr const char* kFAVariants[] = {"color3FA", "color4FA", "vector2FA", "vector3FA", "vector4FA"};

}  // namespace

void addAdjustmentNodes(MtlxNodeRegistry& registry) {
  // Joins family and variant, so "clamp" and "color3FA" make ND_clamp_color3FA. With fa set a
  // family gets ten names, otherwise five; float is in neither list and is registered separately.
  auto addAll = [&](const char* family, bool fa, const MtlxNodeSpec& spec) {
    const std::string prefix = std::string("ND_") + family + "_";
    for (const char* v : kAdjustVariants) registry.add(prefix + v, spec);
    if (fa) {
      for (const char* v : kFAVariants) registry.add(prefix + v, spec);
    }
  };
  const MtlxNodeSpec blur{kTexAColor, nullptr, kBlurMap};
  addAll("blur", false, blur);
  registry.add("ND_blur_float", blur);
  const MtlxNodeSpec clamp{kTexClamp, nullptr, kClampMap};
  addAll("clamp", true, clamp);
  registry.add("ND_clamp_float", clamp);
  const MtlxNodeSpec contrast{kTexMayaContrast, nullptr, kContrastMap};
  addAll("contrast", true, contrast);
  registry.add("ND_contrast_float", contrast);
  addAll("invert", true, {kTexAColorOp, "difference", kInvertMap});
  // Needs its own record: the float operation has other operand names, and the TextureFloat base
  // makes newNodePlugin pass the float interface.
  registry.add("ND_invert_float", {kTexFloatOp, "difference", kInvertFloatMap, MtlxNodeBase::TextureFloat});
  addAll("smoothstep", true, {kTexRemap, nullptr, kSmoothstepMap});
  registry.add("ND_smoothstep_float", {kTexRemap, nullptr, kSmoothstepFloatMap});
  const MtlxNodeSpec mix{kTexMix, nullptr, kMixMap};
  registry.add("ND_mix_float", mix);
  // Each variant is registered under two names with one record, such as ND_mix_color3 and
  // ND_mix_color3_color3.
  for (const char* v : kAdjustVariants) {
    registry.add(std::string("ND_mix_") + v, mix);
    registry.add(std::string("ND_mix_") + v + "_" + v, mix);
  }
}

}  // namespace mtlx_private
