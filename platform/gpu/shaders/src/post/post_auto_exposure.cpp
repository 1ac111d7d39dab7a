/*
 * Finds an image's exposure in stops from its mean log luminance. Pass 0 averages blocks of 8 by 4
 * texels, and each later pass averages 8 by 4 of the previous results in the same buffer, so
 * passes must run in order. The last pass turns the mean into a clamped target, stores it in a
 * ring of past targets and writes the average of the recent ones to element 0.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "gpu/kernels.h"
#include "gpu/post/post_kernels.h"
#include "gpu/post/vector_half.h"
#include "gpu/view_readers.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {
namespace exposure {

constexpr UINT kSpace = 10;
constexpr UINT kGroupX = 8;
constexpr UINT kGroupY = 4;
// The ring takes elements 2 to 255 of its buffer, apart from the result in element 0.
constexpr UINT kHistory = 2;
constexpr UINT kRing = 254;

void run(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const auto c = b.constant<AutoExposureConstants>(0, 0, kSpace);
  // The number of pass 0 groups across the image, rounded up. It stays the buffer's row length in
  // all passes, however few values are left.
  const UINT rowLength = (c.renderWidth + kGroupX - 1) / kGroupX;
  const UINT gx = g.groupId[0];
  const UINT gy = g.groupId[1];
  double sum = 0.0;
  UINT count = 0;
  if (c.passIndex == 0) {
    const ViewReader colour(b, kSrv, 0);
    const auto add = [&sum, &count](const float* p) {
      const float luminance = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
      // The small offset keeps the logarithm finite: a black texel counts as about -13.3 stops
      // rather than minus infinity.
      sum += std::log2(std::max(luminance, 0.0f) + 1e-4f);
      ++count;
    };
    const UINT x0 = gx * kGroupX, y0 = gy * kGroupY;
    // A group whose rows lie whole inside the input and a view of four
    // halves a texel decodes each row at once.
    const bool rows = x0 + kGroupX <= c.inputWidth && colour.texelsAreFourHalves() &&
                      colour.holdsTexels(x0 + kGroupX, std::min(y0 + kGroupY, c.inputHeight));
    for (UINT ty = 0; ty < kGroupY; ++ty) {
      const UINT y = y0 + ty;
      if (rows && y < c.inputHeight) {
        std::array<float, 4 * kGroupX> texels;
        halvesToFloats(colour.rowBytes(y) + UINT64{x0} * kFourHalves, texels.data(), texels.size());
        for (UINT tx = 0; tx < kGroupX; ++tx) add(&texels[4 * tx]);
        continue;
      }
      for (UINT tx = 0; tx < kGroupX; ++tx) {
        const UINT x = x0 + tx;
        if (x >= c.inputWidth || y >= c.inputHeight) continue;
        add(colour.loadTyped(x, y).data());
      }
    }
  } else {
    // Level `passIndex` values are spaced by these strides in the buffer.
    UINT strideX = 1, strideY = 1;
    // Pass 1 reads neighbouring elements; pass 2 reads every 8th in x and every 4th row, where
    // pass 1 left its means.
    for (UINT k = 1; k < c.passIndex; ++k) {
      strideX *= kGroupX;
      strideY *= kGroupY;
    }
    for (UINT ty = 0; ty < kGroupY; ++ty) {
      for (UINT tx = 0; tx < kGroupX; ++tx) {
        const UINT x = gx * kGroupX + tx;
        const UINT y = gy * kGroupY + ty;
        if (x >= c.inputWidth || y >= c.inputHeight) continue;
        sum += b.loadTyped(kUav, 1, static_cast<UINT>(y * strideY * rowLength + x * strideX))[0];
        ++count;
      }
    }
  }
  // Divides by the texels really read, so blocks cut by the image's edge are not darkened; a block
  // with none gives 0.
  const float mean = count > 0 ? static_cast<float>(sum / count) : 0.0f;
  if (!c.lastPass) {
    UINT strideX = 1, strideY = 1;
    // One step more than the reading strides, which puts the mean in the place of the group's own
    // first input. No group overwrites a value that another still has to read.
    for (UINT k = 0; k < c.passIndex; ++k) {
      strideX *= kGroupX;
      strideY *= kGroupY;
    }
    b.storeTyped(1, gy * strideY * rowLength + gx * strideX, 0, {mean, 0, 0, 0});
    return;
  }
  // The upper limit is the lower of maxStops and the clamp in stops; a clamp of 2 allows 1 stop.
  // The 1e-6 keeps the logarithm finite for a clamp of 0.
  const float upper = std::min(c.maxStops, std::log2(std::max(c.clamp, 1e-6f)));
  // With key 0.18 and mean -4 the target is -2.47 + 4 = 1.53 stops before limits. The inner max
  // keeps the upper bound from falling below minStops, which std::clamp requires.
  const float target = std::clamp(std::log2(c.key) - mean, c.minStops, std::max(c.minStops, upper));
  const UINT write = c.writeIndex % kRing;
  if (c.reset) {
    // Filling the whole ring keeps targets from before the reset out of the average below.
    for (UINT i = 0; i < kRing; ++i) b.storeTyped(2, kHistory + i, 0, {target, 0, 0, 0});
  }
  b.storeTyped(2, kHistory + write, 0, {target, 0, 0, 0});
  const UINT n = std::clamp(c.frameCount, 1u, kRing);
  float total = 0.0f;
  // Walks back from the newest entry: with write = 1 and n = 3 it reads slots 1, 0 and 253. Adding
  // kRing before subtracting keeps the unsigned index from wrapping below 0.
  for (UINT i = 0; i < n; ++i) total += b.loadTyped(kUav, 2, kHistory + (write + kRing - i) % kRing)[0];
  b.storeTyped(2, 0, 0, {total / static_cast<float>(n), 0, 0, 0});
}

}  // namespace exposure
}  // namespace

// Registers the kernel on the first call only. Its group size comes from the constants that run
// loops over.
const std::string& autoExposureToken() {
  static const std::string token = [] {
    ComputeKernel kernel;
    kernel.name = "Auto Exposure CSMain";
    kernel.groupSize = {exposure::kGroupX, exposure::kGroupY, 1};
    kernel.bindings = {{kCbv, 0, exposure::kSpace}, {kSrv, 0}, {kUav, 1}, {kUav, 2},
                       {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
    kernel.run = exposure::run;
    registerComputeKernel(kernel);
    return kernelToken(kernel.name);
  }();
  return token;
}

}  // namespace gpu::shaders
