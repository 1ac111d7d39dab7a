// The interactive denoiser's passes and textures, and its filter on a noisy
// render of a known image.
#include "kldx/post/svgf.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/presentation.h"
#include "gpu/testing.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "pass_test_support.h"
#include "render_device_fixture.h"
#include "test_paths.h"

namespace {

using Texture = kldx::D3D12Texture;
using Rgba = std::array<float, 4>;

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 16;
constexpr int32_t kEdge = 16;  // the first column of the far surface

// The known image: a near surface shaded smoothly down the rows, a far one
// flat; normals face the camera.
float truth(int32_t x, int32_t y) { return x < kEdge ? 0.3f + 0.2f * static_cast<float>(y) / kHeight : 0.8f; }

class SvgfTest : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    graphics = std::make_unique<kldx::D3D12GraphicsWrapper>(device());
    svgf = std::make_unique<kldx::Svgf>("rgbDenoiser", 0);
    svgf->commands = device().directWrapper.get();
    svgf->device = d3dDevice;
    svgf->graphics = graphics.get();
    svgf->vertexShader = kldx_test::passThroughVertexToken();
    int32_t slot = 5;
    ASSERT_TRUE(svgf->createResources(false, kWidth, kHeight, slot));
    EXPECT_EQ(slot, 13);
    for (Texture* t : {&svgf->velocity, &svgf->currColor, &svgf->currNormDepth}) *t = buffer(8, "current");
    svgf->currSvgfID = buffer(4, "current id");
    albedo = buffer(8, "albedo");
    upload(albedo, halves(std::vector<Rgba>(kWidth * kHeight, Rgba{1, 1, 1, 1})));
    for (int32_t i = 0; i < 2; ++i) svgf->resetHistory(i);
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
  }
  void releaseAll() override {
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    svgf.reset();
    albedo = Texture{};
    graphics.reset();
  }

  Texture buffer(int32_t bytes, const char* name) {
    return graphics->createTextureBuffer(kWidth, kHeight, bytes, false, D3D12_RESOURCE_STATE_COMMON, name);
  }
  static std::vector<uint8_t> halves(const std::vector<Rgba>& pixels) {
    std::vector<uint8_t> bytes(pixels.size() * 8);
    for (size_t i = 0; i < pixels.size(); ++i) {
      for (size_t c = 0; c < 4; ++c) {
        const uint16_t h = gpu::toHalf(pixels[i][c]);
        std::memcpy(&bytes[i * 8 + c * 2], &h, 2);
      }
    }
    return bytes;
  }
  void upload(Texture& record, const std::vector<uint8_t>& bytes) {
    kldx::GpuTable staging;
    device().uploadBuffer(staging, bytes.data(), static_cast<int32_t>(bytes.size()), 1, KUtils::CharString(),
                          nullptr);
    graphics->transitionTexture(record, D3D12_RESOURCE_STATE_COPY_DEST);
    device().directWrapper->list()->CopyBufferRegion(record.resource.get(), 0, staging.buffer.getResource().get(), 0,
                                                     bytes.size());
    graphics->transitionTexture(record, D3D12_RESOURCE_STATE_COMMON);
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
  }
  // One frame's inputs: colour, a uniform motion of `shift` pixels to the
  // right, and the two surfaces' ids, normals and depths.
  void frameInputs(const std::vector<Rgba>& colour, float shift) {
    upload(svgf->currColor, halves(colour));
    std::vector<uint8_t> motion(kWidth * kHeight * 8);
    for (size_t i = 0; i < motion.size() / 8; ++i) std::memcpy(&motion[i * 8], &shift, 4);
    upload(svgf->velocity, motion);
    std::vector<Rgba> normalDepth;
    std::vector<uint8_t> ids;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        normalDepth.push_back({0, 0, 1, x < kEdge ? 1.0f : 2.0f});
        const uint32_t id = x < kEdge ? 1 : 2;
        ids.insert(ids.end(), reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 4);
      }
    }
    upload(svgf->currNormDepth, halves(normalDepth));
    upload(svgf->currSvgfID, ids);
  }
  // Runs one frame and keeps its normals and ids as the chain does.
  void runFrame(uint32_t frame) {
    const int32_t c = static_cast<int32_t>(frame % 2);
    svgf->denoise(c, 1 - c, albedo, albedo, albedo, frame, frame);
    kldx::CommandWrapper& commands = *device().directWrapper;
    graphics->transitionTexture(svgf->prevNormDepth, D3D12_RESOURCE_STATE_COPY_DEST);
    graphics->transitionTexture(svgf->prevSvgfID, D3D12_RESOURCE_STATE_COPY_DEST);
    graphics->transitionTexture(svgf->currNormDepth, D3D12_RESOURCE_STATE_COPY_SOURCE);
    graphics->transitionTexture(svgf->currSvgfID, D3D12_RESOURCE_STATE_COPY_SOURCE);
    commands.list()->CopyResource(svgf->prevNormDepth.resource.get(), svgf->currNormDepth.resource.get());
    commands.list()->CopyResource(svgf->prevSvgfID.resource.get(), svgf->currSvgfID.resource.get());
    for (Texture* t : {&svgf->prevNormDepth, &svgf->prevSvgfID, &svgf->currNormDepth, &svgf->currSvgfID}) {
      graphics->transitionTexture(*t, D3D12_RESOURCE_STATE_COMMON);
    }
    commands.execute();
    commands.waitIdle();
    // The frame's descriptors are free again, as the chain frees them.
    graphics->resetDescriptorOffset();
  }
  // The texels of a 16-bit float texture as RGBA.
  std::vector<Rgba> read(Texture& texture, int32_t channels) {
    const size_t texel = static_cast<size_t>(channels) * 2;
    const std::vector<uint8_t> bytes = kldx_test::readTexture(*graphics, texture, static_cast<uint32_t>(texel));
    std::vector<Rgba> texels;
    for (size_t i = 0; i < bytes.size(); i += texel) {
      Rgba v{0, 0, 0, 1};
      for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
        uint16_t h;
        std::memcpy(&h, &bytes[i + c * 2], 2);
        v[c] = gpu::fromHalf(h);
      }
      texels.push_back(v);
    }
    return texels;
  }
  static void savePng(const std::vector<Rgba>& pixels, const std::string& name) {
    gpu::PresentedImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    for (const Rgba& p : pixels) {
      for (size_t c = 0; c < 3; ++c) {
        image.rgba.push_back(static_cast<uint8_t>(std::lround(std::clamp(p[c], 0.0f, 1.0f) * 255)));
      }
      image.rgba.push_back(255);
    }
    const std::string folder = std::string(SVGF_IMAGES_DIR);
    std::filesystem::create_directories(folder);
    EXPECT_EQ(gpu::savePng(image, folder + "/" + name), "");
  }
  static float rmsError(const std::vector<Rgba>& pixels) {
    double sum = 0.0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const double d = pixels[static_cast<size_t>(y * kWidth + x)][0] - truth(x, y);
        sum += d * d;
      }
    }
    return static_cast<float>(std::sqrt(sum / (kWidth * kHeight)));
  }
  // The known image with Monte-Carlo-like noise of one sample a pixel: each
  // value is the truth times 2u for a uniform u, so its mean is the truth.
  static std::vector<Rgba> noisy(std::mt19937& random) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Rgba> pixels;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const float v = truth(x, y) * 2.0f * u(random);
        pixels.push_back({v, v, v, 1});
      }
    }
    return pixels;
  }

  std::unique_ptr<kldx::D3D12GraphicsWrapper> graphics;
  std::unique_ptr<kldx::Svgf> svgf;
  Texture albedo;
};

