// The texture manager on the software GPU: mip chains against a CPU
// reference, residency by usage, settings and feedback, the info records,
// created textures and allocation failures.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kldx/textures/texture_manager.h"
#include "kutils/threads/thread_manager.h"
#include "render_device_fixture.h"
#include "texture_test_support.h"

namespace {

using kldx::TextureHandle;
using kldx::TextureManager;
using kldx::TextureResidencyResult;
using kldx::TextureResidencySettings;
using namespace kldx_test;

// Gives each test a manager on the software device with the mip pass ready, since loading a
// texture builds its mip chain on the GPU. Pixels come from a temporary folder, and the chain, the
// residency and the info records are then read back through the manager.
class TextureGpuTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    device().passes.mips.init(&device());
    ASSERT_TRUE(device().passes.mips.pipelineState());
    manager = std::make_unique<TextureManager>(devicePointers, &pool);
  }
  // The manager and the mip pass both hold objects of the device, so they are dropped here, the
  // manager first.
  void releaseAll() override {
    manager.reset();
    device().passes.mips = kldx::GenerateMipsPass{};
  }
  kldx::DeviceIdentity identity() const override {
    kldx::DeviceIdentity id = RenderDeviceTest::identity();
    id.memorySize = 64ull << 20;
    return id;
  }

  // A 256 x 128 RGBA image whose colour and alpha vary, so nothing is reduced.
  TextureHandle loadRamp() {
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < 128; ++y) {
      for (uint32_t x = 0; x < 256; ++x) {
        // The shifts bind tighter than |, so this packs red x, green 2y, blue x + 3y and an alpha
        // from 128 to 191. The alpha is never opaque and the colour is not grey, so all four
        // channels are kept.
        texels.push_back((x & 255) << 24 | ((y * 2) & 255) << 16 | ((x + 3 * y) & 255) << 8 | (128 + (x % 64)));
      }
    }
    writePng(folder.path() / "ramp.png", 256, 128, texels);
    const TextureHandle h = manager->addTextureFromFile("ramp.png", &resolver, {}, nullptr);
    // Adding the file only hands out a handle; the pixels and the mip chain are there after this
    // call. The caller owns the reference and has to release it.
    manager->loadPendingTextures(false, nullptr, nullptr);
    return h;
  }
  kldx::TextureData copyOf(int32_t index) {
    // The copy is made inside the callback and returned by value, so a test never holds a pointer
    // to the slot after withSlot returns.
    return manager->withSlot(index, [](const TextureManager::TextureSlot* s) {
      kldx::TextureData d = s->data;
      return d;
    });
  }

  TempFolder folder;
  FolderResolver resolver{folder.path()};
  KUtils::WinThreadManager pool{nullptr};
  std::unique_ptr<TextureManager> manager;
};

