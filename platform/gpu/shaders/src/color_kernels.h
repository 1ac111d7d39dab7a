#pragma once
// The kernels of the colour conversion and correction nodes, and what they
// compute. Hues are in degrees, [0, 360).
// - TexHSVToRGB (both outputs): inHsv's (hue, saturation, value) as RGB,
//   the hue wrapped into one turn; alpha kept.
// - TexRGBToHSV (both outputs): inRgb's RGB as (hue, saturation, value),
//   hue 0 for greys; alpha kept.
// - TexSetRange (both outputs): per channel value mapped linearly from
//   [oldMin, oldMax] to [newMin, newMax]; newMin where the old range is
//   empty.
// - TexMayaContrast: per colour channel x (clamped to [0, 1]) with bias b
//   and contrast c: 0.5 (x / b)^c below b, else 1 − 0.5 ((1 − x) /
//   (1 − b))^c; x itself where b lies outside (0, 1); alpha kept.
// - TexMayaConversion: input × conversion_factor, as a grey on the default
//   output and as a float on `output`.
// - TexMaxGamma: input × multiplier per colour channel, raised to gamma
//   (where gamma is above 0) when color_space is 1; alpha kept.
// - TexCombineColorLightMtl: texture when connected, else color; times
//   result_multiplier.
// - TexColorCorrect: in_color divided by in_alpha (where above 0) when
//   unpremultiply_input is true; its hue turned by hue_shift turns, its
//   saturation times sat_gain, its value times val_gain; then × col_gain +
//   col_offset, raised to 1 / col_gamma and clamped to [col_clamp_min,
//   col_clamp_max] when col_clamp is true. The alpha in_alpha × alpha_gain
//   + alpha_offset, raised to 1 / alpha_gamma, clamped to
//   [alpha_clamp_min, alpha_clamp_max] when alpha_clamp is true. The colour
//   times that alpha when premultiply_result is true. Powers apply to the
//   part above 0, and not for exponents 0 or 1.
// - TexUserColor (both outputs): default_color (no user attribute is
//   previewed).
#include <map>
#include <string>

#include "gpu/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addColorKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