TEST_F(SvgfTest, TexturesAreNamedByInstanceWithConsecutiveRenderTargetViews) {
  const struct {
    Texture* texture;
    const char* name;
    DXGI_FORMAT format;
  } expected[] = {
      {&svgf->colorHistory[0], "rgbDenoiser_texColorHistory[0]", DXGI_FORMAT_R16G16B16A16_FLOAT},
      {&svgf->colorHistory[1], "rgbDenoiser_texColorHistory[1]", DXGI_FORMAT_R16G16B16A16_FLOAT},
      {&svgf->momentsHistory[0], "rgbDenoiser_texMomentsHistory[0]", DXGI_FORMAT_R16G16_FLOAT},
      {&svgf->momentsHistory[1], "rgbDenoiser_texMomentsHistory[1]", DXGI_FORMAT_R16G16_FLOAT},
      {&svgf->historyCounter[0], "rgbDenoiser_texHistoryCounter[0]", DXGI_FORMAT_R16_FLOAT},
      {&svgf->historyCounter[1], "rgbDenoiser_texHistoryCounter[1]", DXGI_FORMAT_R16_FLOAT},
      {&svgf->colorVar[0], "rgbDenoiser_texColorVar[0]", DXGI_FORMAT_R16G16B16A16_FLOAT},
      {&svgf->colorVar[1], "rgbDenoiser_texColorVar[1]", DXGI_FORMAT_R16G16B16A16_FLOAT},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(gpu::testing::debugName(expected[i].texture->resource.get()), expected[i].name);
    EXPECT_EQ(expected[i].texture->format, expected[i].format) << expected[i].name;
    EXPECT_EQ(expected[i].texture->viewSlot, 5 + static_cast<int32_t>(i)) << expected[i].name;
  }
  EXPECT_EQ(gpu::testing::debugName(svgf->prevNormDepth.resource.get()), "rgbDenoiser_texNormDepthPrev");
  EXPECT_EQ(svgf->prevNormDepth.channels, 8);
  EXPECT_EQ(gpu::testing::debugName(svgf->prevSvgfID.resource.get()), "rgbDenoiser_texSvgfIDPrev");
  EXPECT_EQ(svgf->prevSvgfID.channels, 4);
}

