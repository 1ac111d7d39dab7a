#pragma once
// The kernels of the value and conversion nodes, and what they compute.
// Pass-through types reach a graph only as an output fed by a constant;
// effects that need extra rays give their unoccluded colour.
// - TexAColor: texture. TexDirt: white_color (nothing occludes).
// - FloatToTex: (v, v, v, 1). TexFloat, TexFloatConstant: the input.
// - TexColorConstant: color with alpha.
// - TexEdges: the mean of bg_tex (no edge is found).
// - TexInvertFloat: 1 − v.
// - TexClamp: each channel between min_color and max_color.
// - TexLuminance (both outputs): 0.2126 r + 0.7152 g + 0.0722 b.
// - TexColorToFloat: the mean of r, g and b.
// - TexColorAndAlpha: the colour of color_input with alpha_input.
// - TexAColorChannel: a grey of the channel `mode` names (red, green, blue,
//   alpha; any other the mean colour) of color_a, times mult_a.
// - TexCondition: result_true where op_a compares with op_b as `operation`
//   says (0 equal, 1 not equal, 2 greater, 3 greater or equal, 4 less,
//   5 less or equal), else result_false.
// - TexVectorProduct (right operand input1, left operand input2): 0 input1,
//   1 the dot product as a grey, 2 left × right, 3 the transform's matrix
//   times input1, 4 that plus its offset; normalised with `normalize`
//   except for 4.
// - TexRGBMultiplyMax: color_a × color_b; alpha from color_a (mode 0),
//   color_b (1) or their product (2).
// - CommonTexture: unless skip_modifications, alpha from the intensity (1)
//   or opaque (2), colour (and alpha with invert_alpha) inverted with
//   `invert`, then colour × color_mult + color_offset and alpha ×
//   alpha_mult + alpha_offset; out_transparency 1 − alpha as a grey,
//   out_alpha the alpha, out_intensity the mean colour.
// - mtlx_signature: its input.
// - TexNormalMapFlip: red and green flipped (1 − x) as asked, then swapped
//   with swap_redgreen.
// - TexBlend: color_a × (1 − blend_amount) + color_b × blend_amount (the
//   composite switch is not previewed).
// - TexCombineColor: color, or with a texture color × (1 − m) + texture × m
//   (m = texture_multiplier, alpha the texture's); times result_multiplier,
//   inverted with result_invert. TexCombineFloat: the same with value and
//   the texture's mean, clamped to [0, 1] with texture_clamp.
// - ColorTextureToMono: the mean of color_texture when connected, else
//   value.
// - TexVectorOp: a = vector_a × mult_a, b = vector_b × mult_b; the default
//   output a × b per component, then dot_product, cross_product (a × b),
//   sum, difference, result_a, result_b and a's x, y and z.
// - MayaMultiplyDivide: color1 times (1), divided by (2; 0 where color2 is
//   0) or raised to (3) color2 per colour channel, alpha color1's; any other
//   operation color1.
// - MayaGamma: input^(1 / gamma) per colour channel where gamma is above 0.
// - TexFloatOp: a = float_a, b = float_b; the output's operation (the
//   default output: the one `mode` names), as TexAColorOp computes it per
//   channel ("ratio" its division); the bias and gain outputs Schlick's
//   b(t, p) = t / ((1/p − 2)(1 − t) + 1) and Perlin's t^(ln p / ln 0.5) of
//   a with parameter b, their gains b(2t)/2 below t = 0.5 and
//   1 − b(2 − 2t)/2 above (Perlin's with parameter 1 − b).
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addValueKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
