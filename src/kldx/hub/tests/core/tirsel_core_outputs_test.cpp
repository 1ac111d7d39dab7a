// The render core's outputs on software adapters: which kinds exist, which
// second sets are shared, their shapes, the budget refusal, the multimattes
// and the cross-adapter staging of two adapters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

using kldx::getOutputChannelCount;
using kldx::getOutputPixelSize;

// Builds cores on software adapters, creates their output resources and inspects what exists
// through RenderOutputs and the D3D12 descriptions. An output is addressed by device, set and
// kind; set 1 either owns a resource or answers with that of set 0, depending on the mode and the
// number of devices. makeCore() already creates the outputs, so tests that change sizes, options
// or the mask call createOutputResources() again before they look.
class CoreOutputsTest : public CoreTest {
 protected:
  // Walks the kinds upwards, so the result is sorted and can be compared directly with the lists
  // in the tests. A null output means that the kind does not exist.
  std::vector<uint32_t> existing(size_t device, int32_t set) const {
    std::vector<uint32_t> kinds;
    for (uint32_t k = 0; k < kldx::kOutputTypeCount; ++k) {
      if (core->outputs.output(device, set, k)) kinds.push_back(k);
    }
    return kinds;
  }

  // Kinds whose set [1] is a resource of its own.
  std::vector<uint32_t> owningSecondSet(size_t device) const {
    std::vector<uint32_t> kinds;
    for (uint32_t k = 0; k < kldx::kOutputTypeCount; ++k) {
      ID3D12Resource* second = core->outputs.output(device, 1, k);
      // A shared kind answers for set 1 with the pointer of set 0, so a non-null pointer alone
      // does not prove a second resource.
      if (second && second != core->outputs.output(device, 0, k)) kinds.push_back(k);
    }
    return kinds;
  }

  bool logged(const std::string& prefix) const {
    for (const std::string& line : log.texts()) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // Stores the value only. Resources made earlier keep their shape until the outputs are created
  // again.
  void setOption(const char* key, kldx::Variant value) { rendererOption(key).setValue(value); }
};

TEST(RenderOutputKinds, PixelLayoutsAndKindsOutOfRange) {
  struct Case {
    uint32_t kind;
    uint32_t bytes, channels;
    const char* name;
  };
  // Bytes do not follow from channels: kind 0 packs four channels into 8 bytes, Velocity two into
  // 8 and the Overlay four into 4. The last two rows are out of range and must answer zero sizes
  // and an empty name.
  const Case cases[] = {
      {0, 8, 4, "Normal & Depth"}, {1, 4, 1, "SVGF ID"},   {2, 8, 2, "Velocity"},       {5, 16, 4, "Additional"},
      {6, 4, 4, "Overlay"},        {12, 4, 1, "Noise Level"}, {13, 12, 3, "Lighting"}, {22, 16, 4, "World Position"},
      {23, 12, 3, "Material Params"}, {25, 4, 1, "KL Depth"}, {26, 12, 3, "Background"}, {27, 0, 0, ""}, {0xFFFFFFFF, 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getOutputPixelSize(c.kind), c.bytes) << c.kind;
    EXPECT_EQ(getOutputChannelCount(c.kind), c.channels) << c.kind;
    EXPECT_STREQ(kldx::outputName(c.kind), c.name) << c.kind;
  }
  // Beauty always exists, an unknown kind never.
  EXPECT_FALSE(kldx::isOutputUnused(4, 0));
  // Even a mask with every bit set does not bring an unknown kind into being.
  EXPECT_TRUE(kldx::isOutputUnused(27, 0xFFFFFFFF));
}

TEST_F(CoreOutputsTest, KindsThatExistAndSecondSetsOfOneDevice) {
  makeCore();
  struct Case {
    const char* name;
    int32_t mode;
    bool offline;
    bool reservoir;
    bool depthReprojection;
    uint32_t elements;
    std::vector<uint32_t> exist;
    std::vector<uint32_t> ownSecondSet;
  };
  // Rows differ in what they add to 0, 2, 3 and 4. In the last one, 0x3FF8 sets bits 3 to 13, and
  // those eleven bits yield eleven further kinds: 5, 13 to 21 and 26. Overlay (6) and Noise Level
  // (12) appear only in the interactive row.
  const Case cases[] = {
      {"interactive", 0, false, false, false, 0, {0, 2, 3, 4, 6, 12}, {0}},
      {"offline", 0, true, false, false, 0, {0, 2, 3, 4}, {0}},
      {"interactive denoiser", 1, true, false, false, 0, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}, {0}},
      {"ray reconstruction", 6, true, false, false, 0, {0, 2, 3, 4, 23, 24}, {0}},
      {"reservoir resampling", 0, true, true, false, 0, {0, 2, 3, 4, 22, 23}, {0, 22, 23}},
      {"headset depth", 3, true, false, true, 0, {0, 2, 3, 4, 25}, {0}},
      {"elements", 0, true, false, false, 0x3FF8, {0, 2, 3, 4, 5, 13, 14, 15, 16, 17, 18, 19, 20, 21, 26}, {0}},
  };
  for (const Case& c : cases) {
    leastPost->mode = c.mode;
    setOption("use_rtxdi", kldx::Variant(c.reservoir));
    // The reservoir choice is held as an option and as a frame constant. Every row writes both, as
    // it does the other settings, so nothing carries over from the row before.
    core->frameConstants.render[6] = c.reservoir ? 1 : 0;
    setOption("xr_depth_reprojection", kldx::Variant(c.depthReprojection));
    // The mask decides which kinds are wanted, so it has to be up to date before the resources are
    // created.
    core->updateOutputMask(c.elements, c.offline);
    ASSERT_TRUE(core->createOutputResources()) << c.name;
    EXPECT_EQ(existing(0, 0), c.exist) << c.name;
    // Set 1 lists the same kinds as set 0 even where it owns nothing, because shared kinds answer
    // there too.
    EXPECT_EQ(existing(0, 1), c.exist) << c.name;
    EXPECT_EQ(owningSecondSet(0), c.ownSecondSet) << c.name;
  }
}