TEST_F(SvgfTest, SkipKeepsOnlyDescriptions) {
  int32_t slot = 0;
  ASSERT_TRUE(svgf->createResources(true, 64, 48, slot));
  EXPECT_EQ(slot, 0);
  for (Texture* t : {&svgf->colorHistory[0], &svgf->colorHistory[1], &svgf->momentsHistory[0],
                     &svgf->momentsHistory[1], &svgf->historyCounter[0], &svgf->historyCounter[1], &svgf->colorVar[0],
                     &svgf->colorVar[1], &svgf->prevNormDepth, &svgf->prevSvgfID, &svgf->velocity, &svgf->currColor}) {
    EXPECT_FALSE(t->resource);
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, 48);
  }
  EXPECT_EQ(svgf->currSvgfID.channels, 4);
  EXPECT_EQ(svgf->currNormDepth.channels, 8);
}

// Which colour-variance images a frame writes, by iterations and spatial
// switch, and where the result is.
TEST_F(SvgfTest, SpatialPassesPingPongAndTheResultFollowsTheIterations) {
  const struct {
    int32_t iterations;
    int32_t spatial;
    bool writes0, writes1;
    int32_t result;
  } cases[] = {
      {0, 1, false, false, 0}, {1, 1, false, true, 1}, {2, 1, true, true, 0},
      {3, 1, true, true, 1},   {3, 0, false, true, 1},
  };
  std::mt19937 random(7);
  const float sentinel[4] = {-3, -3, -3, -3};
  for (const auto& c : cases) {
    svgf->numIterations = c.iterations;
    svgf->spatialEnabled = c.spatial;
    for (Texture& t : svgf->colorVar) graphics->clearRenderTarget(t, sentinel);
    frameInputs(noisy(random), 0.0f);
    runFrame(0);
    const bool written[2] = {read(svgf->colorVar[0], 4)[0][0] != -3.0f, read(svgf->colorVar[1], 4)[0][0] != -3.0f};
    EXPECT_EQ(written[0], c.writes0) << c.iterations << " " << c.spatial;
    EXPECT_EQ(written[1], c.writes1) << c.iterations << " " << c.spatial;
    EXPECT_EQ(&svgf->result(), &svgf->colorVar[static_cast<size_t>(c.result)]) << c.iterations << " " << c.spatial;
    if (!c.spatial) {
      // The disabled filter passes the accumulated colour through, and
      // nothing goes back into the history.
      EXPECT_EQ(read(svgf->colorVar[1], 4), read(svgf->colorHistory[0], 4));
    }
  }
}

// A frame of its own samples goes on from the once-filtered colour; an
// offline frame's colour, already the accumulation of every sample so far,
// leaves the history the temporal pass made, so no frame filters it again.
TEST_F(SvgfTest, OnlyFramesOfTheirOwnSamplesPutTheFilteredColourIntoTheHistory) {
  std::mt19937 random(11);
  svgf->numIterations = 2;
  for (const bool accumulated : {false, true}) {
    svgf->accumulatedInput = accumulated;
    svgf->resetHistory(0);
    svgf->resetHistory(1);
    frameInputs(noisy(random), 0.0f);
    runFrame(0);
    EXPECT_EQ(read(svgf->colorHistory[0], 4) == read(svgf->colorVar[1], 4), !accumulated) << accumulated;
  }
}

