#pragma once
// How the post-processing kernels register their full-screen pixel programs.
#include <string>
#include <vector>

#include "gpu/kernels.h"

namespace gpu::shaders {

// Registers a pixel kernel with two varyings (the texture coordinate) that
// never discards and reads no derivatives, and returns its bytecode token.
std::string registerPostPixel(const char* name, std::vector<KernelBinding> bindings,
                              void (*body)(const PixelInput&, PixelOutput&));

}  // namespace gpu::shaders
