/*
 * Registers a compute kernel with its thread group size and register bindings, and hands out the
 * token that stands for it. The kernel's body is empty, so running it writes nothing to its two u
 * registers.
 */
#include "gpu/wind_animate_kernel.h"

#include "gpu/kernels.h"
#include "range_types.h"

namespace gpu::shaders {

// The static's initialiser runs once, even with several threads calling, so the kernel is
// registered a single time and before its token is asked for.
const std::string& windAnimateToken() {
  static const std::string token = [] {
    constexpr auto kSampler = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
    registerComputeKernel({"Wind Animate Vertices",
                           {32, 1, 1},
                           {{kCbv, 0, 10},
                            {kCbv, 1},
                            {kSampler, 0},
                            {kSampler, 1},
                            {kSrv, 0},
                            {kSrv, 4},
                            {kSrv, 5},
                            {kSrv, 6, 0, 8},
                            {kUav, 2},
                            {kUav, 3}},
                           [](const ComputeGroup&) {}});
    return kernelToken("Wind Animate Vertices");
  }();
  return token;
}

}  // namespace gpu::shaders
