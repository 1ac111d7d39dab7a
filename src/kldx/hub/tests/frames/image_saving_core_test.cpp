// The render core's image saving over the least neighbours: the 8-bit
// files, the channel writer's files, the BMP for the GUI, background saves,
// and the render elements read into an image region.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfInputFile.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "decoded_images.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/tables/half_float.h"
#include "kldx/hub/frames/image_saving.h"
#include "kldx/d3d/render_device.h"
#include "render_log_capture.h"

namespace kldx_test {
namespace {

// The width and height are even, so the averaging test can render at exactly half of them, 320 by
// 180.
constexpr uint32_t kSaveWidth = 640;
constexpr uint32_t kSaveHeight = 360;

// Byte pixels that tell their place: x, y, x + y, and the given alpha.
std::vector<uint8_t> placeBytes(uint32_t width, uint32_t height, uint8_t alpha) {
  std::vector<uint8_t> texels;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The casts wrap at 256, so places repeat across the wide image: x = 300 is stored as 44.
      // Tests that look up one pixel use (5, 200), where x + y = 205 still fits in a byte.
      texels.insert(texels.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y), alpha});
    }
  }
  return texels;
}

// Packs floats as 16-bit halves, low byte first, as the GPU buffers hold them: 1.0 is 0x3C00 and
// becomes the bytes 0x00, 0x3C.
std::vector<uint8_t> halfBytes(std::initializer_list<float> values) {
  std::vector<uint8_t> bytes;
  for (float v : values) {
    const uint16_t h = kldx::floatToHalf(v);
    bytes.push_back(static_cast<uint8_t>(h & 0xFF));
    bytes.push_back(static_cast<uint8_t>(h >> 8));
  }
  return bytes;
}

// Copies the raw memory of the values, so T must be a plain type such as float.
template <class T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

class ImageSavingCoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    makeCore();
  }

  kldx::RenderDevice& first() { return *devices()[0]; }

  // The 8-bit final image of placeBytes, and an HDR image of the same
  // values as fractions of 255.
  void setFinalImage(uint8_t alpha = 77) {
    const std::vector<uint8_t> bytes = placeBytes(kSaveWidth, kSaveHeight, alpha);
    leastPost->setImage(first(), false, DXGI_FORMAT_R8G8B8A8_UNORM, kSaveWidth, kSaveHeight, bytes);
    // An 8-bit image has just 256 possible values, so each is converted once here instead of once
    // for each of the 921,600 bytes.
    std::array<uint16_t, 256> fractions{};
    for (size_t b = 0; b < fractions.size(); ++b) fractions[b] = kldx::floatToHalf(static_cast<float>(b) / 255.0f);
    // Each byte turns into a two-byte half, so a pixel grows from 4 to 8 bytes.
    std::vector<uint8_t> halves(bytes.size() * 2);
    for (size_t i = 0; i < bytes.size(); ++i) std::memcpy(&halves[i * 2], &fractions[bytes[i]], 2);
    leastPost->setImage(first(), true, DXGI_FORMAT_R16G16B16A16_FLOAT, kSaveWidth, kSaveHeight, halves);
  }

  // Writes `bytes` into a first-device buffer kept in the unordered-access
  // state (`fresh`: still in its initial common state).
  void upload(ID3D12Resource* buffer, const std::vector<uint8_t>& bytes, bool fresh = true) {
    // A failed ASSERT leaves this helper alone, not the test that called it, and it needs a
    // function that returns void.
    ASSERT_TRUE(buffer);
    const D3D12_HEAP_PROPERTIES uploadHeap{D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                           D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    ComPtr<ID3D12Resource> staging;
    // Direct3D 12 requires buffers on an upload heap to be created in the generic-read state.
    kldx::createBufferResource(staging, first(), bytes.size(), D3D12_RESOURCE_FLAG_NONE,
                               D3D12_RESOURCE_STATE_GENERIC_READ, uploadHeap);
    ASSERT_TRUE(staging);
    kldx::fillBuffer(staging, bytes.data(), bytes.size());
    kldx::CommandWrapper& commands = *first().directWrapper;
    // The state named as "before" has to be the one the buffer is really in. The default suits a
    // buffer just made; a second upload into the same buffer must pass false.
    commands.transition(buffer, fresh ? D3D12_RESOURCE_STATE_COMMON : D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                        D3D12_RESOURCE_STATE_COPY_DEST);
    // Copies from offset 0 for as many bytes as were given, so the buffer must be at least that
    // large; anything beyond them keeps its content.
    commands.list()->CopyBufferRegion(buffer, 0, staging.get(), 0, bytes.size());
    commands.transition(buffer, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    commands.execute();
    // The staging buffer is released when this function returns, so the GPU has to finish the copy
    // first.
    commands.waitIdle();
  }

  // The first device's buffer in the active output set. Look it up again after enableElements,
  // which remakes the outputs.
  ID3D12Resource* output(kldx::OutputType kind) {
    return core->outputs.output(0, core->activeOutputSet, static_cast<uint32_t>(kind));
  }

  // Outputs remade for the elements of `bits`.
  void enableElements(uint32_t bits) {
    // Bits are added to those already set. A test that needs an element switched off has to clear
    // its bit first.
    core->outputMask |= bits;
    ASSERT_TRUE(core->createOutputResources());
  }

  // Channels store floats, 4 bytes a component, with pixels counted row by row: (5, 200) is pixel
  // 200 * 640 + 5 = 128005. The indices are not checked.
  static float pixelOf(const KUtils::KLRegionData& region, int32_t channel, int32_t pixel, int32_t component) {
    float v = 0;
    std::memcpy(&v, region.channel(channel).storage->element(pixel) + component * 4, 4);
    return v;
  }

  SavedImagesFolder folder{"core_saving"};
};

TEST_F(ImageSavingCoreTest, PngHoldsTheFinalImageAndJpegItsSize) {
  setFinalImage();
  kldx::SaveImageOptions options;
  options.alpha = true;
  ASSERT_TRUE(core->saveImage(folder.file("x.png").c_str(), options));
  std::vector<uint8_t> beauty(kSaveWidth * kSaveHeight * 4);
  ASSERT_TRUE(core->copyBeauty(beauty, false, false, true));
  const DecodedImage png = decodePng(folder.file("x.png"));
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 360);
  // PNG loses nothing, so the file can be compared byte for byte with the beauty copied from the
  // core, alpha included. The JPEG below is lossy, and its size is compared instead.
  EXPECT_EQ(png.pixels, beauty);

  ASSERT_TRUE(core->saveImage(folder.file("x.JPEG").c_str(), {}));
  const DecodedImage jpeg = decodeJpeg(folder.file("x.JPEG"));
  EXPECT_EQ(jpeg.width, 640);
  EXPECT_EQ(jpeg.height, 360);

  EXPECT_FALSE(core->saveImage("", {}));
  EXPECT_FALSE(core->saveImage(nullptr, {}));
  LogCapture log;
  EXPECT_FALSE(core->saveImage("/dev/full", {}));
  EXPECT_FALSE(core->saveImage("/no/such/folder/x.jpg", {}));
  // The message carries the path, the reason and the code 1, the same code the JPEG writer's
  // record gives for a file it cannot open.
  EXPECT_EQ(log.texts().back(), "Failed to write file /no/such/folder/x.jpg: cannot open file (1)\n");
}

TEST_F(ImageSavingCoreTest, ExrInCapitalsGoesThroughTheChannelWriterAtHalfPrecision) {
  setFinalImage();
  ASSERT_TRUE(core->saveImage(folder.file("X.EXR").c_str(), {}));
  Imf::InputFile exr(folder.file("X.EXR").c_str());
  int channels = 0;
  for (auto c = exr.header().channels().begin(); c != exr.header().channels().end(); ++c) {
    // The source image holds halves, and the file must keep that precision for each of its
    // channels.
    EXPECT_EQ(c.channel().type, Imf::HALF) << c.name();
    ++channels;
  }
  EXPECT_EQ(channels, 4);
  const Imath::Box2i window = exr.header().dataWindow();
  // Both ends of an EXR data window belong to the image, so the width is the difference plus one.
  EXPECT_EQ(window.max.x - window.min.x + 1, 640);
  // A single file under the exact name asked for, capitals kept: an EXR takes its channels into
  // one file, so nothing is split off or renamed.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"X.EXR"}));
}

