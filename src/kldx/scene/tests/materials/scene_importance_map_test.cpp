// Importance maps of scene textures: the passes and their steps on device
// 0, the map's layout for known textures, the mean read back, the copies to
// a second node, and the scene's views and constants afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gpu/lights/importance_map_kernel.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "scene_fixture.h"

namespace {

namespace shaders = gpu::shaders;

std::string importanceDispatch(uint32_t width, uint32_t height) {
  return "DispatchRays('rayGenCreateImportanceMap', " + std::to_string(width) + ", " + std::to_string(height) +
         ", 1)";
}

float importanceLuminance(const std::array<float, 4>& rgba) {
  return 0.2126f * rgba[0] + 0.7152f * rgba[1] + 0.0722f * rgba[2];
}

// A finished map read back, addressed as the kernel lays it out.
struct ImportanceMapTexels {
  uint32_t width = 0, height = 0;
  std::vector<float> texels;

  float at(uint32_t x, uint32_t y) const { return texels[size_t{y} * (width + 32) + x]; }
  float rowDistribution(uint32_t x, uint32_t y) const { return at(x, y); }
  float rowTotal(uint32_t y) const { return at(width + shaders::kImportanceTotalsColumn, y); }
  float distributionOverRows(uint32_t y) const { return at(width + shaders::kImportanceRowDistributionColumn, y); }
  float summary(uint32_t k) const { return at(width + k, height); }
};

class ImportanceMapTest : public kldx_test::SceneTest {
 protected:
  // A w x h four-float scene texture of one colour on every device, in
  // generic read as finished textures are.
  int constantSource(uint32_t w, uint32_t h, const std::array<float, 4>& rgba) {
    const uint32_t rowBytes = (w * 16 + 255) / 256 * 256;
    std::vector<float> rows(size_t{rowBytes / 4} * h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) std::copy(rgba.begin(), rgba.end(), &rows[size_t{y} * rowBytes / 4 + x * 4]);
    }
    const std::vector<ComPtr<ID3D12Resource>> made =
        kldx_test::makeFloatTextures(devicePointers, devices.size(), w, h);
    for (size_t i = 0; i < devices.size(); ++i) {
      kldx::RenderDevice& d = device(i);
      ComPtr<ID3D12Resource> upload;
      kldx::createBufferResource(upload, d, rows.size() * 4, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_GENERIC_READ,
                                 kldx::heapProperties(D3D12_HEAP_TYPE_UPLOAD, d.nodeMask));
      kldx::fillBuffer(upload, rows.data(), rows.size() * 4);
      D3D12_TEXTURE_COPY_LOCATION from{};
      from.pResource = upload.get();
      from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      from.PlacedFootprint.Footprint = {DXGI_FORMAT_R32G32B32A32_FLOAT, w, h, 1, rowBytes};
      D3D12_TEXTURE_COPY_LOCATION to{};
      to.pResource = made[i].get();
      to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      kldx::CommandWrapper& wrapper = *d.directWrapper;
      wrapper.transition(made[i], D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
      wrapper.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
      wrapper.transition(made[i], D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
      wrapper.execute();
      wrapper.waitIdle();
    }
    textures.slots.push_back({true, made, DXGI_FORMAT_R32G32B32A32_FLOAT});
    newSlotInHeap();
    return static_cast<int>(textures.slots.size()) - 1;
  }

  // As the texture manager does for a new slot: the heap takes its view.
  void newSlotInHeap() {
    ++textures.generationCounter;
    scene->descriptors.ensureDescriptorHeap();
  }

  ImportanceMapTexels readMap(int slot, uint32_t w, uint32_t h, size_t deviceIndex = 0,
                              D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_GENERIC_READ) {
    const ComPtr<ID3D12Resource>& map = textures.slots.at(static_cast<size_t>(slot)).resources.at(deviceIndex);
    return {w, h, kldx_test::readFloatTexels(device(deviceIndex), map, w + 32, h + 4, state, 1)};
  }

  kldx::TextureHandle build(int source, uint32_t w, uint32_t h, int32_t mode, float* total = nullptr) {
    kldx::TextureHandle result;
    scene->textureBakes.createImportanceMap(result, kldx::TextureHandle{nullptr, source, false}, w, h, mode, total);
    return result;
  }

  void expectNoStateErrors() {
    for (const gpu::testing::Message& m : gpu::testing::takeMessages(d3dDevice.get())) {
      EXPECT_NE(m.id, gpu::testing::kMessageWrongBeforeState) << m.text;
      EXPECT_NE(m.id, gpu::testing::kMessageWrongState) << m.text;
    }
  }

  // The views and every device's constants are the frame's again.
  void expectSceneRestored() {
    for (size_t i = 0; i < devices.size(); ++i) {
      EXPECT_FALSE(scene->deviceData[i].tmpSAT[0]) << i;
      EXPECT_FALSE(scene->deviceData[i].tmpSAT[1]) << i;
    }
    expectFrameConstantsBack();
  }
};

class SceneImportanceMap : public ImportanceMapTest {};

// Pass 0, one dispatch per row step, pass 2, one column dispatch per row
// step of the totals, pass 4 and pass 5 over the extra columns.
TEST_F(SceneImportanceMap, EachPassAndStepIsOneDispatchOnDeviceZero) {
  textures.newTextureDevices = 1;
  makeReadyScene(8, 4);
  const int source = constantSource(4, 4, {1.0f, 1.0f, 1.0f, 1.0f});
  struct StepCase {
    uint32_t width, height, rowSteps, columnSteps;
  };
  for (const StepCase& c : {StepCase{1, 1, 0, 0}, StepCase{1000, 2, 10, 1}, StepCase{1024, 1, 10, 0},
                            StepCase{3, 5, 2, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    gpu::testing::clearJournal(d3dDevice.get());
    gpu::testing::recordJournal(d3dDevice.get(), true);
    const kldx::TextureHandle map = build(source, c.width, c.height, 1);
    gpu::testing::recordJournal(d3dDevice.get(), false);
    ASSERT_GE(map.index, 0);
    const D3D12_RESOURCE_DESC desc = textures.slots[static_cast<size_t>(map.index)].resources[0]->GetDesc();
    EXPECT_EQ(desc.Width, c.width + 32);
    EXPECT_EQ(desc.Height, c.height + 4u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R32_FLOAT);
    const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
    const auto count = [&journal](uint32_t w, uint32_t h) {
      return std::count(journal.begin(), journal.end(), importanceDispatch(w, h));
    };
    if (c.width == 1) {
      // The full and the column passes have the same size.
      EXPECT_EQ(count(1, c.height), 2 + c.rowSteps + c.columnSteps + 1);
    } else {
      EXPECT_EQ(count(c.width, c.height), 2 + c.rowSteps);
      EXPECT_EQ(count(1, c.height), c.columnSteps + 1);
    }
    EXPECT_EQ(count(32, c.height + 1), 1);
    // Within the 1000-wide rows of one colour every prefix step counted, the
    // last one writing the totals.
    const ImportanceMapTexels texels = readMap(map.index, c.width, c.height);
    for (uint32_t y = 0; y < c.height; ++y) {
      EXPECT_NEAR(texels.rowTotal(y), static_cast<float>(c.width), 1e-3f * static_cast<float>(c.width)) << y;
      EXPECT_FLOAT_EQ(texels.rowDistribution(c.width - 1, y), 1.0f) << y;
      EXPECT_NEAR(texels.rowDistribution(c.width / 2, y), static_cast<float>(c.width / 2 + 1) / c.width, 1e-5f);
    }
  }
  expectNoStateErrors();
}

// A texture of one colour: uniform distributions, the luminance as mean
// and the guides at the uniform distribution's columns and rows.
TEST_F(SceneImportanceMap, ConstantTextureGivesUniformDistributionsAndItsLuminance) {
  textures.newTextureDevices = 1;
  makeReadyScene(8, 4);
  const std::array<float, 4> colour{0.5f, 2.0f, 1.0f, 1.0f};
  const float luminance = importanceLuminance(colour);
  const int source = constantSource(16, 8, colour);
  float mean = -1.0f;
  const kldx::TextureHandle map = build(source, 8, 4, 1, &mean);
  ASSERT_GE(map.index, 0);
  EXPECT_FLOAT_EQ(mean, luminance);
  const ImportanceMapTexels t = readMap(map.index, 8, 4);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 8; ++x) EXPECT_FLOAT_EQ(t.rowDistribution(x, y), (x + 1) / 8.0f) << x << "," << y;
    EXPECT_FLOAT_EQ(t.rowTotal(y), 8 * luminance);
    EXPECT_FLOAT_EQ(t.distributionOverRows(y), (y + 1) / 4.0f);
  }
  EXPECT_FLOAT_EQ(t.summary(0), 32 * luminance);
  EXPECT_FLOAT_EQ(t.summary(1), luminance);
  EXPECT_EQ(t.summary(2), 8.0f);
  EXPECT_EQ(t.summary(3), 4.0f);
  for (uint32_t g = 0; g < shaders::kImportanceGuideEntries; ++g) {
    const float target = static_cast<float>(g) / shaders::kImportanceGuideEntries;
    // The first column x with (x + 1) / 8 >= target, and likewise for rows.
    const float column = std::max(0.0f, std::ceil(target * 8.0f) - 1.0f);
    const float row = std::max(0.0f, std::ceil(target * 4.0f) - 1.0f);
    EXPECT_EQ(t.at(8 + shaders::kImportanceGuideColumn + g, 2), column) << g;
    EXPECT_EQ(t.at(8 + shaders::kImportanceGuideColumn + g, 4), row) << g;
  }
  expectNoStateErrors();
  expectSceneRestored();
}

// The environment's mode weights each row by the cosine of its latitude.
TEST_F(SceneImportanceMap, EnvironmentRowsAreWeightedByTheCosineOfTheirLatitude) {
  textures.newTextureDevices = 1;
  makeReadyScene(8, 4);
  const int source = constantSource(8, 8, {1.0f, 1.0f, 1.0f, 1.0f});
  float mean = 0.0f;
  const kldx::TextureHandle map = build(source, 4, 8, 0, &mean);
  ASSERT_GE(map.index, 0);
  const ImportanceMapTexels t = readMap(map.index, 4, 8);
  float sum = 0.0f;
  for (uint32_t y = 0; y < 8; ++y) {
    const float weight = std::sin(std::numbers::pi_v<float> * (static_cast<float>(y) + 0.5f) / 8.0f);
    EXPECT_NEAR(t.rowTotal(y), 4.0f * weight, 1e-5f) << y;
    sum += 4.0f * weight;
  }
  EXPECT_NEAR(mean, sum / 32.0f, 1e-5f);
  // The rows near the poles weigh least: the distribution over the rows
  // climbs slowest at both ends.
  EXPECT_LT(t.distributionOverRows(0), 1.0f / 8.0f);
  EXPECT_GT(t.distributionOverRows(6), 7.0f / 8.0f);
  EXPECT_FLOAT_EQ(t.distributionOverRows(7), 1.0f);
}

// A texture without light: every distribution uniform, a mean of 0.
TEST_F(SceneImportanceMap, BlackTextureFallsBackToUniformDistributions) {
  textures.newTextureDevices = 1;
  makeReadyScene(8, 4);
  const int source = constantSource(4, 4, {0.0f, 0.0f, 0.0f, 1.0f});
  float mean = -1.0f;
  const kldx::TextureHandle map = build(source, 4, 2, 1, &mean);
  ASSERT_GE(map.index, 0);
  EXPECT_EQ(mean, 0.0f);
  const ImportanceMapTexels t = readMap(map.index, 4, 2);
  EXPECT_FLOAT_EQ(t.rowDistribution(1, 1), 0.5f);
  EXPECT_FLOAT_EQ(t.distributionOverRows(0), 0.5f);
  EXPECT_EQ(t.summary(0), 0.0f);
}

// No texture: the empty handle, no pass, no mean.
TEST_F(SceneImportanceMap, MapMissingOnADeviceGivesTheEmptyHandle) {
  makeReadyScene(8, 4);
  textures.newTextureDevices = 0;
  gpu::testing::clearJournal(d3dDevice.get());
  gpu::testing::recordJournal(d3dDevice.get(), true);
  float mean = 3.0f;
  const kldx::TextureHandle map = build(0, 4, 4, 1, &mean);
  gpu::testing::recordJournal(d3dDevice.get(), false);
  EXPECT_EQ(map.index, -1);
  EXPECT_TRUE(map.countsAsUsed);
  EXPECT_EQ(mean, 3.0f);
  const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), importanceDispatch(4, 4)), 0);
}

