/*
 * Drives the post-processing chain frame by frame on a D3D12 test device and checks the pixels it
 * produces and the record it keeps of its passes. A test makes a chain, sizes it, sets options and
 * then calls frame(), which binds the inputs, executes, presents, finishes and unbinds in that
 * order; readTexture() then brings the result back to the CPU. Expected pixels are computed on the
 * CPU with the same half-float rounding and sRGB encoding. Options, history and parity carry over
 * from one frame to the next, so the order of frames within a test matters.
 */
#include "kldx/post/post_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <bit>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/post/post_kernels.h"
#include "gpu/presentation.h"
#include "gpu/testing.h"
#include "kldx/tables/color_lut.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/device/resource_descs.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "render_device_fixture.h"
#include "test_paths.h"
#include "vendor/kits.h"
#include "vendor/ngx.h"
#include "vendor/oidn_testing.h"
#include "vendor/optix_testing.h"

namespace {

using kldx::PostProcess;

// Divides evenly by the 8-pixel shader groups and makes the rows of 4-byte and 8-byte texels 256
// and 512 bytes long, both valid D3D12 row pitches without padding.
constexpr int32_t kSize = 64;
// Given to the test adapter and repeated in the vendor devices some tests configure, so that a
// back-end finds its device on the chain's adapter.
constexpr LUID kPostAdapterLuid{0x2000, 7};

// Owns the chain, the graphics wrapper it was initialised with and the resources the tests feed
// it. Helpers hand out raw resource pointers; the inputs list holds the references that keep them
// alive.
class ChainTest : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    graphics = std::make_unique<kldx::D3D12GraphicsWrapper>(device());
  }
  // The chain goes first, since it was initialised with the graphics wrapper and has used the
  // buffers and vendor kits. The kits are reset so that one test's configured machine does not
  // reach the next.
  void releaseAll() override {
    chain.reset();
    vendor::resetKits();
    inputs.clear();
    graphics.reset();
  }
  // Must be set before the base SetUp, where the device is created from adapterConfig(). The
  // member shares its name with the vendor namespace, but a name before a double colon is looked
  // up as a scope, so vendor::resetKits() still finds the namespace.
  uint32_t vendor = 0x10DE;
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig config;
    config.vendorId = vendor;
    config.luid = kPostAdapterLuid;
    return config;
  }

  // A chain initialised at 64 x 64, then sized for `settings` when given.
  // Without `available` the chain asks the back-ends, which find the kits
  // the test configures.
  void makeChain(std::optional<kldx::DenoiserAvailability> available = kldx::DenoiserAvailability{},
                 bool temporalOptix = true) {
    chain = std::make_unique<PostProcess>(temporalOptix, available);
    // The chain takes these by reference and may change them. The local slot hides the member of
    // the same name, which belongs to resize().
    int32_t width = kSize, height = kSize, slot = 0;
    chain->init(*device().directWrapper, *graphics, width, height, slot);
    EXPECT_EQ(width, kSize);
    initSlot = slot;
  }
  // Renders at the output size. The chain writes the next free view slot and the render size it
  // settled on into the fixture's members, where the tests read them.
  bool resize(int32_t width, int32_t height, int32_t type, bool offline = false, bool antiFlicker = false) {
    PostProcess::OutputSettings s;
    s.outputWidth = s.renderWidth = width;
    s.outputHeight = s.renderHeight = height;
    s.type = type;
    s.offline = offline;
    s.antiFlicker = antiFlicker;
    return chain->resize(s, slot, renderWidth, renderHeight);
  }

  // A default-heap buffer holding `bytes`, in the state the renderer writes it.
  ID3D12Resource* inputBuffer(const void* bytes, size_t size) {
    kldx::RenderDevice& d = device();
    // Shared, as the renderer's outputs are, so that denoisers can import them.
    ComPtr<ID3D12Resource> buffer;
    const D3D12_HEAP_PROPERTIES heap = kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT);
    // Unordered access, because the firefly filter rewrites the colour buffer in place.
    const D3D12_RESOURCE_DESC desc = kldx::bufferDesc(size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    EXPECT_EQ(d.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_SHARED, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                nullptr, IID_PPV_ARGS(buffer.put())),
              S_OK);
    // Default-heap memory cannot be written by the CPU, so the bytes go through an upload buffer
    // and a recorded copy.
    ComPtr<ID3D12Resource> upload;
    kldx::createBufferResource(upload, d, size, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                               kldx_test::heapOf(D3D12_HEAP_TYPE_UPLOAD));
    kldx::fillBuffer(upload, bytes, size);
    d.directWrapper->list()->CopyBufferRegion(buffer.get(), 0, upload.get(), 0, size);
    d.directWrapper->transition(buffer, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    d.directWrapper->execute();
    // The upload buffer is a local and is released on return, so the copy has to finish first.
    d.directWrapper->waitIdle();
    // Keeps a reference until releaseAll(); the returned raw pointer depends on it.
    inputs.push_back(buffer);
    return buffer.get();
  }
  // Makes a single-mip texture in the given state without uploading any texels. The inputs list
  // keeps it alive as it does the buffers.
  ID3D12Resource* texture(DXGI_FORMAT format, int32_t width, int32_t height, D3D12_RESOURCE_FLAGS flags,
                          D3D12_RESOURCE_STATES state) {
    ComPtr<ID3D12Resource> made;
    kldx::createTexture2DResource(made, device(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), format,
                                  flags, state, kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT), 1);
    inputs.push_back(made);
    return made.get();
  }

  // The 26 outputs with a beauty of `colour(x, y)` (linear, half floats)
  // and a clear overlay.
  // With `motion` set, every pixel moved by it since the last frame.
  template <class Colour>
  std::array<ID3D12Resource*, kldx::kOutputTypeCount> outputs(Colour colour,
                                                              std::optional<std::array<float, 2>> motion = {}) {
    // Four half floats a pixel with alpha 1, so the buffer is 64 * 64 * 8 = 32768 bytes.
    std::vector<uint16_t> rgb;
    for (int32_t y = 0; y < kSize; ++y) {
      for (int32_t x = 0; x < kSize; ++x) {
        const std::array<float, 3> c = colour(x, y);
        for (float v : c) rgb.push_back(gpu::toHalf(v));
        rgb.push_back(gpu::toHalf(1.0f));
      }
    }
    // Entries left null are unbound inputs, and some tests depend on that: without motion there is
    // no normal, depth or albedo.
    std::array<ID3D12Resource*, kldx::kOutputTypeCount> all{};
    all[static_cast<size_t>(kldx::OutputType::Rgb)] = inputBuffer(rgb.data(), rgb.size() * sizeof(uint16_t));
    if (motion) {
      // Two full floats a pixel, in pixels a frame; (12, 0) is a move of twelve pixels to the
      // right.
      std::vector<std::array<float, 2>> velocity(kSize * kSize, *motion);
      all[static_cast<size_t>(kldx::OutputType::Velocity)] =
          inputBuffer(velocity.data(), velocity.size() * sizeof(velocity[0]));
      // Normals facing the camera, all at depth 1.
      std::vector<uint16_t> normalDepth;
      for (int32_t i = 0; i < kSize * kSize; ++i)
        for (float v : {0.0f, 0.0f, 1.0f, 1.0f}) normalDepth.push_back(gpu::toHalf(v));
      all[static_cast<size_t>(kldx::OutputType::NormalDepth)] =
          inputBuffer(normalDepth.data(), normalDepth.size() * sizeof(uint16_t));
      // White albedo everywhere, so dividing by it or multiplying with it would leave the colour
      // as it is.
      const std::vector<uint16_t> albedo(static_cast<size_t>(kSize) * kSize * 4, gpu::toHalf(1.0f));
      all[static_cast<size_t>(kldx::OutputType::Albedo)] = inputBuffer(albedo.data(), albedo.size() * sizeof(uint16_t));
    }
    all[static_cast<size_t>(kldx::OutputType::Overlay)] =
        texture(DXGI_FORMAT_R8G8B8A8_UNORM, kSize, kSize, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    return all;
  }

  // Texels of a texture (RGBA8 unless `texelBytes` says otherwise), moved
  // from `state` and back.
  std::vector<uint8_t> readTexture(ID3D12Resource* resource, D3D12_RESOURCE_STATES state, uint32_t texelBytes = 4) {
    const D3D12_RESOURCE_DESC desc = resource->GetDesc();
    const auto width = static_cast<uint32_t>(desc.Width);
    // D3D12 wants each row of a buffer footprint to start at a multiple of 256 bytes. A 160-pixel
    // row of 4-byte texels is 640 bytes and gets a pitch of 768; a 64-pixel row is 256 and needs
    // no padding.
    const uint32_t pitch = (width * texelBytes + 255u) & ~255u;
    kldx::CommandWrapper& commands = *device().directWrapper;
    ComPtr<ID3D12Resource> readback;
    kldx::createBufferResource(readback, device(), pitch * desc.Height, D3D12_RESOURCE_FLAG_NONE,
                               D3D12_RESOURCE_STATE_COPY_DEST, kldx_test::heapOf(D3D12_HEAP_TYPE_READBACK));
    commands.transition(resource, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = readback.get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = {0, {desc.Format, width, desc.Height, 1, pitch}};
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = resource;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    // Goes back to the state it came from, so the chain finds its texture as it left it.
    commands.transition(resource, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    commands.execute();
    // The readback buffer holds the texels only once the GPU has finished the copy.
    commands.waitIdle();
    std::vector<uint8_t> padded(pitch * desc.Height);
    kldx::readBuffer(padded.data(), readback, padded.size());
    std::vector<uint8_t> texels;
    // Drops the padding, so the callers can index by y * width + x.
    for (uint32_t y = 0; y < desc.Height; ++y)
      texels.insert(texels.end(), padded.begin() + y * pitch, padded.begin() + y * pitch + width * texelBytes);
    return texels;
  }

  // One frame of the core's order: bind, execute, present, finish, unbind.
  int64_t frame(const std::array<ID3D12Resource*, kldx::kOutputTypeCount>& outs, ID3D12Resource* target,
                const PostProcess::FrameSettings& frameSettings = {}, bool firstSample = true) {
    // The three null arguments are the optional auxiliary buffers; tests that need them call the
    // chain directly.
    chain->bindInputBuffers(outs, nullptr, nullptr, nullptr);
    // One sample and 30 frames a second. The rate matters to motion blur, whose shutter time is
    // measured against the frame's length.
    chain->execute(1, firstSample, frameSettings, 0, 30.0f);
    chain->presentResult({}, target, nullptr);
    const int64_t time = chain->finishFrame(1);
    chain->unbindInputBuffers();
    // Waiting here lets a test read the result, or change the inputs, without racing the GPU.
    device().directWrapper->waitIdle();
    return time;
  }

  std::unique_ptr<kldx::D3D12GraphicsWrapper> graphics;
  std::unique_ptr<PostProcess> chain;
  std::vector<ComPtr<ID3D12Resource>> inputs;
  int32_t initSlot = 0;
  int32_t slot = 0;
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
};

// Pins the names, sizes, formats and view slots of the textures an interactive chain makes. The
// slots are handed out in order of creation, so an added or dropped texture moves all that follow
// it.
TEST_F(ChainTest, InteractiveTexturesAtSixtyFour) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  EXPECT_EQ(chain->currentMode(), 1);
  struct Expected {
    const char* name;
    int32_t width, height;
    DXGI_FORMAT format;
    int32_t slot;
  };
  // The motion-blur tiles cover 24 pixels, and 64 / 24 rounds up to 3.
  const Expected expected[] = {
      {"texMBTemp[0]", 3, 3, DXGI_FORMAT_R16G16_FLOAT, 4},
      {"texMBTemp[1]", 3, 3, DXGI_FORMAT_R16G16_FLOAT, 5},
      {"texPostTemp", kSize, kSize, DXGI_FORMAT_R16G16B16A16_FLOAT, 6},
      {"texTAAOutput[0]", kSize, kSize, DXGI_FORMAT_R16G16B16A16_FLOAT, 7},
      {"texTAAOutput[1]", kSize, kSize, DXGI_FORMAT_R16G16B16A16_FLOAT, 8},
      {"texFinalResult", kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, 0},
  };
  for (const Expected& e : expected) {
    // Textures are looked up by name; null means that this configuration did not make one.
    const PostProcess::Texture* t = chain->texture(e.name);
    ASSERT_NE(t, nullptr) << e.name;
    EXPECT_EQ(gpu::testing::debugName(t->resource.get()), e.name);
    EXPECT_EQ(t->width, e.width) << e.name;
    EXPECT_EQ(t->height, e.height) << e.name;
    EXPECT_EQ(t->format, e.format) << e.name;
    EXPECT_EQ(t->viewSlot, e.slot) << e.name;
  }
  const PostProcess::Texture* exposure = chain->texture("tempAutoExposure");
  ASSERT_NE(exposure, nullptr);
  // 8 * 16 * 4 = 512 bytes.
  EXPECT_EQ(exposure->resource->GetDesc().Width, 8u * 16u * 4u);
  EXPECT_EQ(exposure->state, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // The interactive type needs no AI output and no DLSS textures.
  for (const char* absent : {"OptixOutput[0]", "OptixOutput[1]", "OptixTemporalRef", "texColorDlss", "texDLSSOutput"})
    EXPECT_EQ(chain->texture(absent), nullptr) << absent;
  // Bloom: 64, 32, 16, 8, 4 → five levels, level 0 without a downscale
  // texture; each other texture takes the next slot after the TAA outputs.
  ASSERT_EQ(chain->bloomLevels(), 5u);
  EXPECT_FALSE(chain->bloomDownscale(0).resource);
  EXPECT_EQ(chain->bloomUpscale(0).viewSlot, 9);
  // From level 1 on, each level takes a slot for its downscale and then one for its upscale: 10
  // and 11, 12 and 13, 14 and 15, 16 and 17. The denoisers therefore start at 18.
  EXPECT_EQ(chain->bloomDownscale(1).viewSlot, 10);
  EXPECT_EQ(chain->bloomUpscale(1).viewSlot, 11);
  EXPECT_EQ(chain->bloomUpscale(4).width, 4);
  // The interactive denoisers' eight targets each follow, the image's first.
  const struct {
    const char* name;
    int32_t slot;
  } denoiserTargets[] = {{"rgbDenoiser_texColorHistory[0]", 18},
                         {"rgbDenoiser_texColorVar[1]", 25},
                         {"checkerDenoiser_texColorHistory[0]", 26},
                         {"checkerDenoiser_texColorVar[1]", 33}};
  // Each denoiser fills eight slots in a row, 18 to 25 for the image and 26 to 33 for the checker.
  for (const auto& target : denoiserTargets) {
    const PostProcess::Texture* t = chain->texture(target.name);
    ASSERT_NE(t, nullptr) << target.name;
    EXPECT_EQ(t->width, kSize) << target.name;
    EXPECT_EQ(t->viewSlot, target.slot) << target.name;
  }
  EXPECT_NE(chain->texture("rgbDenoiser_texNormDepthPrev"), nullptr);
  // One past the last slot in use, which is where the next owner of views would continue.
  EXPECT_EQ(slot, 34);
}

// With OptiX alone available, an offline size with anti-flicker makes two output buffers and the
// temporal reference, and none of the interactive textures.
TEST_F(ChainTest, OptixOutputsAndTheirAlias) {
  const kldx::DenoiserAvailability optix{true, false, false, false};
  makeChain(optix);
  ASSERT_TRUE(resize(kSize, kSize, 0, true, true));
  EXPECT_EQ(chain->currentMode(), 0);
  const PostProcess::Texture* first = chain->texture("OptixOutput[0]");
  const PostProcess::Texture* second = chain->texture("OptixOutput[1]");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->kind, PostProcess::Texture::kBuffer);
  // One half-float RGBA texel of 8 bytes for each pixel: 64 * 64 * 8 = 32768.
  EXPECT_EQ(first->resource->GetDesc().Width, uint64_t{kSize} * kSize * 8);
  EXPECT_NE(chain->texture("OptixTemporalRef"), nullptr);
  EXPECT_EQ(chain->texture("texTAAOutput[0]"), nullptr);
  // The interactive denoisers keep no textures for an AI type.
  EXPECT_EQ(chain->texture("rgbDenoiser_texColorHistory[0]"), nullptr);
  EXPECT_EQ(chain->texture("checkerDenoiser_texNormDepthPrev"), nullptr);
  // Without TAA outputs the first bloom texture follows "texPostTemp".
  EXPECT_EQ(chain->bloomUpscale(0).viewSlot, 7);
}

// Runs the chain on an adapter with another vendor id.
class ChainOnOtherVendorTest : public ChainTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which creates the device from it; afterwards it would have no
    // effect on the adapter.
    vendor = 0x1002;
    ChainTest::SetUp();
  }
};

