/*
 * Checks the bake of a sky model into a square float texture: the table and parameter buffers each
 * device gets, the texels written, the resource states passed through and the texture slots taken
 * and returned. The fixture installs the bake pass and hands the bake a texture maker that logs
 * its calls. A bake is then recorded, submitted and waited for before its texels are read back.
 * Texels are held against the CPU model, dispatches and barriers against the device's journal.
 * Resources have to be created before a bake is recorded, and the bake is dropped only once its
 * devices are idle.
 */
#include "kldx/scene/environment/sky_bake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/sky/sky_bake_kernel.h"
#include "gpu/testing.h"
#include "kldx/lights/sun_sky/sun_sky_model.h"
#include "render_device_fixture.h"
#include "scene_fixture.h"

namespace {

using gpu::shaders::SkyParameters;
using kldx::kSkyBakeResolution;

// Textures made on the first `devicesWithTexture` devices (all of them by
// default); every call is logged.
class FakeTextures final : public kldx::TextureCreation {
 public:
  // Keeps a reference to the list, so each createTexture sees the devices it holds at that moment,
  // not those present when the fixture was constructed.
  explicit FakeTextures(std::vector<kldx::RenderDevice*>& devices) : devices_(devices) {}

  int createTexture(uint32_t width, uint32_t height, uint32_t channels, uint32_t bits, bool unorderedAccess,
                    std::vector<ComPtr<ID3D12Resource>>& perDevice) override {
    // Slots count up and are not reused, so the log tells a new texture from a released one: a
    // second create gets slot 1 even if slot 0 was given back.
    const int slot = nextSlot++;
    calls.push_back("create " + std::to_string(slot) + " " + std::to_string(width) + "x" + std::to_string(height) +
                    " " + std::to_string(channels) + "x" + std::to_string(bits) + (unorderedAccess ? " uav" : ""));
    perDevice = kldx_test::makeFloatTextures(devices_, devicesWithTexture, width, height);
    return slot;
  }
  void releaseTexture(int slot) override { calls.push_back("release " + std::to_string(slot)); }

  // Above the device counts used here, so by default no device goes without; a test lowers it
  // before create() to make the texture fall short.
  size_t devicesWithTexture = 100;
  int nextSlot = 0;
  std::vector<std::string> calls;

 private:
  std::vector<kldx::RenderDevice*>& devices_;
};

// A clear day of the first sky model, the sun 30 degrees up.
kldx::SunSkyModel daySkyModel() {
  kldx::SunSkyParams params;
  // 0.5236 rad is 30 degrees, so the direction comes to about (0.603, 0.621, 0.5): z points up and
  // the vector has unit length by construction.
  const float elevation = 0.5236f, azimuth = 0.8f;
  params.sunDirection = {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
                         std::sin(elevation)};
  params.skyModel = kldx::kSkyPreetham;
  params.photometricScale = 0.001f;
  kldx::SunSkyModel model;
  kldx::computeSunSkyModel(model, params);
  return model;
}

// Returned by value, so the parameters outlive the temporary model.
SkyParameters daySky() { return daySkyModel().skyParameters(); }

class SkyBakeTest : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    kldx_test::installSkyBakePass(devicePointers);
  }
  // The bake goes first, after its devices have fallen idle; only then is the pass it dispatches
  // with cleared.
  void releaseAll() override {
    dropBake();
    for (kldx::RenderDevice* d : devicePointers) d->passes[kldx::DevicePass::SkyBake] = {};
  }

  // As the scene does before it goes: no work of the bake is in flight.
  void dropBake() {
    for (kldx::RenderDevice* d : devicePointers) d->directWrapper->waitIdle();
    bake.reset();
  }
  void create() {
    bake = std::make_unique<kldx::SkyBake>(textures);
    bake->createResources(devicePointers);
  }
  // Submits and waits on each device, so a read-back finds finished texels and a following bake
  // starts with nothing in flight.
  void recordAndRun(const SkyParameters& p) {
    bake->record(&p, devicePointers);
    for (kldx::RenderDevice* d : devicePointers) {
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
  }

  // The baked texels of device `i`, four floats each, row by row, from a
  // texture in `state` (a bake leaves it readable).
  std::vector<float> readTexels(size_t i, D3D12_RESOURCE_STATES state = kldx::kSkyTextureRead) {
    return kldx_test::readFloatTexels(device(i), bake->deviceObjects()[i].texture, kSkyBakeResolution,
                                      kSkyBakeResolution, state);
  }

  // Declared before the bake, which returns its slot here when destroyed: members go in reverse
  // order, so the textures outlive the bake.
  FakeTextures textures{devicePointers};
  std::unique_ptr<kldx::SkyBake> bake;
};

