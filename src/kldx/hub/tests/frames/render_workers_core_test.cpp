// The render workers' compute passes within frames: which passes each phase
// dispatches on each device and in which order, what they leave in the
// buffers, and the light-cache exchange between two adapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "gpu/device_pass_kernels.h"
#include "gpu/testing.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/hub/render_workers.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

using Result = TirselCore::RenderFrameResult;
using gpu::shaders::LightHashCell;

constexpr int32_t kWorkerImageSize = 64;
constexpr uint32_t kCells = 256;

class RenderWorkersTest : public CoreTest {
 protected:
  void makePassCore(int adapterCount) {
    makeSquareCore(adapterCount, kWorkerImageSize);
    if (HasFatalFailure()) return;
    leastScene->addPassResources(kCells);
    for (const auto& device : d3dDevices) gpu::testing::recordJournal(device.get(), true);
  }

  void setOption(const char* key, bool on) {
    rendererOption(key).setValue(kldx::Variant(on));
    core->optionsChanged = true;
  }
  void setOption(const char* key, float value) {
    kldx::Variant v;
    v.setFloat(value);
    rendererOption(key).setValue(v);
    core->optionsChanged = true;
  }

  // The compute dispatches device `d` ran since the last call.
  std::vector<std::string> dispatches(size_t d) {
    gpu::testing::waitForQueue(devices()[d]->directWrapper->commandQueue());
    std::vector<std::string> out;
    for (const std::string& entry : gpu::testing::journal(d3dDevices[d].get())) {
      if (entry.rfind("Dispatch('", 0) == 0) out.push_back(entry);
    }
    gpu::testing::clearJournal(d3dDevices[d].get());
    return out;
  }

  template <class T>
  std::vector<T> read(size_t d, ID3D12Resource* buffer, size_t count) {
    kldx::RenderDevice& device = *devices()[d];
    device.directWrapper->waitIdle();
    std::vector<T> values(count);
    kldx::GPUResourceRef readback;
    device.readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, count * sizeof(T), nullptr,
                                            D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "Read back",
                                            nullptr);
    device.directWrapper->transition(ComPtr<ID3D12Resource>(buffer), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                     D3D12_RESOURCE_STATE_COPY_SOURCE);
    device.directWrapper->list()->CopyBufferRegion(readback.getResource().get(), 0, buffer, 0, count * sizeof(T));
    device.directWrapper->transition(ComPtr<ID3D12Resource>(buffer), D3D12_RESOURCE_STATE_COPY_SOURCE,
                                     D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    device.directWrapper->execute();
    device.directWrapper->waitIdle();
    kldx::readBuffer(values.data(), readback.getResource(), count * sizeof(T));
    return values;
  }
};

TEST(RenderWorkerSizes, RegirCellsByMode) {
  const struct {
    int32_t mode;
    uint32_t cells;
  } cases[] = {{0, 0}, {1, 2 * 3 * 4 * 8}, {2, 10 * 8}, {3, 0}};
  for (const auto& c : cases) EXPECT_EQ(kldx::regirCellCount(c.mode, {2, 3, 4}, 10, 8), c.cells) << c.mode;
}

