// Instances that move on the bundled sample, through the program's render
// core: the frame after a move registers the instance and keeps, on the
// device, the instance data it had before the move; later frames carry the
// new data over.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "device_readback.h"
#include "gpu/testing.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "sample_edit_fixture.h"

namespace kldx_test {
namespace {

class MovingInstancesCoreTest : public SampleEditTest {
 protected:
  using InstanceBytes = std::vector<uint8_t>;
  static constexpr size_t kRecord = kldx::MovingInstanceTracker::kInstanceDataStride;

  kldx::RenderDevice& device() { return *devices()[0]; }
  const kldx::MovingInstanceTracker& tracker() { return *scene().movingInstances; }

  // The device's current instance-data record of `instance`.
  InstanceBytes currentRecord(int32_t instance) {
    const kldx::GpuTable& table = scene().mainTLAS->instanceData(0);
    const std::vector<uint8_t> all =
        readDeviceBuffer(device(), table.buffer.getResource().get(), D3D12_RESOURCE_STATE_GENERIC_READ,
                         static_cast<size_t>(table.count) * kRecord);
    const auto at = all.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(instance) * kRecord);
    return {at, at + static_cast<ptrdiff_t>(kRecord)};
  }
  // Record `slot` of the device's previous-frame table.
  InstanceBytes previousRecord(int32_t slot) {
    const kldx::MovingInstanceTracker::DeviceBuffers& b = tracker().buffers(0);
    const std::vector<uint8_t> all = readDeviceBuffer(device(), b.previousFrame.get(),
                                                      D3D12_RESOURCE_STATE_UNORDERED_ACCESS, size_t(b.count) * kRecord);
    const auto at = all.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(slot) * kRecord);
    return {at, at + static_cast<ptrdiff_t>(kRecord)};
  }
  std::vector<uint32_t> movingIds() {
    const kldx::MovingInstanceTracker::DeviceBuffers& b = tracker().buffers(0);
    const std::vector<uint8_t> bytes =
        readDeviceBuffer(device(), b.ids.get(), D3D12_RESOURCE_STATE_GENERIC_READ, size_t(b.count) * 4);
    std::vector<uint32_t> ids(bytes.size() / 4);
    std::memcpy(ids.data(), bytes.data(), bytes.size());
    return ids;
  }

  // The moving-instance passes the device runs over `frames` more frames.
  size_t movingPassesOver(int frames) {
    ID3D12Device* d3d = device().device.get();
    gpu::testing::waitForQueue(device().directWrapper->commandQueue());
    gpu::testing::recordJournal(d3d, true);
    gpu::testing::clearJournal(d3d);
    for (int i = 0; i < frames; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    // The journal lists commands as the queue runs them.
    gpu::testing::waitForQueue(device().directWrapper->commandQueue());
    const std::vector<std::string> entries = gpu::testing::journal(d3d);
    gpu::testing::recordJournal(d3d, false);
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const std::string& e) {
      return e.rfind("Dispatch('Update Moving Instances'", 0) == 0;
    }));
  }

  // Outputs with the Velocity element, offline or not.
  void applyVelocityOutputs(bool offline) {
    kldx::OutputSettings settings;
    settings.width = settings.renderWidth = kSampleWidth;
    settings.height = settings.renderHeight = kSampleHeight;
    settings.denoiserMode = 1;
    settings.elementBits = 0x4;
    settings.offline = offline;
    ASSERT_TRUE(core->applyOutputSettings(settings));
  }
  // Every fourth pixel (a pick takes a while), by whether it shows `node`.
  using Pixels = std::vector<std::pair<int32_t, int32_t>>;
  std::pair<Pixels, Pixels> pixelsShowing(int32_t node) {
    Pixels showing, others;
    for (int32_t y = 1; y < kSampleHeight; y += 4) {
      for (int32_t x = 1; x < kSampleWidth; x += 4) (objectAt(x, y) == node ? showing : others).emplace_back(x, y);
    }
    return {showing, others};
  }
  // The Velocity element: two floats a pixel.
  std::vector<float> velocity() {
    ID3D12Resource* output =
        core->outputs.output(0, core->activeOutputSet, static_cast<uint32_t>(kldx::OutputType::Velocity));
    const size_t pixels = size_t{kSampleWidth} * kSampleHeight;
    const std::vector<uint8_t> bytes =
        readDeviceBuffer(device(), output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, pixels * 8);
    std::vector<float> values(pixels * 2);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }
  static std::array<float, 2> velocityAt(const std::vector<float>& v, std::pair<int32_t, int32_t> p) {
    const size_t i = (size_t(p.second) * kSampleWidth + size_t(p.first)) * 2;
    return {v[i], v[i + 1]};
  }

  void moveNode(int32_t node, float x) {
    KUtils::Transform t = scene().tree.getTransform(node);
    t.offset.x += x;
    scene().tree.setTransform(node, t);
    scene().objectEdits.setObjectTransform(node, t);
  }
};