TEST_F(ChainOnOtherVendorTest, HasNoTemporalOptixAndOneOptixOutput) {
  makeChain(kldx::DenoiserAvailability{true, false, false, false});
  // makeChain() asked for the temporal denoiser by default, and the chain turned the wish down for
  // this adapter.
  EXPECT_FALSE(chain->temporalOptixWanted());
  ASSERT_TRUE(resize(kSize, kSize, 0));
  // Without the temporal denoiser both names lead to the same texture, so code that picks an
  // output by parity needs no special case.
  EXPECT_EQ(chain->texture("OptixOutput[1]"), chain->texture("OptixOutput[0]"));
  EXPECT_NE(chain->texture("OptixOutput[0]"), nullptr);
}

// Outputs too small for a bloom chain: 2 x 2 gets no level, and one more column is enough for the
// first. Level 0 works at the full output size and has no downscale texture, as in the larger
// chains.
TEST_F(ChainTest, BloomChainOfTinyOutputs) {
  makeChain();
  ASSERT_TRUE(resize(2, 2, 1));
  EXPECT_EQ(chain->bloomLevels(), 0u);
  ASSERT_TRUE(resize(3, 2, 1));
  ASSERT_EQ(chain->bloomLevels(), 1u);
  EXPECT_FALSE(chain->bloomDownscale(0).resource);
  EXPECT_EQ(chain->bloomUpscale(0).width, 3);
}

// The render size comes back through the references. In the viewport the requested 64 x 32 is kept
// under a 128 x 64 output; for an offline render the chain raises it to the full output size.
TEST_F(ChainTest, OptixUpscalesFromHalfTheSizeOnlyInTheViewport) {
  makeChain(kldx::DenoiserAvailability{true, false, false, false});
  PostProcess::OutputSettings s;
  s.outputWidth = 128;
  s.outputHeight = 64;
  s.renderWidth = 64;
  s.renderHeight = 32;
  s.type = 0;
  ASSERT_TRUE(chain->resize(s, slot, renderWidth, renderHeight));
  EXPECT_EQ(renderWidth, 64);
  EXPECT_EQ(renderHeight, 32);
  s.offline = true;
  ASSERT_TRUE(chain->resize(s, slot, renderWidth, renderHeight));
  EXPECT_EQ(renderWidth, 128);
  EXPECT_EQ(renderHeight, 64);
}

// Compares the estimate, which is made without creating any texture, with sums worked out by hand
// from the texture list.
TEST_F(ChainTest, MemoryUsageIsTheSumOfItsTextures) {
  makeChain();
  struct Case {
    int32_t width, height, type;
    bool offline, antiFlicker;
    uint64_t denoiser, post;
  };
  // 1920 x 1080: p = 2,073,600; 80 x 45 motion-blur tiles; bloom levels
  // 1920x1080, 960x540, 480x270, 240x135, 120x67, 60x33, 30x16, 15x8, 7x4
  // (then 2 x 2, where the chain stops).
  const uint64_t p = 1920ull * 1080;
  // Level 0 has an upscale texture alone, at 8 bytes a pixel. The levels below have a downscale
  // and an upscale each, hence 16. Together they hold 691,048 pixels, so the bloom comes to
  // 16,588,800 + 11,056,768 = 27,645,568 bytes.
  const uint64_t bloom = p * 8 + (960ull * 540 + 480 * 270 + 240 * 135 + 120 * 67 + 60 * 33 + 30 * 16 + 15 * 8 +
                                  7 * 4) * 16;
  // The tiles are two textures of 4 bytes a texel. The 4 + 8 bytes a pixel are the 8-bit final
  // result and the half-float intermediate texture. The interactive type adds two TAA outputs of 8
  // bytes each, which is the p * 16 in the first case.
  const uint64_t common = p / 8 + 80 * 45 * 8 + p * (4 + 8) + bloom;
  const Case cases[] = {
      {1920, 1080, 1, false, false, p * 112, common + p * 16},
      // The temporal OptiX denoiser doubles the outputs; anti-flicker adds
      // the temporal reference.
      {1920, 1080, 0, true, true, p * 16 + p * 8, common},
      {1920, 1080, 3, false, false, p * 16, common},
  };
  for (const Case& c : cases) {
    PostProcess::OutputSettings s;
    s.outputWidth = s.renderWidth = c.width;
    s.outputHeight = s.renderHeight = c.height;
    s.type = c.type;
    s.offline = c.offline;
    s.antiFlicker = c.antiFlicker;
    // Starting from 1 shows that the call overwrites its results and does not add to them.
    uint64_t denoiser = 1, post = 1;
    chain->computeMemoryUsage(s, denoiser, post);
    EXPECT_EQ(denoiser, c.denoiser) << c.type;
    EXPECT_EQ(post, c.post) << c.type;
  }
  // An HDR display doubles the final result in the viewport only.
  chain->setHDROutput(true);
  PostProcess::OutputSettings s;
  s.outputWidth = s.renderWidth = 1920;
  s.outputHeight = s.renderHeight = 1080;
  s.type = 0;
  uint64_t denoiser = 0, post = 0;
  chain->computeMemoryUsage(s, denoiser, post);
  // The final result becomes a half-float texture of 8 bytes a pixel in place of 4, so 4 bytes a
  // pixel are added.
  EXPECT_EQ(post, common + p * 4);
  s.offline = true;
  chain->computeMemoryUsage(s, denoiser, post);
  // Offline renders keep the 8-bit result even while HDR output is on.
  EXPECT_EQ(post, common);
}

// Changing the display mode replaces the final texture at once, without a resize, and leaves it in
// the same view slot, so views that refer to slot 0 keep their meaning. The pointer is fetched
// anew after each switch, since the texture may have been remade.
TEST_F(ChainTest, HdrSwitchRemakesTheFinalResult) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  chain->setHDROutput(true);
  ASSERT_NE(chain->texture("texFinalResult"), nullptr);
  EXPECT_EQ(chain->texture("texFinalResult")->format, DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(chain->texture("texFinalResult")->viewSlot, 0);
  chain->setHDROutput(false);
  EXPECT_EQ(chain->texture("texFinalResult")->format, DXGI_FORMAT_R8G8B8A8_UNORM);
}

// A horizontal ramp from 0 to 1 in linear light, and the same in green
// downwards.
std::array<float, 3> ramp(int32_t x, int32_t y) {
  // Dividing by kSize - 1 puts exact 0 and 1 on the first and last pixel. Blue stays at 0.25, so a
  // swapped channel would show.
  return {static_cast<float>(x) / (kSize - 1), static_cast<float>(y) / (kSize - 1), 0.25f};
}

// The basic path from beginning to end: the linear input is encoded into the final texture, copied
// to the target and timed, and the parity flips once a frame.
TEST_F(ChainTest, WholeFrameEncodesTheImageAndPresentsIt) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  chain->setOptions(settings);
  ID3D12Resource* target = texture(DXGI_FORMAT_R8G8B8A8_UNORM, kSize, kSize, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                   D3D12_RESOURCE_STATE_COMMON);
  EXPECT_EQ(chain->parity(), 0);
  const int64_t time = frame(outputs(ramp), target);
  EXPECT_GE(time, 0);
  EXPECT_EQ(chain->parity(), 1);
  EXPECT_EQ(chain->lastComposition(), PostProcess::Composition::Copy);

  // With every correction off the result is the sRGB encoding of the input.
  const std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // The target is read in the common state, the one it was created in and the one the chain
  // returns it to.
  const std::vector<uint8_t> shown = readTexture(target, D3D12_RESOURCE_STATE_COMMON);
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      const std::array<float, 3> c = ramp(x, y);
      const size_t at = (static_cast<size_t>(y) * kSize + x) * 4;
      for (size_t i = 0; i < 3; ++i) {
        // The input was stored as a half float, so the expectation goes through the same rounding
        // before it is encoded. At x = 21 the red is 1/3, which encodes to about 0.612, or code
        // 156.
        const float expected = gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(c[i]))) * 255.0f;
        ASSERT_NEAR(result[at + i], expected, 1.0f) << x << "," << y << " " << i;
        ASSERT_NEAR(shown[at + i], result[at + i], 1.0f) << x << "," << y;
      }
    }
  }
  gpu::PresentedImage image;
  image.width = image.height = kSize;
  image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  image.rgba.assign(shown.begin(), shown.end());
  // Alpha is made opaque, so that a viewer shows the saved picture's colours and not its
  // transparency.
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  std::filesystem::create_directories(PRESENTED_FRAMES_DIR);
  EXPECT_EQ(gpu::savePng(image, std::string(PRESENTED_FRAMES_DIR) + "/post_chain_ramp.png"), "");

  // The next frame is timed too and flips the parity back.
  EXPECT_GE(frame(outputs(ramp), target), 0);
  EXPECT_EQ(chain->parity(), 0);
}

