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
// - ColorCorrect: from texture_map when connected, else source_color.
//   With preprocess: divided by alpha (above 0) with pre_unmult_alpha;
//   (x − 0.5) × pre_contrast + 0.5 + pre_brightness raised to 1 /
//   pre_gamma; then the mean with pre_mono, 1 − x with pre_invert, clamped
//   to [pre_clamp_min, pre_clamp_max] with pre_clamp and stretched over
//   [0, 1] with pre_clamp_normalize. With hsl_on (hsv_on) in HSL (HSV): hue
//   × (1 + hue gain) + hue offset in degrees, the other two × gain +
//   offset. With rgba_on each channel the one its `_channel` names (0 its
//   own, 1 red, 2 green, 3 blue, 4 alpha; others its own) × gain + offset,
//   the colour times the new alpha with premultiply_new_alpha. With
//   postprocess the mono, invert and clamp steps of its post_ inputs.
// - ColorCorrection: from texture_map when connected, else source_color;
//   each channel rewired (0-3 red, green, blue, alpha; 4-7 the same
//   inverted; 8 the mean colour; 9 one; others zero). With
//   have_hsl_correction, in HSV: hue + hue_shift degrees, moved towards
//   hue_tint_value by tint_strength, saturation × (1 + saturation).
//   Lightness mode 0: (x − 0.5) × contrast + 0.5 + brightness. Any other:
//   per colour channel x × base, raised through the pivot ((x × inv_pivot)
//   ^ inv_gamma / inv_pivot, where inv_pivot is not 0), plus adv_offset;
//   a channel with its adv_use_ flag reads the _rgb forms; a negative base
//   (no exposure) leaves the channel as it is.
// - TexUserColor (both outputs): default_color (no user attribute is
//   previewed).
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addColorKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