TEST_F(ImageSavingCoreTest, AllElementsPngWritesAFilePerChannelWithTheBeautyUnderThePath) {
  setFinalImage(255);
  enableElements(1u << 3);  // Lighting
  // The lighting output holds three floats a pixel, without an alpha.
  std::vector<float> lighting(kSaveWidth * kSaveHeight * 3, 0.25f);
  upload(output(kldx::OutputType::Lighting), bytesOf(lighting));
  kldx::SaveImageOptions options;
  options.allRenderElements = true;
  ASSERT_TRUE(core->saveImage(folder.file("shot.png").c_str(), options));
  // The beauty was first written with an empty channel name and then moved to the requested path,
  // so no file with a doubled dot may remain.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"shot.Alpha.png", "shot.Lighting.png", "shot.png"}));
  const DecodedImage beauty = decodePng(folder.file("shot.png"));
  ASSERT_EQ(beauty.width, 640);
  // Pixel (5, 200) is (5, 200, 205).
  const uint8_t* p = &beauty.pixels[(200 * 640 + 5) * 4];
  EXPECT_EQ((std::vector<uint8_t>(p, p + 3)), (std::vector<uint8_t>{5, 200, 205}));
  const DecodedImage light = decodePng(folder.file("shot.Lighting.png"));
  ASSERT_EQ(light.width, 640);
  // 0.25 sRGB-encoded is about 0.537.
  EXPECT_NEAR(light.pixels[0], 137, 1);

  // With a frame number the writer names the files and nothing is moved.
  options.hasFrameNumber = true;
  // The number is padded to five digits and placed between the name and the extension.
  options.frameNumber = 7;
  ASSERT_TRUE(core->saveImage(folder.file("seq.png").c_str(), options));
  EXPECT_TRUE(folder.exists("seq.00007.png"));
}

TEST_F(ImageSavingCoreTest, FrameBitmapAfterTwoFrames) {
  setFinalImage();
  std::vector<uint8_t> block;
  // Without enough rendered frames the call fails and gives no bitmap.
  EXPECT_FALSE(core->getFrameBitmap(block, {}));
  leastScene->frames = 2;
  ASSERT_TRUE(core->getFrameBitmap(block, {}));
  // The pixels start at byte 56: 14 bytes of file header, 40 of info header and 2 of padding. With
  // 640 * 360 * 4 = 921,600 bytes of pixels, the block has 921,656.
  ASSERT_EQ(block.size(), 56u + 640u * 360u * 4u);
  // Builds a little-endian number byte by byte, since the header's 4-byte fields do not sit on
  // 4-byte boundaries. The width 640 is stored as 0x80, 0x02, 0, 0.
  const auto word = [&](size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint32_t{block[at + i]} << (8 * i);
    return v;
  };
  EXPECT_EQ(block[0], 'B');
  EXPECT_EQ(block[1], 'M');
  EXPECT_EQ(word(2, 4), block.size());
  EXPECT_EQ(word(6, 4), 0u);
  EXPECT_EQ(word(10, 4), 56u);
  EXPECT_EQ(word(14, 4), 40u);
  EXPECT_EQ(word(18, 4), 640u);
  // A negative height in a BMP means the top row comes first, which is why the pixel lookup below
  // counts row 200 from the top.
  EXPECT_EQ(static_cast<int32_t>(word(22, 4)), -360);
  EXPECT_EQ(word(26, 2), 1u);
  EXPECT_EQ(word(28, 2), 32u);
  // The rest of the info header, from the compression field on, and the two padding bytes are
  // zero; zero compression means plain pixels.
  for (size_t i = 30; i < 56; ++i) EXPECT_EQ(block[i], 0) << i;
  // Blue, green, red, alpha; opaque unless alpha is asked for.
  const uint8_t* p = &block[56 + (200 * 640 + 5) * 4];
  EXPECT_EQ((std::vector<uint8_t>(p, p + 4)), (std::vector<uint8_t>{205, 200, 5, 255}));
}