TEST_F(SvgfTest, ResetClearsOneIndexsHistoriesAndTheFirstColourVariance) {
  std::mt19937 random(3);
  svgf->numIterations = 2;
  for (uint32_t frame = 0; frame < 2; ++frame) {
    frameInputs(noisy(random), 0.0f);
    runFrame(frame);
  }
  svgf->resetHistory(1);
  for (Texture* t : {&svgf->colorHistory[1], &svgf->colorVar[0]}) {
    for (const Rgba& v : read(*t, 4)) ASSERT_EQ(v, (Rgba{0, 0, 0, 0}));
  }
  for (const Rgba& v : read(svgf->historyCounter[1], 1)) ASSERT_EQ(v[0], 0.0f);
  for (const Rgba& v : read(svgf->momentsHistory[1], 2)) ASSERT_EQ(v[0], 0.0f);
  EXPECT_EQ(read(svgf->historyCounter[0], 1)[0][0], 1.0f);
}

TEST_F(SvgfTest, NoisyRenderConvergesWithoutBleedingAcrossTheEdge) {
  svgf->numIterations = 4;
  std::mt19937 random(20261218);
  std::vector<float> errors;
  std::vector<Rgba> first;
  float inputError = 0.0f;
  for (uint32_t frame = 0; frame < 12; ++frame) {
    const std::vector<Rgba> input = noisy(random);
    if (frame == 0) {
      first = input;
      inputError = rmsError(input);
    }
    frameInputs(input, 0.0f);
    runFrame(frame);
    errors.push_back(rmsError(read(svgf->result(), 4)));
  }
  const std::vector<Rgba> result = read(svgf->result(), 4);
  savePng(first, "noisy_input.png");
  savePng(result, "denoised.png");
  // Filtering alone already helps; accumulation brings the error down over
  // the first frames and keeps it falling, far below the input's. (Where the
  // variance estimate passes from the neighbours to the pixel's own moments,
  // at 4 frames of history, the error may rise a little for a frame or two.)
  EXPECT_LT(errors[0], inputError * 0.2f);
  EXPECT_LT(errors[1], errors[0]);
  EXPECT_LT(errors[2], errors[1]);
  const auto mean = [&](size_t from, size_t to) {
    float sum = 0.0f;
    for (size_t f = from; f < to; ++f) sum += errors[f];
    return sum / static_cast<float>(to - from);
  };
  EXPECT_LT(mean(6, 12), mean(0, 6));
  EXPECT_LT(errors.back(), errors[0] * 0.6f);
  EXPECT_LT(errors.back(), inputError * 0.05f);
  // The columns beside the depth and id edge keep their own surface's value.
  for (const int32_t x : {kEdge - 1, kEdge}) {
    double mean = 0.0, expected = 0.0;
    for (int32_t y = 0; y < kHeight; ++y) {
      mean += result[static_cast<size_t>(y * kWidth + x)][0];
      expected += truth(x, y);
    }
    EXPECT_NEAR(mean / expected, 1.0, 0.05) << x;
  }
}

TEST_F(SvgfTest, FlatImageStaysFlat) {
  svgf->numIterations = 5;
  const std::vector<Rgba> flat(kWidth * kHeight, Rgba{0.5f, 0.25f, 0.125f, 1});
  for (uint32_t frame = 0; frame < 4; ++frame) {
    frameInputs(flat, 0.0f);
    runFrame(frame);
    for (const Rgba& v : read(svgf->result(), 4)) {
      ASSERT_NEAR(v[0], 0.5f, 1e-3f);
      ASSERT_NEAR(v[1], 0.25f, 1e-3f);
      ASSERT_NEAR(v[2], 0.125f, 1e-3f);
    }
  }
}

TEST_F(SvgfTest, PixelsMovedFromOutsideOrAcrossSurfacesDropTheirHistory) {
  std::mt19937 random(11);
  for (uint32_t frame = 0; frame < 3; ++frame) {
    frameInputs(noisy(random), 0.0f);
    runFrame(frame);
  }
  // The image moves 3 pixels to the right: the first three columns come
  // from outside, the three after the edge from the other surface.
  frameInputs(noisy(random), 3.0f);
  runFrame(3);
  const std::vector<Rgba> lengths = read(svgf->historyCounter[1], 1);
  for (int32_t x = 0; x < kWidth; ++x) {
    const bool fresh = x < 3 || (x >= kEdge && x < kEdge + 3);
    EXPECT_EQ(lengths[static_cast<size_t>(x)][0], fresh ? 1.0f : 4.0f) << x;
  }
}