// Checks the shape of the filmic curve and not its exact values: it starts at black, does not
// fall, and reaches white past the white point.
TEST_F(ChainTest, HableToneMappingIsMonotonicOnTheGpu) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  settings.filmicType = 1;
  chain->setOptions(settings);
  // Grey rising along x from 0 to 16 (past the white point).
  const auto grey = [](int32_t x, int32_t) {
    // x = 4 is 16 * 4 / 63, just over 1, and x = 63 is 16, past the default white point of 11.2.
    const float v = 16.0f * static_cast<float>(x) / (kSize - 1);
    return std::array<float, 3>{v, v, v};
  };
  // Without a target nothing is shown, but the final texture is still written and can be read.
  frame(outputs(grey), nullptr);
  const std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // Neighbours may be equal, because the curve's upper end has less than one 8-bit code between
  // them.
  for (int32_t x = 1; x < kSize; ++x) EXPECT_GE(result[x * 4], result[(x - 1) * 4]) << x;
  EXPECT_EQ(result[0], 0);
  // Past the white point the curve is at white.
  EXPECT_EQ(result[(kSize - 1) * 4], 255);
  // Tone mapping compresses: a value of 1 is well below white.
  EXPECT_LT(result[4 * 4], 255);
}

// A frame that shows a render element leaves out tone mapping and auto exposure, while the stored
// options stay as set and work again in the next frame.
TEST_F(ChainTest, RenderElementsSkipTheCorrectionsForTheirFrameOnly) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  settings.filmicType = 1;
  settings.autoExposureOn = 1;
  chain->setOptions(settings);
  // 4 is beyond white when shown as it is, but below the default white point of 11.2, so tone
  // mapping brings it under white. This is what tells the two frames apart.
  const auto bright = [](int32_t, int32_t) { return std::array<float, 3>{4.0f, 4.0f, 4.0f}; };
  frame(outputs(bright), nullptr, {0, 0x800});
  // The element is shown as it is: 4 is beyond white.
  std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(result[0], 255);
  // The options were left out for the frame and not cleared.
  EXPECT_EQ(chain->settings().filmicType, 1);
  EXPECT_EQ(chain->settings().autoExposureOn, 1);
  // The beauty frame after it is tone-mapped again.
  frame(outputs(bright), nullptr);
  result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_LT(result[0], 250);
}

// Measures flat frames whose right correction is known. The stops are log2(key / grey), so 0.3 /
// 0.075 = 4 gives +2 and 0.3 / 1.2 = 0.25 gives -2.
TEST_F(ChainTest, AutoExposureBringsAFlatFrameToTheKey) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  // The state buffer starts at zero, so the first reading is 0 stops.
  std::vector<float> zeros(256, 0.0f);
  chain->setAutoExposureBuffer(inputBuffer(zeros.data(), zeros.size() * sizeof(float)));
  EXPECT_EQ(chain->readAutoExposureValue(), 0.0f);
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  settings.autoExposureOn = 1;
  chain->setOptions(settings);
  struct Case {
    float grey;
    float stops;
  };
  // The key is 0.3: a frame of 0.075 needs two stops more, one of 1.2 two less.
  const Case cases[] = {{0.3f, 0.0f}, {0.075f, 2.0f}, {1.2f, -2.0f}};
  for (const Case& c : cases) {
    const auto flat = [&c](int32_t, int32_t) { return std::array<float, 3>{c.grey, c.grey, c.grey}; };
    // The first frame of an accumulation fills the window with its target.
    chain->bindInputBuffers(outputs(flat), nullptr, nullptr, nullptr);
    // The first-sample flag makes the result independent of the case before it. Without it the
    // value would move gradually from the previous target, and a single frame would not reach the
    // expected stops.
    chain->execute(0, true, {}, 0, 30.0f);
    chain->presentResult({}, nullptr, nullptr);
    chain->finishFrame(0);
    chain->unbindInputBuffers();
    EXPECT_NEAR(chain->readAutoExposureValue(), c.stops, 0.01f) << c.grey;
  }
  // One entry for each of the three measured frames.
  EXPECT_EQ(chain->autoExposureRing().count(), 3);
  // Switching it off empties the ring and reads 0 without the GPU.
  settings.autoExposureOn = 0;
  chain->setOptions(settings);
  frame(outputs(ramp), nullptr);
  EXPECT_EQ(chain->autoExposureRing().count(), 0);
  EXPECT_EQ(chain->readAutoExposureValue(), 0.0f);
}

// The requested number of levels is limited by what the output size allows. Each level used costs
// one downscale and one upscale draw, so the count is twice the smaller of the request and 4.
TEST_F(ChainTest, BloomLevelsAreCutToTheChain) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  struct Case {
    int32_t on, levels, draws;
  };
  // 64 x 64 has five levels: at most four downscales and four upscales.
  const Case cases[] = {{1, 1, 2}, {1, 3, 6}, {1, 9, 8}, {0, 5, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    kldx::PostProcessSettings settings;
    settings.bloomOn = c.on;
    settings.bloomIterations = c.levels;
    chain->setOptions(settings);
    frame(outputs(ramp), nullptr);
    EXPECT_EQ(chain->lastBloomDraws(), c.draws) << c.levels;
  }
}

// Bloom must add nothing to an image that does not exceed its threshold, and must spread light,
// fading with distance, from one that does.
TEST_F(ChainTest, BloomAddsNothingBelowItsThresholdAndGlowsAroundABrightSpot) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 1;
  settings.bloomThreshold = 1.0f;
  chain->setOptions(settings);
  // The ramp stays below 1: the result is its plain encoding.
  frame(outputs(ramp), nullptr);
  std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  for (int32_t x = 0; x < kSize; x += 7) {
    // Every seventh pixel of row 9; the expected value is the plain encoding, so the tolerance of
    // one code leaves no room for glow.
    const float expected = gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(ramp(x, 9)[0]))) * 255.0f;
    EXPECT_NEAR(result[(9 * kSize + x) * 4], expected, 1.0f) << x;
  }
  // A bright 4 x 4 spot on black lights its surroundings.
  const auto spot = [](int32_t x, int32_t y) {
    // Covers the pixels 30 to 33 in both directions.
    const bool in = x >= 30 && x < 34 && y >= 30 && y < 34;
    return std::array<float, 3>{in ? 50.0f : 0.0f, in ? 50.0f : 0.0f, in ? 50.0f : 0.0f};
  };
  frame(outputs(spot), nullptr);
  result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_GT(result[(32 * kSize + 38) * 4], 0);
  // The two points are 5 and 17 pixels to the right of the spot's edge, in a row that crosses it;
  // the nearer one must be brighter.
  EXPECT_GT(result[(32 * kSize + 38) * 4], result[(32 * kSize + 50) * 4]);
  settings.bloomOn = 0;
  chain->setOptions(settings);
  frame(outputs(spot), nullptr);
  result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // The same frame without bloom is exactly black there, which proves that the light above came
  // from the glow.
  EXPECT_EQ(result[(32 * kSize + 38) * 4], 0);
}

// Checks the filter's dispatch size and which variant ran. The first two numbers are groups of 8 x
// 8 pixels, rounded up, so 9 x 8 needs 2 x 1. The third is 1 for the unweighted filter and 0 for
// the weighted one; when the filter is off all three are 0.
TEST_F(ChainTest, FireflyFilterGroupsAndItsUnweightedFallback) {
  makeChain();
  struct Case {
    int32_t width, height;
    uint8_t on, weighted;
    bool auxiliary;
    std::array<uint32_t, 3> recorded;
  };
  const Case cases[] = {
      {1, 1, 1, 0, false, {1, 1, 1}},  {9, 8, 1, 0, false, {2, 1, 1}}, {64, 64, 1, 0, false, {8, 8, 1}},
      {64, 64, 0, 0, false, {0, 0, 0}},
      // Weighted needs both auxiliary buffers.
      {64, 64, 1, 1, false, {8, 8, 1}}, {64, 64, 1, 1, true, {8, 8, 0}},
  };
  // The auxiliary buffers hold four floats a pixel in the one case and a single float in the
  // other.
  const std::vector<float> four(kSize * kSize * 4, 1.0f);
  const std::vector<float> one(kSize * kSize, 1.0f);
  ID3D12Resource* auxiliaryFour = inputBuffer(four.data(), four.size() * sizeof(float));
  ID3D12Resource* auxiliaryOne = inputBuffer(one.data(), one.size() * sizeof(float));
  for (const Case& c : cases) {
    ASSERT_TRUE(resize(c.width, c.height, 1));
    kldx::PostProcessSettings settings;
    settings.fireflyOn = c.on;
    settings.fireflyWeighted = c.weighted;
    chain->setOptions(settings);
    // The outputs are made without motion, so no normal and depth are bound either. With the
    // auxiliary buffers null as well, the weighted filter has no guides and the unweighted one
    // takes its place.
    chain->bindInputBuffers(outputs(ramp), c.auxiliary ? auxiliaryFour : nullptr, c.auxiliary ? auxiliaryOne : nullptr,
                            nullptr);
    chain->execute(1, true, {}, 0, 0.0f);
    chain->presentResult({}, nullptr, nullptr);
    chain->finishFrame(1);
    chain->unbindInputBuffers();
    device().directWrapper->waitIdle();
    EXPECT_EQ(chain->lastFirefly(), c.recorded) << c.width << "x" << c.height << " " << int{c.on};
  }
}

// A single very bright pixel is brought down to at most twice its neighbourhood, and the pixels
// around it must not change. The filter works in place, so the colour buffer itself is read back.
TEST_F(ChainTest, FireflyFilterTamesALonePixel) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  const auto spark = [](int32_t x, int32_t y) {
    const float v = x == 20 && y == 11 ? 1000.0f : 0.5f;
    return std::array<float, 3>{v, v, v};
  };
  for (const uint8_t large : {uint8_t{0}, uint8_t{1}}) {
    kldx::PostProcessSettings settings;
    settings.fireflyLarge = large;
    chain->setOptions(settings);
    // New buffers for each pass, since the filter has rewritten those of the pass before.
    const auto outs = outputs(spark);
    ID3D12Resource* rgb = outs[static_cast<size_t>(kldx::OutputType::Rgb)];
    frame(outs, nullptr);
    const std::vector<uint8_t> bytes = readBack(device(), rgb, kSize * kSize * 8);
    const auto red = [&bytes](int32_t x, int32_t y) {
      uint16_t h;
      // Pixels are 8 bytes apart, and red is the first half float of each.
      std::memcpy(&h, bytes.data() + (static_cast<size_t>(y) * kSize + x) * 8, sizeof(h));
      return gpu::fromHalf(h);
    };
    // The neighbours are 0.5, so the limit is 1; the small addition allows for rounding.
    EXPECT_LE(red(20, 11), 2.0f * 0.5f + 1e-3f) << int{large};
    EXPECT_GT(red(20, 11), 0.5f) << int{large};
    // Its neighbours and the rest stay as rendered.
    EXPECT_EQ(red(21, 11), gpu::fromHalf(gpu::toHalf(0.5f)));
    EXPECT_EQ(red(40, 40), gpu::fromHalf(gpu::toHalf(0.5f)));
  }
  // Off, the spark is left alone.
  kldx::PostProcessSettings settings;
  settings.fireflyOn = 0;
  chain->setOptions(settings);
  const auto outs = outputs(spark);
  frame(outs, nullptr);
  const std::vector<uint8_t> bytes =
      readBack(device(), outs[static_cast<size_t>(kldx::OutputType::Rgb)], kSize * kSize * 8);
  uint16_t h;
  std::memcpy(&h, bytes.data() + (11 * kSize + 20) * 8, sizeof(h));
  // 1000 and 0.5 are exact in half precision, so an untouched pixel can be compared for equality.
  EXPECT_EQ(gpu::fromHalf(h), 1000.0f);
}

