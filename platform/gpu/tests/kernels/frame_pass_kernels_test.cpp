// The noise-level pass over several groups at once: every pixel reaches
// exactly one list, each list's counter word counts its places, and a
// group's pixels take one run of places in their own order.
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "gpu/device_pass_kernels.h"
#include "gpu/kernels.h"
#include "pipeline/pipeline_state.h"

namespace {

using gpu::BoundView;
using gpu::Bindings;
using gpu::KernelBinding;

// Neither side is a multiple of the group's 8: the pass needs 3 x 2 groups, the right ones only 4
// pixels wide and the lower ones 5 high. Threads outside the image must then append nothing.
constexpr UINT kNoiseWidth = 20, kNoiseHeight = 13, kNoiseSide = 8;

// A buffer view over `bytes` with elements of `stride` bytes.
template <class T>
BoundView noiseBufferView(std::vector<T>& items, UINT stride, DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN) {
  // The view points into the vector's storage, so the vector must outlive it and must not be
  // resized while a kernel can use it.
  BoundView v;
  v.bytes = reinterpret_cast<BYTE*>(items.data());
  v.size = items.size() * sizeof(T);
  v.elementSize = stride;
  v.format = format;
  return v;
}

// Noisy (one sample) where x + 2y is a multiple of 3, else four equal samples.
bool noisyPixel(UINT x, UINT y) { return (x + 2 * y) % 3 == 0; }

TEST(NoiseLevelPass, GroupsRunTogetherAppendEveryPixelOnceAndEachGroupAsOneRun) {
  // Has to come before the lookup, which finds kernels by name among those registered.
  gpu::shaders::registerDevicePassKernels();
  const auto kernel = gpu::findComputeKernel("Update Noise Level");
  ASSERT_TRUE(kernel);
  const UINT pixels = kNoiseWidth * kNoiseHeight;
  std::vector<gpu::float4> sums(pixels), squares(pixels);
  for (UINT y = 0; y < kNoiseHeight; ++y) {
    for (UINT x = 0; x < kNoiseWidth; ++x) {
      // The fourth channel of the sums is the sample count. Four samples of 1 give sums and
      // squares of 4, so their variance is zero.
      sums[y * kNoiseWidth + x] = noisyPixel(x, y) ? gpu::float4{1, 1, 1, 1} : gpu::float4{4, 4, 4, 4};
      squares[y * kNoiseWidth + x] = noisyPixel(x, y) ? gpu::float4{1, 1, 1, 0} : gpu::float4{4, 4, 4, 0};
    }
  }
  std::vector<UINT32> image(64, 0), frame(64, 0), control(64, 0);
  const float threshold = 0.5f;
  // The offsets are in bytes: the float is copied to its byte address, while the two integers
  // below divide by 4 to index words.
  std::memcpy(reinterpret_cast<BYTE*>(image.data()) + gpu::shaders::kNoiseThresholdOffset, &threshold, 4);
  frame[gpu::shaders::kFrameRenderWidthOffset / 4] = kNoiseWidth;
  frame[gpu::shaders::kFrameRenderHeightOffset / 4] = kNoiseHeight;
  // The pass writes 0 or 1 here, so a -1 left over shows a pixel it missed. The lists likewise
  // start with a value that is no pixel's index.
  std::vector<float> noise(pixels, -1.0f);
  std::vector<UINT32> active(pixels, 0xFFFFFFFF), inactive(pixels, 0xFFFFFFFF);
  std::vector<UINT32> counters(gpu::shaders::kDeviceCounterWords, 0);
  const auto entry = [](D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, const BoundView& view) {
    return Bindings::Entry{KernelBinding{kind, reg}, view, nullptr};
  };
  const auto cbv = D3D12_DESCRIPTOR_RANGE_TYPE_CBV, uav = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
  // One set of bindings serves all groups, so they share the lists and counters and have to take
  // their places in them without overlapping.
  const Bindings b({entry(cbv, 4, noiseBufferView(image, 4)), entry(cbv, 6, noiseBufferView(frame, 4)),
                    entry(cbv, 7, noiseBufferView(control, 4)), entry(uav, 3, noiseBufferView(sums, 16)),
                    entry(uav, 66, noiseBufferView(squares, 16)),
                    entry(uav, 33, noiseBufferView(noise, 4, DXGI_FORMAT_R32_FLOAT)),
                    entry(uav, 67, noiseBufferView(active, 4)), entry(uav, 68, noiseBufferView(inactive, 4)),
                    entry(uav, 65, noiseBufferView(counters, 4))});
  // Rounded up to take in the partial groups: (20 + 7) / 8 = 3 and (13 + 7) / 8 = 2.
  const UINT groupsX = (kNoiseWidth + kNoiseSide - 1) / kNoiseSide, groupsY = (kNoiseHeight + kNoiseSide - 1) / kNoiseSide;
  tbb::parallel_for(UINT{0}, groupsX * groupsY, [&](UINT group) {
    kernel->run(gpu::ComputeGroup{{group % groupsX, group / groupsX, 0}, {kNoiseSide, kNoiseSide, 1}, b});
  });
  // The partial groups reach past the image, so this also shows that no access went outside a
  // buffer.
  EXPECT_EQ(b.firstOutOfRange(), "");

  // What each list must hold, per group in the group's pixel order.
  std::map<UINT, std::vector<UINT>> noisyOf, quietOf;
  // Going through the image row by row leaves each group's own pixels in row order, the order its
  // run must have. Pixel (17, 9) belongs to group 1 * 3 + 2 = 5.
  for (UINT y = 0; y < kNoiseHeight; ++y) {
    for (UINT x = 0; x < kNoiseWidth; ++x) {
      const UINT group = (y / kNoiseSide) * groupsX + x / kNoiseSide;
      (noisyPixel(x, y) ? noisyOf : quietOf)[group].push_back(y * kNoiseWidth + x);
      EXPECT_EQ(noise[y * kNoiseWidth + x], noisyPixel(x, y) ? 1.0f : 0.0f) << x << " " << y;
    }
  }
  // Groups may finish in any order, so a run is looked up by its first pixel and not expected at a
  // fixed place. Runs that are all present, a matching counter and an untouched rest together
  // leave no room for a pixel appended twice.
  const auto expectRuns = [&](const std::map<UINT, std::vector<UINT>>& expected, const std::vector<UINT32>& list,
                              UINT word) {
    size_t total = 0;
    for (const auto& [group, run] : expected) {
      total += run.size();
      // A run in the map has at least one pixel, so front() is valid. If that pixel is missing,
      // `at` is the list's size and the check below fails before the comparison could read past
      // the end.
      const size_t at = static_cast<size_t>(std::find(list.begin(), list.end(), run.front()) - list.begin());
      ASSERT_LE(at + run.size(), list.size()) << "group " << group;
      EXPECT_TRUE(std::equal(run.begin(), run.end(), list.begin() + static_cast<std::ptrdiff_t>(at)))
          << "group " << group;
    }
    EXPECT_EQ(counters[word], total);
    // Nothing written past the places handed out.
    EXPECT_TRUE(std::all_of(list.begin() + static_cast<std::ptrdiff_t>(total), list.end(),
                            [](UINT32 v) { return v == 0xFFFFFFFF; }));
  };
  // Of the 260 pixels 87 are noisy and 173 quiet.
  expectRuns(noisyOf, active, gpu::shaders::kActivePixelsWord);
  expectRuns(quietOf, inactive, gpu::shaders::kInactivePixelsWord);
}

}  // namespace