TEST_F(ImageSavingCoreTest, BackgroundSavesSetTheEventOnEveryRoute) {
  setFinalImage();
  // The counter is shared by the whole process, so the test compares it with its starting value
  // and does not expect zero.
  const int64_t pendingBefore = kldx::pendingSaveBytes.load();
  struct AsyncCase {
    const char* name;
    bool written;
  };
  // The empty path writes no file, but its event must still be set, or a caller waiting for it
  // would hang.
  const AsyncCase cases[] = {{"async.png", true}, {"async.jpg", true}, {"async.exr", true}, {"", false}};
  for (const AsyncCase& c : cases) {
    win32::Event done(win32::Event::Reset::Manual);
    const std::string path = *c.name ? folder.file(c.name) : std::string();
    core->saveImageAsync(path.c_str(), {}, &done);
    // The time limit turns an event that is never set into a failed test instead of one that
    // hangs.
    ASSERT_TRUE(done.waitFor(std::chrono::seconds(10))) << c.name;
    if (c.written) {
      EXPECT_TRUE(folder.exists(c.name)) << c.name;
    }
  }
  // The event may be set before its task has quite ended, so the tasks are waited for before the
  // counter is compared.
  core->asyncTasks->waitAll(nullptr, 100);
  EXPECT_EQ(kldx::pendingSaveBytes.load(), pendingBefore);
  EXPECT_EQ(decodePng(folder.file("async.png")).width, 640);

  // More than 1 GiB pending: the save is done before the call returns.
  kldx::pendingSaveBytes += int64_t{2} << 30;
  // No event is passed, which is allowed, and nothing waits before the file is looked for: it has
  // to exist as soon as the call returns.
  core->saveImageAsync(folder.file("now.png").c_str(), {}, nullptr);
  EXPECT_TRUE(folder.exists("now.png"));
  // Takes back the 2 GiB added above, so that later saves in this process are not held to the
  // limit. The amount is 2^31, one more than a 32-bit signed integer holds, hence the 64-bit type.
  kldx::pendingSaveBytes -= int64_t{2} << 30;
  EXPECT_FALSE(core->hasPendingTasks());
}

TEST_F(ImageSavingCoreTest, BeautyAloneMakesOneChannelAndAlphaComesAsAFraction) {
  setFinalImage(128);
  KUtils::KLRegionData region;
  ASSERT_TRUE(core->saveRawOutputElements(region, false, true));
  ASSERT_EQ(region.channelCount(), 1);
  EXPECT_EQ(region.channel(0).type, 6);
  EXPECT_EQ(region.channel(0).alias, 1000);
  KUtils::KLRegionData withAlpha;
  ASSERT_TRUE(core->saveRawOutputElements(withAlpha, true, true));
  ASSERT_EQ(withAlpha.channelCount(), 2);
  EXPECT_EQ(std::string(withAlpha.channel(1).name.ptr()), "Alpha");
  // The match is to within a few float steps, which shows that the value came from the 8-bit
  // image: 128 / 255 stored as a half would already be off by about 0.000008.
  EXPECT_FLOAT_EQ(pixelOf(withAlpha, 1, 0, 0), 128.0f / 255.0f);
  // Pixel (5, 200) of the beauty in red, green, blue order.
  EXPECT_FLOAT_EQ(pixelOf(withAlpha, 0, 200 * 640 + 5, 0), 5.0f / 255.0f);
  EXPECT_FLOAT_EQ(pixelOf(withAlpha, 0, 200 * 640 + 5, 2), 205.0f / 255.0f);

  // A broken scene: nothing is touched.
  leastScene->broken = true;
  KUtils::KLRegionData untouched;
  EXPECT_FALSE(core->saveRawOutputElements(untouched, true, true));
  EXPECT_EQ(untouched.channelCount(), 0);
}

TEST_F(ImageSavingCoreTest, OutputTwiceTheRenderSizeIsAveraged) {
  core->renderWidth = kSaveWidth / 2;
  core->renderHeight = kSaveHeight / 2;
  // The outputs are remade because the render size has changed to 320 by 180 while the final image
  // stays at 640 by 360.
  ASSERT_TRUE(core->createOutputResources());
  // Linear half pixels of the HDR image: (0,0) 1, (1,0) 2, (0,1) 3, (1,1) 6.
  const std::vector<uint8_t> rest = halfBytes({6.0f, 0.0f, 0.0f, 1.0f});
  std::vector<uint8_t> texels(size_t{kSaveWidth} * kSaveHeight * 8);
  for (size_t p = 0; p < texels.size(); p += 8) std::copy(rest.begin(), rest.end(), texels.begin() + static_cast<ptrdiff_t>(p));
  // These three pixels get a new red value and keep their other components; index kSaveWidth is
  // the first pixel of the second row. Pixel (1, 1) keeps the 6 that fills the rest.
  for (auto [pixel, value] : {std::pair<size_t, float>{0, 1.0f}, {1, 2.0f}, {kSaveWidth, 3.0f}}) {
    const std::vector<uint8_t> red = halfBytes({value});
    std::copy(red.begin(), red.end(), texels.begin() + static_cast<ptrdiff_t>(pixel * 8));
  }
  setFinalImage();
  // Must follow setFinalImage, which sets the HDR image too and would overwrite these pixels.
  leastPost->setImage(first(), true, DXGI_FORMAT_R16G16B16A16_FLOAT, kSaveWidth, kSaveHeight, texels);
  KUtils::KLRegionData region;
  ASSERT_TRUE(core->saveRawOutputElements(region, true, false));
  // Saved pixel 0 averages a block of 2 by 2: (1 + 2 + 3 + 6) / 4 = 3. Pixel 1 covers the next
  // block, where each red value is 6. The alpha is averaged too and stays 1.
  EXPECT_FLOAT_EQ(pixelOf(region, 0, 0, 0), 3.0f);
  EXPECT_FLOAT_EQ(pixelOf(region, 0, 1, 0), 6.0f);
  EXPECT_FLOAT_EQ(pixelOf(region, 1, 0, 0), 1.0f);
}

