#pragma once
// Four-lane single-precision power for gamma work on rows of pixels.

#include <xmmintrin.h>

// Each lane of x raised to the same lane of y, as exp(y * log x) with the
// Cephes polynomials. A lane with x = 0 gives 0 and one with x < 0 gives 1;
// x below the smallest normal float counts as that value; y * log x is
// clamped to +-88.37626, so results stay finite.
__m128 pow_ps(__m128 x, __m128 y);