float luminance(const std::vector<float>& texels, uint32_t x, uint32_t y) {
  // Rows are packed without padding, four floats a texel: texel (2, 1) starts at (768 + 2) * 4 =
  // 3080.
  const float* t = &texels[(size_t{y} * kSkyBakeResolution + x) * 4];
  return 0.2126f * t[0] + 0.7152f * t[1] + 0.0722f * t[2];
}

TEST_F(SkyBakeTest, TableKeepsItsDimensionsAndFirstAxisOnTheDevice) {
  create();
  const kldx::SkyBakeDeviceObjects& objects = bake->deviceObjects()[0];
  EXPECT_EQ(objects.modelTable.count, 3493134);
  EXPECT_EQ(objects.modelTable.stride, 4);
  const std::vector<uint32_t> words = readTable<uint32_t>(device(), objects.modelTable);
  ASSERT_EQ(words.size(), kldx::kSkyModelTableWords);
  // The three dimensions fill words 0 to 2, so the first axis starts at word 3 and its 275 entries
  // end at word 277.
  EXPECT_EQ(words[0], 275u);
  EXPECT_EQ(words[1], 205u);
  EXPECT_EQ(words[2], 292u);
  // In radians, -1 to 1 degree in half-degree steps; at that step entry 274 is -1 + 274 * 0.5 =
  // 136 degrees, or 2.3736 rad.
  const float firstAxis[] = {-0.017453f, -0.008727f, 0.0f, 0.008727f, 0.017453f};
  for (size_t i = 0; i < std::size(firstAxis); ++i) {
    EXPECT_NEAR(std::bit_cast<float>(words[3 + i]), firstAxis[i], 1e-6f);
  }
  // The last elevation, 136 degrees, then zeros.
  EXPECT_NEAR(std::bit_cast<float>(words[3 + 274]), 2.3736f, 1e-4f);
  EXPECT_EQ(words[3 + 275], 0u);
  EXPECT_EQ(words.back(), 0u);

  EXPECT_EQ(gpu::testing::debugName(kldx::asD3D12Object(objects.dataGpu).get()), "SkyBake Data GPU");
  EXPECT_EQ(gpu::testing::debugName(kldx::asD3D12Object(objects.dataCpu).get()), "SkyBake Data CPU");
  EXPECT_EQ(textures.calls, (std::vector<std::string>{"create 0 768x768 4x32 uav"}));
}