TEST_F(ImageSavingCoreTest, ElementsAndMultimattesComeFromTheFirstDevice) {
  setFinalImage();
  core->matteDescriptors = {"", "Hero", ""};
  rendererOption("_num_mattes").setValue(kldx::Variant(int32_t{3}));
  enableElements((1u << 8) | (1u << 10) | (1u << 1));  // Self-Illumination, Background, Z
  const size_t pixels = size_t{kSaveWidth} * kSaveHeight;
  // Additional (self-illumination and background) and Background: pixel 0
  // self-illumination alone, pixel 1 background alone, pixel 2 a silhouette
  // of an emitter with its share of the background.
  std::vector<float> additional(pixels * 4, 0.0f), background(pixels * 3, 0.0f);
  additional[0] = 0.5f;
  additional[3] = 1.0f;
  // Additional has four floats a pixel and Background three, so indices 4 and 3 are both the red
  // of pixel 1. In the same way, 8 and 6 below are the red of pixel 2.
  additional[4] = background[3] = 0.25f;
  additional[8] = 0.75f;
  additional[11] = 1.0f;
  background[6] = 0.5f;
  upload(output(kldx::OutputType::Additional), bytesOf(additional));
  upload(output(kldx::OutputType::Background), bytesOf(background));
  std::vector<uint8_t> normalDepth(pixels * 8, 0);
  // Depth is the fourth half of the normal-and-depth output, and 42 is exact in that format.
  const std::vector<uint8_t> depth = halfBytes({0.0f, 0.0f, 1.0f, 42.0f});
  std::copy(depth.begin(), depth.end(), normalDepth.begin());
  upload(output(kldx::OutputType::NormalDepth), normalDepth);
  // Four samples per pixel; matte 1 hit 3 times in red, 9 in green.
  leastScene->sampleCounts.resize(1);
  const D3D12_HEAP_PROPERTIES defaultHeap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                          D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  kldx::createBufferResource(leastScene->sampleCounts[0], first(), pixels, D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_COMMON, defaultHeap);
  // The sample counts take one byte a pixel; the matte hits below take four, one for each
  // component.
  upload(leastScene->sampleCounts[0].get(), std::vector<uint8_t>(pixels, 4));
  std::vector<uint8_t> hits(pixels * 4, 0);
  hits[0] = 3;
  hits[1] = 9;
  upload(core->outputs.matteTextures[1].get(), hits);

  KUtils::KLRegionData region;
  ASSERT_TRUE(core->saveRawOutputElements(region, false, false));
  std::vector<std::string> names;
  // A channel without a name may give a null pointer, from which a std::string must not be built.
  for (int32_t i = 0; i < region.channelCount(); ++i) names.push_back(region.channel(i).name.ptr() ? region.channel(i).name.ptr() : "");
  EXPECT_EQ(names, (std::vector<std::string>{"", "Z", "Self-Illumination", "Background", "MultiMatte #1", "Hero",
                                             "MultiMatte #3"}));
  EXPECT_FLOAT_EQ(pixelOf(region, 1, 0, 0), 42.0f);
  EXPECT_FLOAT_EQ(pixelOf(region, 2, 0, 0), 0.5f);
  // Pixel 1 holds 0.25 in Additional, but all of it is background, so 0.25 - 0.25 leaves no
  // self-illumination.
  EXPECT_FLOAT_EQ(pixelOf(region, 2, 1, 0), 0.0f);
  EXPECT_FLOAT_EQ(pixelOf(region, 3, 0, 0), 0.0f);
  EXPECT_FLOAT_EQ(pixelOf(region, 3, 1, 0), 0.25f);
  // The emitter's silhouette holds 0.75, of which 0.5 is background, so 0.25 is left as its own
  // light. Without the subtraction the background would count in both channels.
  EXPECT_FLOAT_EQ(pixelOf(region, 2, 2, 0), 0.25f);
  EXPECT_FLOAT_EQ(pixelOf(region, 3, 2, 0), 0.5f);
  // Channel 5 is "Hero", matte index 1, where the hits were uploaded: 3 of 4 samples in red is
  // 0.75, and 9 of 4 in green is capped at 1. Channel 4, the matte before it, must stay at zero.
  EXPECT_FLOAT_EQ(pixelOf(region, 5, 0, 0), 0.75f);
  EXPECT_FLOAT_EQ(pixelOf(region, 5, 0, 1), 1.0f);
  EXPECT_FLOAT_EQ(pixelOf(region, 4, 0, 0), 0.0f);

  // A scene that counts no samples per pixel gave each the frame's samples.
  leastScene->sampleCounts.clear();
  // The frame's own count of 4 now serves as the divisor, so the same hits must give the same
  // coverage as before.
  core->samplesAccumulated = 4;
  KUtils::KLRegionData uncounted;
  ASSERT_TRUE(core->saveRawOutputElements(uncounted, false, false));
  EXPECT_FLOAT_EQ(pixelOf(uncounted, 5, 0, 0), 0.75f);
  EXPECT_FLOAT_EQ(pixelOf(uncounted, 5, 0, 1), 1.0f);
}

