// Bypass tests: nodes whose inputs make them hand through one input
// unchanged leave their graphs before evaluation.
#include <array>
#include <cmath>
#include <optional>

#include "kldx/shading/shading_callback_support.h"

namespace kldx {

namespace {

// The value a constant input holds, from the input itself or from the
// graph constant a texture input reads.
std::optional<std::array<float, 4>> bypassConstant(const ShadingGraph& graph, const ShadingNodeInput& input) {
  if (isTextureValue(input.type)) {
    const std::array<float, 4>* constant = constantOf(graph, input);
    if (!constant) return std::nullopt;
    return *constant;
  }
  if (!input.isConstant()) return std::nullopt;
  return std::array<float, 4>{input.floats[0], input.floats[1], input.floats[2], input.floats[3]};
}

bool bypassFloatIs(const ShadingGraph& graph, const ShadingNodeInput& input, float value) {
  const auto constant = bypassConstant(graph, input);
  return constant && (*constant)[0] == value;
}

bool bypassNearFloat(const ShadingNodeInput& input, float value) {
  return input.isConstant() && std::fabs(input.floats[0] - value) < 1e-6f;
}

// The first `n` components are exactly `value`.
bool bypassComponentsAre(const ShadingGraph& graph, const ShadingNodeInput& input, std::array<float, 4> value,
                         size_t n) {
  const auto constant = bypassConstant(graph, input);
  return constant && std::equal(value.begin(), value.begin() + static_cast<ptrdiff_t>(n), constant->begin());
}

bool bypassIntIs(const ShadingNodeInput& input, int32_t value) { return input.isConstant() && input.intValue == value; }

bool bypassTo(ShadingNode& node, const char* inputName, int32_t& inputIndexOut) {
  inputIndexOut = node.type->findInput(inputName);
  return inputIndexOut >= 0;
}

bool bezierCurveBypass(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  const ShadingNodeInput& points = inputOf(node, "points");
  if (!points.isConstant()) return false;
  const size_t n = points.listFloats.size();
  bool identity = n < 6;
  if (n >= 12 && n <= 17) {
    const std::vector<int32_t>& types = inputOf(node, "types").ints;
    const std::vector<float>& p = points.listFloats;
    // A curve of fewer than two type entries is judged by the points alone.
    identity = inputOf(node, "use_end_tangents").intValue != 0 && inputOf(node, "out_of_range_type").intValue == 0 &&
               p[0] == 0 && p[1] == 0 && p[6] == 1 && p[7] == 1 && types.size() >= 2 && types[0] == 0 &&
               types[1] == 0;
  }
  return identity && bypassTo(node, "input_float", inputIndexOut);
}

bool texOutputBypass(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  return bypassComponentsAre(graph, inputOf(node, "color_mult"), {1, 1, 1, 1}, 3) &&
         bypassComponentsAre(graph, inputOf(node, "color_offset"), {0, 0, 0, 0}, 3) &&
         bypassComponentsAre(graph, inputOf(node, "output_mult"), {1, 1, 1, 1}, 4) &&
         bypassIntIs(inputOf(node, "invert"), 0) && bypassIntIs(inputOf(node, "output_clamp"), 0) &&
         bypassIntIs(inputOf(node, "alpha_from_intensity"), 0) && bypassTo(node, "texmap", inputIndexOut);
}

bool randomizerBypass(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  if (bypassIntIs(inputOf(node, "mode"), 0)) return bypassTo(node, "input", inputIndexOut);
  static constexpr const char* kVariances[] = {
      "variance_u_min",      "variance_u_max",      "variance_v_min",           "variance_v_max",
      "variance_rot_min",    "variance_rot_max",    "variance_uscale_min",      "variance_uscale_max",
      "variance_vscale_unlocked", "variance_vscale_min", "variance_vscale_max"};
  for (const char* name : kVariances) {
    if (!inputOf(node, name).isConstant()) return false;
  }
  for (const char* name : {"variance_u_min", "variance_u_max", "variance_v_min", "variance_v_max", "variance_rot_min",
                           "variance_rot_max"}) {
    if (!bypassNearFloat(inputOf(node, name), 0.0f)) return false;
  }
  if (!bypassNearFloat(inputOf(node, "variance_uscale_min"), 100.0f) ||
      !bypassNearFloat(inputOf(node, "variance_uscale_max"), 100.0f)) {
    return false;
  }
  if (inputOf(node, "variance_vscale_unlocked").intValue != 0 &&
      (!bypassNearFloat(inputOf(node, "variance_vscale_min"), 100.0f) ||
       !bypassNearFloat(inputOf(node, "variance_vscale_max"), 100.0f))) {
    return false;
  }
  return bypassTo(node, "input", inputIndexOut);
}

bool commonTextureBypass(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t outputId,
                         int32_t& inputIndexOut) {
  if (outputId != 0 && outputId != 1) return false;
  const ShadingNodeInput& fromIntensity = inputOf(node, "alpha_from_intensity");
  if (!bypassIntIs(fromIntensity, 0) && !(node.wrapsBitmap && bypassIntIs(fromIntensity, 2))) return false;
  return bypassIntIs(inputOf(node, "invert"), 0) &&
         bypassComponentsAre(graph, inputOf(node, "color_mult"), {1, 1, 1, 1}, 3) &&
         bypassComponentsAre(graph, inputOf(node, "color_offset"), {0, 0, 0, 0}, 3) &&
         bypassFloatIs(graph, inputOf(node, "alpha_mult"), 1.0f) &&
         bypassFloatIs(graph, inputOf(node, "alpha_offset"), 0.0f) && bypassTo(node, "input__", inputIndexOut);
}

bool mappedTextureBypass(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  if (!bypassIntIs(inputOf(node, "wrap"), 1)) return false;
  const ShadingNodeInput& placement = inputOf(node, "placement_type");
  if (!placement.isConstant()) return false;
  if (placement.intValue == 1) {
    const auto small = [&](const char* name) {
      const ShadingNodeInput& input = inputOf(node, name);
      return input.isConstant() && std::fabs(input.floats[0]) < 1e-6f;
    };
    if (!small("u") || !small("v") || !bypassNearFloat(inputOf(node, "w"), 1.0f) ||
        !bypassNearFloat(inputOf(node, "h"), 1.0f)) {
      return false;
    }
  } else if (placement.intValue != 0) {
    return false;
  }
  return bypassIntIs(inputOf(node, "uv_noise_on"), 0) && bypassTo(node, "uvwgen", inputIndexOut);
}

bool colorCorrectBypass(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  const ShadingNodeInput& preprocess = inputOf(node, "preprocess");
  if (preprocess.isAnimated || preprocess.intValue != 0) {
    for (const char* name : {"pre_mono", "pre_unmult_alpha", "pre_invert", "pre_clamp"}) {
      if (!bypassIntIs(inputOf(node, name), 0)) return false;
    }
    const auto floatIs = [&](const char* name, float value) {
      const ShadingNodeInput& input = inputOf(node, name);
      return input.isConstant() && input.floats[0] == value;
    };
    if (!floatIs("pre_gamma", 1) || !floatIs("pre_contrast", 1) || !floatIs("pre_brightness", 0)) return false;
  }
  for (const char* name : {"hsl_on", "hsv_on", "rgba_on", "postprocess"}) {
    if (!bypassIntIs(inputOf(node, name), 0)) return false;
  }
  return inputOf(node, "texture_map").isSet && bypassTo(node, "texture_map", inputIndexOut);
}

bool floatCorrectBypass(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  const ShadingNodeInput& gamma = inputOf(node, "gamma");
  return bypassFloatIs(graph, inputOf(node, "gain"), 1.0f) && bypassFloatIs(graph, inputOf(node, "offset"), 0.0f) &&
         (bypassFloatIs(graph, gamma, 1.0f) || bypassFloatIs(graph, gamma, 0.0f)) &&
         bypassIntIs(inputOf(node, "clamp"), 0) && bypassTo(node, "in_float", inputIndexOut);
}

bool floatMaskBypass(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  const auto mask = bypassConstant(graph, inputOf(node, "mask"));
  return mask && (*mask)[0] <= 1e-10f && bypassTo(node, "in_float", inputIndexOut);
}

bool normalMapFlipBypass(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  return inputOf(node, "flip_red").intValue == 0 && inputOf(node, "flip_green").intValue == 0 &&
         inputOf(node, "swap_redgreen").intValue == 0 && bypassTo(node, "texmap", inputIndexOut);
}

bool tintMaxBypass(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& inputIndexOut) {
  return bypassComponentsAre(graph, inputOf(node, "red"), {1, 0, 0, 0}, 3) &&
         bypassComponentsAre(graph, inputOf(node, "green"), {0, 1, 0, 0}, 3) &&
         bypassComponentsAre(graph, inputOf(node, "blue"), {0, 0, 1, 0}, 3) && bypassTo(node, "texture", inputIndexOut);
}

bool neverBypass(ShadingGraph&, ShadingNode&, ShadingNodeInput*, int32_t, int32_t&) { return false; }

const NamedCallbacks kBypassCallbacks[] = {
    {"TexBezierCurve", {nullptr, nullptr, bezierCurveBypass}},
    {"TexOutput", {nullptr, nullptr, texOutputBypass}},
    {"UVWGenRandomizer", {nullptr, nullptr, randomizerBypass}},
    {"CommonTexture", {nullptr, nullptr, commonTextureBypass}},
    {"MappedTexture", {nullptr, nullptr, mappedTextureBypass}},
    {"ColorCorrect", {nullptr, nullptr, colorCorrectBypass}},
    {"TexFloatCorrect", {nullptr, nullptr, floatCorrectBypass}},
    {"TexFloatMask", {nullptr, nullptr, floatMaskBypass}},
    {"TexNormalMapFlip", {nullptr, nullptr, normalMapFlipBypass}},
    {"TexRGBTintMax", {nullptr, nullptr, tintMaxBypass}},
    {"TexRemap", {nullptr, nullptr, neverBypass}},
};

}  // namespace

std::span<const NamedCallbacks> bypassCallbacks() { return kBypassCallbacks; }

}  // namespace kldx