// An offline image: each frame's colour is the mean of every sample so far,
// beside the running sums of the samples and of their squares. The colour
// is its own history, of as many samples, with its mean's variance from the
// sums; the filter then stands closer to the truth than the accumulation.
TEST_F(SvgfTest, AnAccumulatedImageIsItsOwnHistoryWithTheVarianceOfItsMean) {
  svgf->accumulatedInput = true;
  svgf->numIterations = 4;
  svgf->sampleSums = buffer(16, "sample sums");
  svgf->squareSums = buffer(16, "square sums");
  constexpr uint32_t kSamples = 16;
  std::mt19937 random(5);
  std::vector<Rgba> sums(kWidth * kHeight, Rgba{}), squares(kWidth * kHeight, Rgba{});
  std::vector<Rgba> mean(kWidth * kHeight);
  const auto floats = [](const std::vector<Rgba>& v) {
    std::vector<uint8_t> bytes(v.size() * sizeof(Rgba));
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
  };
  for (uint32_t frame = 0; frame < kSamples; ++frame) {
    const std::vector<Rgba> sample = noisy(random);
    for (size_t i = 0; i < sample.size(); ++i) {
      for (size_t c = 0; c < 3; ++c) {
        sums[i][c] += sample[i][c];
        squares[i][c] += sample[i][c] * sample[i][c];
        mean[i][c] = sums[i][c] / static_cast<float>(frame + 1);
      }
      sums[i][3] = static_cast<float>(frame + 1);
      squares[i][3] = static_cast<float>(frame + 1);
      mean[i][3] = 1.0f;
    }
    upload(svgf->sampleSums, floats(sums));
    upload(svgf->squareSums, floats(squares));
    frameInputs(mean, 0.0f);
    runFrame(frame);
  }
  const int32_t c = (kSamples - 1) % 2;
  const std::vector<Rgba> history = read(svgf->colorHistory[c], 4);
  const std::vector<Rgba> lengths = read(svgf->historyCounter[c], 1);
  const float n = kSamples;
  for (size_t i = 0; i < history.size(); ++i) {
    const float m = sums[i][0] / n;
    const float meanVariance = (squares[i][0] / n - m * m) / (n - 1.0f);
    ASSERT_NEAR(history[i][0], mean[i][0], 2e-3f * mean[i][0]) << i;
    ASSERT_NEAR(history[i][3], meanVariance, 0.02f * meanVariance + 1e-5f) << i;
    ASSERT_EQ(lengths[i][0], n) << i;
  }
  EXPECT_LT(rmsError(read(svgf->result(), 4)), 0.95f * rmsError(mean));
}

}  // namespace

namespace {

// The checkerboard image: each frame samples the pixels whose x + y + sample
// index is even; the others hold no sample.
TEST_F(SvgfTest, CheckerboardPixelsWithoutASampleKeepHistoryOrTakeTheirNeighbours) {
  svgf->isCheckerboard = 1;
  svgf->numIterations = 0;
  const auto frame = [&](uint32_t sampleIndex, float sampled) {
    std::vector<Rgba> colour;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool hasSample = (static_cast<uint32_t>(x + y) + sampleIndex) % 2 == 0;
        const float v = hasSample ? sampled : 9.0f;  // 9: what no sample left there
        colour.push_back({v, v, v, 1});
      }
    }
    frameInputs(colour, 0.0f);
    runFrame(sampleIndex);
  };
  frame(0, 0.25f);
  // Without history, the unsampled pixels take their neighbours' samples.
  for (const Rgba& v : read(svgf->colorHistory[0], 4)) ASSERT_FLOAT_EQ(v[0], 0.25f);
  frame(1, 0.75f);
  const std::vector<Rgba> second = read(svgf->colorHistory[1], 4);
  const std::vector<Rgba> lengths = read(svgf->historyCounter[1], 1);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y * kWidth + x);
      if ((x + y) % 2 == 0) {
        // Sampled last frame, not this one: the history stays as it was.
        EXPECT_FLOAT_EQ(second[i][0], 0.25f) << x << " " << y;
        EXPECT_EQ(lengths[i][0], 1.0f);
      } else {
        // A new sample blends in with weight 1/2.
        EXPECT_FLOAT_EQ(second[i][0], 0.5f) << x << " " << y;
        EXPECT_EQ(lengths[i][0], 2.0f);
      }
    }
  }
}

}  // namespace