TEST_F(CoreOutputsTest, OutputsHaveTheirShapesNamesAndExposureBuffer) {
  makeCore();
  for (uint32_t k : existing(0, 0)) {
    ID3D12Resource* output = core->outputs.output(0, 0, k);
    const D3D12_RESOURCE_DESC desc = output->GetDesc();
    D3D12_HEAP_PROPERTIES heap{};
    D3D12_HEAP_FLAGS flags{};
    ASSERT_EQ(output->GetHeapProperties(&heap, &flags), S_OK);
    EXPECT_EQ(gpu::testing::debugName(output), std::string(kldx::outputName(k)) + " [0]");
    // Of the kinds an interactive core has, these four lie in shared heaps; the overlay and the
    // noise level do not.
    EXPECT_EQ((flags & D3D12_HEAP_FLAG_SHARED) != 0, k == 0 || k == 2 || k == 3 || k == 4) << k;
    EXPECT_TRUE(desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) << k;
    if (k == 6) {
      EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE2D);
      EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
      EXPECT_EQ(desc.Width, 640u);
      EXPECT_EQ(desc.Height, 360u);
    } else {
      EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER) << k;
      // Buffers are sized in bytes: kind 0 takes 640 × 360 × 8 = 1843200.
      EXPECT_EQ(desc.Width, 640u * 360u * getOutputPixelSize(k)) << k;
    }
  }
  EXPECT_EQ(gpu::testing::debugName(core->outputs.output(0, 1, 0)), "Normal & Depth [1]");
  ID3D12Resource* exposure = core->outputs.autoExposureBuffers.at(0).get();
  ASSERT_TRUE(exposure);
  EXPECT_EQ(exposure->GetDesc().Width, 1024u);
  EXPECT_EQ(gpu::testing::debugName(exposure), "Auto Exposure");
  // The post-processing chain and the scene keep plain pointers to this buffer, so both must be
  // given the new one whenever it is created again.
  EXPECT_EQ(leastPost->autoExposureBuffer, exposure);
  EXPECT_EQ(leastScene->autoExposureBuffers, (std::vector<ID3D12Resource*>{exposure}));
}