TEST_F(MovingInstancesCoreTest, AMovedInstanceKeepsItsLastFramesDataAndThenFollowsItsNewOne) {
  frames();
  // Instances placed anew while the scene loaded count as moved already.
  const int32_t earlier = tracker().movingCount();
  std::vector<uint32_t> ids = earlier > 0 ? movingIds() : std::vector<uint32_t>{};

  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  const int32_t instance = scene().tree.getInstanceId(sphere);
  ASSERT_GE(instance, 0);
  ASSERT_EQ(std::count(ids.begin(), ids.end(), static_cast<uint32_t>(instance)), 0);
  const InstanceBytes before = currentRecord(instance);
  moveNode(sphere, 0.25f);
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);

  ASSERT_EQ(tracker().movingCount(), earlier + 1);
  ids.push_back(static_cast<uint32_t>(instance));
  EXPECT_EQ(movingIds(), ids);
  EXPECT_EQ(instanceOf(sphere)->movingSlot, earlier);
  const InstanceBytes after = currentRecord(instance);
  EXPECT_NE(after, before);
  EXPECT_EQ(previousRecord(earlier), before);

  // A frame without a move: the previous data is the data of the last frame.
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  EXPECT_EQ(previousRecord(earlier), after);

  // A second instance takes the next slot; the first keeps its own.
  const int32_t torus = nodeNamed("torus");
  ASSERT_GE(torus, 0);
  const int32_t second = scene().tree.getInstanceId(torus);
  const InstanceBytes torusBefore = currentRecord(second);
  moveNode(torus, -0.25f);
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  ASSERT_EQ(tracker().movingCount(), earlier + 2);
  ids.push_back(static_cast<uint32_t>(second));
  EXPECT_EQ(movingIds(), ids);
  EXPECT_EQ(previousRecord(earlier), after);
  EXPECT_EQ(previousRecord(earlier + 1), torusBefore);
}

// The previous frame's data is kept only while something reads or changes
// it: a still scene runs the pass once more after a move (which leaves
// nothing counted as moving) and then no more, unless motion blur is on.
TEST_F(MovingInstancesCoreTest, AStillSceneRefreshesOnceAfterAMoveAndEveryFrameOnlyUnderMotionBlur) {
  frames();
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  moveNode(sphere, 0.25f);
  EXPECT_EQ(movingPassesOver(1), 1u);
  EXPECT_EQ(movingPassesOver(1), 1u);
  EXPECT_EQ(movingPassesOver(3), 0u);

  core->postProcessOptions->properties().find("motion_blur_on")->setValue(kldx::Variant(true));
  core->postProcessChanged = true;
  EXPECT_EQ(movingPassesOver(3), 3u);
  core->postProcessOptions->properties().find("motion_blur_on")->setValue(kldx::Variant(false));
  core->postProcessChanged = true;
  EXPECT_EQ(movingPassesOver(3), 1u);
}

// The Velocity element: where the moved sphere shows, the frame after the
// move holds the motion towards its new place, which the frame after that,
// with nothing moving, no longer holds; what stood still moved by nothing.
TEST_F(MovingInstancesCoreTest, TheVelocityElementHoldsTheMotionOfAMovedInstanceForOneFrame) {
  applyVelocityOutputs(false);
  frames();
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  const auto [spherePixels, stillPixels] = pixelsShowing(sphere);
  ASSERT_GT(spherePixels.size(), 2u);
  ASSERT_FALSE(stillPixels.empty());
  const auto at = velocityAt;
  for (const auto& p : spherePixels) EXPECT_EQ(at(velocity(), p)[0], 0.0f) << "before the move";

  moveNode(sphere, 0.25f);
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  const std::vector<float> moved = velocity();
  // Every pixel that still shows the sphere moved alike, by the same
  // distance on the screen.
  int32_t still = 0;
  std::array<float, 2> first{};
  for (const auto& p : spherePixels) {
    if (objectAt(p.first, p.second) != sphere) continue;
    const std::array<float, 2> v = at(moved, p);
    if (still++ == 0) first = v;
    EXPECT_GT(std::hypot(v[0], v[1]), 0.5f) << p.first << ", " << p.second;
    EXPECT_NEAR(v[0], first[0], 0.35f * std::fabs(first[0]) + 0.05f);
    EXPECT_NEAR(v[1], first[1], 0.35f * std::fabs(first[1]) + 0.05f);
  }
  EXPECT_GT(still, 0);
  // Elsewhere only where the sphere came to lies motion.
  for (const auto& p : stillPixels) {
    const std::array<float, 2> v = at(moved, p);
    if (v[0] != 0.0f || v[1] != 0.0f) {
      EXPECT_EQ(objectAt(p.first, p.second), sphere) << p.first << ", " << p.second;
    }
  }

  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  const std::vector<float> after = velocity();
  for (const auto& p : spherePixels) EXPECT_EQ(at(after, p)[0], 0.0f) << "a frame later";
}

// Offline, every sample of the image after a move holds the motion since
// the image before; the next image, with nothing moved, holds none.
TEST_F(MovingInstancesCoreTest, AnOfflineImageHoldsTheMotionOfAMovedInstanceOverAllItsSamples) {
  applyVelocityOutputs(false);
  frames();
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  const Pixels spherePixels = pixelsShowing(sphere).first;
  ASSERT_GT(spherePixels.size(), 2u);
  applyVelocityOutputs(true);
  frames();
  // The next image of an offline sequence: the sphere moved for it.
  moveNode(sphere, 0.25f);
  core->resetAccumulation(8, true, true);
  for (int sample = 0; sample < 4; ++sample) {
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    const std::vector<float> v = velocity();
    int32_t moving = 0;
    for (const auto& p : spherePixels) moving += std::hypot(velocityAt(v, p)[0], velocityAt(v, p)[1]) > 0.5f;
    EXPECT_GT(moving, 0) << "sample " << sample;
  }
  core->resetAccumulation(8, true, true);
  for (int sample = 0; sample < 2; ++sample) {
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    const std::vector<float> v = velocity();
    for (const auto& p : spherePixels) EXPECT_EQ(velocityAt(v, p)[0], 0.0f) << "the next image, sample " << sample;
  }
}

}  // namespace
}  // namespace kldx_test