TEST_F(TextureGpuTest, MipChainMatchesTheCpuBoxFilter) {
  const TextureHandle h = loadRamp();
  const kldx::TextureData data = copyOf(h.index);
  ASSERT_EQ(data.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  // Halving 256 down to 1 takes eight steps, so there are nine levels with level 0. The height
  // reaches 1 a step earlier and stays there.
  ASSERT_EQ(data.levelCount, 9u);
  EXPECT_EQ(data.lastLevel, 2u);
  const uint32_t widths[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
  const uint32_t heights[] = {128, 64, 32, 16, 8, 4, 2, 1, 1};
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(data.widths[i], widths[i]) << i;
    EXPECT_EQ(data.heights[i], heights[i]) << i;
    EXPECT_EQ(data.rowPitches[i] % 256, 0u);
  }
  // The chain was made on the GPU but read back into mipData. No texture stays on the device until
  // updateResidency asks for one.
  for (const auto& r : data.resources) EXPECT_EQ(r.get(), nullptr);
  EXPECT_EQ(data.residentFirstLevel, -1);

  // The CPU chain: every level the mean of 2 x 2 texels of the one above.
  std::vector<float> level(size_t{256} * 128 * 4);
  for (uint32_t y = 0; y < 128; ++y) {
    for (uint32_t x = 0; x < 256 * 4; ++x) level[y * 1024 + x] = data.pixels8[static_cast<int32_t>(y * 1024 + x)];
  }
  uint32_t w = 256;
  uint32_t hgt = 128;
  for (uint32_t i = 1; i <= 3; ++i) {
    const uint32_t nw = w / 2;
    const uint32_t nh = hgt / 2;
    std::vector<float> next(size_t{nw} * nh * 4);
    for (uint32_t y = 0; y < nh; ++y) {
      for (uint32_t x = 0; x < nw; ++x) {
        for (uint32_t c = 0; c < 4; ++c) {
          // The reference levels are tightly packed, w * 4 floats a row. The levels read back are
          // padded, so they are addressed through mipOffsets and rowPitches instead.
          auto at = [&](uint32_t xx, uint32_t yy) { return level[(size_t{yy} * w + xx) * 4 + c]; };
          next[(size_t{y} * nw + x) * 4 + c] =
              (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4;
          const uint8_t gpu = data.mipData[static_cast<int32_t>(data.mipOffsets[i] + size_t{y} * data.rowPitches[i] +
                                                                 size_t{x} * 4 + c)];
          // The reference keeps fractions from level to level, while the GPU rounds each level to
          // bytes before it makes the next. The two may therefore drift apart by about one step.
          ASSERT_NEAR(gpu, next[(size_t{y} * nw + x) * 4 + c], 1.01) << "level " << i << " texel " << x << "," << y;
        }
      }
    }
    level = std::move(next);
    w = nw;
    hgt = nh;
  }
  h.release();
}

TEST_F(TextureGpuTest, ResidencyFollowsUsageSettingsAndFeedback) {
  LockedLogCapture log;
  const TextureHandle h = loadRamp();
  auto resident = [&] {
    return manager->withSlot(h.index, [](const TextureManager::TextureSlot* s) {
      return std::make_pair(s->data.residentFirstLevel, s->data.residentLastLevel);
    });
  };
  const TextureResidencySettings dynamic;
  TextureResidencyResult result;
  EXPECT_TRUE(manager->updateResidency(result, false, dynamic));
  // Nothing sampled it yet: its coarsest kept level alone.
  EXPECT_EQ(resident(), std::make_pair(2, 2));
  EXPECT_TRUE(result.gpuTexturesChanged);
  EXPECT_TRUE(result.sharperLevelsResident);
  EXPECT_NE(manager->getTextureResource(h.index, 0).get(), nullptr);
  bool logged = false;
  for (const auto& [text, level] : log.lines()) {
    // The uploaded size stands between the two searched pieces and is left out of the comparison.
    if (text.find("Freed 0.00 K bytes of unused textures and uploaded ") == 0 &&
        text.find("for 1 newly used texture(s)") != std::string::npos) {
      logged = level == kldx::LogDev;
    }
  }
  EXPECT_TRUE(logged);

  // No change: no pass.
  result = {};
  EXPECT_FALSE(manager->updateResidency(result, false, dynamic));
  EXPECT_FALSE(result.gpuTexturesChanged);

  // The GPU sampled level 1 often enough.
  std::vector<uint32_t> records(10, 0);
  // Two records of five words: the finest level sampled, then counts for levels 0 to 3. Word 2
  // gives the first record 60 samples at level 1. Words 8 and 9 give the second 30 each at levels
  // 2 and 3, so its minLevel is 2 but its thresholdLevel is 3.
  records[0] = 1;
  records[2] = 60;
  records[5] = 2;
  records[8] = 30;
  records[9] = 30;
  kldx::GPUResourceRef readBack;
  device().uploadMemory.newBufferResource(readBack, kldx::MemoryTier::Temp0, 40, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                          D3D12_RESOURCE_STATE_GENERIC_READ, KUtils::CharString{}, "feedback");
  kldx::fillBuffer(readBack.getResource(), records.data(), 40);
  // 7 names the feedback source, the key under which the table is read and later removed. 10 is
  // the number of words, enough for two records.
  manager->updateMipFeedback(true, 7, readBack, 10);
  const auto table = manager->mipFeedbackTable(7);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].minLevel, 1);
  EXPECT_EQ(table[0].thresholdLevel, 1);
  EXPECT_EQ(table[1].minLevel, 2);
  EXPECT_EQ(table[1].thresholdLevel, 3);
  result = {};
  manager->updateResidency(result, true, dynamic);
  EXPECT_EQ(resident(), std::make_pair(1, 2));
  EXPECT_TRUE(result.sharperLevelsResident);

  // Dynamic textures off: level 0 alone.
  result = {};
  manager->updateResidency(result, false, TextureResidencySettings{false, true, false});
  EXPECT_TRUE(result.sharperLevelsResident);
  // The range is replaced, not extended: levels 1 and 2, resident a moment ago, are gone.
  EXPECT_EQ(resident(), std::make_pair(0, 0));

  // Unused: the GPU copy goes, the CPU copy stays.
  manager->addUsage(h.index, -1);
  result = {};
  manager->updateResidency(result, false, TextureResidencySettings{false, true, false});
  EXPECT_TRUE(result.gpuTexturesChanged);
  EXPECT_EQ(resident(), std::make_pair(-1, -1));
  EXPECT_EQ(manager->getTextureResource(h.index, 0).get(), nullptr);
  EXPECT_GT(copyOf(h.index).pixels8.count(), 0);
  manager->removeMipFeedbackSource(7);
  EXPECT_TRUE(manager->mipFeedbackTable(7).empty());
  // Gives back the use taken away above, so the counter is balanced again before the handle is
  // released.
  manager->addUsage(h.index, 1);
  h.release();
}