TEST_F(CoreOutputsTest, TooLargeOutputsAreRefusedAgainstTheBudget) {
  makeCore();
  ASSERT_TRUE(devices()[0]->defaultMemory.safeAllocations());
  // 16384 × 16384 is 2^28 pixels, so 8 bytes a pixel make 2 GiB and 4 bytes 1 GiB. The overlay
  // stays at 640 × 360 × 4 = 921600 bytes, which rounds up to 15 blocks of 64 KiB, or 983040.
  core->renderWidth = core->renderHeight = 16384;
  EXPECT_FALSE(core->createOutputResources());
  // Kinds 0 (twice), 2, 3 and 4 at 2 GiB, noise level at 1 GiB, the overlay
  // at output size and the exposure buffer, each in 64 KiB blocks.
  const long long required = 11ll * (1ll << 30) + 983040 + 65536;
  bool found = false;
  for (const std::string& line : log.texts()) {
    if (line.rfind("ERROR: Not enough memory for output buffers (", 0) != 0) continue;
    found = true;
    // Only the required figure is pinned; the text before it in the message is left open.
    EXPECT_NE(line.find(", " + std::to_string(required) + " required)"), std::string::npos) << line;
  }
  EXPECT_TRUE(found);
  // makeCore() had created outputs, so a refusal also leaves none of the former ones behind.
  EXPECT_TRUE(existing(0, 0).empty());
}

TEST_F(CoreOutputsTest, TwoAdaptersStageEveryKindThroughOneSharedHeap) {
  makeCore(2);
  setOption("_num_mattes", kldx::Variant(int32_t{8}));
  core->renderWidth = 1920;
  core->renderHeight = 1080;
  ASSERT_TRUE(core->createOutputResources());
  const kldx::RenderOutputs& o = core->outputs;
  constexpr size_t n = 2;

  // Every existing kind owns both sets on every device.
  for (size_t d = 0; d < n; ++d) EXPECT_EQ(owningSecondSet(d), existing(d, 0)) << d;

  // Eight mattes on each of two devices.
  ASSERT_EQ(o.matteTextures.size(), 16u);
  for (const auto& matte : o.matteTextures) {
    ASSERT_TRUE(matte);
    // 1920 × 1080 is 2073600 pixels, at 4 bytes each for a matte. The sample counts below take 1
    // byte a pixel.
    EXPECT_EQ(matte->GetDesc().Width, 8294400u);
    EXPECT_EQ(gpu::testing::debugName(matte.get()), "MultiMatte");
  }
  ASSERT_EQ(o.sharedSampleCountBuffers.size(), n);
  for (const auto& counts : o.sharedSampleCountBuffers) {
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->GetDesc().Width, 2073600u);
  }

  // The staging heap holds the mattes, the sample counts and one kind of the
  // largest pixel.
  ASSERT_EQ(o.sharedOutputHeaps.size(), n);
  ASSERT_TRUE(o.sharedOutputHeaps[0] && o.sharedOutputHeaps[1]);
  const uint64_t block = 65536;
  // Rounds up to whole 64 KiB blocks: a matte of 8294400 bytes fills 126.6 blocks and so takes
  // 127, or 8323072 bytes.
  const auto blocks = [&](uint64_t bytes) { return (bytes + block - 1) / block * block; };
  const uint64_t mattes = 8 * blocks(8294400) + blocks(2073600) + blocks(1024);
  // The largest pixel has 16 bytes: 33177600 bytes, or 507 blocks. With room for just one such
  // kind, the staging resources of the kinds overlap, and writing one can destroy what another
  // held.
  EXPECT_EQ(o.sharedOutputHeaps[0]->GetDesc().SizeInBytes, mattes + blocks(1920ull * 1080 * 16));
  for (size_t d = 0; d < n; ++d) {
    for (uint32_t k : existing(0, 0)) {
      // The device runs fastest in this index: kind 2 on device 1 is at 1 + 2 × 2 = 5. The mattes
      // below use the same layout, with 7 as the last of eight.
      ID3D12Resource* staging = o.sharedOutputTextures.at(d + k * n).get();
      ASSERT_TRUE(staging) << d << " " << k;
      EXPECT_EQ(gpu::testing::debugName(staging), std::string(kldx::outputName(k)) + " [shared]");
      EXPECT_TRUE(staging->GetDesc().Flags & D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER);
    }
    for (uint32_t k = 0; k < kldx::kOutputTypeCount; ++k) {
      if (core->isOutputUnused(k, core->outputMask)) {
        EXPECT_FALSE(o.sharedOutputTextures[d + k * n]) << k;
      }
    }
    EXPECT_EQ(gpu::testing::debugName(o.sharedMatteTextures.at(d + 7 * n).get()), "MultiMatte [shared]");
  }

  // The first device writes the exposure into device 1's heap; device 1
  // reads it from there as its own exposure buffer.
  ASSERT_EQ(o.sharedAutoExposureBuffers.size(), 2 * n);
  // The list has two entries per device: for device 1 these are slot 1 and slot 1 + n = 3.
  EXPECT_EQ(gpu::testing::debugName(o.sharedAutoExposureBuffers[1].get()), "Auto Exposure [shared main]");
  EXPECT_EQ(gpu::testing::debugName(o.sharedAutoExposureBuffers[3].get()), "Auto Exposure [shared]");
  EXPECT_EQ(o.autoExposureBuffers[1], o.sharedAutoExposureBuffers[3]);
  EXPECT_EQ(leastScene->autoExposureBuffers,
            (std::vector<ID3D12Resource*>{o.autoExposureBuffers[0].get(), o.sharedAutoExposureBuffers[3].get()}));
}