// Weighted, a pixel reads its neighbours as the pixels before it left them.
// The spark at (20, 11) is like all its neighbours but the one after it,
// which lies deeper (its depth is not within a tenth of the spark's, the
// spark's is within a tenth of its): the spark is tamed to twice 0.5. The
// pixel after it then sees the tamed spark and is tamed to twice that, which
// beside the spark's first value it would not be. The guides are the
// scene's auxiliary buffers, or without them the chain's own from the
// frame's normal and depth.
TEST_F(ChainTest, WeightedFireflyFilterReadsWhatEarlierPixelsRewrote) {
  // Both sparks lie far above the 0.5 around them, so what each becomes depends on which
  // neighbours are allowed to count and on the order in which the pixels are rewritten.
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  const auto sparks = [](int32_t x, int32_t y) {
    const float v = y == 11 && x == 20 ? 1000.0f : y == 11 && x == 21 ? 300.0f : 0.5f;
    return std::array<float, 3>{v, v, v};
  };
  // The difference in depth is 0.105. A tenth of the spark's depth 1 is 0.1, so the spark rejects
  // this pixel; a tenth of 1.105 is 0.1105, so this pixel accepts the spark.
  const auto deeper = [](int32_t i) { return i == 11 * kSize + 21 ? 1.105f : 1.0f; };
  std::vector<float> normals, depths;
  std::vector<uint16_t> normalDepth;
  for (int32_t i = 0; i < kSize * kSize; ++i) {
    normals.insert(normals.end(), {0.0f, 0.0f, 1.0f, 0.0f});
    depths.push_back(deeper(i));
    // Depth travels in the fourth component. Half floats just above 1 are about 0.001 apart, so
    // 1.105 is still more than 1.1 after rounding and the comparison comes out the same way for
    // both kinds of guide.
    for (float v : {0.0f, 0.0f, 1.0f, deeper(i)}) normalDepth.push_back(gpu::toHalf(v));
  }
  kldx::PostProcessSettings settings;
  settings.fireflyWeighted = 1;
  chain->setOptions(settings);
  // The first pass binds the scene's own buffers; the second leaves them null and supplies the
  // frame's normal and depth, which the chain turns into guides itself.
  for (const bool sceneGuides : {true, false}) {
    auto outs = outputs(sparks);
    ID3D12Resource* four = nullptr;
    ID3D12Resource* one = nullptr;
    if (sceneGuides) {
      four = inputBuffer(normals.data(), normals.size() * sizeof(float));
      one = inputBuffer(depths.data(), depths.size() * sizeof(float));
    } else {
      outs[static_cast<size_t>(kldx::OutputType::NormalDepth)] =
          inputBuffer(normalDepth.data(), normalDepth.size() * sizeof(uint16_t));
    }
    chain->bindInputBuffers(outs, four, one, nullptr);
    chain->execute(1, true, {}, 0, 0.0f);
    chain->presentResult({}, nullptr, nullptr);
    chain->finishFrame(1);
    chain->unbindInputBuffers();
    device().directWrapper->waitIdle();
    ASSERT_EQ(chain->lastFirefly()[2], 0u) << sceneGuides;  // weighted
    const std::vector<uint8_t> bytes =
        readBack(device(), outs[static_cast<size_t>(kldx::OutputType::Rgb)], kSize * kSize * 8);
    const auto red = [&bytes](int32_t x, int32_t y) {
      uint16_t h;
      std::memcpy(&h, bytes.data() + (static_cast<size_t>(y) * kSize + x) * 8, sizeof(h));
      return gpu::fromHalf(h);
    };
    // Twice the surrounding 0.5.
    EXPECT_NEAR(red(20, 11), 1.0f, 1e-3f) << sceneGuides;
    // Twice the tamed neighbour: 300 becomes 2 * 1.0. Had it seen the first value 1000, it would
    // not have counted as an outlier and would still be 300.
    EXPECT_NEAR(red(21, 11), 2.0f, 2e-3f) << sceneGuides;
    EXPECT_EQ(red(22, 11), 0.5f) << sceneGuides;
    EXPECT_EQ(red(21, 12), 0.5f) << sceneGuides;
  }
}

// Tables which pass puts the image together before the final pass: temporal anti-aliasing, a plain
// copy, or none when a denoiser's output can be used directly.
TEST_F(ChainTest, TaaOrCopySelection) {
  struct Case {
    const char* what;
    int32_t type;
    uint32_t samples;
    float rawBlend;
    int32_t taaOn, motionBlurOn;
    PostProcess::Composition composition;
    bool offline = false;
  };
  using C = PostProcess::Composition;
  // Raw image blended in, TAA switched off or an offline render turn Taa into Copy. The second
  // type passes from the one to the other with the AI denoiser's first sample, 10 by default:
  // sample 5 still gives Taa, sample 11 gives Copy. Motion blur needs an image to read, so even an
  // AI type makes a copy for it.
  const Case cases[] = {
      {"interactive, denoised", 1, 3, 0.0f, 1, 0, C::Taa},
      {"interactive, some raw image", 1, 3, 0.5f, 1, 0, C::Copy},
      {"interactive, TAA off", 1, 3, 0.0f, 0, 0, C::Copy},
      {"SVGF before the AI sample", 2, 5, 0.0f, 1, 0, C::Taa},
      {"SVGF from the AI sample on", 2, 11, 0.0f, 1, 0, C::Copy},
      {"OptiX", 0, 3, 0.0f, 1, 0, C::None},
      {"OptiX with motion blur", 0, 3, 0.0f, 1, 1, C::Copy},
      {"interactive with motion blur", 1, 3, 0.0f, 1, 1, C::Taa},
      // Offline frames are anti-aliased by their accumulated samples.
      {"interactive, denoised, offline", 1, 3, 0.0f, 1, 0, C::Copy, true},
  };
  // OptiX alone is offered, which is enough for the types 0 to 2 to be kept as asked; the check
  // after each resize confirms it.
  makeChain(kldx::DenoiserAvailability{true, false, false, false});
  for (const Case& c : cases) {
    ASSERT_TRUE(resize(kSize, kSize, c.type, c.offline));
    ASSERT_EQ(chain->currentMode(), c.type);
    kldx::PostProcessSettings settings;
    settings.rawBlend = c.rawBlend;
    settings.taaOn = c.taaOn;
    settings.motionBlurOn = c.motionBlurOn;
    chain->setOptions(settings);
    // Zero motion still binds velocity, normal, depth and albedo, the inputs that the denoising
    // and motion-blur passes work from.
    chain->bindInputBuffers(outputs(ramp, std::array<float, 2>{0.0f, 0.0f}), nullptr, nullptr, nullptr);
    chain->execute(c.samples, false, {}, 0, 30.0f);
    chain->presentResult({}, nullptr, nullptr);
    chain->finishFrame(static_cast<int32_t>(c.samples));
    chain->unbindInputBuffers();
    device().directWrapper->waitIdle();
    EXPECT_EQ(chain->lastComposition(), c.composition) << c.what;
    EXPECT_EQ(chain->lastMotionBlur().ran, c.motionBlurOn != 0) << c.what;
  }
}

// Tiles are 24 pixels on a side and a part tile counts as a whole one: 1921 / 24 is a little over
// 80 and gives 81, and 25 / 24 gives 2.
TEST_F(ChainTest, MotionBlurTilesAndFlags) {
  makeChain();
  struct Grid {
    int32_t width, height, tilesX, tilesY;
  };
  for (const Grid& g : {Grid{1920, 1080, 80, 45}, Grid{1921, 1081, 81, 46}, Grid{24, 25, 1, 2}}) {
    ASSERT_TRUE(resize(g.width, g.height, 1));
    EXPECT_EQ(chain->texture("texMBTemp[0]")->width, g.tilesX) << g.width;
    EXPECT_EQ(chain->texture("texMBTemp[1]")->height, g.tilesY) << g.height;
  }
  ASSERT_TRUE(resize(kSize, kSize, 1));
  struct Case {
    float rawBlend;
    uint32_t checkerOn;
  };
  // The checker input is used only while some denoised image is blended in; a raw blend of 1 or
  // more leaves it out.
  for (const Case& c : {Case{1.0f, 0}, Case{1.5f, 0}, Case{0.5f, 1}}) {
    kldx::PostProcessSettings settings;
    settings.motionBlurOn = 1;
    settings.rawBlend = c.rawBlend;
    chain->setOptions(settings);
    frame(outputs(ramp, std::array<float, 2>{0.0f, 0.0f}), nullptr);
    EXPECT_TRUE(chain->lastMotionBlur().ran);
    EXPECT_EQ(chain->lastMotionBlur().usingAI, 0u);
    EXPECT_EQ(chain->lastMotionBlur().checkerOn, c.checkerOn) << c.rawBlend;
  }
}

// A bar across the motion must blur, and the same bar moved along its own length must not change,
// since each pixel then gathers samples of its own colour.
TEST_F(ChainTest, MotionBlurSmearsAlongTheMotionOnly) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  settings.motionBlurOn = 1;
  // The shutter is open for the whole frame.
  settings.motionBlurExposureTime = 1.0f / 30.0f;
  chain->setOptions(settings);
  // A vertical white bar on black.
  const auto bar = [](int32_t x, int32_t) {
    // The bar covers the columns 30 to 33, so 27 and 36 are both three pixels outside it.
    const float v = x >= 30 && x < 34 ? 1.0f : 0.0f;
    return std::array<float, 3>{v, v, v};
  };
  frame(outputs(bar, std::array<float, 2>{12.0f, 0.0f}), nullptr);
  std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  const auto red = [&result](int32_t x, int32_t y) { return result[(static_cast<size_t>(y) * kSize + x) * 4]; };
  // Moving sideways: the bar spreads into its neighbours and dims.
  EXPECT_GT(red(27, 20), 0);
  EXPECT_GT(red(36, 20), 0);
  EXPECT_LT(red(31, 20), 255);
  // Column 5 is 25 pixels away from the bar, out of reach of a motion of 12.
  EXPECT_EQ(red(5, 20), 0);
  // Moving along the bar changes nothing.
  frame(outputs(bar, std::array<float, 2>{0.0f, 12.0f}), nullptr);
  result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(red(27, 20), 0);
  // Exactly white again, so the vertical motion mixed in no black.
  EXPECT_EQ(red(31, 20), 255);
}

// Three situations for the temporal filter: a still image, a sudden change and a steady slide. In
// each the newest frame is the right answer, and the history must not pull the result away from
// it.
TEST_F(ChainTest, TaaKeepsAStillImageAndFollowsAMovingOne) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  // Without any raw image in the mix the composition can be Taa; any share of it would select the
  // copy.
  settings.rawBlend = 0.0f;
  // The interactive denoisers pass each frame through: the image is TAA's alone.
  settings.temporalFilterOn = settings.spatialFilterOn = 0;
  chain->setOptions(settings);
  // Still: the history agrees with the frame and the result is the frame.
  for (int i = 0; i < 3; ++i) frame(outputs(ramp, std::array<float, 2>{0.0f, 0.0f}), nullptr, {}, i == 0);
  EXPECT_EQ(chain->lastComposition(), PostProcess::Composition::Taa);
  std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  for (int32_t x = 0; x < kSize; x += 5) {
    const float expected = gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(ramp(x, 7)[0]))) * 255.0f;
    EXPECT_NEAR(result[(7 * kSize + x) * 4], expected, 1.0f) << x;
  }
  // A white frame after black ones: the neighbourhood clamp lets the new
  // image through at once instead of ghosting the old one.
  const auto black = [](int32_t, int32_t) { return std::array<float, 3>{0.0f, 0.0f, 0.0f}; };
  const auto white = [](int32_t, int32_t) { return std::array<float, 3>{1.0f, 1.0f, 1.0f}; };
  frame(outputs(black, std::array<float, 2>{0.0f, 0.0f}), nullptr, {}, false);
  frame(outputs(black, std::array<float, 2>{0.0f, 0.0f}), nullptr, {}, false);
  // The history is black when the white frame arrives. Plain blending would give grey, so exact
  // white shows that the old colour was rejected.
  frame(outputs(white, std::array<float, 2>{0.0f, 0.0f}), nullptr, {}, false);
  result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(result[(20 * kSize + 20) * 4], 255);
  // A moving image: the history is fetched where the pixel came from, so a
  // ramp sliding by 4 pixels a frame stays the current frame's ramp.
  for (int i = 0; i < 3; ++i) {
    // At frame i the ramp has moved 4 * i pixels to the left, which matches the velocity of -4.
    // The remainder wraps the bright end round to the right edge and so makes a hard step there.
    const auto sliding = [i](int32_t x, int32_t y) { return ramp((x + 4 * i) % kSize, y); };
    frame(outputs(sliding, std::array<float, 2>{-4.0f, 0.0f}), nullptr, {}, i == 0);
  }
  result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // After the third frame the shift is 8, so pixel x shows ramp(x + 8). The wrap begins at x = 56,
  // and stopping before 52 keeps the tested pixels and their neighbours clear of it.
  for (int32_t x = 4; x < kSize - 12; x += 5) {
    const float expected = gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(ramp(x + 8, 7)[0]))) * 255.0f;
    EXPECT_NEAR(result[(7 * kSize + x) * 4], expected, 1.5f) << x;
  }
}