TEST_F(SkyBakeTest, BakedSkyIsTheModelsSkyBrightestAboutTheSun) {
  create();
  // One model gives both the parameters to bake and the expected colours, so the two sides share
  // the same sun and scale.
  const kldx::SunSkyModel model = daySkyModel();
  const SkyParameters& sky = model.skyParameters();
  recordAndRun(sky);
  const std::vector<float> texels = readTexels(0);

  // The parameters reached the GPU copy unchanged.
  const std::vector<uint8_t> data = readBack(device(), bake->deviceObjects()[0].dataGpu.get(), sizeof sky);
  EXPECT_EQ(std::memcmp(data.data(), &sky, sizeof sky), 0);

  // Every texel holds what the CPU model gives for its direction, ground
  // blending included.
  float brightest = 0;
  gpu::shaders::uint2 at{};
  for (uint32_t y = 0; y < kSkyBakeResolution; ++y) {
    for (uint32_t x = 0; x < kSkyBakeResolution; ++x) {
      const gpu::shaders::float3 d = gpu::shaders::skyDirectionOf(x, y, kSkyBakeResolution);
      const KUtils::Color expected = model.skyRadiance({d.x, d.y, d.z}, true);
      const float* t = &texels[(size_t{y} * kSkyBakeResolution + x) * 4];
      // The tolerance is absolute near black and relative for bright texels: 1e-5 at 0, about 1e-3
      // at 100, so the sun's surroundings are not held to an error below float precision.
      ASSERT_NEAR(t[0], expected.r, 1e-5f * (1 + expected.r)) << x << " " << y;
      ASSERT_NEAR(t[2], expected.b, 1e-5f * (1 + expected.b)) << x << " " << y;
      // The comma keeps both assignments under the one condition. The strict comparison keeps the
      // first of equally bright texels in row order.
      if (luminance(texels, x, y) > brightest) brightest = luminance(texels, x, y), at = {x, y};
    }
  }
  const gpu::shaders::uint2 sun = gpu::shaders::skyTexelOf({sky.sunDirection[0], sky.sunDirection[1],
                                                            sky.sunDirection[2]}, kSkyBakeResolution);
  // The coordinates are unsigned, so they are cast before subtracting: 300 - 301 would wrap to
  // 4294967295 instead of giving -1. The peak may lie up to two texels from the sun's own.
  EXPECT_LE(std::abs(static_cast<int>(at.x) - static_cast<int>(sun.x)), 2);
  EXPECT_LE(std::abs(static_cast<int>(at.y) - static_cast<int>(sun.y)), 2);
  EXPECT_GT(luminance(texels, sun.x, sun.y), 4 * luminance(texels, kSkyBakeResolution / 2, kSkyBakeResolution / 2));

  // The ground below the horizon, every texel opaque.
  const gpu::shaders::uint2 down = gpu::shaders::skyTexelOf({0.2f, 0.1f, -1}, kSkyBakeResolution);
  const KUtils::Color ground = model.groundColor();
  EXPECT_GT(ground.g, 0);
  // The + 1 picks green. Well below the horizon the texel is the ground colour alone, with no
  // share of the sky blended in.
  EXPECT_FLOAT_EQ(texels[(size_t{down.y} * kSkyBakeResolution + down.x) * 4 + 1], ground.g);
  // Starts at the first alpha value and steps a whole texel; i / 4 in the message is the texel's
  // index.
  for (size_t i = 3; i < texels.size(); i += 4) ASSERT_EQ(texels[i], 1.0f) << i / 4;

  // A second bake of the same sky writes the same bytes.
  recordAndRun(sky);
  EXPECT_EQ(readTexels(0), texels);
}

// Each bake writes the texture with unordered access and leaves it for the
// frame's shader reads: a second bake takes it back first.
TEST_F(SkyBakeTest, EachBakeTakesTheTextureFromShaderReadsAndGivesItBack) {
  create();
  // Switched on after create(), so the journal starts with the first bake.
  gpu::testing::recordJournal(d3dDevice.get(), true);
  recordAndRun(daySky());
  recordAndRun(daySky());
  std::vector<std::string> seen;
  for (const std::string& entry : gpu::testing::journal(d3dDevice.get())) {
    // The texture has no name.
    if (entry.starts_with("Dispatch(") || entry.starts_with("Transition('',")) seen.push_back(entry);
  }
  // 96 groups a side over 768 texels makes 8 texels to a group in each direction.
  const std::string dispatch = "Dispatch('Sky Bake', 96, 96, 1)";
  // 0x8 is the unordered access state and 0xC0 the pixel and non-pixel shader read states
  // together. The first bake needs no barrier before its dispatch because the texture is made in
  // unordered access; the second finds it readable and has to take it back.
  const std::string toRead = "Transition('', all, 0x8, 0xC0)", toWrite = "Transition('', all, 0xC0, 0x8)";
  EXPECT_EQ(seen, (std::vector<std::string>{dispatch, toRead, toWrite, dispatch, toRead}));
}

