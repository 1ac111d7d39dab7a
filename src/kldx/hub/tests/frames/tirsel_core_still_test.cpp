// The final image read back from the first device: row pitch, the pixel
// conversions, byte order and alpha, and the refusals of readFinalImage.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core_fixture.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/tables/half_float.h"
#include "kldx/hub/frames/final_image.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

using kldx::FinalImageConversion;

// Known texels are planted as the final image, fetched through the core and compared byte by byte.
// The FinalImage tests call the pitch and conversion functions directly, without a device. The
// CoreStillTest cases need a core first, then an image set on the first device, and then call
// copyBeauty or readFinalImage, which report failure by returning false. Many of the texels encode
// their own position, so a shifted row, a wrong column or a swapped channel changes the result.
std::vector<uint8_t> halfPixel(float r, float g, float b, float a) {
  std::vector<uint8_t> bytes;
  for (float v : {r, g, b, a}) {
    const uint16_t h = kldx::floatToHalf(v);
    // The low byte goes first, as the half lies in memory: 0.5 is 0x3800 and becomes 0x00, 0x38.
    bytes.push_back(static_cast<uint8_t>(h & 0xFF));
    bytes.push_back(static_cast<uint8_t>(h >> 8));
  }
  return bytes;
}

// D3D12 wants rows of a texture copied to a buffer to start at multiples of 256 bytes. A row of
// 4000 bytes needs 16 such units, hence 4096, while exactly 256 gets no extra unit.
TEST(FinalImage, RowPitchIsTheRowRoundedUpTo256Bytes) {
  for (auto [row, pitch] : {std::pair<uint64_t, uint64_t>{4000, 4096}, {256, 256}, {1, 256}, {257, 512}}) {
    EXPECT_EQ(kldx::copyRowPitch(row), pitch) << row;
  }
}

TEST(FinalImage, PixelConversions) {
  struct Case {
    const char* name;
    std::vector<uint8_t> source;
    FinalImageConversion conversion;
    bool swap, keepAlpha;
    std::vector<uint8_t> expected;
  };
  // Colour is sRGB encoded and rounded: 0.5 becomes about 0.7354, times 255 is 187.5, giving 188.
  // Alpha stays linear: 0.25 * 255 = 63.75 gives 64.
  const std::vector<uint8_t> half = halfPixel(0.5f, 1.0f, 0.0f, 0.25f);
  // 2.0 is clamped to 255. 0.001 lies on the linear part of the sRGB curve: 0.001 * 12.92 * 255 is
  // about 3.3, giving 3.
  const std::vector<uint8_t> bright = halfPixel(2.0f, 0.001f, 0.0f, 1.0f);
  // The halves are 0x0001 and 0x8001, the smallest subnormals of either sign, then zero, and
  // 0x3C00, which is 1.0, as alpha.
  const std::vector<uint8_t> subnormal = {0x01, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x3C};
  // In the last case the swap is requested and alpha is not kept, yet the pixel is expected
  // unchanged: half-float output ignores both flags.
  const Case cases[] = {
      {"bytes as read", {10, 20, 30, 40}, FinalImageConversion::Bytes, false, true, {10, 20, 30, 40}},
      {"bytes swapped, opaque", {10, 20, 30, 40}, FinalImageConversion::Bytes, true, false, {30, 20, 10, 255}},
      {"half to sRGB bytes", half, FinalImageConversion::HalfFloatToBytes, false, false, {188, 255, 0, 255}},
      {"half alpha kept", half, FinalImageConversion::HalfFloatToBytes, false, true, {188, 255, 0, 64}},
      {"half swapped", half, FinalImageConversion::HalfFloatToBytes, true, false, {0, 255, 188, 255}},
      {"clamped and linear toe", bright, FinalImageConversion::HalfFloatToBytes, false, true, {255, 3, 0, 255}},
      {"subnormals are zero", subnormal, FinalImageConversion::HalfFloatToBytes, false, true, {0, 0, 0, 255}},
      {"half kept as half", half, FinalImageConversion::HalfFloat, true, false, half},
  };
  for (const Case& c : cases) {
    // Two rows of one pixel, 256 bytes apart.
    std::vector<uint8_t> source(256 + c.source.size());
    std::copy(c.source.begin(), c.source.end(), source.begin());
    std::copy(c.source.begin(), c.source.end(), source.begin() + 256);
    // The destination has no room for row padding, and 0xEE occurs in none of the expected pixels,
    // so a byte left unwritten is noticed.
    std::vector<uint8_t> destination(2 * c.expected.size(), 0xEE);
    kldx::convertFinalImage(source, 256, destination, 1, 2, c.conversion, c.swap, c.keepAlpha);
    std::vector<uint8_t> twice = c.expected;
    twice.insert(twice.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(destination, twice) << c.name;
  }
}

class CoreStillTest : public CoreTest {
 protected:
  // A row takes 640 * 4 = 2560 bytes, or 5120 in half floats. Both are multiples of 256, so these
  // images have no row padding; the two-row cases of PixelConversions cover that.
  static constexpr uint32_t kWidth = 640;
  static constexpr uint32_t kHeight = 360;

  // Byte pixels that tell their place: x, y, x + y, 77.
  static std::vector<uint8_t> patternBytes() {
    std::vector<uint8_t> texels;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // The casts wrap at 256, so column 639 is stored as 127.
        texels.insert(texels.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y), 77});
      }
    }
    return texels;
  }

  kldx::RenderDevice& first() { return *devices()[0]; }
};

