// The per-frame bookkeeping programs: counters, texture feedback, noise
// estimation and the previous records of moving instances.
#include <array>
#include <span>

#include "device_pass_register.h"
#include "gpu/device_pass_kernels.h"
#include "gpu/kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Register numbers shared by the kernel bodies and the binding lists at the end; the two must
// agree.
constexpr UINT kImageOptions = 4, kFramePassPerFrame = 6, kFramePassControl = 7;
constexpr UINT kAutoExposure = 111, kLutData = 39;
constexpr UINT kFramePassSampleSums = 3, kFramePassSquareSums = 66, kSampleWeights = 69, kNoiseLevel = 33;
constexpr UINT kActiveList = 67, kInactiveList = 68, kDeviceCounters = 65;
constexpr UINT kMinMipFeedback = 99;
constexpr UINT kInstances = 18, kMovingIds = 20, kPreviousInstances = 19;
constexpr UINT kNoiseGroupSide = 8, kMinMipGroup = 32, kInstanceGroup = 64;

// The instance record's words (212 bytes).
using InstanceRecord = std::array<UINT, 53>;

// One group clears every word; the times 4 turns a word index into a byte offset. It has to run
// before the noise pass, whose list positions start from the counters' values.
void clearDeviceCounters(const ComputeGroup& g) {
  for (UINT w = 0; w < kDeviceCounterWords; ++w) g.bindings.storeWord(kDeviceCounters, UINT64{w} * 4, 0);
}

// Each group resets a run of kMinMipGroup words and stops at the buffer's end: with 40 words,
// group 1 writes 32 to 39 and returns.
void resetMinMip(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const UINT64 words = b.bufferElements(kUav, kMinMipFeedback);
  for (UINT t = 0; t < kMinMipGroup; ++t) {
    const UINT64 i = UINT64{g.groupId[0]} * kMinMipGroup + t;
    if (i >= words) return;
    b.store<INT>(kMinMipFeedback, i, mipFeedbackResetValue(i));
  }
}

// Appends a group's pixels to a list in their order, taking their places
// with one atomic add: a counter word shared by every group, added to once
// a pixel, keeps every thread of the dispatch waiting for its cache line.
void appendPixels(const Bindings& b, UINT list, UINT counterWord, std::span<const UINT> pixels) {
  if (pixels.empty()) return;
  // The add returns the counter's earlier value, which is the first free place: at 100 with five
  // pixels, the group owns 100 to 104 and the next group starts at 105. Groups land in the order
  // of their adds, so only the order within a group is fixed.
  const UINT first = b.atomicAdd(kDeviceCounters, counterWord, static_cast<UINT>(pixels.size()));
  for (UINT i = 0; i < pixels.size(); ++i) b.store<UINT>(list, first + i, pixels[i]);
}

