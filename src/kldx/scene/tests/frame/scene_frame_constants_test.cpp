/*
 * Checks the constant records the scene writes for its shaders by reading the GPU buffers back and
 * comparing single words at fixed byte offsets. The offsets are the layout the shaders rely on, so
 * moving a field has to show up here. Fake lights and a fake top level supply recognisable values,
 * and the scene takes ownership of them while the test keeps a plain pointer for later changes.
 * The last tests follow the look-up table and the animation time, where the state kept between
 * calls matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "kldx/post/halton_jitter.h"
#include "kldx/scene/scene.h"
#include "scene_fixture.h"
#include "vendor/kits.h"

namespace {

class SceneFrameConstants : public kldx_test::SceneTest {
 protected:
  // The scene is torn down while the kits are still registered, and the reset afterwards keeps one
  // test's kit from being found by the next.
  void TearDown() override {
    SceneTest::TearDown();
    vendor::resetKits();
  }

  template <class T>
  T wordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }

  std::vector<uint8_t> gpuCopy(const ComPtr<ID3D12Resource>& buffer, size_t bytes) {
    return readBack(device(0), buffer.get(), bytes);
  }
};

// The current camera sits at byte 48 and the previous one at 336. With false as the second
// argument the history starts over and both hold the same camera. With true the previous record
// keeps the camera of the last write, so after the move the saved copy still matches at 336 but no
// longer at 48.
TEST_F(SceneFrameConstants, PerFrameRecordCarriesCountersJitterAndBothCameras) {
  kldx::Scene& s = makeReadyScene(8, 4);
  auto* lights = new kldx_test::FakeLights;
  lights->lightCounts = {5, 1, 2, 40};
  s.lights.reset(lights);
  s.frameCounter = 3;
  s.constants.writePerFrameData(1.5f, false);
  std::vector<uint8_t> bytes = gpuCopy(s.deviceResources[0].perFrameData.gpu, sizeof(kldx::PerFrameData));
  EXPECT_EQ(wordAt<int32_t>(bytes, 0), 3);
  EXPECT_EQ(wordAt<int32_t>(bytes, 4), 5);
  EXPECT_EQ(wordAt<int32_t>(bytes, 8), 1);
  EXPECT_EQ(wordAt<int32_t>(bytes, 12), 2);
  EXPECT_EQ(wordAt<int32_t>(bytes, 16), 40);
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 24), 1.5f);
  const std::array<float, 2> jitter = kldx::getHaltonJitter(3);
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 28), jitter[0]);
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 32), jitter[1]);
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 36), s.metresPerUnit);
  // After a history reset the previous camera is this frame's.
  kldx::CameraRecord current;
  s.renderCam->fillGPURecord(current);
  EXPECT_EQ(std::memcmp(bytes.data() + 48, &current, sizeof current), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 336, &current, sizeof current), 0);

  // A moved camera leaves the previous record as it was.
  s.renderCam->setTransform({KUtils::Matrix::identity(), {1, 2, 3}}, false);
  s.constants.writePerFrameData(1.5f, true);
  bytes = gpuCopy(s.deviceResources[0].perFrameData.gpu, sizeof(kldx::PerFrameData));
  EXPECT_NE(std::memcmp(bytes.data() + 48, &current, sizeof current), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 336, &current, sizeof current), 0);
}

// The block is zeroed for modes 0 and 1 and filled for mode 2, as long as there is a sun.
TEST_F(SceneFrameConstants, CloudBlockIsFilledOnlyForTheTextureEnvironmentWithASun) {
  kldx::Scene& s = makeReadyScene(8, 4);
  auto* lights = new kldx_test::FakeLights;
  lights->hasSun = true;
  lights->sunState.hours = 14;
  lights->sunState.minutes = 30;
  lights->sunState.intensity = 2.5f;
  lights->sunState.timeSeconds = 100;
  lights->sunState.hasSkyModel = true;
  lights->sunState.skyDirection[0] = 0;
  lights->sunState.skyDirection[1] = 3;
  lights->sunState.skyDirection[2] = 4;
  s.lights.reset(lights);
  kldx::CloudOptions o;
  o.windMagnitude = 36.0f;
  o.cloudStart = 1000.0f;
  o.cloudRange = 500.0f;
  o.cloudEnable = 1;
  std::array<uint8_t, kldx::kCloudBlockSize> block;
  // Filled with a non-zero pattern so that the comparisons with zero prove the block was cleared,
  // not merely left alone.
  block.fill(0xAB);

  for (int mode : {0, 1}) {
    o.envUseTexture = mode;
    s.constants.fillCloudConstants(block, o);
    EXPECT_EQ(block, (std::array<uint8_t, kldx::kCloudBlockSize>{})) << mode;
  }
  o.envUseTexture = 2;
  s.constants.fillCloudConstants(block, o);
  const std::vector<uint8_t> bytes(block.begin(), block.end());
  EXPECT_NEAR(wordAt<float>(bytes, 0), 1000.0f, 0.01f);  // 10 m/s for 100 s along x
  // The upper edge of the cloud layer: start 1000 plus range 500.
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 24), 1500.0f);
  // The sky direction (0, 3, 4) has length 5 and is stored normalised, giving 0.6 and 0.8 here and
  // at the next word.
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 36), 0.6f);
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 40), 0.8f);
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 44), 1.0f);
  // The time of day in hours, 14 + 30 / 60. Its offset 696 is counted from the start of the whole
  // per-frame record, so the block's own offset is subtracted.
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 696 - kldx::kCloudBlockOffset), 14.5f);
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 64), 0.001f);
  EXPECT_FLOAT_EQ(wordAt<float>(bytes, 72), 2.5f);
  EXPECT_EQ(wordAt<int32_t>(bytes, 80), 1);

  // The block still holds the values of the filled case, so this also shows that losing the sun
  // wipes them.
  lights->hasSun = false;
  s.constants.fillCloudConstants(block, o);
  EXPECT_EQ(block, (std::array<uint8_t, kldx::kCloudBlockSize>{}));
}

// The frame counter stays at 5 through the three writes, so the slot sequence 0, 1, 0 comes from
// state the scene keeps between them. The first write has no earlier reservoirs to reuse and
// leaves the words at 1360 and 80 at zero.
TEST_F(SceneFrameConstants, RtxdiConstantsFlipTheReservoirSlotAfterTheFirstFrame) {
  vendor::Kits kits;
  kits.rtxdi.present = true;
  // The kit must be registered before the scene is made, since the context asserted below is set
  // up during its creation.
  vendor::setKits(kits);
  kldx::SceneResourceOptions options;
  options.rtxdi = true;
  kldx::Scene& s = makeReadyScene(8, 4, options);
  ASSERT_TRUE(s.descriptors.rtxdiContext);
  auto* lights = new kldx_test::FakeLights;
  // The local light count is 4 + 1000 - 1.
  lights->lightCounts = {4, 1, 0, 1000};  // 1003 local lights
  s.lights.reset(lights);
  s.frameCounter = 5;
  const kldx::RtxdiSettings settings{2, 77, 9};

  struct Frame {
    int32_t reuse, slot, slotIsZero, byte80;
  };
  const Frame expected[] = {{0, 0, 1, 0}, {1, 1, 0, 9}, {1, 0, 1, 9}};
  for (const Frame& f : expected) {
    s.constants.writeRTXDIFrameData(settings, {0, true});
    const std::vector<uint8_t> bytes = gpuCopy(s.deviceResources[0].rtxdiPerFrameData.gpu, kldx::kRtxdiFrameDataSize);
    EXPECT_EQ(wordAt<int32_t>(bytes, 1360), f.reuse);
    EXPECT_EQ(wordAt<int32_t>(bytes, 1380), f.slot);
    EXPECT_EQ(wordAt<int32_t>(bytes, 1384), f.slotIsZero);
    EXPECT_EQ(wordAt<int32_t>(bytes, 80), f.byte80);
    EXPECT_EQ(wordAt<int32_t>(bytes, 1368), 12);
    EXPECT_EQ(wordAt<int32_t>(bytes, 1372), 77);
    EXPECT_EQ(wordAt<int32_t>(bytes, 1392), 5);
    EXPECT_EQ(wordAt<int32_t>(bytes, 1416), 1);
    EXPECT_FLOAT_EQ(wordAt<float>(bytes, 1412), 0.5f);
    // The kit's runtime parameters: frame index and local lights.
    EXPECT_EQ(wordAt<uint32_t>(bytes, 0), 5u);
    EXPECT_EQ(wordAt<uint32_t>(bytes, 8), 1003u);
  }
}

// Asking for the option is not enough: with no kit registered the scene still comes up, without a
// context or presampling resources.
TEST_F(SceneFrameConstants, WithoutTheKitRtxdiStaysOff) {
  kldx::SceneResourceOptions options;
  options.rtxdi = true;
  kldx::Scene& s = makeReadyScene(8, 4, options);
  EXPECT_FALSE(s.descriptors.rtxdiContext);
  EXPECT_FALSE(s.deviceResources[0].rtxdiPresampling);
}

TEST_F(SceneFrameConstants, DefaultDispatchConstantsAndOneOffRecords) {
  kldx::Scene& s = makeReadyScene(8, 4);
  device(0).nonIntel = 1;
  auto* top = new kldx_test::FakeTopLevel;
  top->flags[0] = 1;
  top->flags[1] = 7;
  top->instances.emplace_back();
  s.mainTLAS.reset(top);
  s.decalsPresent = true;
  kldx::DispatchConstants c = s.constants.getDefaultDispatchConstants();
  kldx::DispatchConstants expected;
  expected.at(16) = 1;
  expected.at(44) = 1;
  expected.at(48) = 7;
  expected.at(52) = 1;
  // Comparing the complete word array also checks that the words not set above keep their default.
  EXPECT_EQ(c.words, expected.words);

  c.at(100) = 42;
  s.constants.writeDispatchConstants(c, true);
  std::vector<uint8_t> bytes = gpuCopy(s.deviceResources[0].controlDataGpu, kldx::DispatchConstants::kSize);
  EXPECT_EQ(wordAt<uint32_t>(bytes, 100), 42u);

  std::array<uint8_t, 112> collision{};
  // Marking the last of the 112 bytes shows that the record is copied to its end.
  collision[111] = 9;
  s.constants.writeCollisionData(collision);
  bytes = gpuCopy(s.deviceResources[0].collisionData.gpu, 112);
  EXPECT_EQ(bytes[111], 9);
  std::array<uint8_t, 96> debug{};
  debug[0] = 4;
  s.constants.writeDebugData(debug);
  EXPECT_EQ(gpuCopy(s.deviceResources[0].debugData.gpu, 96)[0], 4);
}

// Nine floats are three entries of 12 bytes. Clearing releases the buffer and sets the count to 0
// but keeps the stride at 12. The changed flag is lowered by hand in between, so that its second
// rise can be credited to the clear.
TEST_F(SceneFrameConstants, LookUpTableIsUploadedAndCleared) {
  kldx::Scene& s = makeReadyScene(8, 4);
  const float lut[] = {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
  s.constants.setLookUpTable(lut);
  EXPECT_TRUE(s.constants.lutChanged);
  EXPECT_EQ(s.deviceResources[0].lutData.count, 3);
  EXPECT_EQ(readTable<float>(device(0), s.deviceResources[0].lutData), std::vector<float>(std::begin(lut), std::end(lut)));
  s.constants.lutChanged = false;
  s.constants.clearLookUpTable();
  EXPECT_TRUE(s.constants.lutChanged);
  EXPECT_TRUE(s.constants.lutData.empty());
  EXPECT_EQ(s.deviceResources[0].lutData.count, 0);
  EXPECT_EQ(s.deviceResources[0].lutData.stride, 12);
  EXPECT_FALSE(s.deviceResources[0].lutData.buffer);
}

// Time 2.0 gives frame 48, which is 24 frames per second. Repeating the same time returns 0
// although the graphs now offer other bits, so nothing is evaluated again.
TEST_F(SceneFrameConstants, AnimationTimeMovesTheFrameOnlyWhenTheTimeChanges) {
  kldx::Scene& s = makeScene();
  graphs.bits = 4;
  EXPECT_EQ(s.setAnimationTime(2.0, 0xFF), 4u);
  EXPECT_FLOAT_EQ(s.animationFrame, 48.0f);
  EXPECT_TRUE(s.animatedShading);

  s.animatedShading = false;
  graphs.bits = 6;
  EXPECT_EQ(s.setAnimationTime(2.0, 0xFF), 0u);
  EXPECT_FLOAT_EQ(s.animationFrame, 48.0f);
  EXPECT_FALSE(s.animatedShading);

  // Camera-only evaluation keeps the animation frame.
  EXPECT_EQ(s.setAnimationTime(3.0, 1), 0u);
  // The time itself does advance, but the frame stays at 48 instead of going to 72. The graphs'
  // bits, 6, have nothing in common with the mask 1, hence the 0 returned.
  EXPECT_DOUBLE_EQ(s.currentTime, 3.0);
  EXPECT_FLOAT_EQ(s.animationFrame, 48.0f);
}

}  // namespace
