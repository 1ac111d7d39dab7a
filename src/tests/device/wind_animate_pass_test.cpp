/*
 * Runs the compute pass that animates vertices by wind and checks its texture offsets over time,
 * the dispatches and barriers it records, and the reuse of its 64 descriptor sets. A fake geometry
 * supplies vertex counts and null views and notes which sub-mesh was asked for them. animate()
 * takes one set per sub-mesh, while advance() moves the offsets and rewinds the sets. Recorded
 * work stays on the direct wrapper until it is executed, so tests execute and wait before they
 * finish with their buffers.
 */
#include "kldx/d3d/wind_animate_pass.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/wind_animated_geometry.h"
#include "render_device_fixture.h"

namespace {

using kldx::WindAnimatePass;

TEST(WindAdvance, NeedsAnInitialisedPass) {
  WindAnimatePass pass;
  // advance() rewinds the descriptor sets, so it needs the heap of an
  // initialised pass: without one it raises the pointer error.
  EXPECT_THROW(pass.advance(1), ComError);
}

// Sub-meshes with given vertex counts whose views are null buffer views.
class FakeWindObject : public kldx::WindAnimatedGeometry {
 public:
  // The number of counts is the number of sub-meshes; all of them share the same animated buffers,
  // and the second buffer may be null.
  FakeWindObject(ComPtr<ID3D12Device> device, std::vector<uint32_t> counts, ComPtr<ID3D12Resource> animated,
                 ComPtr<ID3D12Resource> second)
      : device_(std::move(device)), counts_(std::move(counts)), animated_(std::move(animated)),
        second_(std::move(second)) {}
  int32_t subMeshCount() const override { return static_cast<int32_t>(counts_.size()); }
  uint32_t vertexCount(int32_t subMesh) const override { return counts_[static_cast<size_t>(subMesh)]; }
  // Writes 13 descriptors in a row: a constant buffer, two UAVs, the typed integer SRV and nine
  // float SRVs. That must stay within the pass's set of 14, and the order of the calls is the
  // order in the set.
  void writeWindAnimationViews(int32_t device, int32_t subMesh, D3D12_CPU_DESCRIPTOR_HANDLE* cursor,
                               UINT increment) const override {
    written.push_back({device, subMesh});
    kldx::createConstantBufferView(device_, cursor, increment, 0, 256);
    kldx::createTypedBufferUAV(device_, cursor, increment, nullptr, 1, DXGI_FORMAT_R32_FLOAT, 0);
    kldx::createStructuredBufferUAV(device_, cursor, increment, nullptr, 1, 6, 0);
    kldx::createTypedBufferSRV(device_, cursor, increment, nullptr, 1, DXGI_FORMAT_R32_SINT, 0);
    // The original vertices and eight UV sets.
    for (int i = 0; i < 9; ++i) {
      kldx::createTypedBufferSRV(device_, cursor, increment, nullptr, 1, DXGI_FORMAT_R32_FLOAT, 0);
    }
  }
  ComPtr<ID3D12Resource> animatedVertices(int32_t) const override { return animated_; }
  ComPtr<ID3D12Resource> secondAnimatedVertices(int32_t) const override { return second_; }
  uint64_t windPhaseKey() const override { return 7; }

  // Device and sub-mesh of each request in call order; mutable because the interface method that
  // fills it is const.
  mutable std::vector<std::pair<int32_t, int32_t>> written;

 private:
  ComPtr<ID3D12Device> device_;
  std::vector<uint32_t> counts_;
  ComPtr<ID3D12Resource> animated_;
  ComPtr<ID3D12Resource> second_;
};

class WindAnimatePassTest : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // The base SetUp() has to run first, since device() comes from it. No signature or heap is
    // handed in here, yet both exist afterwards.
    pass.init(device().directWrapper.get(), nullptr, nullptr, 0, "ignored");
    ASSERT_TRUE(pass.pipelineState());
    ASSERT_TRUE(pass.descriptorHeap());
  }
  // Drops the references the fixture holds; overwriting the pass with a fresh one releases its
  // pipeline and heap. A new resource member needs a reset here as well.
  void releaseAll() override {
    pass = WindAnimatePass{};
    windTexture.reset();
    animated.reset();
  }

  // A 4 × 4 wind texture and a buffer of animated vertices.
  void makeResources() {
    const D3D12_HEAP_PROPERTIES heap = kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT);
    kldx::createTexture2DResource(windTexture, device(), 4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                  D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, heap, 1);
    kldx::createBufferResource(animated, device(), 256, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                               D3D12_RESOURCE_STATE_COMMON, heap);
    // A fatal assertion returns from this helper alone; the calling test would carry on with null
    // resources.
    ASSERT_TRUE(windTexture && animated);
  }

  WindAnimatePass pass;
  ComPtr<ID3D12Resource> windTexture;
  ComPtr<ID3D12Resource> animated;
};

TEST_F(WindAnimatePassTest, BuildsItsOwnSignatureAndHeapOfSixtyFourSets) {
  EXPECT_EQ(pass.setSize, 14);
  EXPECT_EQ(pass.descriptorHeap()->GetDesc().NumDescriptors, 64u * 14u);
  EXPECT_EQ(gpu::testing::debugName(pass.rootSignature().get()), "Wind Animate Root Signature");
  // The string given to init() in SetUp() does not become the name.
  EXPECT_EQ(pass.name().ptr(), nullptr);
}