// Measures the noise of a group's pixels and sorts them into the active and inactive lists. Every
// pixel inside the render area lands in exactly one list. They are gathered in local arrays first,
// so each list costs at most one atomic add a group.
void updateNoiseLevel(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const auto width = b.constant<UINT>(kFramePassPerFrame, kFrameRenderWidthOffset);
  const auto height = b.constant<UINT>(kFramePassPerFrame, kFrameRenderHeightOffset);
  const float threshold = b.constant<float>(kImageOptions, kNoiseThresholdOffset);
  const float exposure =
      imageExposure(b.constant<UINT>(kImageOptions, kAutoExposureOnOffset) != 0, b.loadTyped(kSrv, kAutoExposure, 0)[0],
                    b.constant<UINT>(kImageOptions, kExposureOnOffset) != 0,
                    b.constant<float>(kImageOptions, kExposureBiasOffset));
  // The noise output may be bound as a texture or as a buffer. A texture width of 0 means a
  // buffer, which is then addressed by the linear pixel index instead of x and y.
  const bool noiseTexture = b.textureSize(kUav, kNoiseLevel)[0] > 0;
  std::array<UINT, kNoiseGroupSide * kNoiseGroupSide> active, inactive;
  size_t activeCount = 0, inactiveCount = 0;
  for (UINT ty = 0; ty < kNoiseGroupSide; ++ty) {
    for (UINT tx = 0; tx < kNoiseGroupSide; ++tx) {
      const UINT x = g.groupId[0] * kNoiseGroupSide + tx, y = g.groupId[1] * kNoiseGroupSide + ty;
      // Groups at the right and bottom edges may reach past the image: at width 1922, group 240
      // covers columns 1920 to 1927 and keeps two. Without the skip, column 1922 would alias the
      // start of the next row.
      if (x >= width || y >= height) continue;
      const UINT pixel = y * width + x;
      const auto sums = b.load<float4>(kUav, kFramePassSampleSums, pixel);
      const auto squares = b.load<float4>(kUav, kFramePassSquareSums, pixel);
      // The fourth component of the sums is the sample count; that of the squares is not used
      // here.
      const PixelSamples samples{{sums[0], sums[1], sums[2]}, {squares[0], squares[1], squares[2]}, sums[3]};
      const float noise = pixelNoiseLevel(samples, exposure);
      if (noiseTexture) {
        b.storeTyped(kNoiseLevel, x, y, {noise, 0, 0, 1});
      } else {
        b.storeTyped(kNoiseLevel, pixel, 0, {noise, 0, 0, 1});
      }
      // Noise equal to the threshold is inactive, and so is NaN, as the comparison fails. A pixel
      // with fewer than two samples has noise 1 and stays active under any threshold below 1.
      if (noise > threshold) {
        active[activeCount++] = pixel;
      } else {
        inactive[inactiveCount++] = pixel;
      }
    }
  }
  appendPixels(b, kActiveList, kActivePixelsWord, std::span{active}.first(activeCount));
  appendPixels(b, kInactiveList, kInactivePixelsWord, std::span{inactive}.first(inactiveCount));
}

// Copies the records of the moving instances into a dense table. For moving ids {7, 2}, record 0
// comes from instance 7 and record 1 from instance 2.
void updateMovingInstances(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const UINT64 moving = b.bufferElements(kSrv, kMovingIds);
  const UINT64 instances = b.bufferElements(kSrv, kInstances);
  for (UINT t = 0; t < kInstanceGroup; ++t) {
    const UINT64 i = UINT64{g.groupId[0]} * kInstanceGroup + t;
    if (i >= moving) return;
    // Record i of the previous table belongs to the i-th moving id: the
    // dense slot its instance record carries.
    const INT id = b.load<INT>(kSrv, kMovingIds, i);
    // A negative or too large id leaves record i as it was. The records after it keep their
    // places, because the position follows the id list and not the number of copies made.
    if (id < 0 || static_cast<UINT64>(id) >= instances) continue;
    b.store(kPreviousInstances, i, b.load<InstanceRecord>(kSrv, kInstances, id));
  }
}

}  // namespace

// Each body runs once for a whole group and loops over its threads itself, so the group sizes
// given here use the same constants as those loops. Changing only one side would skip or repeat
// elements.
void registerFramePassKernels() {
  registerComputeKernel({"Clear Counters", {1, 1, 1}, {{kUav, kDeviceCounters}}, clearDeviceCounters});
  registerComputeKernel({"Reset Min MIP", {kMinMipGroup, 1, 1}, {{kUav, kMinMipFeedback}}, resetMinMip});
  registerComputeKernel({"Update Noise Level",
                         {kNoiseGroupSide, kNoiseGroupSide, 1},
                         {{kCbv, kImageOptions},
                          {kCbv, kFramePassPerFrame},
                          {kCbv, kFramePassControl},
                          {kSrv, kAutoExposure},
                          {kSrv, kLutData},
                          {kUav, kFramePassSampleSums},
                          {kUav, kFramePassSquareSums},
                          {kUav, kSampleWeights},
                          {kUav, kNoiseLevel},
                          {kUav, kActiveList},
                          {kUav, kInactiveList},
                          {kUav, kDeviceCounters}},
                         updateNoiseLevel});
  registerComputeKernel({"Update Moving Instances",
                         {kInstanceGroup, 1, 1},
                         {{kSrv, kInstances}, {kSrv, kMovingIds}, {kUav, kPreviousInstances}},
                         updateMovingInstances});
}

}  // namespace gpu::shaders