TEST_F(SkyBakeTest, TexelDirectionsRoundTrip) {
  // The first and last texels and both sides of the middle (383 and 384) are where a rounding slip
  // in either mapping would land in a neighbouring texel.
  for (const auto& [x, y] : {std::pair{0u, 0u}, {383u, 383u}, {384u, 100u}, {767u, 2u}, {500u, 767u}}) {
    const gpu::shaders::uint2 texel =
        gpu::shaders::skyTexelOf(gpu::shaders::skyDirectionOf(x, y, kSkyBakeResolution), kSkyBakeResolution);
    EXPECT_EQ(texel.x, x);
    EXPECT_EQ(texel.y, y);
  }
}

TEST_F(SkyBakeTest, CreatingTwiceGivesTheFirstTextureBackFirst) {
  create();
  // The log order matters: slot 0 is released before slot 1 is created, so the bake does not hold
  // two textures at once.
  bake->createResources(devicePointers);
  EXPECT_EQ(bake->textureSlot(), 1);
  EXPECT_EQ(textures.calls,
            (std::vector<std::string>{"create 0 768x768 4x32 uav", "release 0", "create 1 768x768 4x32 uav"}));
  // Destroying the bake returns its current slot. The reset leaves a null pointer, so dropping
  // again at the end of the test does nothing more.
  dropBake();
  EXPECT_EQ(textures.calls.back(), "release 1");
}

TEST_F(SkyBakeTest, NullPipelineRaisesThePointerError) {
  create();
  device().passes[kldx::DevicePass::SkyBake] = {};
  const SkyParameters sky = daySky();
  // Caught by hand because the error code is checked too, not just the type; reaching the line
  // after record() counts as a failure.
  try {
    bake->record(&sky, devicePointers);
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  // Submits whatever was recorded before the throw and waits, so none of it is pending at
  // teardown.
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
}

class SkyBakeTwoDevicesTest : public SkyBakeTest {
 protected:
  // Two adapter nodes give two render devices, as the first test below confirms by the number of
  // device objects.
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig config;
    config.nodes.resize(2);
    return config;
  }
};

TEST_F(SkyBakeTwoDevicesTest, DeviceWithoutBakeObjectsIsSkipped) {
  create();
  ASSERT_EQ(bake->deviceObjects().size(), 2u);
  // Losing one of its buffers is enough for a device to be passed over; the other still bakes,
  // which accounts for the single dispatch in the journal.
  bake->deviceObjects()[0].dataCpu.reset();
  gpu::testing::recordJournal(d3dDevice.get(), true);
  recordAndRun(daySky());
  const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "Dispatch('Sky Bake', 96, 96, 1)"), 1);
  // Never baked, the first device's texture stays as it was made.
  const std::vector<float> first = readTexels(0, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_EQ(*std::max_element(first.begin(), first.end()), 0.0f);
  const std::vector<float> second = readTexels(1);
  EXPECT_GT(*std::max_element(second.begin(), second.end()), 50.0f);
}

TEST_F(SkyBakeTwoDevicesTest, TextureOnFewerDevicesLeavesNothingToBake) {
  // One texture for two devices counts as a failed creation: the slot is handed back at once, the
  // slot number becomes -1 and no device objects remain, so recording afterwards is a no-op and
  // does not throw.
  textures.devicesWithTexture = 1;
  create();
  EXPECT_EQ(bake->textureSlot(), -1);
  EXPECT_TRUE(bake->deviceObjects().empty());
  EXPECT_EQ(textures.calls, (std::vector<std::string>{"create 0 768x768 4x32 uav", "release 0"}));
  gpu::testing::recordJournal(d3dDevice.get(), true);
  recordAndRun(daySky());
  const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
  EXPECT_TRUE(std::none_of(journal.begin(), journal.end(),
                           [](const std::string& e) { return e.starts_with("Dispatch"); }));
}

}  // namespace