TEST_F(TextureGpuTest, InfoRecordsReadBack) {
  // With no textures the update succeeds without creating a buffer, so callers must expect a null
  // resource.
  EXPECT_TRUE(manager->updateTextureInfoBuffer());
  EXPECT_EQ(manager->infoTextureCount(), 0u);
  EXPECT_EQ(manager->deviceEntry(0).infoGpu.getResource().get(), nullptr);

  const TextureHandle h = loadRamp();
  TextureResidencyResult result;
  manager->updateResidency(result, false, TextureResidencySettings{});
  ASSERT_TRUE(manager->updateTextureInfoBuffer());
  // Holding a reference keeps the old buffer alive, so a rebuilt one cannot land at the same
  // address and pass for it in the comparisons below.
  const ComPtr<ID3D12Resource> built = manager->deviceEntry(0).infoGpu.getResource();
  auto records = [&] {
    // The recorded commands have to run and finish before the buffer is read; otherwise the read
    // could see old contents. One record is five 32-bit words, 20 bytes.
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    const std::vector<uint8_t> bytes = readBack(device(), manager->deviceEntry(0).infoGpu.getResource().get(), 20);
    std::vector<int32_t> words(5);
    std::memcpy(words.data(), bytes.data(), 20);
    return words;
  };
  EXPECT_EQ(manager->infoTextureCount(), 1u);
  // Channel code 3, resident, sRGB-encoded (an 8-bit PNG's default).
  EXPECT_EQ(records(), (std::vector<int32_t>{3 | 4 | 8, 256, 128, 128, 2}));
  // Nothing changed: nothing rebuilt.
  ASSERT_TRUE(manager->updateTextureInfoBuffer());
  EXPECT_EQ(manager->deviceEntry(0).infoGpu.getResource().get(), built.get());
  // The last reference goes: the record empties.
  h.release();
  ASSERT_TRUE(manager->updateTextureInfoBuffer());
  // The record is emptied in a new buffer, not overwritten in the old one.
  EXPECT_NE(manager->deviceEntry(0).infoGpu.getResource().get(), built.get());
  EXPECT_EQ(records(), (std::vector<int32_t>{0, 0, 0, 0, -1}));
}

TEST_F(TextureGpuTest, FailedInfoBuildIsRetried) {
  const TextureHandle h = loadRamp();
  // Armed after the texture is loaded, because building the mip chain creates resources too and
  // would use up the failure. The 1 makes the very next creation fail.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 1, E_OUTOFMEMORY);
  EXPECT_FALSE(manager->updateTextureInfoBuffer());
  for (const auto& m : gpu::testing::takeMessages(d3dDevice.get())) EXPECT_NE(m.text.find("Create"), std::string::npos);
  // Nothing has changed since the failed call, so this succeeds only if the failure left the
  // rebuild pending.
  EXPECT_TRUE(manager->updateTextureInfoBuffer());
  EXPECT_NE(manager->deviceEntry(0).infoGpu.getResource().get(), nullptr);
  EXPECT_EQ(manager->infoTextureCount(), 1u);
  h.release();
}

TEST_F(TextureGpuTest, FailedReadBackKeepsLevelZero) {
  // The level-0 upload maps its upload buffer first; the read-back is next.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, 2, E_FAIL);
  // The failure has to be armed before this load, as the read-back happens during it. The texture
  // then falls back to level 0 alone instead of being lost.
  const TextureHandle h = loadRamp();
  gpu::testing::takeMessages(d3dDevice.get());
  const kldx::TextureData data = copyOf(h.index);
  EXPECT_EQ(data.levelCount, 1u);
  EXPECT_EQ(data.lastLevel, 0u);
  EXPECT_EQ(data.mipData.count(), 0);
  EXPECT_EQ(data.widths[0], 256u);
  EXPECT_EQ(data.pixels8.count(), 256 * 4 * 128);
  // Level 0 alone still reaches the GPU.
  TextureResidencyResult result;
  manager->updateResidency(result, false, TextureResidencySettings{});
  EXPECT_NE(manager->getTextureResource(h.index, 0).get(), nullptr);
  h.release();
}