TEST(RenderWorkerSizes, SentCellsStayWithinTheListAfterItsHeader) {
  const struct {
    uint32_t packed;
    uint64_t capacity;
    uint32_t sent;
  } cases[] = {{5, 256, 5}, {127, 256, 127}, {128, 256, 127}, {100000, 256, 127}, {3, 1, 0}, {3, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(kldx::sentCellCount(c.packed, c.capacity), c.sent) << c.packed;
}

TEST_F(RenderWorkersTest, EachPhaseDispatchesItsPassesAroundTheRays) {
  makePassCore(1);
  leastScene->addRoom();
  const std::string rays = "rays";
  // First frame: the light cache is cleared and the texture feedback reset
  // before the rays; afterwards the cache ages. Second frame: counters and
  // noise before, ageing after.
  const std::vector<std::vector<std::string>> withEverything = {
      {"Dispatch('Path Space Clear', 32, 1, 1)", "Dispatch('Clear Counters', 1, 1, 1)",
       "Dispatch('Reset Min MIP', 1, 1, 1)", "Dispatch('Update Noise Level', 8, 8, 1)", rays,
       "Dispatch('Path Space Advance', 32, 1, 1)"},
      {"Dispatch('Clear Counters', 1, 1, 1)", "Dispatch('Update Noise Level', 8, 8, 1)", rays,
       "Dispatch('Path Space Advance', 32, 1, 1)"},
  };
  setOption("noise_threshold", 0.01f);
  setOption("lc_enabled", true);
  setOption("enable_gi", true);
  const auto frame = [&] {
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), TirselCore::Rendered);
    std::vector<std::string> seen;
    for (const std::string& entry : dispatches(0)) {
      // The least scene traces with a compute kernel of its own.
      const bool traced = entry.find("least_scene") != std::string::npos;
      if (!traced) seen.push_back(entry);
      if (traced && (seen.empty() || seen.back() != rays)) seen.push_back(rays);
    }
    return seen;
  };
  for (const auto& expected : withEverything) EXPECT_EQ(frame(), expected);
  // Both phases prepare the lights, without presampling.
  EXPECT_EQ(leastScene->lightPreparations,
            (std::vector<std::pair<size_t, bool>>{{0, false}, {0, false}, {0, false}, {0, false}}));

  // Without a noise threshold, light cache or global illumination only the
  // counters are cleared once the restart the option changes made is past
  // (switching GI off is such a restart: the rays trace other paths); a
  // restart resets the feedback again.
  setOption("noise_threshold", 0.0f);
  setOption("lc_enabled", false);
  setOption("enable_gi", false);
  EXPECT_EQ(frame(), (std::vector<std::string>{"Dispatch('Clear Counters', 1, 1, 1)",
                                               "Dispatch('Reset Min MIP', 1, 1, 1)", rays}));
  EXPECT_EQ(frame(), (std::vector<std::string>{"Dispatch('Clear Counters', 1, 1, 1)", rays}));
  core->resetAccumulation(4, true, true);
  EXPECT_EQ(frame(), (std::vector<std::string>{"Dispatch('Clear Counters', 1, 1, 1)",
                                               "Dispatch('Reset Min MIP', 1, 1, 1)", rays}));
}

TEST_F(RenderWorkersTest, FeedbackIsReadBackAndLightCacheCountersRestartAfterEachFrame) {
  makePassCore(1);
  setOption("lc_enabled", true);
  setOption("enable_gi", true);
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), TirselCore::Rendered);
  // The first sample's feedback, reset before its rays, reached the
  // read-back copy.
  const LeastPassResources::Device& own = leastScene->passResources->devices[0];
  devices()[0]->directWrapper->waitIdle();
  std::vector<int32_t> feedback(LeastPassResources::kFeedbackWords);
  kldx::readBuffer(feedback.data(), own.minMipReadback, feedback.size() * 4);
  EXPECT_EQ(feedback, (std::vector<int32_t>{256, 0, 0, 0, 0, 256, 0, 0, 0, 0}));

  // Counter words the tracer would have left: words 1 to 4 restart after
  // the frame, word 0 stays.
  const std::vector<uint32_t> words = {7, 8, 9, 10, 11, 12};
  kldx::RenderDevice& device = *devices()[0];
  ComPtr<ID3D12GraphicsCommandList2> list;
  ASSERT_EQ(device.directWrapper->list()->QueryInterface(IID_PPV_ARGS(list.put())), S_OK);
  device.directWrapper->transition(own.counter, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
  std::vector<D3D12_WRITEBUFFERIMMEDIATE_PARAMETER> seeds;
  for (size_t w = 0; w < words.size(); ++w) seeds.push_back({own.counter->GetGPUVirtualAddress() + 4 * w, words[w]});
  list->WriteBufferImmediate(static_cast<UINT>(seeds.size()), seeds.data(), nullptr);
  device.directWrapper->transition(own.counter, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  device.directWrapper->execute();
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), TirselCore::Rendered);
  EXPECT_EQ(read<uint32_t>(0, own.counter.get(), 6), (std::vector<uint32_t>{7, 0, 0, 0, 0, 12}));
}

