#pragma once
// How the post-processing kernels register their full-screen pixel programs.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/kernels.h"

namespace gpu::shaders {

// Registers a pixel kernel with two varyings (the texture coordinate) that
// never discards and reads no derivatives, and returns its bytecode token.
// `prepare`, when given, is the kernel's once-a-draw step
// (GraphicsKernel::prepare), `row` its row entry. The first form is for
// kernels reading the pixel's position alone (GraphicsKernel::row), the
// second for those reading the texture coordinate too
// (GraphicsKernel::interpolatedRow).
std::string registerPostPixel(const char* name, std::vector<KernelBinding> bindings,
                              void (*body)(const PixelInput&, PixelOutput&),
                              std::function<std::shared_ptr<const void>(const Bindings&)> prepare = nullptr,
                              void (*row)(const PixelRow&, PixelOutput*) = nullptr);
std::string registerPostPixel(const char* name, std::vector<KernelBinding> bindings,
                              void (*body)(const PixelInput&, PixelOutput&),
                              std::function<std::shared_ptr<const void>(const Bindings&)> prepare,
                              void (*row)(const PixelRow&, const RowVaryings&, PixelOutput*));

}  // namespace gpu::shaders
