#pragma once
// The colour steps of "Final Pass" that are not a channel's own curve, and
// the curves the channel steps add to the Hable one (gpu/post/post_kernels.h
// gives the order of all of them).
#include <array>

#include "gpu/post/post_kernels.h"

namespace gpu::shaders::grading {

using Rgb = std::array<float, 3>;

// Rec. 709 luminance.
float luminance(const Rgb& c);
// Highlight burn b in [0, 1]: v / (1 + (1 - b) v); 1 keeps v, 0 is Reinhard's curve.
float highlightBurn(float v, float burn);
// The AMPAS filmic curve: Narkowicz's fit of the ACES reference rendering
// on 0.6 v, (x (2.51 x + 0.03)) / (x (2.43 x + 0.59) + 0.14), held to [0, 1].
float ampasCurve(float v);
// The white-balance tint on green: g (1 + tint / 2); -1 is magenta, 1 green.
float tintedGreen(float g, float tint);
// Hue, saturation and lightness correction: the colour turned by `hue`
// degrees about the grey axis, its distance from its luminance scaled by
// 1 + saturation, then moved towards white (lightness > 0) or black
// (lightness < 0) by |lightness|.
Rgb hslCorrected(const Rgb& c, const float (&hsl)[4]);
// Colour balance: each channel shifted by half the sum of the shadow,
// midtone and highlight values weighted by (1 - l)^2, 2 l (1 - l) and l^2
// for the colour's luminance l held to [0, 1], plus half the "all" value.
Rgb colourBalanced(const Rgb& c, const FinalPassConstants& k);
// Schlick's gain curve around 0.5 with the bias `bias` (0 is the identity):
// below 0.5, y = b(2x) / 2 with b(u) = u / (bias (1 - u) + 1); above it the
// mirror image. Its slope at 0 and 1 is 1 / (bias + 1), `contrastSlope`.
float contrastCurve(float v, float bias);

}  // namespace gpu::shaders::grading
