#pragma once
// How the post-processing kernels register their full-screen pixel programs.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/kernels.h"

namespace gpu::shaders {

// What a full-screen pixel kernel reads of its input besides its bindings:
// the pixel's position alone, or also the texture coordinate.
enum class PostPixelReads : bool { Position, TextureCoordinate };

// Registers a pixel kernel with two varyings (the texture coordinate) that
// never discards and reads no derivatives, and returns its bytecode token.
// `prepare`, when given, is the kernel's once-a-draw step
// (GraphicsKernel::prepare), `row` its row entry (GraphicsKernel::row, for
// kernels reading the position; GraphicsKernel::interpolatedRow, for those
// reading the texture coordinate).
std::string registerPostPixel(const char* name, std::vector<KernelBinding> bindings,
                              void (*body)(const PixelInput&, PixelOutput&), PostPixelReads reads,
                              std::function<std::shared_ptr<const void>(const Bindings&)> prepare = nullptr,
                              void (*row)(const PixelRow&, PixelOutput*) = nullptr);
std::string registerPostPixel(const char* name, std::vector<KernelBinding> bindings,
                              void (*body)(const PixelInput&, PixelOutput&),
                              std::function<std::shared_ptr<const void>(const Bindings&)> prepare,
                              void (*row)(const PixelRow&, const RowVaryings&, PixelOutput*));

}  // namespace gpu::shaders
