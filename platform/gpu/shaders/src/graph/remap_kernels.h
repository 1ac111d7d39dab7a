#pragma once
// The kernel of the remap node, and the preview form it computes.
// A curve is a list of keys (position, value, interpolation type) in list
// order: the first value below the first position, the last above the
// last; between keys i and i + 1 by key i's type: 0 key i's value, 2 or 3
// smooth (3t² − 2t³), any other linear. A curve without keys returns its
// input. x is the input brought from [input_min, input_max] to [0, 1]
// (each minimum and maximum its texture when connected; unchanged for an
// empty range); a curve's result y goes to output_min + y × (output_max −
// output_min).
// - TexRemap, type 0: out_value the float curve at x of input_value; the
//   default and out_color outputs the colour curve there (alpha 1 without
//   keys: a grey of x).
// - type 1: per colour channel of input_color its red, green or blue curve;
//   alpha kept. type 2: input_color's hue (in turns), saturation and value
//   each through its curve, then back to RGB; alpha kept. Other types read
//   as 0. For types other than 0, out_value is the result's red. The
//   input bias is not previewed.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernel above under its callable name.
void addRemapKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