TEST_F(WindAnimatePassTest, AdvanceAlongAWindAngleOfZero) {
  pass.windVector = {0, 0, 1, 0.5f};
  // Each unit of time takes 1/16 off the slow offset and 3/8 off the fast one, wrapped into 0 to
  // 1. The fast one goes 0.625, 0.25, then -0.125, which wraps to 0.875. These fractions are exact
  // in binary, so no rounding error builds up.
  const float slowY[] = {0.9375f, 0.875f, 0.8125f, 0.75f};
  const float fastY[] = {0.625f, 0.25f, 0.875f, 0.5f};
  for (int step = 0; step < 16; ++step) {
    pass.advance(1);
    SCOPED_TRACE(step);
    EXPECT_FLOAT_EQ(pass.slowOffset[0], 0);
    EXPECT_FLOAT_EQ(pass.fastOffset[0], 0);
    // The tables hold four steps; the remaining ones bring the slow offset to 16 × 1/16, a full
    // turn back to 0.
    if (step < 4) {
      EXPECT_FLOAT_EQ(pass.slowOffset[1], slowY[step]);
      EXPECT_FLOAT_EQ(pass.fastOffset[1], fastY[step]);
    }
  }
  EXPECT_FLOAT_EQ(pass.slowOffset[1], 0);
  EXPECT_FLOAT_EQ(pass.totalTime, 16);
  // A sideways wind moves the first components; zero time moves nothing.
  pass.windVector = {1, 0, 0, 1};
  // Two units take off 0.125 and 0.75, leaving 0.875 and 0.25. The rates match the first wind
  // although the fourth component went from 0.5 to 1.
  pass.advance(2);
  EXPECT_FLOAT_EQ(pass.slowOffset[0], 0.875f);
  EXPECT_FLOAT_EQ(pass.fastOffset[0], 0.25f);
  const auto slow = pass.slowOffset;
  const auto fast = pass.fastOffset;
  pass.advance(0);
  EXPECT_EQ(pass.slowOffset, slow);
  EXPECT_EQ(pass.fastOffset, fast);
  EXPECT_FLOAT_EQ(pass.totalTime, 18);
}

TEST_F(WindAnimatePassTest, OneGroupPerThirtyTwoVerticesAndBarriersOnTheAnimatedBuffers) {
  makeResources();
  windTexture->SetName(L"Wind");
  animated->SetName(L"Animated");
  // Group counts round up: 1 vertex needs 1 group, 33 need 2 and 32 need 1. With a null second
  // buffer there is one barrier per dispatch.
  FakeWindObject object(d3dDevice, {1, 33, 32}, animated, nullptr);
  // Recording has to be on before animate(), or the commands would be missing from the journal.
  gpu::testing::recordJournal(d3dDevice.get(), true);
  pass.animate(0, object, windTexture);
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  std::vector<std::string> commands;
  for (const std::string& line : gpu::testing::journal(d3dDevice.get())) {
    // rfind() with position 0 tests for a prefix, so other journal lines are skipped.
    if (line.rfind("Dispatch(", 0) == 0 || line.rfind("UAVBarrier(", 0) == 0) commands.push_back(line);
  }
  const std::vector<std::string> expected = {
      "Dispatch('Wind Animate Vertices', 1, 1, 1)", "UAVBarrier('Animated')",
      "Dispatch('Wind Animate Vertices', 2, 1, 1)", "UAVBarrier('Animated')",
      "Dispatch('Wind Animate Vertices', 1, 1, 1)", "UAVBarrier('Animated')"};
  EXPECT_EQ(commands, expected);
  EXPECT_EQ(object.written, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {0, 2}}));
  EXPECT_EQ(pass.setsSinceRewind(), 3);
}

TEST_F(WindAnimatePassTest, TheSixtyFourthSetSubmitsWaitsAndStartsOver) {
  makeResources();
  // 40 sets, then 30 more across a second object: set 64 comes in the second.
  FakeWindObject first(d3dDevice, std::vector<uint32_t>(40, 64), animated, nullptr);
  FakeWindObject second(d3dDevice, std::vector<uint32_t>(30, 64), animated, animated);
  const uint64_t before = device().directWrapper->lastFenceValue();
  pass.animate(0, first, windTexture);
  EXPECT_EQ(device().directWrapper->lastFenceValue(), before);
  pass.animate(0, second, windTexture);
  EXPECT_EQ(device().directWrapper->lastFenceValue(), before + 1);
  // The first 63 sets fill up without a submission: 40 from the first object and 23 from the
  // second. Set 64 submits once and becomes the first of the new round, so sets 64 to 70 leave a
  // count of 7.
  EXPECT_EQ(pass.setsSinceRewind(), 40 + 30 - 63);
  pass.advance(0);
  EXPECT_EQ(pass.setsSinceRewind(), 0);
  // Work recorded since the rewind is still pending, so it is run to completion before the objects
  // and buffers go away.
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
}

TEST(WindPhase, StaysInTheUnitRangeAndSpreadsKeys) {
  std::set<float> phases;
  // 0xFFFFFFFF and ~0 share their low 32 bits, so distinct phases require the high half of the key
  // to count. The largest key also guards against rounding up to 1.0 in float.
  for (uint64_t key : {0ull, 1ull, 2ull, 42ull, 0xFFFFFFFFull, ~0ull, 0x38ecac5fb3251675ull}) {
    const float phase = WindAnimatePass::phaseOf(key);
    EXPECT_GE(phase, 0.0f);
    EXPECT_LT(phase, 1.0f);
    EXPECT_EQ(phase, WindAnimatePass::phaseOf(key));
    phases.insert(phase);
  }
  EXPECT_EQ(phases.size(), 7u);
}

}  // namespace