// Two adapters exchange their light caches after each frame: each one's
// cells reach the other's map at their own places.
TEST_F(RenderWorkersTest, TwoAdaptersExchangeTheirLightCacheCells) {
  makePassCore(2);
  setOption("lc_enabled", true);
  setOption("enable_gi", true);
  // The first frame clears both caches and has nothing to send.
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), TirselCore::Rendered);
  for (size_t d = 0; d < 2; ++d) {
    const std::vector<std::string> first = dispatches(d);
    EXPECT_EQ(std::count_if(first.begin(), first.end(),
                            [](const std::string& e) { return e.find("'Path Space Unpack'") != std::string::npos; }),
              0)
        << d;
  }
  const std::vector<std::vector<LightHashCell>> seeded = {
      {LightHashCell{{1, 2, 3}, 101, 4, 0}, LightHashCell{{4, 5, 6}, 102, 2, 0}},
      {LightHashCell{{7, 8, 9}, 201, 3, 0}},
  };
  for (size_t d = 0; d < 2; ++d) {
    std::vector<LightHashCell> map(kCells);
    for (const LightHashCell& c : seeded[d]) map[gpu::shaders::lightCacheSlot(c.verificationHash, 0, kCells)] = c;
    kldx::RenderDevice& device = *devices()[d];
    kldx::GPUResourceRef upload;
    device.uploadMemory.newBufferResource(upload, kldx::MemoryTier::Temp0, map.size() * sizeof(LightHashCell),
                                          nullptr, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                                          "Seed", nullptr);
    kldx::fillBuffer(upload.getResource(), map.data(), map.size() * sizeof(LightHashCell));
    ID3D12Resource* target = leastScene->passResources->devices[d].currentMap.get();
    device.directWrapper->transition(target, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
    device.directWrapper->list()->CopyBufferRegion(target, 0, upload.getResource().get(), 0,
                                                   map.size() * sizeof(LightHashCell));
    device.directWrapper->transition(target, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    device.directWrapper->execute();
    device.directWrapper->waitIdle();
  }
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), TirselCore::Rendered);
  std::vector<std::vector<std::string>> ran(2);
  for (size_t d = 0; d < 2; ++d) {
    ran[d] = dispatches(d);
    const std::vector<LightHashCell> map =
        read<LightHashCell>(d, leastScene->passResources->devices[d].currentMap.get(), kCells);
    for (const auto& cells : seeded) {
      for (const LightHashCell& c : cells) {
        const LightHashCell& found = map[gpu::shaders::lightCacheSlot(c.verificationHash, 0, kCells)];
        EXPECT_EQ(std::memcmp(&found, &c, sizeof c), 0) << "device " << d << " hash " << c.verificationHash;
      }
    }
  }
  // Each device packed, then merged what the other sent and aged its map.
  for (size_t d = 0; d < 2; ++d) {
    const std::vector<std::string>& r = ran[d];
    const auto at = [&](const std::string& name) {
      return std::find_if(r.begin(), r.end(), [&](const std::string& e) { return e.find(name) != std::string::npos; });
    };
    ASSERT_NE(at("'Path Space Pack', 4, 1, 1"), r.end()) << d;
    ASSERT_NE(at("'Path Space Unpack'"), r.end()) << d;
    EXPECT_LT(at("'Path Space Pack'"), at("'Path Space Unpack'")) << d;
    EXPECT_LT(at("'Path Space Unpack'"), at("'Path Space Advance'")) << d;
  }
}
}  // namespace
}  // namespace kldx_test
