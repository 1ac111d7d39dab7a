// The GPU time of each device's frame dispatch, which the load balancer
// splits the image by: the stamp arithmetic, and the times two adapters
// measure while the program's core renders the bundled sample.
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/hub/render_workers.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "program_core_fixture.h"
#include "test_paths.h"

namespace kldx_test {
namespace {

struct StampCase {
  std::array<uint64_t, 4> stamps;
  int32_t outputSet;
  uint64_t frequency;
  uint64_t microseconds;
};

TEST(GpuFrameTimeStamps, ThePairOfTheOutputSetGivesMicroseconds) {
  const StampCase cases[] = {
      {{1000, 3000, 0, 0}, 0, 1'000'000'000, 2},           // 2000 ns
      {{1000, 301000, 0, 0}, 0, 1'000'000'000, 300},       // 300 us
      {{0, 0, 5000, 9000}, 1, 1'000'000, 4000},            // the second pair, 1 MHz
      {{7000, 3000, 0, 0}, 0, 1'000'000'000, 0},           // end before start
      {{0, 0, 0, 0}, 0, 1'000'000'000, 0},                 // not written yet
      {{1000, 5000, 0, 0}, 0, 0, 0},                       // no frequency
      {{0, 10'000'000'000'000, 0, 0}, 0, 1'000'000'000, 10'000'000'000},  // hours: no overflow
  };
  for (const StampCase& c : cases) {
    EXPECT_EQ(kldx::gpuMicroseconds(c.stamps, c.outputSet, c.frequency), c.microseconds)
        << c.stamps[0] << " " << c.stamps[1] << " " << c.stamps[2] << " " << c.stamps[3];
  }
}

class GpuFrameTimesCoreTest : public ProgramCoreTest {};

TEST_F(GpuFrameTimesCoreTest, TwoAdaptersMeasureTheirFrameDispatchesWithinTheFramesTime) {
  makeProgramCore(48, 32, 2);
  ASSERT_TRUE(core);
  ASSERT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
  ASSERT_EQ(devices().size(), 2u);

  // Each frame reads the stamps of the frame two before it (the pair of its
  // own output set); from the third frame on both devices have a time.
  const auto start = std::chrono::steady_clock::now();
  for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  const auto wallUs = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  ASSERT_EQ(core->gpuFrameTimesUs.size(), 2u);
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_GT(core->gpuFrameTimesUs[d], 0u) << d;
    EXPECT_LT(core->gpuFrameTimesUs[d], wallUs) << d;
  }

  // Both pairs on both devices hold a start and a later end.
  core->waitAllDevicesIdle();
  for (size_t d = 0; d < 2; ++d) {
    const kldx::FrameTimestamps stamps = core->scene->frameTimestamps(d);
    ASSERT_TRUE(stamps.readback);
    EXPECT_GT(stamps.frequency, 0u);
    std::array<uint64_t, 4> values{};
    kldx::readBuffer(values.data(), ComPtr<ID3D12Resource>(stamps.readback), sizeof(values));
    for (size_t k = 0; k < 4; k += 2) {
      EXPECT_GT(values[k], 0u) << d << " " << k;
      EXPECT_GE(values[k + 1], values[k]) << d << " " << k;
    }
  }
}

}  // namespace
}  // namespace kldx_test
