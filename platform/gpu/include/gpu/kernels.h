#pragma once
// C++ kernels standing in for compiled shaders. A kernel is registered under
// a name with its thread-group size and the registers it binds; the shader
// bytecode handed to pipeline creation is a token naming it (see
// kernelBytecode). A compute kernel runs once per thread group and loops
// over the group's threads itself, so group-shared memory is a local
// variable and a barrier is the end of a loop. Kernels reach their bindings
// by register (gpu/kernel_bindings.h).

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/kernel_bindings.h"

namespace gpu {

// One thread group of a dispatch.
struct ComputeGroup {
  std::array<UINT, 3> groupId;
  std::array<UINT, 3> groupSize;
  const Bindings& bindings;
};

struct ComputeKernel {
  std::string name;
  std::array<UINT, 3> groupSize{1, 1, 1};
  std::vector<KernelBinding> bindings;
  std::function<void(const ComputeGroup&)> run;
};

// What the input assembler hands a vertex kernel: the vertex's bytes in each
// bound slot, its index and instance.
struct VertexInput {
  UINT vertexId;
  UINT instanceId;
  // Element `i` of the pipeline's input layout as RGBA.
  std::function<float4(UINT element)> attribute;
  const Bindings& bindings;
};

inline constexpr UINT kMaxVaryings = 16;

struct VertexOutput {
  float4 position{};  // clip space
  std::array<float, kMaxVaryings> varyings{};
};

struct PixelInput {
  float4 position;  // pixel centre x, y, depth z, 1/w
  std::array<float, kMaxVaryings> varyings;  // perspective-correct
  const Bindings& bindings;
  // The varyings' coarse derivatives over the pixel's 2 x 2 quad (quads
  // start at even x and y), as ddx and ddy give them: the value at the
  // quad's top-right and bottom-left pixels less the top-left one's, taken
  // from the primitive's plane even where those pixels lie outside it.
  std::array<float, kMaxVaryings> ddx{};
  std::array<float, kMaxVaryings> ddy{};
  // What the pixel kernel's `prepare` made for the draw, or null.
  const void* prepared = nullptr;
};

// A colour for float and normalised targets, integers for SINT and UINT ones.
struct PixelOutput {
  std::array<float4, 8> colour{};
  std::array<std::array<INT, 4>, 8> integer{};
};

// The most pixels the rasteriser hands a row kernel at once.
inline constexpr UINT kMaxRowPixels = 64;

// A run of covered pixels of one row, x to x + count - 1 of row y (count
// at most kMaxRowPixels), for a kernel's `row`.
struct PixelRow {
  UINT x;
  UINT y;
  UINT count;
  const Bindings& bindings;
  // What the pixel kernel's `prepare` made for the draw, or null.
  const void* prepared = nullptr;
};

// A run's varyings for an interpolated row entry: varying k of the run's
// pixel i at [k][i].
using RowVaryings = std::array<const float*, kMaxVaryings>;

// Calls `pixel(in, out[i])` for the row's pixels in order, i from 0 to
// count - 1, `in` holding pixel (x + i, y)'s centre, the row's bindings and
// prepared tables and zeros for the rest: a row entry's way back to its
// pixel entry.
template <class Pixel>
void forEachPixelOf(const PixelRow& row, PixelOutput* out, Pixel&& pixel) {
  PixelInput in{{}, {}, row.bindings};
  in.prepared = row.prepared;
  for (UINT i = 0; i < row.count; ++i) {
    in.position = {static_cast<float>(row.x + i) + 0.5f, static_cast<float>(row.y) + 0.5f, 0.0f, 0.0f};
    pixel(in, out[i]);
  }
}

struct GraphicsKernel {
  std::string name;
  std::vector<KernelBinding> bindings;
  UINT varyingCount = 0;
  // Set for a vertex kernel.
  std::function<void(const VertexInput&, VertexOutput&)> vertex;
  // Set for a pixel kernel; false discards the pixel. Neither it nor `row`
  // may wait on work of the thread pool (parallel_for, task_group): the
  // waiting thread could take up another tile of the draw, whose pixels
  // would overwrite the outputs this one is filling.
  std::function<bool(const PixelInput&, PixelOutput&)> pixel;
  // For a pixel kernel: false when it never reads PixelInput::ddx or ddy,
  // which the rasteriser then leaves at zero instead of taking them per
  // quad.
  bool readsDerivatives = true;
  // For a pixel kernel: false when it reads of PixelInput only the
  // position's x and y (besides its bindings and what `prepare` made), as
  // full-screen passes do. The rasteriser then skips the interpolation:
  // varyings, derivatives, depth and 1/w stay at zero, except depth and
  // 1/w where a depth test or the depth clip needs them.
  bool readsVaryings = true;
  // Optional, for a pixel kernel: run once a draw over its pixel bindings
  // before any pixel, for tables many pixels read (a filter's decoded
  // taps, views resolved once); each pixel gets the result as
  // PixelInput::prepared. It may refer into the bindings, which outlive
  // the draw's pixels. Null keeps the pixels on their own reads.
  std::function<std::shared_ptr<const void>(const Bindings&)> prepare;
  // Optional, for a pixel kernel that reads only its position
  // (readsVaryings false) and discards no pixel: a run of one row's
  // pixels at once, out[i] getting what `pixel` gives pixel (x + i, y),
  // the targets' entries starting at zero. The rasteriser takes it in
  // place of `pixel` wherever it skips the interpolation; a kernel whose
  // pixels share work along a row (filters decoding neighbouring taps)
  // does it once for the run.
  std::function<void(const PixelRow&, PixelOutput* out)> row;
  // Optional, for a pixel kernel that reads its varyings but, of the rest
  // of PixelInput, only the position's x and y, reads no derivatives and
  // discards no pixel: a run of one row's pixels at once, out[i] getting
  // what `pixel` gives pixel (x + i, y) whose varying k is varyings[k][i],
  // the targets' entries starting at zero. The rasteriser takes it in
  // place of `pixel` wherever it shades such a kernel's pixels a run at a
  // time (no depth test or clip needs their depth). Like `row`, it may not
  // wait on work of the thread pool.
  std::function<void(const PixelRow&, const RowVaryings& varyings, PixelOutput* out)> interpolatedRow;
  // For a pixel kernel with a row entry: how many of the draw's first
  // targets' colours `row` and `interpolatedRow` set whole for every pixel
  // of a run. The rasteriser zeroes the entries of the others (and of
  // integer targets) before a run, and leaves these to the row entry.
  UINT rowColourTargets = 0;
};

// Registers a kernel under its name, replacing one of the same name.
void registerComputeKernel(ComputeKernel kernel);
void registerGraphicsKernel(GraphicsKernel kernel);

// The bytecode token naming a kernel: a prefix and the name, ended by a zero
// byte. Tokens may sit at the start of larger blocks; only the bytes up to
// the zero are read.
std::string kernelToken(const std::string& name);
// The kernel name a bytecode holds, or empty when it is no token.
std::string kernelNameOf(const void* bytecode, SIZE_T length);

}  // namespace gpu
