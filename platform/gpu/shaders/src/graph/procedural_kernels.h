#pragma once
// The kernels of the procedural texture nodes, and the preview forms they
// compute. "uv" is the uvwgen input when it is connected, else the shading
// point's uvw.
// - TexWater: its baked field sampled bilinearly at uv, wrapping, over
//   nx × ny cells (u along a row, v across rows): (choppy_mult × dx,
//   choppy_mult × dz, height_mult × height, 1).
// - SklShaderOceanTex: with s = (u × dir_x + v × dir_y) / metersPerUnit, the
//   phase of a component its seed × 2π / 2^32 and the time t the shading
//   point's animation time in animation mode 0, else directTime, the height
//   h = Σ amplitude × cos(k × s − angular speed × t + phase); the value
//   mul × sharpnessVectorMode × h + postOffset as a grey.
// - TexBezierCurve: its sample table read linearly over [minx, maxx] at the
//   input, clamped to the table's ends (the input itself without a table),
//   then to [clamp_value_min, clamp_value_max] with `clamp`; as a grey.
// - TexChecker: white_color where floor(2u) + floor(2v) is even, else
//   black_color.
// - TexFloatCorrect: in × gain + offset, raised to 1 / gamma (of its part
//   above 0) unless gamma is 0 or 1, clamped to [clamp_min, clamp_max] with
//   `clamp`.
// - TexFloatMask: in × (1 − mask), mask clamped to [0, 1].
// - TexRGBTintMax: r × red + g × green + b × blue, alpha kept.
// - TexOutput: texmap × color_mult + color_offset, inverted with `invert`,
//   times output_mult, clamped to [0, 1] with output_clamp; alpha = the mean
//   colour with alpha_from_intensity 1; a grey of the mean with
//   mono_output.
// - TexGradRamp: at p = gradient_position when connected, else u, the
//   sorted ramp's colour: the first below its first key, the last above its
//   last; between keys i and i + 1 by interpolation i (0 the colour of key
//   i, 4 smooth, any other linear).
// - TexRamp: the same over its sorted texture keys with one interpolation
//   mode, at v (type 0), u (1) or their mean (2); other types read v.
// - TexTiles: x = u × horizontal_count, y = v × vertical_count; row
//   j = floor(y) is shifted by j × line_shift and its random line shift;
//   column k = floor(x). Mortar where the fractions of x or y lie below the
//   final gaps, or where the hole bit j × max_uindex + k is set (j and k
//   wrapped to the table); color_tiles elsewhere.
// - TexLayered: from transparent black, the layers from the last to the
//   first, each by its blend mode with its alpha as amount: 0 none, 1 over
//   (also every mode not named here), 4 add, 5 subtract, 6 multiply,
//   7 difference, 8 lighten, 9 darken; the alpha composited as over.
// - TexLayeredMax: from transparent black, the layers from the first up,
//   each by its blend mode with opacity × the mean of its mask × its alpha
//   as amount: 0 normal (also every mode not named here), 1 average, 2 add,
//   3 subtract, 4 darken, 5 multiply, 8 lighten, 9 screen, 19 difference.
// - TexPlusMinusAverage: over the items of input1D (output1D, its first
//   channel), input2D (output2D) or input3D (default and output3D): 0 the
//   first, 1 the sum, 2 the first minus the others, 3 the mean; alpha 1.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addProceduralKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