TEST_F(CoreOutputsTest, TwoNodesOfOneAdapterWriteTheFirstNodesOutputsDirectly) {
  makeCoreOn({adapter(0x10DE, L"Linked GPU", 2)});
  ASSERT_EQ(devices().size(), 2u);
  const kldx::RenderOutputs& o = core->outputs;
  // Nodes of one adapter can reach each other's memory, so neither heaps nor staging resources are
  // made.
  for (const auto& heap : o.sharedOutputHeaps) EXPECT_FALSE(heap);
  for (const auto& staging : o.sharedOutputTextures) EXPECT_FALSE(staging);
  ASSERT_TRUE(o.autoExposureBuffers[0] && o.autoExposureBuffers[1]);
  EXPECT_NE(o.autoExposureBuffers[0], o.autoExposureBuffers[1]);

  struct Case {
    size_t device;
    uint32_t creation, visible;
  };
  // The masks have one bit per node. Device 0 creates its output on node 1 and shows it to both (1
  // | 2 = 3), so device 1 can write it; device 1's own output stays visible to node 2 alone.
  for (const Case& c : {Case{0, 1, 3}, Case{1, 2, 2}}) {
    D3D12_HEAP_PROPERTIES heap{};
    ASSERT_EQ(core->outputs.output(c.device, 0, 4)->GetHeapProperties(&heap, nullptr), S_OK);
    EXPECT_EQ(heap.CreationNodeMask, c.creation) << c.device;
    EXPECT_EQ(heap.VisibleNodeMask, c.visible) << c.device;
  }
}

TEST_F(CoreOutputsTest, StagingThatCannotBePlacedFailsTheCall) {
  makeCore(2);
  // Device 1's twelve own outputs come first, then its first staging.
  const size_t owned = 2 * existing(1, 0).size();
  // Six kinds in two sets make twelve creations on device 1, so the thirteenth is the staging of
  // kind 0. The count depends on the order of creation: if staging came earlier, another resource
  // would fail.
  gpu::testing::failNth(d3dDevices[1].get(), gpu::testing::Operation::CreateResource, owned + 1, E_FAIL);
  EXPECT_FALSE(core->createOutputResources());
  EXPECT_TRUE(logged("Could not place the shared resource \"Normal & Depth [shared]\""));
  // Index 1 is device 1, kind 0; the failed placement leaves the slot empty.
  EXPECT_FALSE(core->outputs.sharedOutputTextures[1]);
}

}  // namespace
}  // namespace kldx_test
