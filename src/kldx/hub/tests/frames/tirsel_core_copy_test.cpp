// The gather of two adapters' bands onto the first adapter by the output
// copy thread, run on a pool thread of the hub.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kutils/threads/thread_manager.h"

namespace kldx_test {
namespace {

// Known pixels go into buffers of two devices, a copy run gathers them, and the first device's
// buffer is read back to see which device supplied which rows. One test prepares a CopyOutputsJob
// and starts the copy thread on the pool itself; the still tests reach the copying through
// composeStillFrame. The fill and read helpers both take a buffer in the COMMON state and leave it
// there, so they can stand on either side of a copy. The last two tests look at job masks and at
// the single-device case, without pixels.
constexpr uint32_t kBeauty = static_cast<uint32_t>(kldx::OutputType::Rgb);
constexpr uint32_t kOverlay = static_cast<uint32_t>(kldx::OutputType::Overlay);
constexpr int32_t kCopyWidth = 64;
// 1080 rows make 135 bands of 8, and a row number up to 1079 does not fit one byte, which is why
// the pixels carry it in two.
constexpr int32_t kRows = 1080;

class CoreCopyConcurrencyTest : public CoreTest {
 protected:
  // Every 8-byte beauty pixel of row r on device d: d, r low, r high.
  static std::vector<uint8_t> rowsOf(uint8_t device) {
    std::vector<uint8_t> bytes;
    for (int32_t r = 0; r < kRows; ++r) {
      for (int32_t x = 0; x < kCopyWidth; ++x) {
        // Row 300 on device 1, for example, gives 1, 44, 1 and five zeros, since 300 = 1 * 256 +
        // 44.
        bytes.insert(bytes.end(), {device, static_cast<uint8_t>(r & 0xFF), static_cast<uint8_t>(r >> 8), 0, 0, 0, 0, 0});
      }
    }
    return bytes;
  }

  // For the upload, readback and default heap types D3D12 demands UNKNOWN as page property and
  // memory pool. The node serves as both creation mask and visible mask.
  static D3D12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE type, uint32_t node) {
    return {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, node, node};
  }

  // Copies bytes through a temporary upload buffer. An ASSERT leaves this helper but not the
  // calling test, which runs on.
  void fill(kldx::RenderDevice& device, ID3D12Resource* buffer, const std::vector<uint8_t>& bytes) {
    ComPtr<ID3D12Resource> upload;
    kldx::createBufferResource(upload, device, bytes.size(), D3D12_RESOURCE_FLAG_NONE,
                               D3D12_RESOURCE_STATE_GENERIC_READ, heap(D3D12_HEAP_TYPE_UPLOAD, device.nodeMask));
    ASSERT_TRUE(upload);
    kldx::fillBuffer(upload, bytes.data(), bytes.size());
    kldx::CommandWrapper& commands = *device.directWrapper;
    commands.transition(buffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_DEST);
    commands.list()->CopyBufferRegion(buffer, 0, upload.get(), 0, bytes.size());
    commands.transition(buffer, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COMMON);
    commands.execute();
    // The upload buffer is released on return, so the GPU has to be done with it first.
    commands.waitIdle();
  }

  // The mirror of fill: the GPU copies into a readback buffer, and the CPU may look at it once the
  // wait has shown the copy to be complete.
  std::vector<uint8_t> read(kldx::RenderDevice& device, ID3D12Resource* buffer, size_t size) {
    ComPtr<ID3D12Resource> readback;
    kldx::createBufferResource(readback, device, size, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                               heap(D3D12_HEAP_TYPE_READBACK, device.nodeMask));
    kldx::CommandWrapper& commands = *device.directWrapper;
    commands.transition(buffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_SOURCE);
    commands.list()->CopyBufferRegion(readback.get(), 0, buffer, 0, size);
    commands.transition(buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COMMON);
    commands.execute();
    commands.waitIdle();
    std::vector<uint8_t> bytes(size);
    kldx::readBuffer(bytes.data(), readback, size);
    return bytes;
  }

