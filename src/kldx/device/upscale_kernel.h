#pragma once
// The built-in upscaling program of the graphics wrapper's compute pass, a
// kernel of the software GPU: each thread writes one texel of output 0 (u0)
// with the bilinear sample of input 0 (t0) at the texel's centre, mapped
// onto the input (clamped at its edges). Groups are 8 x 8 threads.
#include <string>

namespace kldx {
// The bytecode token of the kernel, registered on first call.
std::string upscaleKernelToken();
}  // namespace kldx