// Two nodes of one device: device 1 copies device 0's map directly and
// keeps its own in unordered access; device 0's stays a copy source.
class SceneImportanceMapOnTwoNodes : public ImportanceMapTest {
 protected:
  int nodeCount() const override { return 2; }
};

TEST_F(SceneImportanceMapOnTwoNodes, SecondNodeGetsTheSameMap) {
  textures.newTextureDevices = 2;
  makeReadyScene(8, 4);
  const int source = constantSource(8, 8, {1.0f, 0.5f, 0.25f, 1.0f});
  textures.released.clear();
  float mean = 0.0f;
  const kldx::TextureHandle map = build(source, 5, 3, 1, &mean);
  ASSERT_GE(map.index, 0);
  EXPECT_EQ(textures.slots[static_cast<size_t>(map.index)].resources.size(), 2u);
  const ImportanceMapTexels first = readMap(map.index, 5, 3, 0, D3D12_RESOURCE_STATE_COPY_SOURCE);
  const ImportanceMapTexels second = readMap(map.index, 5, 3, 1, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_EQ(first.texels, second.texels);
  EXPECT_FLOAT_EQ(second.summary(1), mean);
  EXPECT_FLOAT_EQ(second.rowDistribution(4, 2), 1.0f);
  // Only the creation reference went back: the handle holds its own.
  EXPECT_EQ(textures.released, std::vector<int>{map.index});
  expectNoStateErrors();
  expectSceneRestored();
}

TEST_F(SceneImportanceMapOnTwoNodes, MapOnOneDeviceOnlyIsGivenBack) {
  textures.newTextureDevices = 1;
  makeReadyScene(8, 4);
  textures.released.clear();
  const size_t slot = textures.slots.size();
  const kldx::TextureHandle map = build(-1, 4, 4, 1);
  EXPECT_EQ(map.index, -1);
  EXPECT_EQ(textures.released, std::vector<int>{static_cast<int>(slot)});
}

// Two adapters: the map goes to the other adapter through a shared heap on
// device 0, unless device 0's budget cannot hold that heap.
class SceneImportanceMapOnTwoAdapters : public ImportanceMapTest {
 protected:
  std::vector<gpu::AdapterConfig> moreAdapters() const override { return {gpu::AdapterConfig{}}; }

  UINT64 allocationBytes(const D3D12_RESOURCE_DESC& desc) {
    return device(0).device->GetResourceAllocationInfo(device(0).nodeMask, 1, &desc).SizeInBytes;
  }
  // The shared heap's size for a w x h importance map.
  UINT64 sharedHeapBytes(uint32_t w, uint32_t h) {
    return allocationBytes({D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, w + 32, h + 4, 1, 1, DXGI_FORMAT_R32_FLOAT,
                            {1, 0}, D3D12_TEXTURE_LAYOUT_ROW_MAJOR, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER});
  }
  UINT64 mapTextureBytes(uint32_t w, uint32_t h) {
    return allocationBytes({D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, w + 32, h + 4, 1, 1, DXGI_FORMAT_R32_FLOAT,
                            {1, 0}, D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS});
  }
};

TEST_F(SceneImportanceMapOnTwoAdapters, OtherAdapterCopiesTheMapThroughTheSharedHeap) {
  ASSERT_EQ(devices.size(), 2u);
  ASSERT_NE(device(0).device.get(), device(1).device.get());
  textures.newTextureDevices = 2;
  makeReadyScene(8, 4);
  const int source = constantSource(8, 8, {0.25f, 0.5f, 1.0f, 1.0f});
  const UINT64 heapsBefore = gpu::testing::liveObjects(d3dDevice.get(), gpu::testing::ObjectKind::Heap);
  float mean = 0.0f;
  const kldx::TextureHandle map = build(source, 6, 5, 1, &mean);
  ASSERT_GE(map.index, 0);
  const ImportanceMapTexels first = readMap(map.index, 6, 5, 0, D3D12_RESOURCE_STATE_COPY_SOURCE);
  const ImportanceMapTexels second = readMap(map.index, 6, 5, 1, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_EQ(first.texels, second.texels);
  EXPECT_FLOAT_EQ(second.summary(1), mean);
  // The shared heap lives only for the call.
  EXPECT_EQ(gpu::testing::liveObjects(d3dDevice.get(), gpu::testing::ObjectKind::Heap), heapsBefore);
  expectNoStateErrors();
  expectSceneRestored();
}

// The second adapter cannot place its share of the heap: its map would be
// read unfilled, so the call fails as a shortfall does.
TEST_F(SceneImportanceMapOnTwoAdapters, AnAdapterLeftWithoutItsCopyFailsTheMap) {
  textures.newTextureDevices = 2;
  makeReadyScene(8, 4);
  const int source = constantSource(8, 8, {0.25f, 0.5f, 1.0f, 1.0f});
  textures.released.clear();
  const size_t slot = textures.slots.size();
  // The second creation on that adapter is its placed map (the first is
  // its own map texture).
  gpu::testing::failNth(device(1).device.get(), gpu::testing::Operation::CreateResource, 2, E_OUTOFMEMORY);
  const kldx::TextureHandle map = build(source, 6, 5, 1);
  EXPECT_EQ(map.index, -1);
  EXPECT_EQ(textures.released, std::vector<int>{static_cast<int>(slot)});
  expectSceneRestored();
}

// Device 0's budget holds the map and the working texture but not the
// shared heap besides.
TEST_F(SceneImportanceMapOnTwoAdapters, ShortOfBudgetLogsTheShortfallAndGivesTheEmptyHandle) {
  constexpr uint32_t kShortWidth = 160, kShortHeight = 100;
  textures.newTextureDevices = 2;
  makeReadyScene(8, 4);
  const int source = constantSource(8, 8, {1.0f, 1.0f, 1.0f, 1.0f});
  const UINT64 heapBytes = sharedHeapBytes(kShortWidth, kShortHeight);
  const UINT64 textureBytes = mapTextureBytes(kShortWidth, kShortHeight);
  DXGI_QUERY_VIDEO_MEMORY_INFO memory{};
  device(0).adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory);
  const UINT64 room = 2 * textureBytes + heapBytes / 4;
  ASSERT_GT(memory.Budget, memory.CurrentUsage + room);
  // Rounded down to whole 64 KiB, so what is left stays below the heap.
  const UINT64 fillerBytes = (memory.Budget - memory.CurrentUsage - room) / 65536 * 65536;
  ASSERT_LT(room + 65536, 2 * textureBytes + heapBytes);
  ComPtr<ID3D12Resource> filler;
  kldx::createBufferResource(filler, device(0), fillerBytes, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                             kldx::heapProperties(D3D12_HEAP_TYPE_DEFAULT, device(0).nodeMask));
  ASSERT_TRUE(filler);
  device(0).defaultMemory.setSafeAllocations(true);
  textures.released.clear();
  const size_t slot = textures.slots.size();
  kldx_test::LogCapture log;
  const kldx::TextureHandle map = build(source, kShortWidth, kShortHeight, 1);
  device(0).defaultMemory.setSafeAllocations(false);
  EXPECT_EQ(map.index, -1);
  EXPECT_EQ(textures.released, std::vector<int>{static_cast<int>(slot)});
  const std::string prefix = "ERROR: Not enough memory for shared EIM buffers (";
  const std::string suffix = " available, " + std::to_string(heapBytes) + " required)";
  bool found = false;
  for (const std::string& line : log.texts()) {
    if (line.rfind(prefix, 0) != 0 || line.find(suffix) == std::string::npos) continue;
    found = true;
    // Budget less usage, with the two textures in it.
    const long long available = std::stoll(line.substr(prefix.size()));
    EXPECT_LT(available, static_cast<long long>(heapBytes)) << line;
    EXPECT_GE(available, static_cast<long long>(heapBytes / 4)) << line;
  }
  EXPECT_TRUE(found);
  expectSceneRestored();
}

// Baked light textures get their map and average: the untextured disc's
// mask is white inside the circle the square holds and black outside, so
// its average is the share of texel centres inside it, and each row's
// total is its luminance.
TEST_F(SceneImportanceMap, BakedLightTexturesGetTheirMapAndAverage) {
  textures.newTextureDevices = 1;
  makeReadyScene(8, 4);
  kldx::SceneLightSet lights(*scene, nullptr);
  const int32_t baked = lights.createBakeTexture(8);
  ASSERT_GE(baked, 0);
  lights.bakeTexture(baked, kldx::kMaterialNoneId, 3, 8);
  ++textures.generationCounter;
  float average = 0.0f;
  const int32_t map = lights.createImportanceMap(baked, 8, average);
  ASSERT_GE(map, 0);
  const auto inside = [](uint32_t x, uint32_t y) {
    const float u = (x + 0.5f) / 8 - 0.5f, v = (y + 0.5f) / 8 - 0.5f;
    return u * u + v * v <= 0.25f;
  };
  int insideCount = 0;
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) insideCount += inside(x, y) ? 1 : 0;
  }
  EXPECT_NEAR(average, insideCount / 64.0f, 1e-5f);
  const ImportanceMapTexels t = readMap(map, 8, 8);
  for (uint32_t y = 0; y < 8; ++y) {
    float expectedTotal = 0.0f;
    for (uint32_t x = 0; x < 8; ++x) {
      const float c = inside(x, y) ? 1.0f : 0.0f;
      expectedTotal += importanceLuminance({c, c, c, 1});
    }
    EXPECT_NEAR(t.rowTotal(y), expectedTotal, 1e-4f) << y;
  }
  // The corners' rows hold less than the middle ones.
  EXPECT_LT(t.rowTotal(0), t.rowTotal(4));
  expectSceneRestored();
}

// The render core's environment map: the adapter's slot of a mode-0 map.
TEST_F(SceneImportanceMap, RenderCoreEnvironmentMapComesFromTheScene) {
  textures.newTextureDevices = 1;
  makeReadyScene(8, 4);
  const int source = constantSource(8, 4, {1.0f, 1.0f, 1.0f, 1.0f});
  kldx::SceneRenderingAdapter adapter(std::move(scene));
  const int32_t map = adapter.createImportanceMap(source, 16);
  ASSERT_GE(map, 0);
  const D3D12_RESOURCE_DESC desc = textures.slots[static_cast<size_t>(map)].resources[0]->GetDesc();
  EXPECT_EQ(desc.Width, 48u);
  EXPECT_EQ(desc.Height, 20u);
  const std::vector<float> texels = kldx_test::readFloatTexels(
      device(), textures.slots[static_cast<size_t>(map)].resources[0], 48, 20, D3D12_RESOURCE_STATE_GENERIC_READ, 1);
  // Latitude weighting: the first row's total is below the middle row's.
  EXPECT_LT(texels[16], texels[8 * 48 + 16]);
}

}  // namespace