// The upscaler runs when four conditions hold together: an image wider than 64 pixels, SDR output,
// a sharpness above zero and a target larger than the image. Each later case breaks one of them
// and expects zero groups.
TEST_F(ChainTest, UpscalerRunsOnlyForWideSdrImagesSmallerThanTheTarget) {
  makeChain();
  struct Case {
    const char* what;
    int32_t width, height, viewportWidth, viewportHeight;
    bool hdr;
    float sharpness;
    std::array<uint32_t, 2> groups;
  };
  // The group counts fit output blocks of 32 x 24 pixels, rounded up: 160 x 80 gives 5 x 4 and 97
  // x 49 gives 4 x 3.
  const Case cases[] = {
      {"twice the size", 80, 40, 160, 80, false, 0.25f, {5, 4}},
      {"an odd size", 80, 40, 97, 49, false, 0.25f, {4, 3}},
      {"64 pixels wide at most", 64, 32, 128, 64, false, 0.25f, {0, 0}},
      {"HDR", 80, 40, 160, 80, true, 0.25f, {0, 0}},
      {"no sharpness", 80, 40, 160, 80, false, 0.0f, {0, 0}},
      {"the target is not larger", 80, 40, 80, 40, false, 0.25f, {0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(resize(c.width, c.height, 1));
    // Set for each case, so the HDR case does not carry over into the ones after it.
    chain->setHDROutput(c.hdr);
    kldx::PostProcessSettings settings;
    settings.upscaleSharpness = c.sharpness;
    chain->setOptions(settings);
    // Told the target's size before the frame, since the decision depends on it.
    chain->updateUpscaler(c.viewportWidth, c.viewportHeight);
    ID3D12Resource* target = texture(c.hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM,
                                     c.viewportWidth, c.viewportHeight, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                     D3D12_RESOURCE_STATE_COMMON);
    // The inputs are 64 x 64 buffers whatever the chain's size; their 4096 pixels are enough for
    // 80 x 40 = 3200. The picture's layout does not matter here, as only the groups are checked.
    frame(outputs(ramp), target);
    EXPECT_EQ(chain->lastNisGroups(), c.groups) << c.what;
  }
}

// Scaling and sharpening a uniform image must give the same uniform image. Full sharpness is the
// hardest setting for this, because any false edge would be amplified.
TEST_F(ChainTest, UpscalerKeepsAFlatImageFlat) {
  makeChain();
  ASSERT_TRUE(resize(80, 40, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  settings.upscaleSharpness = 1.0f;
  chain->setOptions(settings);
  chain->updateUpscaler(160, 80);
  ID3D12Resource* target =
      texture(DXGI_FORMAT_R8G8B8A8_UNORM, 160, 80, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
  const auto grey = [](int32_t, int32_t) { return std::array<float, 3>{0.2f, 0.2f, 0.2f}; };
  frame(outputs(grey), target);
  // Makes sure that the upscaler ran, since a plain stretch would pass the colour check as well.
  ASSERT_EQ(chain->lastNisGroups(), (std::array<uint32_t, 2>{5, 4}));
  const std::vector<uint8_t> shown = readTexture(target, D3D12_RESOURCE_STATE_COMMON);
  const float expected = gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(0.2f))) * 255.0f;
  // Reads the red of every 37th pixel. 37 does not divide the width of 160, so the samples fall in
  // changing columns.
  for (size_t i = 0; i < shown.size(); i += 4 * 37) EXPECT_NEAR(shown[i], expected, 2.0f) << i;

}

// Follows the choice of back-end from a machine without any vendor kit to one with a single Open
// Image Denoise device.
TEST_F(ChainTest, OpenImageDenoiseOnTheAdaptersDeviceDenoisesTheFrame) {
  // Without any vendor kit every type runs as the interactive denoiser.
  makeChain(std::nullopt);
  for (int32_t type : {0, 3, 5, 6}) {
    ASSERT_TRUE(resize(kSize, kSize, type));
    EXPECT_EQ(chain->currentMode(), 1) << type;
    EXPECT_FALSE(chain->available(kldx::DenoiserBackEnd::Intel));
  }
  // The old chain is dropped before the kits change; the new one then asks the back-ends afresh.
  chain.reset();

  vendor::Kits kits;
  vendor::OidnPhysicalDevice hip;
  hip.type = OIDN_DEVICE_TYPE_HIP;
  // The device has to carry the chain's adapter id to be found.
  hip.luid = kPostAdapterLuid;
  kits.oidn.devices = {hip};
  vendor::setKits(kits);
  makeChain(std::nullopt);
  EXPECT_TRUE(chain->available(kldx::DenoiserBackEnd::Intel));
  EXPECT_FALSE(chain->available(kldx::DenoiserBackEnd::OptiX));
  // OptiX is missing: its type falls back to Open Image Denoise.
  ASSERT_TRUE(resize(kSize, kSize, 0));
  // Type 0 was asked for, and the mode in use is 3.
  EXPECT_EQ(chain->currentMode(), 3);
  ASSERT_NE(chain->texture("OptixOutput[0]"), nullptr);
  kldx::PostProcessSettings settings;
  // No raw image in the result, so it depends wholly on the denoiser.
  settings.rawBlend = 0.0f;
  chain->setOptions(settings);
  chain->bindInputBuffers(outputs(ramp, std::array<float, 2>{0.0f, 0.0f}), nullptr, nullptr, nullptr);
  chain->execute(5, false, {}, 0, 30.0f);
  chain->presentResult({}, nullptr, nullptr);
  EXPECT_GE(chain->finishFrame(5), 0);
  chain->unbindInputBuffers();
  device().directWrapper->waitIdle();
  // One frame runs the filter once.
  EXPECT_EQ(vendor::lastOidnFilter().executions, 1);
  // The image comes from the AI denoiser's output: no TAA, no copy.
  EXPECT_EQ(chain->lastComposition(), PostProcess::Composition::None);
}

// A .cube table of `size`³ entries (red fastest) of `f` over the grid.
template <class F>
std::string cubeTable(int size, F f) {
  // The file lists red fastest, so blue is the outer loop and red the inner one. Size 17 writes 17
  // * 17 * 17 = 4913 lines with grid steps of 1/16.
  std::string text = "LUT_3D_SIZE " + std::to_string(size) + "\n";
  for (int b = 0; b < size; ++b)
    for (int g = 0; g < size; ++g)
      for (int r = 0; r < size; ++r) {
        const float step = 1.0f / static_cast<float>(size - 1);
        const std::array<float, 3> c = f(r * step, g * step, b * step);
        text += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
      }
  return text;
}

// A .3dl table of `f` on the non-uniform mesh 0, 64, 128, 256, 512, 1023
// (of 1023), denser in the shadows; entries blue fastest, of 4095.
template <class F>
std::string nonUniformThreeDl(F f) {
  // Six mesh points an axis make 216 entries. The uneven spacing shows whether the sampler looks
  // up the mesh or assumes equal steps.
  const std::array<int, 6> mesh{0, 64, 128, 256, 512, 1023};
  std::string text;
  for (const int m : mesh) text += std::to_string(m) + " ";
  text += "\n";
  // Scales to whole numbers of at most 4095 and clamps first. The square root of 512 / 1023 is
  // about 0.7075 and is written as 2897.
  const auto entry = [](float v) { return std::to_string(static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 4095))); };
  // Here blue runs fastest, the opposite of the cube format above.
  for (const int r : mesh)
    for (const int g : mesh)
      for (const int b : mesh) {
        const std::array<float, 3> c = f(r / 1023.0f, g / 1023.0f, b / 1023.0f);
        text += entry(c[0]) + " " + entry(c[1]) + " " + entry(c[2]) + "\n";
      }
  return text;
}

// Runs tables of both formats through the chain and compares each sampled pixel with the CPU
// sampler, which serves as the reference. Encoded and not linear values go into the table.
TEST_F(ChainTest, LookUpTablesSampleLikeTheCpuSampler) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  chain->setOptions(settings);
  struct Case {
    const char* what;
    std::string text;
    float amount;
    kldx::ColorLUT::Format format = kldx::ColorLUT::Format::Cube;
  };
  const auto identity = [](float r, float g, float b) { return std::array<float, 3>{r, g, b}; };
  // Treats each channel differently, so swapped axes or channels would give a wrong colour; the
  // identity table could not show that.
  const auto warm = [](float r, float g, float b) { return std::array<float, 3>{std::sqrt(r), g * g, 1.0f - b}; };
  const Case cases[] = {{"identity", cubeTable(33, identity), 1.0f},
                        {"warm", cubeTable(17, warm), 1.0f},
                        {"half warm", cubeTable(17, warm), 0.5f},
                        {"warm on a non-uniform mesh", nonUniformThreeDl(warm), 1.0f, kldx::ColorLUT::Format::ThreeDL}};
  for (const Case& c : cases) {
    // Loaded from text with the error message attached, so a malformed table fails here and not as
    // a wrong pixel later.
    kldx::ColorLUT lut;
    ASSERT_TRUE(lut.loadText(c.text, c.format, kldx::ColorLUT::kSRGB)) << lut.error();
    chain->setLookUpTable(lut, c.amount);
    frame(outputs(ramp), nullptr);
    const std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    for (int32_t y = 0; y < kSize; y += 9) {
      for (int32_t x = 0; x < kSize; x += 7) {
        kldx::ColorLUT::Vec3 encoded;
        const std::array<float, 3> linear = ramp(x, y);
        // Rebuilds what the shader sees: the half-float input, encoded.
        for (size_t i = 0; i < 3; ++i) encoded[i] = gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(linear[i])));
        kldx::ColorLUT::Vec3 mapped = encoded;
        lut.apply(mapped);
        for (size_t i = 0; i < 3; ++i) {
          // A partial amount blends between the encoded pixel and its table value.
          const float expected = (encoded[i] + (mapped[i] - encoded[i]) * c.amount) * 255.0f;
          EXPECT_NEAR(result[(static_cast<size_t>(y) * kSize + x) * 4 + i], expected, 1.0f)
              << c.what << " " << x << "," << y << " " << i;
        }
      }
    }
  }
  // An empty table switches it off again.
  chain->setLookUpTable(kldx::ColorLUT{}, 1.0f);
  frame(outputs(ramp), nullptr);
  const std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // Blue at pixel (14, 9) is 0.25 in linear light and encodes to about 137. The last table would
  // have inverted it to about 118, so this shows that the table is gone.
  EXPECT_NEAR(result[(9 * kSize + 14) * 4 + 2], gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(0.25f))) * 255.0f,
              1.0f);
}

// A skipped frame still returns a valid time and flips the parity, although nothing is composed.
// Callers can therefore go through their usual sequence without treating it as a special case.
TEST_F(ChainTest, SkippedFramesRecordOnlyTheirTimeStamp) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  chain->skipThisFrame = true;
  EXPECT_GE(frame(outputs(ramp), nullptr), 0);
  EXPECT_EQ(chain->lastComposition(), PostProcess::Composition::None);
  EXPECT_EQ(chain->parity(), 1);
}

// A smooth image: a vertical ramp on the left half, a flat grey on the right.
float smoothImage(int32_t x, int32_t y) {
  // The left half rises from 0.2 to about 0.69. The edge down the middle gives a filter the chance
  // to smear, which the error measure would count.
  return x < kSize / 2 ? 0.2f + 0.5f * static_cast<float>(y) / kSize : 0.6f;
}