TEST_F(CoreStillTest, EightBitFinalImageComesBackPackedAndSwapped) {
  makeCore();
  leastPost->setImage(first(), false, DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight, patternBytes());
  std::vector<uint8_t> image(kWidth * kHeight * 4);
  ASSERT_TRUE(core->readFinalImage(image, true, false));
  for (auto [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {639, 0}, {5, 200}, {639, 359}}) {
    const uint8_t* p = &image[(y * kWidth + x) * 4];
    // Red and blue trade places and alpha is forced to 255. At 639,359 the bytes are 230 (998
    // modulo 256), 103 and 127.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{static_cast<uint8_t>(x + y), static_cast<uint8_t>(y),
                                                                      static_cast<uint8_t>(x), 255}))
        << x << "," << y;
  }
  // The same image fetched unswapped and with its alpha: column 5 comes first again and 77
  // survives.
  ASSERT_TRUE(core->copyBeauty(image, false, false, true));
  EXPECT_EQ(image[(200 * kWidth + 5) * 4 + 0], 5);
  EXPECT_EQ(image[(200 * kWidth + 5) * 4 + 3], 77);
}

TEST_F(CoreStillTest, HdrDisplayImageIsEncodedIntoBytes) {
  makeCore();
  std::vector<uint8_t> texels;
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
    const std::vector<uint8_t> pixel = halfPixel(0.5f, 1.0f, 0.0f, 1.0f);
    texels.insert(texels.end(), pixel.begin(), pixel.end());
  }
  // Both images receive the same texels, so the two results below differ by the requested format
  // alone.
  leastPost->setImage(first(), false, DXGI_FORMAT_R16G16B16A16_FLOAT, kWidth, kHeight, texels);
  leastPost->setImage(first(), true, DXGI_FORMAT_R16G16B16A16_FLOAT, kWidth, kHeight, texels);
  core->postProcessSettings.hdrOutput = 1;
  std::vector<uint8_t> image(kWidth * kHeight * 4);
  ASSERT_TRUE(core->copyBeauty(image, false, false, false));
  // Looking at the last pixel shows that the conversion ran to the end of the image.
  EXPECT_EQ(std::vector<uint8_t>(image.end() - 4, image.end()), (std::vector<uint8_t>{188, 255, 0, 255}));
  // The HDR image comes as it is.
  std::vector<uint8_t> hdr(kWidth * kHeight * 8);
  ASSERT_TRUE(core->copyBeauty(hdr, true, false, false));
  EXPECT_EQ(hdr, texels);
}

