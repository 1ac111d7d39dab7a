#pragma once
// The kernels of the logic, condition and compositing nodes, and what they
// compute. A value counts as true when it is not 0.
// - TexFloatLogic: 1 or 0 as float_a and float_b satisfy `operation`: 0 and,
//   1 or, 2 exclusive or, 3 not and; any other operation gives float_a's
//   truth.
// - TexColorLogic: the same per colour channel of color_a and color_b;
//   alpha 1.
// - TexFloatCondition: float_a where `condition` is true, else float_b.
// - TexColorCondition: color_a with alpha_a where `condition` is true, else
//   color_b with alpha_b.
// - TexCondition2: color_if_true where first_term compares with
//   second_term as `operation` says (the comparisons of TexCondition), else
//   color_if_false.
// - TexFloatComposite: float_a and float_b combined by `operation`: 0 add,
//   1 subtract (a − b), 2 multiply, 3 divide (0 where b is 0), 4 minimum,
//   5 maximum, 6 absolute difference, 7 mix a × (1 − factor) + b × factor;
//   any other operation a.
// - TexComposite: the same per channel of (color_a, alpha_a) and (color_b,
//   alpha_b), the alpha by the same operation.
// - TexCompMax: the same over sourceA and sourceB by `operator`, the mix
//   by mix_amount.
// - TexColorMask: m = the luminance of mask when mask_alpha_is_luminance is
//   not 0, else mask_alpha; in_color × m unless preserve_color is true (then
//   in_color), alpha in_alpha × m.
// - TexMaskMax: texture × m per channel, alpha included, m = the mean of
//   mask's colour (1 − that mean with invert_mask).
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addConditionKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