TEST_F(TextureGpuTest, BrokenFileReadsAsNoTexture) {
  LockedLogCapture log;
  std::FILE* f = std::fopen((folder.path() / "broken.png").c_str(), "wb");
  // The signature is that of a PNG but no valid chunk follows, so the failure comes from decoding
  // and not from an unknown file type.
  std::fputs("\x89PNG\r\n\x1a\n broken", f);
  std::fclose(f);
  // The handle is given out before the file is read, so a broken file shows up only in the log and
  // as a slot without a resource.
  const TextureHandle h = manager->addTextureFromFile("broken.png", &resolver, {}, nullptr);
  manager->loadPendingTextures(false, nullptr, nullptr);
  int failures = 0;
  for (const auto& [text, level] : log.lines()) failures += text.rfind("Loading '", 0) == 0 && level == kldx::LogError;
  EXPECT_EQ(failures, 1);
  TextureResidencyResult result;
  // Even a forced update creates nothing for the slot, and its info record reads the same as that
  // of a released texture.
  manager->updateResidency(result, true, TextureResidencySettings{});
  EXPECT_EQ(manager->getTextureResource(h.index, 0).get(), nullptr);
  ASSERT_TRUE(manager->updateTextureInfoBuffer());
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  const std::vector<uint8_t> bytes = readBack(device(), manager->deviceEntry(0).infoGpu.getResource().get(), 20);
  std::vector<int32_t> words(5);
  std::memcpy(words.data(), bytes.data(), 20);
  EXPECT_EQ(words, (std::vector<int32_t>{0, 0, 0, 0, -1}));
  h.release();
}

TEST_F(TextureGpuTest, CreatedTexturesAndAllocationFailures) {
  LockedLogCapture log;
  std::vector<ComPtr<ID3D12Resource>> resources;
  const TextureHandle h = manager->createTexture(64, 32, 4, 32, true, &resources, false, true, 1);
  ASSERT_EQ(h.index, 0);
  ASSERT_EQ(resources.size(), devices.size());
  EXPECT_EQ(resources[0]->GetDesc().Format, DXGI_FORMAT_R32G32B32A32_FLOAT);
  EXPECT_EQ(manager->getTextureResource(0, 0).get(), resources[0].get());
  // Drops the test's own references, and lets the check after the failed creation show that
  // nothing was added to the list.
  resources.clear();

  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 1, E_OUTOFMEMORY);
  EXPECT_TRUE(manager->createTexture(16, 16, 1, 8, false, &resources, false, true, 1).empty());
  EXPECT_TRUE(resources.empty());
  bool reported = false;
  for (const auto& [text, level] : log.lines()) {
    reported |= text == "ERROR: Failed to allocate memory for texture #1 on device #0";
  }
  EXPECT_TRUE(reported);
  // The failed texture's index is handed out again.
  const TextureHandle next = manager->createTexture(16, 16, 1, 8, false, nullptr, false, true, 1);
  EXPECT_EQ(next.index, 1);

  // Pixels shorter than their rows claim are never uploaded.
  KUtils::SharedArray<float> few;
  // 64 floats are 256 bytes, a single row at the pitch given below. A texture of 16 rows would
  // need 16 * 256 = 4096 bytes, so the upload is refused instead of reading past the array.
  few.allocate(64);
  next.retain();
  manager->setTexturePixels(next, few, 256);
  TextureResidencyResult result;
  manager->updateResidency(result, true, TextureResidencySettings{});
  EXPECT_EQ(manager->getTextureResource(next.index, 0).get(), nullptr);
  next.release();
  h.release();
}

TEST_F(TextureGpuTest, ResidencyUploadFailureIsRetried) {
  LockedLogCapture log;
  const TextureHandle h = loadRamp();
  // Armed after loading, so the failure hits the upload of updateResidency and not the mip chain.
  // The CPU copy remains, which is what makes a second attempt possible.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 1, E_OUTOFMEMORY);
  TextureResidencyResult result;
  manager->updateResidency(result, false, TextureResidencySettings{});
  EXPECT_EQ(manager->getTextureResource(h.index, 0).get(), nullptr);
  int reported = 0;
  for (const auto& [text, level] : log.lines()) reported += text == "Failed to allocate GPU memory for 1 textures !";
  EXPECT_EQ(reported, 1);
  // The pass is forced, because the texture's usage has not changed since the failed attempt.
  manager->updateResidency(result, true, TextureResidencySettings{});
  EXPECT_NE(manager->getTextureResource(h.index, 0).get(), nullptr);
  h.release();
}

}  // namespace