TEST_F(CoreStillTest, DenoisersWithoutAlphaTakeItFromTheRenderSizeBeauty) {
  makeCore();
  // Rendering at half the output size makes the alpha lookup scale its coordinates.
  core->renderWidth = kWidth / 2;
  core->renderHeight = kHeight / 2;
  ASSERT_TRUE(core->createOutputResources());
  leastPost->mode = 3;
  leastPost->setImage(first(), false, DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight, patternBytes());

  // Beauty alpha by column: 0, 0.25, 0.5, 0.75, then again.
  std::vector<uint8_t> beauty;
  for (uint32_t y = 0; y < kHeight / 2; ++y) {
    for (uint32_t x = 0; x < kWidth / 2; ++x) {
      const std::vector<uint8_t> pixel = halfPixel(0.0f, 0.0f, 0.0f, static_cast<float>(x % 4) / 4.0f);
      beauty.insert(beauty.end(), pixel.begin(), pixel.end());
    }
  }
  ID3D12Resource* output = core->outputs.output(0, 0, static_cast<uint32_t>(kldx::OutputType::Rgb));
  const D3D12_HEAP_PROPERTIES uploadHeap{D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                         D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  ComPtr<ID3D12Resource> upload;
  kldx::createBufferResource(upload, first(), beauty.size(), D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_GENERIC_READ, uploadHeap);
  ASSERT_TRUE(upload);
  kldx::fillBuffer(upload, beauty.data(), beauty.size());
  kldx::CommandWrapper& commands = *first().directWrapper;
  commands.transition(output, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_DEST);
  commands.list()->CopyBufferRegion(output, 0, upload.get(), 0, beauty.size());
  // The beauty ends in unordered access, not in the COMMON state it started from, and copyBeauty
  // meets it in that state.
  commands.transition(output, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  commands.execute();
  commands.waitIdle();

  std::vector<uint8_t> image(kWidth * kHeight * 4);
  ASSERT_TRUE(core->copyBeauty(image, false, false, true));
  // Output column x reads beauty column x / 2.
  for (auto [x, alpha] : {std::pair<uint32_t, uint8_t>{0, 0}, {2, 63}, {5, 127}, {7, 191}, {9, 0}}) {
    EXPECT_EQ(image[(100 * kWidth + x) * 4 + 3], alpha) << x;
    // Colour still comes from the final image; its own alpha of 77 is what gets replaced.
    EXPECT_EQ(image[(100 * kWidth + x) * 4 + 0], static_cast<uint8_t>(x)) << x;
  }
}

TEST_F(CoreStillTest, NothingToReadIsAFailureNotABlackImage) {
  makeCore();
  // The fill value reveals any write by a call that fails.
  std::vector<uint8_t> image(kWidth * kHeight * 4, 0xAB);
  EXPECT_FALSE(core->copyBeauty(image, false, false, false)) << "no final image";
  EXPECT_FALSE(core->readFinalImage(image, false, false));
  leastPost->setImage(first(), false, DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight, patternBytes());
  std::vector<uint8_t> small(16);
  EXPECT_FALSE(core->copyBeauty(small, false, false, false)) << "destination too small";
  // Outputs that are not ready give nothing.
  core->outputs.slot(0, 0, static_cast<uint32_t>(kldx::OutputType::Rgb)).reset();
  // The final image is set and the destination is large enough, so the missing beauty output alone
  // causes this refusal.
  EXPECT_FALSE(core->readFinalImage(image, false, false));
  // None of the refused calls may have touched the caller's buffer, at its start or at its end.
  EXPECT_EQ(image.front(), 0xAB);
  EXPECT_EQ(image.back(), 0xAB);
}

}  // namespace
}  // namespace kldx_test