// A demodulated raw beauty is saved as raw × albedo + self-illumination +
// background (those saved); a raw beauty as rendered, or one
// without a saved albedo, is saved as read. Channels for 8-bit files hold
// sRGB-encoded colours, which the rebuild takes back to linear first.
TEST_F(ImageSavingCoreTest, ADemodulatedRawBeautyIsRebuiltFromTheAlbedoAndTheAddedLight) {
  struct RawRebuildCase {
    const char* name;
    bool demodulated;
    bool selfIllumination;
    bool albedo;
    bool displayReferred;
    std::array<float, 4> first;  // raw pixel 0 as saved
    float secondRed;             // raw pixel 1's red as saved
  };
  // Pixel 0 is (0.5, 0.25, 1) * (0.5, 0.5, 0.25) = (0.25, 0.125, 0.25), plus 0.125 of
  // self-illumination in red, which makes 0.375. Pixel 1's red is 1 * 0.5 + 0.25 of background =
  // 0.75. Its Additional value is that same background and must not be added again. The raw alpha,
  // 0.75, passes through unchanged.
  const RawRebuildCase cases[] = {
      {"rebuilt with self-illumination", true, true, true, false, {0.375f, 0.125f, 0.25f, 0.75f}, 0.75f},
      {"rebuilt for an 8-bit file", true, true, true, true, {0.375f, 0.125f, 0.25f, 0.75f}, 0.75f},
      {"rebuilt with the background", true, false, true, false, {0.25f, 0.125f, 0.25f, 0.75f}, 0.75f},
      {"as rendered", false, true, true, false, {0.5f, 0.25f, 1.0f, 0.75f}, 1.0f},
      {"no albedo saved", true, true, false, false, {0.5f, 0.25f, 1.0f, 0.75f}, 1.0f},
  };
  setFinalImage();
  const size_t pixels = size_t{kSaveWidth} * kSaveHeight;
  for (const RawRebuildCase& c : cases) {
    // This variable decides whether the albedo is saved. The albedo's mask bit is set for each
    // row, so in the last one the unset variable is what keeps the rebuild from happening.
    if (c.albedo)
      setenv("KLDX_EXR_ALBEDO", "1", 1);
    else
      unsetenv("KLDX_EXR_ALBEDO");
    // enableElements can only add bits, so without this the third row would inherit
    // self-illumination from the rows before it.
    core->outputMask &= ~((1u << 8) | (1u << 10));
    // Raw beauty, background and albedo; self-illumination as the case says.
    enableElements((1u << 15) | (1u << 10) | (1u << 26) | (c.selfIllumination ? 1u << 8 : 0u));
    std::vector<uint8_t> raw(pixels * 8, 0);
    // Two pixels of four halves each; the remaining pixels stay zero.
    const std::vector<uint8_t> rawPixels = halfBytes({0.5f, 0.25f, 1.0f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f});
    std::copy(rawPixels.begin(), rawPixels.end(), raw.begin());
    upload(output(kldx::OutputType::Rgb), raw);
    std::vector<uint8_t> albedo(pixels * 8, 0);
    const std::vector<uint8_t> albedoPixels = halfBytes({0.5f, 0.5f, 0.25f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f});
    std::copy(albedoPixels.begin(), albedoPixels.end(), albedo.begin());
    upload(output(kldx::OutputType::Albedo), albedo);
    // Pixel 0 self-illuminated, pixel 1 background.
    std::vector<float> additional(pixels * 4, 0.0f), background(pixels * 3, 0.0f);
    additional[0] = 0.125f;
    additional[3] = 1.0f;
    additional[4] = background[3] = 0.25f;
    additional[5] = background[4] = 0.5f;
    upload(output(kldx::OutputType::Additional), bytesOf(additional));
    upload(output(kldx::OutputType::Background), bytesOf(background));
    core->rawBeautyDemodulated = c.demodulated;

    KUtils::KLRegionData region;
    ASSERT_TRUE(core->saveRawOutputElements(region, false, c.displayReferred)) << c.name;
    int32_t rawChannel = -1;
    // The channel is found by its id because its position changes with the elements that are
    // saved.
    for (int32_t i = 0; i < region.channelCount(); ++i) {
      if (region.channel(i).alias == 1018) rawChannel = i;
    }
    ASSERT_GE(rawChannel, 0) << c.name;
    for (int32_t k = 0; k < 4; ++k) {
      // The tolerance is wider than plain float rounding because one row goes to sRGB and back.
      EXPECT_NEAR(pixelOf(region, rawChannel, 0, k), c.first[static_cast<size_t>(k)], 1e-5f) << c.name << " " << k;
    }
    EXPECT_NEAR(pixelOf(region, rawChannel, 1, 0), c.secondRed, 1e-5f) << c.name;
  }
  // The environment belongs to the process, so the variable is removed before other tests run.
  unsetenv("KLDX_EXR_ALBEDO");
}