// Feeds frames of one noisy sample a pixel and measures how far the shown image is from the true
// one. The limits are ratios between errors, so they do not depend on exact filter output.
TEST_F(ChainTest, InteractiveDenoiserTakesTheNoiseOutOfTheChainsFrames) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  // TAA would smooth the image as well; with it off the improvement is the denoiser's.
  settings.taaOn = 0;
  settings.rawBlend = 0.0f;
  chain->setOptions(settings);
  chain->clearHistoryBuffers();
  // One sample a pixel: each value is the image times 2u for a uniform u.
  std::mt19937 random(7);
  // 2u has a mean of 1, so the noise keeps the average brightness and the true image is what the
  // frames converge to. The fixed seed gives the same noise in each run.
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  // Root mean square difference from the encoded true image, in 8-bit codes.
  const auto encodedError = [](const std::vector<float>& values) {
    double sum = 0.0;
    for (int32_t y = 0; y < kSize; ++y) {
      for (int32_t x = 0; x < kSize; ++x) {
        const double d = values[static_cast<size_t>(y * kSize + x)] -
                         gpu::shaders::srgbEncode(smoothImage(x, y)) * 255.0f;
        sum += d * d;
      }
    }
    return std::sqrt(sum / (kSize * kSize));
  };
  // One noisy frame through the chain: the raw and the shown image's errors.
  const auto noisyFrame = [&](bool firstSample) {
    std::vector<float> noisy(static_cast<size_t>(kSize) * kSize);
    // All random numbers are drawn in pixel order before the image is multiplied in, because the
    // sampling function below may then be called in any order.
    for (float& v : noisy) v = 2.0f * u(random);
    for (int32_t i = 0; i < kSize * kSize; ++i) noisy[static_cast<size_t>(i)] *= smoothImage(i % kSize, i / kSize);
    const auto sample = [&noisy](int32_t x, int32_t y) {
      const float v = noisy[static_cast<size_t>(y * kSize + x)];
      return std::array<float, 3>{v, v, v};
    };
    frame(outputs(sample, std::array<float, 2>{0.0f, 0.0f}), nullptr, {}, firstSample);
    EXPECT_TRUE(chain->lastRanSvgf());
    const std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    std::vector<float> shown, raw;
    for (size_t i = 0; i < noisy.size(); ++i) {
      shown.push_back(result[i * 4]);
      // The raw image is clamped as an 8-bit display would, so that both errors are measured on
      // the same scale. Values of 2u times the image can exceed 1.
      raw.push_back(std::clamp(gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(noisy[i]))), 0.0f, 1.0f) * 255.0f);
    }
    return std::array<double, 2>{encodedError(raw), encodedError(shown)};
  };
  std::vector<double> rawErrors, filteredErrors;
  // Only the first of the eight frames starts a new accumulation; the rest build on its history.
  for (int frameIndex = 0; frameIndex < 8; ++frameIndex) {
    const auto [raw, filtered] = noisyFrame(frameIndex == 0);
    rawErrors.push_back(raw);
    filteredErrors.push_back(filtered);
  }
  // The first frame is filtered in space, later ones gather their history too.
  EXPECT_LT(filteredErrors.front(), 0.2 * rawErrors.front());
  // Gathering history must cut the remaining error by a good part, beyond what the spatial filter
  // does alone.
  EXPECT_LT(filteredErrors.back(), 0.7 * filteredErrors.front());
  EXPECT_LT(filteredErrors.back(), 0.1 * rawErrors.back());
  // A history reset starts again from a frame filtered in space alone.
  chain->clearHistoryBuffers();
  // Much worse than the eighth frame again, so the gathered history is really gone.
  EXPECT_GT(noisyFrame(true)[1], 1.5 * filteredErrors.back());

  // Without the raw image blended out, the frame is not denoised.
  settings.rawBlend = 1.0f;
  chain->setOptions(settings);
  frame(outputs(ramp, std::array<float, 2>{0.0f, 0.0f}), nullptr, {}, false);
  // A raw blend of 1 would hide the filtered image completely, and the filter is not run.
  EXPECT_FALSE(chain->lastRanSvgf());
}

// The core's frame constants as the chain's run reads them: the exposure
// switch and stops, and the look-up table's switch, amount and layout.
TEST_F(ChainTest, RunTakesTheCameraRecordAndLookUpTableFromTheFrameConstants) {
  // Uses the chain's other entry, in which a run gets its switches from a block of constants. The
  // table is set on the chain once and stays there; the words of each case decide whether and how
  // strongly it is used.
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  chain->setOptions(settings);
  const auto invert = [](float r, float g, float b) { return std::array<float, 3>{1.0f - r, 1.0f - g, 1.0f - b}; };
  kldx::ColorLUT lut;
  ASSERT_TRUE(lut.loadText(cubeTable(17, invert), kldx::ColorLUT::Format::Cube, kldx::ColorLUT::kSRGB)) << lut.error();
  chain->setLookUpTable(lut);
  // Rounded as the input buffer stores it, so that the expectations start from the same value as
  // the shader.
  const float red = gpu::fromHalf(gpu::toHalf(0.2f));
  struct Case {
    const char* what;
    bool exposureOn;
    float stops;
    float lutAmount;  // 0: the table is switched off
    float expected;   // red, encoded
  };
  const float encoded = gpu::shaders::srgbEncode(red);
  // The reference for the table cases comes from the CPU sampler. The input's green and blue are
  // 0, as in the frame.
  kldx::ColorLUT::Vec3 inverted{encoded, 0.0f, 0.0f};
  lut.apply(inverted);
  // The first two cases carry stops while the switch is off and must ignore them. One stop doubles
  // the linear value, two stops down quarter it, and the encoding comes afterwards.
  const Case cases[] = {
      {"nothing", false, 1.0f, 0.0f, encoded},
      {"stops ignored while exposure is off", false, 3.0f, 0.0f, encoded},
      {"one stop up", true, 1.0f, 0.0f, gpu::shaders::srgbEncode(2.0f * red)},
      {"two stops down", true, -2.0f, 0.0f, gpu::shaders::srgbEncode(0.25f * red)},
      {"the table", false, 0.0f, 1.0f, inverted[0]},
      {"half the table", false, 0.0f, 0.5f, encoded + 0.5f * (inverted[0] - encoded)},
  };
  for (const Case& c : cases) {
    // 36 words are the 144 bytes of the record. Words 0, 1, 2, 15 and 16 are the bytes 0, 4, 8, 60
    // and 64 that the options copy writes.
    std::array<uint32_t, 36> words{};
    words[0] = c.exposureOn ? 1 : 0;
    // The block is made of integers, so floats go in as their bit patterns; an ordinary conversion
    // would turn 0.5 into 0.
    words[1] = std::bit_cast<uint32_t>(c.stops);
    // A highlight burn of 1 leaves bright values uncompressed; a lower one would bend the expected
    // results.
    words[2] = std::bit_cast<uint32_t>(1.0f);
    for (size_t i = 4; i < 8; ++i) words[i] = std::bit_cast<uint32_t>(1.0f);
    words[15] = c.lutAmount > 0.0f ? 1 : 0;
    words[16] = std::bit_cast<uint32_t>(c.lutAmount);
    words[17] = lut.is3D() ? 1 : 0;
    words[18] = static_cast<uint32_t>(lut.size());
    for (size_t i = 0; i < 3; ++i) {
      // The domain and scale vectors start at words 20 and 24. Each takes three words and leaves
      // the fourth unused, as constant buffers align vectors to 16 bytes.
      words[20 + i] = std::bit_cast<uint32_t>(lut.domainMin()[i]);
      words[24 + i] = std::bit_cast<uint32_t>(lut.scale()[i]);
    }
    // This sequence matches bind, execute, present and unbind in frame(): the inputs stay bound
    // until the final pass has been recorded.
    chain->setInputs(outputs([](int32_t, int32_t) { return std::array<float, 3>{0.2f, 0.0f, 0.0f}; }));
    kldx::PostProcessRun run;
    run.samples = 1;
    run.frameConstants = words.data();
    chain->run(run);
    chain->finalPass(nullptr, nullptr, {});
    chain->releaseInputs();
    device().directWrapper->waitIdle();
    const std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    EXPECT_NEAR(result[(5 * kSize + 9) * 4], c.expected * 255.0f, 1.0f) << c.what;
  }
}


// The grading inputs: a grey ramp from 0 to 1 along x in the upper half,
// a colour chart of eight 8-pixel patches in the lower half (red, green,
// blue, yellow, cyan, magenta, 18% grey, white).
std::array<float, 3> gradingChart(int32_t x, int32_t y) {
  // The patch is x / 8, so the columns the tests read are 4 for red, 12 for green, 20 for blue, 28
  // for yellow, 52 for grey and 63 for white. The rows from 32 down belong to the chart.
  if (y < kSize / 2) {
    const float v = static_cast<float>(x) / (kSize - 1);
    return {v, v, v};
  }
  static constexpr std::array<std::array<float, 3>, 8> kPatches{{{1, 0, 0},
                                                                 {0, 1, 0},
                                                                 {0, 0, 1},
                                                                 {1, 1, 0},
                                                                 {0, 1, 1},
                                                                 {1, 0, 1},
                                                                 {0.18f, 0.18f, 0.18f},
                                                                 {1, 1, 1}}};
  return kPatches[static_cast<size_t>(x / 8)];
}

// The ramp's linear value at a point of the source in pixels, as a bilinear
// sample reads the half-float texels.
float rampAt(float px) {
  // Pixel centres lie at half positions, so 40.5 reads texel 40 alone, while 8.375 lies seven
  // eighths of the way from texel 7 to texel 8. Positions outside the image are held at its edge.
  const float texel = std::clamp(px - 0.5f, 0.0f, static_cast<float>(kSize - 1));
  const auto x0 = static_cast<int32_t>(texel);
  const int32_t x1 = std::min(x0 + 1, kSize - 1);
  const auto v = [](int32_t x) { return gpu::fromHalf(gpu::toHalf(static_cast<float>(x) / (kSize - 1))); };
  return v(x0) + (v(x1) - v(x0)) * (texel - static_cast<float>(x0));
}

// Encoded ramp value at pixel x, in [0, 1].
float encodedRamp(int32_t x) { return gpu::shaders::srgbEncode(rampAt(static_cast<float>(x) + 0.5f)); }

// Turns a value from 0 to 1 into the 0 to 255 scale of the expected pixels; it does not round or
// clamp.
float bytes(float v) { return 255.0f * v; }

