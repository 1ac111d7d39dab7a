#pragma once
// Complex FFTs of the ocean height field: one row in place, and a grid by
// rows, then columns, spread over the workers of a thread manager.
#include <complex>
#include <cstdint>

namespace KUtils {
class ThreadManager;
}

namespace kldx {

using Complex = std::complex<float>;

// Transforms the 2^log2n elements of `data` in place: direction -1 forward
// and unscaled, +1 inverse scaled by 1/n. False, with the data unchanged,
// for fewer than 4 elements or a size no plan can be made for.
bool fft1D(Complex* data, int32_t log2n, int32_t direction);

// Forward transform of a grid of `height` rows of `width` elements. False
// when a side is not a power of two of at least 4; a bad height is found
// after the rows are transformed, which then stay so.
bool fft2D(Complex* grid, int32_t width, int32_t height, KUtils::ThreadManager* threadManager);

}  // namespace kldx