TEST_F(ImageSavingCoreTest, DebugDumpWritesThirtyFilesAndRestoresTheSettings) {
  setFinalImage();
  // Starting values that differ from what the dump sets, so that settings left unrestored would
  // show at the end.
  core->postProcessSettings.debugTextureId = 4;
  core->postProcessSettings.bloomOn = 1;
  core->postProcessSettings.motionBlurOn = 1;
  core->postProcessSettings.denoiserAmount = 0.7f;
  const std::filesystem::path previous = std::filesystem::current_path();
  // The dump takes no folder and writes into the current directory, so the test moves into its own
  // folder for the call and back afterwards.
  std::filesystem::current_path(folder.file(""));
  core->dumpDebugChannels(nullptr);
  std::filesystem::current_path(previous);

  const std::vector<std::string> names = folder.names();
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names.front(), "DebugChannel.01.DBG_TEX_RGB_CURR_COLOR.png");
  // The ids in the names have two digits, so sorting by name keeps them in order, and index 13 is
  // id 14.
  EXPECT_EQ(names[13], "DebugChannel.14.DBG_TEX_CHECKER_COL_FILTD.png");
  EXPECT_EQ(names.back(), "DebugChannel.30.DBG_TEX_NONE.png");
  EXPECT_EQ(decodePng(folder.file(names.back())).width, 640);
  // The chain saw each id with bloom and motion blur off.
  std::vector<int32_t> ids;
  for (const kldx::PostProcessSettings& handed : leastPost->handedSettings) {
    // Settings with a debug id of 0 did not come from the dump's loop over the ids, so they are
    // left out of the count.
    if (handed.debugTextureId == 0) continue;
    ids.push_back(handed.debugTextureId);
    EXPECT_EQ(handed.bloomOn, 0);
    EXPECT_EQ(handed.motionBlurOn, 0);
  }
  ASSERT_EQ(ids.size(), 30u);
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 30);
  EXPECT_EQ(core->postProcessSettings.debugTextureId, 4);
  EXPECT_EQ(core->postProcessSettings.bloomOn, 1);
  EXPECT_EQ(core->postProcessSettings.motionBlurOn, 1);
  EXPECT_FLOAT_EQ(core->postProcessSettings.denoiserAmount, 0.7f);
}

}  // namespace
}  // namespace kldx_test