// Switches on one colour step at a time and checks three pixels of the chart against the step's
// formula on the CPU. Several cases set a value but leave its switch off, to show that the value
// alone does nothing.
TEST_F(ChainTest, EveryColourStepFollowsItsOption) {
  using Rgb = std::array<float, 3>;
  struct Pixel {
    int32_t x, y;
    Rgb expected;  // 0 to 255
  };
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing. Each of
    // them receives fresh settings, camera and frame flags.
    void (*setUp)(kldx::PostProcessSettings&, kldx::FinalPassCamera&, PostProcess::FrameSettings&);
    std::array<Pixel, 3> pixels;
  };
  // Encoded ramp values at x = 40 and x = 10, one on either side of the middle, so that both
  // branches of the contrast curve are used.
  const float mid = encodedRamp(40), dark = encodedRamp(10);
  const float grey18 = gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(0.18f)));
  // Schlick's gain with bias 2 (contrast 0.5: t = 0.25).
  const auto gain = [](float e) {
    // Both halves meet at 0.5. An encoded 0.25 gives b(0.5) = 0.25 and so 0.125; 0.75 gives 0.875,
    // which is the steeper middle expected of more contrast.
    const auto b = [](float u) { return u / (2.0f * (1.0f - u) + 1.0f); };
    return e < 0.5f ? 0.5f * b(2.0f * e) : 1.0f - 0.5f * b(2.0f - 2.0f * e);
  };
  const auto ampas = [](float v) {
    // A linear 1 becomes x = 0.6 and the fraction 0.9216 / 1.3688, about 0.673, so full red is
    // shown as roughly code 214.
    const float x = 0.6f * v;
    return gpu::shaders::srgbEncode((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f));
  };
  const float v40 = rampAt(40.5f), v10 = rampAt(10.5f);
  // Balance weights of the 18% grey: its encoded luminance l.
  const float l = grey18, shadows = (1 - l) * (1 - l), highlights = l * l, midtones = 1 - shadows - highlights;
  // Some of the numbers: saturation -1 leaves the luminance, 0.2126 * 255 = 54.2 for red and
  // 0.2126 + 0.7152 = 0.9278 for yellow. Overscan maps an output centre to 8 + (x + 0.5) * 48 /
  // 64, so x = 0 reads 8.375 and x = 40 reads 38.375. Chromatic aberration scales the distance
  // from the centre 32 by 1.02 for red and 0.98 for blue, and pixel 60 is 28.5 away from it.
  const Case cases[] = {
      {"hue turned by 120 degrees",
       [](auto& s, auto&, auto&) { s.hslOn = 1, s.hue = 120.0f; },
       {{{4, 40, {0, 255, 0}}, {12, 40, {0, 0, 255}}, {40, 10, {bytes(mid), bytes(mid), bytes(mid)}}}}},
      {"saturation -1 leaves the luminance",
       [](auto& s, auto&, auto&) { s.hslOn = 1, s.saturation = -1.0f; },
       {{{4, 40, {54.2f, 54.2f, 54.2f}}, {28, 40, {bytes(0.9278f), bytes(0.9278f), bytes(0.9278f)}},
         {40, 10, {bytes(mid), bytes(mid), bytes(mid)}}}}},
      {"lightness 0.5 goes half way to white",
       [](auto& s, auto&, auto&) { s.hslOn = 1, s.lightness = 0.5f; },
       {{{0, 10, {127.5f, 127.5f, 127.5f}}, {40, 10, {bytes(0.5f + mid / 2), bytes(0.5f + mid / 2), bytes(0.5f + mid / 2)}},
         {12, 40, {127.5f, 255, 127.5f}}}}},
      {"HSL switched off changes nothing",
       [](auto& s, auto&, auto&) { s.hue = 120.0f, s.saturation = -1.0f; },
       {{{4, 40, {255, 0, 0}}, {20, 40, {0, 0, 255}}, {40, 10, {bytes(mid), bytes(mid), bytes(mid)}}}}},
      {"colour balance: all red and shadow blue",
       [](auto& s, auto&, auto&) {
         s.colorBalanceOn = 1;
         // Half of each value is added to the encoded colour. All red 0.4 gives 0.2, or code 51,
         // even on black; shadow blue 1 gives 0.5 on black, where the shadow weight is 1, and
         // nothing on white.
         s.colorBalance[9] = 0.4f;  // all, red
         s.colorBalance[2] = 1.0f;  // shadows, blue
       },
       {{{0, 10, {51, 0, 127.5f}}, {63, 10, {255, 255, 255}},
         {52, 40, {bytes(grey18 + 0.2f), bytes(grey18), bytes(grey18 + 0.5f * shadows)}}}}},
      {"colour balance: midtones and highlights green",
       [](auto& s, auto&, auto&) {
         s.colorBalanceOn = 1;
         // On the grey this adds 0.5 * (0.5 * 0.497 + 0.213), about 0.231, to green. Black has no
         // midtone or highlight weight and stays black; white is clipped.
         s.colorBalance[4] = 0.5f;  // midtones, green
         s.colorBalance[7] = 1.0f;  // highlights, green
       },
       {{{0, 10, {0, 0, 0}},
         {52, 40, {bytes(grey18), bytes(grey18 + 0.5f * (0.5f * midtones + highlights)), bytes(grey18)}},
         {63, 40, {255, 255, 255}}}}},
      {"white-balance tint toward green",
       [](auto& s, auto&, auto&) { s.whiteBalanceOn = 1, s.whiteBalanceTint = 1.0f; },
       {{{40, 10, {bytes(mid), bytes(gpu::shaders::srgbEncode(1.5f * v40)), bytes(mid)}},
         {10, 10, {bytes(dark), bytes(gpu::shaders::srgbEncode(1.5f * v10)), bytes(dark)}},
         {4, 40, {255, 0, 0}}}}},
      {"highlight burn 0 is Reinhard's curve",
       [](auto&, auto& camera, auto&) { camera.on = true, camera.highlightBurn = 0.0f; },
       {{{63, 10, {bytes(gpu::shaders::srgbEncode(0.5f)), bytes(gpu::shaders::srgbEncode(0.5f)),
                   bytes(gpu::shaders::srgbEncode(0.5f))}},
         {40, 10, {bytes(gpu::shaders::srgbEncode(v40 / (1 + v40))), bytes(gpu::shaders::srgbEncode(v40 / (1 + v40))),
                   bytes(gpu::shaders::srgbEncode(v40 / (1 + v40)))}},
         {0, 10, {0, 0, 0}}}}},
      {"contrast 0.5 uses the bias",
       [](auto& s, auto& camera, auto&) { camera.on = true, s.contrast = 0.5f; },
       {{{40, 10, {bytes(gain(mid)), bytes(gain(mid)), bytes(gain(mid))}},
         {10, 10, {bytes(gain(dark)), bytes(gain(dark)), bytes(gain(dark))}},
         {63, 10, {255, 255, 255}}}}},
      {"the AMPAS curve",
       [](auto& s, auto&, auto&) { s.filmicType = 2; },
       {{{40, 10, {bytes(ampas(v40)), bytes(ampas(v40)), bytes(ampas(v40))}},
         {10, 10, {bytes(ampas(v10)), bytes(ampas(v10)), bytes(ampas(v10))}},
         {4, 40, {bytes(ampas(1)), 0, 0}}}}},
      {"an element is shown as it is",
       [](auto& s, auto&, auto& frame) { s.filmicType = 1, frame.renderElementFlags = 0x800; },
       {{{40, 10, {bytes(v40), bytes(v40), bytes(v40)}}, {10, 10, {bytes(v10), bytes(v10), bytes(v10)}},
         {52, 40, {bytes(0.18f), bytes(0.18f), bytes(0.18f)}}}}},
      {"overscan trims 8 pixels a side",
       [](auto& s, auto&, auto&) { s.overscanX = 8, s.overscanY = 8; },
       {{{0, 4, {bytes(gpu::shaders::srgbEncode(rampAt(8.375f))), bytes(gpu::shaders::srgbEncode(rampAt(8.375f))),
                 bytes(gpu::shaders::srgbEncode(rampAt(8.375f)))}},
         {40, 4, {bytes(gpu::shaders::srgbEncode(rampAt(38.375f))), bytes(gpu::shaders::srgbEncode(rampAt(38.375f))),
                  bytes(gpu::shaders::srgbEncode(rampAt(38.375f)))}},
         // Pixel (2, 48) of the output reads the source at (9.875, 44.375):
         // the chart's green patch.
         {2, 48, {0, 255, 0}}}}},
      {"chromatic aberration spreads red out and blue in",
       [](auto& s, auto&, auto&) { s.chromaticOn = 1, s.chromaticValue = 1.0f; },
       {{{60, 10, {bytes(gpu::shaders::srgbEncode(rampAt(32 + 28.5f * 1.02f))), bytes(encodedRamp(60)),
                   bytes(gpu::shaders::srgbEncode(rampAt(32 + 28.5f * 0.98f)))}},
         {3, 10, {bytes(gpu::shaders::srgbEncode(rampAt(32 - 28.5f * 1.02f))), bytes(encodedRamp(3)),
                  bytes(gpu::shaders::srgbEncode(rampAt(32 - 28.5f * 0.98f)))}},
         {32, 10, {bytes(encodedRamp(32)), bytes(encodedRamp(32)), bytes(encodedRamp(32))}}}}},
      {"chromatic aberration switched off changes nothing",
       [](auto& s, auto&, auto&) { s.chromaticValue = 1.0f; },
       {{{60, 10, {bytes(encodedRamp(60)), bytes(encodedRamp(60)), bytes(encodedRamp(60))}},
         {3, 10, {bytes(encodedRamp(3)), bytes(encodedRamp(3)), bytes(encodedRamp(3))}},
         {4, 40, {255, 0, 0}}}}},
  };
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  for (const Case& c : cases) {
    // Everything starts from its defaults in each case and is handed to the chain again, so no
    // case inherits the step before it.
    kldx::PostProcessSettings settings;
    settings.bloomOn = 0;
    kldx::FinalPassCamera camera;
    PostProcess::FrameSettings frameSettings;
    c.setUp(settings, camera, frameSettings);
    chain->setOptions(settings);
    chain->setFinalPassCamera(camera);
    frame(outputs(gradingChart), nullptr, frameSettings);
    const std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    // Each graded chart for a person to look at.
    gpu::PresentedImage image;
    image.width = image.height = kSize;
    image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    image.rgba.assign(result.begin(), result.end());
    std::filesystem::create_directories(PRESENTED_FRAMES_DIR);
    // The number is the case's place in the table, which works because the loop takes the case by
    // reference.
    EXPECT_EQ(gpu::savePng(image, std::string(PRESENTED_FRAMES_DIR) + "/grading_" +
                                      std::to_string(&c - std::begin(cases)) + ".png"),
              "");
    for (const Pixel& p : c.pixels) {
      // Expected values are clamped first, because the formulas do not stop at white while the
      // texture does.
      for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(result[(static_cast<size_t>(p.y) * kSize + p.x) * 4 + i], std::clamp(p.expected[i], 0.0f, 255.0f),
                    1.5f)
            << c.what << " at " << p.x << "," << p.y << " channel " << i;
    }
  }
}

// Debug views show an input buffer in place of the image, two of them side by side if asked. The
// values are not sRGB encoded: an albedo of 0.2 appears as code 51.
TEST_F(ChainTest, DebugViewsShowTheirInputAndSplitAtTheLine) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  settings.debugTextureId = 21;   // albedo
  settings.debugTextureIdB = 24;  // noise level
  // A share of the width: 0.25 * 64 puts the line at pixel 16.
  settings.debugTextureCompareLine = 0.25f;
  chain->setOptions(settings);
  auto outs = outputs(gradingChart);
  // Three different channels, so a view that dropped or swapped one would be noticed. The noise
  // level has one float a pixel and is shown as grey, 0.75 * 255 = 191.
  std::vector<uint16_t> albedo;
  for (int32_t i = 0; i < kSize * kSize; ++i)
    for (float v : {0.2f, 0.4f, 0.6f, 1.0f}) albedo.push_back(gpu::toHalf(v));
  outs[static_cast<size_t>(kldx::OutputType::Albedo)] = inputBuffer(albedo.data(), albedo.size() * sizeof(uint16_t));
  const std::vector<float> noise(kSize * kSize, 0.75f);
  outs[static_cast<size_t>(kldx::OutputType::NoiseLevel)] = inputBuffer(noise.data(), noise.size() * sizeof(float));
  frame(outs, nullptr);
  std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  const auto at = [&result](int32_t x, int32_t y, size_t i) { return result[(static_cast<size_t>(y) * kSize + x) * 4 + i]; };
  // Left of the line (16 pixels) the albedo as it is, right of it the noise.
  for (const int32_t x : {0, 15}) {
    EXPECT_NEAR(at(x, 50, 0), 51, 1) << x;
    EXPECT_NEAR(at(x, 50, 1), 102, 1) << x;
    EXPECT_NEAR(at(x, 50, 2), 153, 1) << x;
  }
  for (const int32_t x : {16, 63})
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(at(x, 5, i), 191, 1) << x;
  // An input that is not bound shows black; no view shows the image.
  settings.debugTextureId = 10;
  // With the second view at 0 there is no split: pixel 40 lies right of the old line and still
  // shows the first view.
  settings.debugTextureIdB = 0;
  chain->setOptions(settings);
  frame(outputs(gradingChart), nullptr);
  result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(at(40, 10, 0), 0);
  settings.debugTextureId = 0;
  chain->setOptions(settings);
  frame(outputs(gradingChart), nullptr);
  result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // With both views at 0 the ordinary encoded image is back.
  EXPECT_NEAR(at(40, 10, 0), bytes(encodedRamp(40)), 1);
}

