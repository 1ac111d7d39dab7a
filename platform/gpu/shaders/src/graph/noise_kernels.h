#pragma once
// The kernels of the noise textures, and the preview forms they compute.
// noise(p) is gradient noise over the device's table (ShadingEval::
// noiseTable, which graphs of the bound node stream take from t40,
// s_perlinNoiseArrs: gpu/graph/material_eval.h): at each lattice corner c the
// gradient g[h(c)], h(i, j, k) = P[(P[(P[i] + j) & 255] + k) & 255] with P
// the table's permutation (indices taken & 255), dotted with p − c, the eight blended by 6t⁵ − 15t⁴ + 10t³ per axis. It is 0 at every
// lattice point, and 0 everywhere without a table. Over n octaves,
// fractal(p) = Σ 0.5^i noise(2^i p) / Σ 0.5^i and turbulence(p) the same
// over |noise|. p is the uvwgen input when connected, else the point's
// uvw; "t from A to B" is A × (1 − t) + B × t per channel, and band(x, c,
// h) = clamp((x − c + h) / 2h, 0, 1) (a step at c for h 0).
// - TexNoise: p' = (p − origin) × scale + (0, 0, time); the sum over
//   max(octaves, 1) octaves of a_i × noise(f_i p') (|noise| with
//   inflection), a_0 = amplitude1, f_0 = frequency1, each next a times
//   amplitude_ratio and f times frequency_ratio; t = that sum with
//   inflection, else 0.5 + 0.5 × it; clamped to [0, 1] with `clamp`; t from
//   color1 to color2, each the texture times its multiplier when
//   connected.
// - TexNoiseMax: q = p / size + (0, 0, phase); t = 0.5 + 0.5 noise(q)
//   (type 0), 0.5 + 0.5 fractal(q) (1) or turbulence(q) (2) over
//   `iterations` octaves; then (t − low) / (high − low) clamped (a step at
//   low when high ≤ low); t from color1 to color2.
// - TexGradient: t = v (type 0) or 1 − 2 × the distance of uv from (0.5,
//   0.5) (type 1); with noise_amount not 0 plus noise_amount × (2s − 1),
//   s the TexNoiseMax value (noise_type, noise_iterations, noise_low,
//   noise_high) at (u, v, 0) / noise_size + (0, 0, noise_phase); clamped to
//   [0, 1]; from color3 at 0 to color2 at `middle` to color1 at 1.
// - TexSimplexNoise: a grey of amplitude × (0.5 + 0.5 × the sum over
//   max(octaves, 1) octaves of ratio^i noise(frequency × frequency_ratio^i
//   p) / Σ ratio^i), raised to 1 / gamma (gamma not 0 or 1). Distortion,
//   noise type, scale and threshold are not previewed.
// - TexMarbleMax: q = p / size, d = |sin(π (q_x + turbulence(q)))| over 4
//   octaves; t = d / vein_width clamped (1 for vein_width ≤ 0) from color2
//   (the vein) to color1.
// - TexMarble: q = p × ripples per axis, d as above with amplitude ×
//   turbulence; t = band(d, vein_width + diffusion / 2, diffusion / 2)
//   from vein_color_tex to filler_color_tex.
// - TexStucco: t = band(0.5 + 0.5 noise(p / size), threshold, thickness)
//   from color1 to color2.
// - TexSpeckle: color2 where noise(p / size) > 0, else color1.
// - TexSplat: t = band(0.5 + 0.5 fractal(p / size), threshold, smoothing)
//   over `iterations` octaves, from color1 to color2.
// - TexRock: t = band(0.5 + 0.5 noise(p / grain_size), mix_ratio,
//   diffusion) from color1_tex to color2_tex.
// - TexSmoke: t = turbulence(p / size + (0, 0, phase))^exponent over
//   `iterations` octaves, from color1 to color2; the velocities are not
//   previewed.
// A size of 0 leaves p as it is; octave counts are at least 1 and at most
// 16.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addNoiseKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