  // The overlay leaves unordered access for the copy, as the frame driver
  // hands it over.
  void releaseOverlays() {
    for (size_t d = 0; d < 2; ++d) {
      kldx::CommandWrapper& commands = *devices()[d]->directWrapper;
      commands.transition(core->outputs.output(d, 0, kOverlay), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                          D3D12_RESOURCE_STATE_COMMON);
      commands.execute();
      commands.waitIdle();
    }
  }

  // The job is handed over by pointer, so it must outlive the run; blocking in waitDone ensures
  // that. A start that does not return 0 leaves before the wait.
  void runOnPool(kldx::CopyOutputsJob& job) {
    core->copyThread.init(job);
    ASSERT_EQ(hub->data().threadManager->startThread(&core->copyThread, &job), 0);
    core->copyThread.waitDone();
  }
};

TEST_F(CoreCopyConcurrencyTest, FirstAdapterHoldsTheSecondAdaptersBandsAfterARun) {
  makeCore(2);
  core->renderWidth = core->outputWidth = kCopyWidth;
  core->renderHeight = core->outputHeight = kRows;
  ASSERT_TRUE(core->createOutputResources());
  for (uint8_t d = 0; d < 2; ++d) fill(*devices()[d], core->outputs.output(d, 0, kBeauty), rowsOf(d));
  releaseOverlays();
  // Recording begins after the fills and the overlay transitions, so their commands stay out of
  // the journals checked at the end.
  for (const auto& device : d3dDevices) gpu::testing::recordJournal(device.get(), true);

  kldx::CopyOutputsJob job;
  core->prepareCopyJob(job, false);
  ASSERT_EQ(job.devices.size(), 2u);
  EXPECT_EQ(job.devices[0].bandHeight, 8);
  EXPECT_EQ(job.devices[1].bandHeight, 8);
  EXPECT_EQ(job.destinations[kBeauty], core->outputs.output(0, 0, kBeauty));
  EXPECT_EQ(job.devices[1].sources[kBeauty], core->outputs.output(1, 0, kBeauty));
  // The index is device + output * 2, two being the number of devices.
  EXPECT_EQ(job.devices[1].staging[kBeauty], core->outputs.sharedOutputTextures[1 + kBeauty * 2].get());
  // Velocity stays out of this run.
  job.mask &= ~((1u << 2) | (1u << 22));
  runOnPool(job);

  const std::vector<uint8_t> gathered = read(*devices()[0], core->outputs.output(0, 0, kBeauty), rowsOf(0).size());
  for (int32_t r = 0; r < kRows; ++r) {
    // The last pixel of the row is examined, so a copy that stops short of the row's end is
    // noticed.
    const uint8_t* pixel = &gathered[static_cast<size_t>(r) * kCopyWidth * 8 + (kCopyWidth - 1) * 8];
    // Bands alternate between the devices: row 9 lies in band 1 and comes from device 1, row 16 in
    // band 2 and comes from device 0.
    ASSERT_EQ(pixel[0], (r / 8) % 2) << "row " << r;
    // The row number shows that a band lands at the height it was rendered at, not packed together
    // with the others.
    ASSERT_EQ(pixel[1] | (pixel[2] << 8), r) << "row " << r;
  }

  // The fence pairs: one fence of the first device twice, then device 1's
  // fence on the first device and opened on device 1.
  const auto& fences = core->copyThread.fences();
  ASSERT_EQ(fences.size(), 4u);
  EXPECT_EQ(fences[0], fences[1]);
  ASSERT_TRUE(fences[2] && fences[3]);
  // The two pointers belong to different devices, so the values are compared instead. Equality
  // with fenceValue also shows that no signal is still outstanding.
  EXPECT_EQ(fences[3]->GetCompletedValue(), fences[2]->GetCompletedValue());
  EXPECT_EQ(fences[2]->GetCompletedValue(), core->copyThread.fenceValue());

  // Both journals must mention the shared beauty texture, while no entry may mention Velocity,
  // whose bits were cleared from the job's mask.
  for (const auto& device : d3dDevices) {
    bool beautyCopied = false;
    for (const std::string& entry : gpu::testing::journal(device.get())) {
      EXPECT_EQ(entry.find("Velocity"), std::string::npos) << entry;
      beautyCopied = beautyCopied || entry.find("RGB (beauty) [shared]") != std::string::npos;
    }
    EXPECT_TRUE(beautyCopied);
  }
}

// With multimattes a still also gathers the samples per pixel of every band.
TEST_F(CoreCopyConcurrencyTest, StillGathersTheSecondAdaptersSampleCounts) {
  makeCore(2);
  // The chain reads no beauty of this size.
  leastPost->device = nullptr;
  core->renderWidth = core->outputWidth = kCopyWidth;
  core->renderHeight = core->outputHeight = kRows;
  // The matte count is set before the outputs are created and the still is composed.
  rendererOption("_num_mattes").setValue(kldx::Variant(int32_t{1}));
  ASSERT_TRUE(core->createOutputResources());
  constexpr size_t kPixels = static_cast<size_t>(kCopyWidth) * kRows;
  for (uint8_t d = 0; d < 2; ++d) {
    kldx::RenderDevice& device = *devices()[d];
    ComPtr<ID3D12Resource> counts;
    kldx::createBufferResource(counts, device, kPixels, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                               D3D12_RESOURCE_STATE_COMMON, heap(D3D12_HEAP_TYPE_DEFAULT, device.nodeMask));
    ASSERT_TRUE(counts);
    // One byte per pixel: 1 on the first device and 2 on the second. Neither is zero, so an empty
    // buffer cannot pass for a gathered one.
    fill(device, counts.get(), std::vector<uint8_t>(kPixels, static_cast<uint8_t>(d + 1)));
    // Pushed in device order; the check below relies on element 0 belonging to the first device.
    leastScene->sampleCounts.push_back(counts);
  }
  core->composeStillFrame();

  const std::vector<uint8_t> gathered = read(*devices()[0], leastScene->sampleCounts[0].get(), kPixels);
  for (int32_t r = 0; r < kRows; ++r) {
    // Row 8 is in band 1 and must hold 2, the second device's count; row 16 is in band 2 and keeps
    // 1.
    ASSERT_EQ(gathered[static_cast<size_t>(r) * kCopyWidth + kCopyWidth - 1], (r / 8) % 2 + 1) << "row " << r;
  }
}

TEST_F(CoreCopyConcurrencyTest, JobsGatherTheInteractiveElements) {
  makeCore(2);
  kldx::CopyOutputsJob job;
  core->prepareCopyJob(job, true);
  const uint32_t interactive = job.mask;
  // Searches for the lowest bit the interactive mask leaves clear, so that the element added is a
  // new one: with a mask of binary 1011 it stops at 100.
  uint32_t element = 1;
  while ((interactive & element) != 0) element <<= 1;
  core->interactiveElementMask = element;
  core->prepareCopyJob(job, true);
  EXPECT_EQ(job.mask, interactive | element);
  // The same job is prepared again. Interactive bits left from the previous call would fail the
  // comparison wherever outputMask lacks them.
  core->prepareCopyJob(job, false);
  EXPECT_EQ(job.mask, core->outputMask | element);
}

TEST_F(CoreCopyConcurrencyTest, OneDeviceStillFrameOnlyWaitsForTheGpu) {
  makeCore();
  core->composeStillFrame();
  // With one device there are no bands to gather and no fence pairs to make, yet the fence value
  // stands at 1 after the still.
  EXPECT_TRUE(core->copyThread.fences().empty());
  EXPECT_EQ(core->copyThread.fenceValue(), 1u);
}

}  // namespace
}  // namespace kldx_test