// Present switches are drawn while the image goes to the target. The test therefore reads the
// target, where the overlays are, and not the final texture.
TEST_F(ChainTest, PresentViewsDrawOverTheResult) {
  makeChain();
  ASSERT_TRUE(resize(kSize, kSize, 1));
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  chain->setOptions(settings);
  // A flat grey whose right half is transparent; its upper half still noisy.
  auto outs = outputs([](int32_t, int32_t) { return std::array<float, 3>{0.2f, 0.2f, 0.2f}; });
  std::vector<uint16_t> rgb;
  std::vector<float> noise;
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      // The left half has alpha 1 and the right half alpha 0; the colour is the same, so a
      // difference between the halves comes from the transparency view.
      for (float v : {0.2f, 0.2f, 0.2f, x < kSize / 2 ? 1.0f : 0.0f}) rgb.push_back(gpu::toHalf(v));
      // 0.5 and 0.01 lie on either side of the threshold of 0.1 used below.
      noise.push_back(y < kSize / 2 ? 0.5f : 0.01f);
    }
  }
  outs[static_cast<size_t>(kldx::OutputType::Rgb)] = inputBuffer(rgb.data(), rgb.size() * sizeof(uint16_t));
  outs[static_cast<size_t>(kldx::OutputType::NoiseLevel)] = inputBuffer(noise.data(), noise.size() * sizeof(float));
  ID3D12Resource* target = texture(DXGI_FORMAT_R8G8B8A8_UNORM, kSize, kSize, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                   D3D12_RESOURCE_STATE_COMMON);
  const float grey = bytes(gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(0.2f))));
  struct Pixel {
    int32_t x, y;
    std::array<float, 3> expected;
  };
  struct Case {
    const char* what;
    PostProcess::PresentSwitches switches;
    std::array<Pixel, 3> pixels;
  };
  // Builds a set of switches from the defaults plus what one case changes, so the table can name
  // just the difference.
  const auto switches = [](auto set) {
    PostProcess::PresentSwitches s;
    set(s);
    return s;
  };
  // An active pixel is moved half way to white and an inactive one is cut to a quarter. The grey
  // is about 124, so they become roughly 189 and 31.
  const float light = 127.5f + grey / 2, dim = grey / 4;
  // The transparent half shows squares of 204 and 127.5, 80 and 50 percent of white; the two test
  // points lie 8 pixels apart in different squares. The border covers the outermost pixel and has
  // ended by x = 2.
  const Case cases[] = {
      {"nothing", {}, {{{10, 10, {grey, grey, grey}}, {50, 10, {grey, grey, grey}}, {0, 30, {grey, grey, grey}}}}},
      {"checkerboard through transparent pixels",
       switches([](auto& s) { s.highlightTransparentPixels = 1; }),
       {{{10, 10, {grey, grey, grey}}, {50, 10, {204, 204, 204}}, {58, 10, {127.5f, 127.5f, 127.5f}}}}},
      {"active pixels above the threshold",
       switches([](auto& s) { s.displayActivePixels = true, s.noiseThreshold = 0.1f; }),
       {{{10, 10, {light, light, light}}, {10, 50, {dim, dim, dim}}, {50, 40, {dim, dim, dim}}}}},
      {"every pixel is active without a threshold",
       switches([](auto& s) { s.displayActivePixels = true; }),
       {{{10, 10, {light, light, light}}, {10, 50, {light, light, light}}, {50, 40, {light, light, light}}}}},
      {"raster border in the grid colour",
       switches([](auto& s) { s.rasterBorder = true, s.gridColor = {1.0f, 0.0f, 0.0f}; }),
       {{{0, 30, {255, 0, 0}}, {63, 30, {255, 0, 0}}, {2, 30, {grey, grey, grey}}}}},
  };
  for (const Case& c : cases) {
    // The whole frame is run again for each case, since presenting belongs to the sequence between
    // execute and finishFrame.
    chain->bindInputBuffers(outs, nullptr, nullptr, nullptr);
    chain->execute(1, true, {}, 0, 30.0f);
    chain->presentResult(c.switches, target, nullptr);
    chain->finishFrame(1);
    chain->unbindInputBuffers();
    device().directWrapper->waitIdle();
    const std::vector<uint8_t> shown = readTexture(target, D3D12_RESOURCE_STATE_COMMON);
    for (const Pixel& p : c.pixels)
      for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(shown[(static_cast<size_t>(p.y) * kSize + p.x) * 4 + i], p.expected[i], 1.5f)
            << c.what << " at " << p.x << "," << p.y << " channel " << i;
  }
}


// Counts the denoiser's invocations and looks at its last input. A null previous output marks the
// static denoiser, any other value the temporal one.
TEST_F(ChainTest, AiDenoiserStepWarmsUpOnTheStaticDenoiserAndCopiesWhenSkipping) {
  // A machine with CUDA, NvAPI and OptiX on the chain's adapter.
  vendor::Kits kits;
  kits.cuda.present = true;
  vendor::CudaDevice cuda;
  // As for the other vendor device, the adapter id is what ties it to the chain.
  cuda.luid = kPostAdapterLuid;
  kits.cuda.devices = {cuda};
  kits.nvapi.present = true;
  kits.nvapi.driverVersion = 53598;
  kits.optix.present = true;
  vendor::setKits(kits);
  makeChain(std::nullopt);
  ASSERT_TRUE(chain->available(kldx::DenoiserBackEnd::OptiX));
  ASSERT_TRUE(resize(kSize, kSize, 0));
  ASSERT_EQ(chain->currentMode(), 0);
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  settings.rawBlend = 0.0f;
  chain->setOptions(settings);
  // The same inputs serve all the frames, so what changes between the runs is the chain's own
  // state.
  const auto outs = outputs(ramp, std::array<float, 2>{0.0f, 0.0f});
  const auto run = [&] {
    chain->bindInputBuffers(outs, nullptr, nullptr, nullptr);
    chain->execute(1, true, {}, 0, 30.0f);
    chain->presentResult({}, nullptr, nullptr);
    chain->finishFrame(1);
    chain->unbindInputBuffers();
    device().directWrapper->waitIdle();
    return vendor::optixRecord();
  };
  // The first two frames after a resize go to the static denoiser, which
  // reads no previous output; the warm-up over, the temporal one does.
  vendor::OptixRecord record = run();
  EXPECT_EQ(record.invocations, 1);
  EXPECT_EQ(record.lastLayer.previousOutput.data, 0u);
  // Still the static denoiser: the second frame has an earlier output but the warm-up is not over.
  record = run();
  EXPECT_EQ(record.invocations, 2);
  EXPECT_EQ(record.lastLayer.previousOutput.data, 0u);
  record = run();
  EXPECT_EQ(record.invocations, 3);
  EXPECT_NE(record.lastLayer.previousOutput.data, 0u);
  // A resize starts the warm-up again.
  ASSERT_TRUE(resize(kSize, kSize, 0));
  // The size is the one already in use, and yet the warm-up begins again.
  chain->setOptions(settings);
  record = run();
  EXPECT_EQ(record.invocations, 4);
  EXPECT_EQ(record.lastLayer.previousOutput.data, 0u);

  // Skipping denoising copies the raw colour into the denoiser's output:
  // no invocation, and the frame is the raw image's encoding.
  settings.skipDenoising = 1;
  chain->setOptions(settings);
  record = run();
  // The count did not move, so the denoiser was not called for this frame.
  EXPECT_EQ(record.invocations, 4);
  const std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // Three pixels away from each other; the last is the corner, where a copy that missed the final
  // row or column would fail.
  for (const auto& [x, y] : {std::pair{5, 3}, std::pair{40, 20}, std::pair{63, 63}}) {
    const std::array<float, 3> c = ramp(x, y);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(result[(static_cast<size_t>(y) * kSize + x) * 4 + i],
                  gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(c[i]))) * 255.0f, 1.0f)
          << x << "," << y;
  }
}


// Follows one DLSS frame through its three parts: a pre pass that fills the feature's input
// textures, the evaluation, and a post pass that carries its output into the frame.
TEST_F(ChainTest, DlssStepFillsTheFeaturesTexturesAndCopiesItsResultIntoTheFrame) {
  // Without the kit a DLSS type runs as the interactive denoiser: no DLSS step.
  makeChain(std::nullopt);
  ASSERT_TRUE(resize(kSize, kSize, 5));
  EXPECT_EQ(chain->currentMode(), 1);
  frame(outputs(ramp), nullptr, {-1, 0});
  EXPECT_EQ(chain->lastDlssGroups(), (std::array<uint32_t, 2>{0, 0}));
  chain.reset();

  vendor::Kits kits;
  kits.ngx.present = true;
  // Makes the suggested render size equal to the output size in each quality mode, so that the
  // pixels can be compared one to one.
  for (vendor::NgxRenderSize& size : kits.ngx.optimalSizes) size = {kSize, kSize};
  vendor::setKits(kits);
  // Clears earlier calls, so the single evaluation counted below is this frame's.
  vendor::resetNgxRecord();
  makeChain(std::nullopt);
  ASSERT_TRUE(chain->available(kldx::DenoiserBackEnd::RayReconstruction));
  ASSERT_TRUE(resize(kSize, kSize, 5));
  ASSERT_EQ(chain->currentMode(), 5);
  kldx::PostProcessSettings settings;
  settings.bloomOn = 0;
  settings.rawBlend = 0.0f;
  chain->setOptions(settings);
  // Different motion in x and y, so exchanged components would show.
  auto outs = outputs(ramp, std::array<float, 2>{1.0f, 2.0f});
  std::vector<uint16_t> single;
  // The single-pass colour differs from the ramp in the beauty, which reveals which of the two the
  // pre pass reads.
  for (int32_t i = 0; i < kSize * kSize; ++i)
    for (float v : {0.25f, 0.5f, 0.75f, 1.0f}) single.push_back(gpu::toHalf(v));
  outs[static_cast<size_t>(kldx::OutputType::SinglePass)] = inputBuffer(single.data(), single.size() * sizeof(uint16_t));
  // The stand-in feature writes nothing: its output keeps what the test
  // puts there, which the post pass then carries into the frame.
  const PostProcess::Texture* output = chain->texture("texDLSSOutput");
  ASSERT_NE(output, nullptr);
  {
    std::vector<uint16_t> texels;
    for (int32_t i = 0; i < kSize * kSize; ++i)
      for (float v : {0.1f, 0.2f, 0.4f, 1.0f}) texels.push_back(gpu::toHalf(v));
    ComPtr<ID3D12Resource> upload;
    // 64 * 8 = 512 bytes is already a multiple of 256, so the texels can be uploaded without
    // padding between the rows.
    const uint32_t pitch = kSize * 8;
    kldx::createBufferResource(upload, device(), pitch * kSize, D3D12_RESOURCE_FLAG_NONE,
                               D3D12_RESOURCE_STATE_GENERIC_READ, kldx_test::heapOf(D3D12_HEAP_TYPE_UPLOAD));
    kldx::fillBuffer(upload, texels.data(), texels.size() * sizeof(uint16_t));
    kldx::CommandWrapper& commands = *device().directWrapper;
    // The barriers start from the state the chain has noted for the texture and return to it;
    // otherwise the chain's next barrier would name a wrong one.
    commands.transition(output->resource.get(), output->state, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = output->resource.get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = upload.get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint = {0, {DXGI_FORMAT_R16G16B16A16_FLOAT, kSize, kSize, 1, pitch}};
    commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    commands.transition(output->resource.get(), D3D12_RESOURCE_STATE_COPY_DEST, output->state);
    commands.execute();
    // The upload buffer ends with this block, so the copy must be complete.
    commands.waitIdle();
  }
  frame(outs, nullptr, {-1, 0});
  // 64 pixels in groups of 8 give 8 x 8 for the pre pass as well as the post pass dispatch.
  EXPECT_EQ(chain->lastDlssGroups(), (std::array<uint32_t, 2>{8, 8}));
  const vendor::NgxRecord record = vendor::ngxRecord();
  ASSERT_EQ(record.evaluations, 1);
  // The evaluation must be given the very textures that the pre pass fills and the post pass
  // reads.
  EXPECT_EQ(record.lastEvaluate.pointers.at("Color"), chain->texture("texColorDlss")->resource.get());
  EXPECT_EQ(record.lastEvaluate.pointers.at("Output"), output->resource.get());
  // The pre pass: the single-pass colour, the motion, and the normal with
  // an unbound material's roughness of 1.
  const auto halfAt = [](const std::vector<uint8_t>& texels, size_t texelBytes, size_t x, size_t y, size_t channel) {
    uint16_t h;
    // Channels are two bytes apart, and the texel size is a parameter because the motion texture
    // has two channels and the others four.
    std::memcpy(&h, texels.data() + (y * kSize + x) * texelBytes + channel * 2, sizeof h);
    return gpu::fromHalf(h);
  };
  const std::vector<uint8_t> colour = readTexture(chain->texture("texColorDlss")->resource.get(),
                                                  D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, 8);
  // Quarters are exact in half precision, so the values can be compared for equality.
  EXPECT_EQ(halfAt(colour, 8, 5, 7, 0), 0.25f);
  EXPECT_EQ(halfAt(colour, 8, 5, 7, 2), 0.75f);
  const std::vector<uint8_t> motion = readTexture(chain->texture("texVelocityDlss")->resource.get(),
                                                  D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, 4);
  EXPECT_EQ(halfAt(motion, 4, 9, 3, 0), 1.0f);
  EXPECT_EQ(halfAt(motion, 4, 9, 3, 1), 2.0f);
  const std::vector<uint8_t> normals = readTexture(chain->texture("texNormalsRoughnessDlss")->resource.get(),
                                                   D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, 8);
  // The third channel is the normal's z, facing the camera, and the fourth is the roughness.
  EXPECT_EQ(halfAt(normals, 8, 30, 30, 2), 1.0f);
  EXPECT_EQ(halfAt(normals, 8, 30, 30, 3), 1.0f);
  // The post pass: the feature's result is the frame.
  const std::vector<uint8_t> result = readTexture(chain->finalImage(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // The first pixel and the one at (33, 20). They show the 0.1 and 0.4 placed in the output
  // texture, not the ramp, so the image did come through the feature's output.
  for (const size_t at : {size_t{0}, size_t{(20 * kSize + 33) * 4}}) {
    EXPECT_NEAR(result[at], gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(0.1f))) * 255.0f, 1.0f);
    EXPECT_NEAR(result[at + 2], gpu::shaders::srgbEncode(gpu::fromHalf(gpu::toHalf(0.4f))) * 255.0f, 1.0f);
  }
}

}  // namespace
