#pragma once
// Stratified sample numbers for the path tracer: the first two dimensions
// of the Sobol' sequence, Owen-scrambled by a hash (nested uniform
// scrambling), one independent scramble and shuffle of the sample order for
// each pixel and each pair of dimensions.
//
// Dimensions 2k and 2k + 1 of a pixel form one pair: over any 2^m
// consecutive samples from the first (m <= 32) its points are a (0, m, 2)-net
// in base 2, so every grid of 2^m equal cells of the unit square, however
// they are shaped (1 x 2^m to 2^m x 1), holds one point. Either dimension
// alone is stratified the same way in [0, 1). Different pairs and different
// pixels are decorrelated: the error of a pixel falls faster than one over
// the square root of its sample count where the integrand is smooth in a
// pair, and no worse where it is not.

#include <array>

#include "gpu/d3d12.h"

namespace gpu::shaders {

// Dimension `dimension` of sample `sample` of pixel `pixel` (its index) in
// the sequences of `seed`, in [0, 1).
float sequenceUnit(UINT seed, UINT pixel, UINT sample, UINT dimension);

// Dimensions `dimension` and `dimension` + 1 (even) of the sample: the two
// sequenceUnit gives, their pair's scramble and sample index found once.
std::array<float, 2> sequencePair(UINT seed, UINT pixel, UINT sample, UINT dimension);

}  // namespace gpu::shaders
