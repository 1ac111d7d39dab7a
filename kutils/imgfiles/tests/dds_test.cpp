/*
 * Builds small DDS files in memory, saves them to a scratch directory and checks the pixels or the
 * error code that loading gives. One helper lays out the 128-byte header and appends the pixel
 * data; another saves the bytes and loads them through the general image loader, so the choice of
 * reader by file extension is exercised too. Most failure cases call the DDS loader directly
 * instead, so their codes come from that reader. A recording buffer receives the pixels and also
 * notes writes outside the image.
 */
#include "kutils/imgfiles/dds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kutils/imgfiles/image_dispatch.h"

namespace {

using imgtest::RecordingBuffer;
using imgtest::ScratchDir;

// Overwrites four bytes in place, lowest byte first, so b must already reach at + 4; nothing here
// grows it.
void le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies the characters in memory order, so on a little-endian machine le32 puts them into the
// file in reading order. The text needs at least four characters.
uint32_t code(const char* text) {
  uint32_t v;
  std::memcpy(&v, text, 4);
  return v;
}

// Height comes before width in the file, at 12 and 16. The pixel format starts at 76 with its own
// size, 32, followed by flags, code, bit count and the red, green, blue and alpha masks. Fields
// not set here stay 0. The header size is a parameter because one test stores another value there.
std::vector<uint8_t> dds(uint32_t width, uint32_t height, uint32_t formatFlags, uint32_t fourCC, uint32_t bits,
                         std::array<uint32_t, 4> masks, std::vector<uint8_t> data, uint32_t headerSize = 124) {
  std::vector<uint8_t> b(128, 0);
  le32(b, 0, code("DDS "));
  le32(b, 4, headerSize);
  le32(b, 12, height);
  le32(b, 16, width);
  le32(b, 76, 32);
  le32(b, 80, formatFlags);
  le32(b, 84, fourCC);
  le32(b, 88, bits);
  for (size_t i = 0; i < 4; ++i) le32(b, 92 + 4 * i, masks[i]);
  for (uint8_t v : data) b.push_back(v);
  return b;
}

// Every call uses the same file name, so a test can load many images in turn, but only the latest
// one can be checked in the buffer.
KUtils::ErrorCode loadDds(const ScratchDir& dir, const std::vector<uint8_t>& bytes, RecordingBuffer& buffer, IMGINFO* info = nullptr) {
  const std::string path = dir.file("t.dds");
  imgtest::writeBytes(path, bytes);
  return LoadImageFile(path.c_str(), &buffer, info);
}

void expectColor(const KUtils::AColor& c, float r, float g, float b, float a) {
  EXPECT_NEAR(r, c.color.r, 1e-5f);
  EXPECT_NEAR(g, c.color.g, 1e-5f);
  EXPECT_NEAR(b, c.color.b, 1e-5f);
  EXPECT_NEAR(a, c.alpha, 1e-5f);
}

TEST(DdsReader, Dxt1BlocksAndEdges) {
  ScratchDir dir;
  RecordingBuffer buffer;
  // Two blocks for 5 x 3. Block 0: colour0 red > colour1 blue, indices all 2.
  // Block 1: colour0 <= colour1, index 2 (the mean) for its first pixel, 3
  // (transparent black) for the others.
  std::vector<uint8_t> data = {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA,
                               0x1F, 0x00, 0x00, 0xF8, 0xFE, 0xFF, 0xFF, 0xFF};
  IMGINFO info;
  ASSERT_FALSE(loadDds(dir, dds(5, 3, 0x4, code("DXT1"), 0, {}, data), buffer, &info));
  EXPECT_EQ(3, info.channels);
  // Index 2 with colour0 > colour1 is (2 * colour0 + colour1) / 3, here two parts red and one part
  // blue.
  expectColor(buffer.pixel(1, 1), 2.0f / 3, 0, 1.0f / 3, 1);
  // Column 4 is the first column of block 1. Indices are read from the low bits up, so 0xFE gives
  // 2 for the first pixel and 3 for the next three.
  expectColor(buffer.pixel(4, 0), 0.5f, 0, 0.5f, 1);
  expectColor(buffer.pixel(4, 2), 0, 0, 0, 0);
  // Two blocks decode to 32 pixels, but only the 5 * 3 = 15 inside the image may be written.
  EXPECT_TRUE(buffer.outside.empty());
  EXPECT_EQ(15, buffer.writes());
}

TEST(DdsReader, Dxt5InterpolatedAlphaAndDxt2Premultiplied) {
  ScratchDir dir;
  RecordingBuffer buffer;
  // alpha0 = 0 <= alpha1 = 255; pixel 0 index 6 (0), pixel 1 index 7 (1), pixel 2 index 2 (0.2).
  std::vector<uint8_t> dxt5 = {0, 255, 0xBE, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  ASSERT_FALSE(loadDds(dir, dds(4, 4, 0x4, code("DXT5"), 0, {}, dxt5), buffer));
  EXPECT_NEAR(0.0f, buffer.pixel(0, 0).alpha, 1e-6f);
  EXPECT_NEAR(1.0f, buffer.pixel(1, 0).alpha, 1e-6f);
  // Three-bit indices are also read from the low bits: 0xBE, 0x00 gives 6, 7, 2. With alpha0 <=
  // alpha1, index 2 is (4 * 0 + 255) / 5 = 51, or 0.2.
  EXPECT_NEAR(0.2f, buffer.pixel(2, 0).alpha, 1e-6f);
  expectColor(buffer.pixel(3, 3), 1, 1, 1, 0);  // colour white, alpha index 0 (alpha0)

  // DXT2: explicit alpha 8/15 on a colour whose red is 8/31: divided by alpha.
  std::vector<uint8_t> dxt2(16, 0);
  // The low half of the byte belongs to pixel 0. The high half is 0 and gives pixel 1 the zero
  // alpha checked at the end.
  dxt2[0] = 0x08;  // pixel 0 alpha 8/15
  // colour0 = colour1 = grey with red 8/31.
  const uint16_t c = static_cast<uint16_t>(8 << 11);
  dxt2[8] = static_cast<uint8_t>(c), dxt2[9] = static_cast<uint8_t>(c >> 8);
  dxt2[10] = static_cast<uint8_t>(c), dxt2[11] = static_cast<uint8_t>(c >> 8);
  ASSERT_FALSE(loadDds(dir, dds(4, 4, 0x4, code("DXT2"), 0, {}, dxt2), buffer));
  EXPECT_NEAR((8.0f / 31) / (8.0f / 15), buffer.pixel(0, 0).color.r, 1e-5f);
  EXPECT_NEAR(8.0f / 31, buffer.pixel(1, 0).color.r, 1e-5f);  // alpha 0 keeps the colour
}

TEST(DdsReader, MaskedAndFloatPixels) {
  ScratchDir dir;
  RecordingBuffer buffer;
  // 10-10-10-2 with red and blue exchanged.
  const uint32_t v = 0x3FFu | (0x200u << 10) | (0u << 20) | (3u << 30);
  std::vector<uint8_t> word = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 24)};
  ASSERT_FALSE(loadDds(dir, dds(1, 1, 0x41, 0, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, word), buffer));
  // From the low bits up the word holds 1023, 512, 0 and 3. The first mask calls the 1023 red, yet
  // it is expected in blue.
  expectColor(buffer.pixel(0, 0), 0, 512.0f / 1023, 1, 1);
  // A single luminance value fills all three colours: 51 / 255 = 0.2.
  ASSERT_FALSE(loadDds(dir, dds(2, 1, 0x20000, 0, 8, {0xFF, 0, 0, 0}, {51, 255}), buffer));
  expectColor(buffer.pixel(0, 0), 0.2f, 0.2f, 0.2f, 1);
  ASSERT_FALSE(loadDds(dir, dds(1, 1, 0x2, 0, 8, {0, 0, 0, 0xFF}, {102}), buffer));
  expectColor(buffer.pixel(0, 0), 0, 0, 0, 0.4f);
  // A zero mask reads 0, never a division by it.
  ASSERT_FALSE(loadDds(dir, dds(1, 1, 0x40, 0, 16, {0xF800, 0, 0x1F, 0}, {0xFF, 0xFF}), buffer));
  // Alpha differs from the colours: its mask is 0 as well, but without an alpha channel the pixel
  // reads as opaque.
  expectColor(buffer.pixel(0, 0), 1, 0, 1, 1);
  // Size field "DDS " is accepted; 16-bit, half and float RGBA by code.
  ASSERT_FALSE(loadDds(dir, dds(1, 1, 0x4, 36, 0, {}, {0xFF, 0xFF, 0, 0, 0xFF, 0x7F, 0, 0}, code("DDS ")), buffer));
  expectColor(buffer.pixel(0, 0), 1, 0, 32767.0f / 65535, 0);
  // The halves are 0x3C00 = 1, 0xB800 = -0.5, 0x0001, the smallest subnormal, which reads as 0,
  // and 0x7C00 = infinity.
  ASSERT_FALSE(loadDds(dir, dds(1, 1, 0x4, 113, 0, {}, {0x00, 0x3C, 0x00, 0xB8, 0x01, 0x00, 0x00, 0x7C}), buffer));
  EXPECT_FLOAT_EQ(1.0f, buffer.pixel(0, 0).color.r);
  EXPECT_FLOAT_EQ(-0.5f, buffer.pixel(0, 0).color.g);
  EXPECT_EQ(0.0f, buffer.pixel(0, 0).color.b);  // subnormal half
  EXPECT_TRUE(std::isinf(buffer.pixel(0, 0).alpha));
  std::vector<uint8_t> floats(16);
  // 2 and -1 lie outside 0 to 1 on purpose: float pixels must come through unclamped.
  const float f[4] = {0.5f, 2.0f, -1.0f, 0.25f};
  std::memcpy(floats.data(), f, 16);
  ASSERT_FALSE(loadDds(dir, dds(1, 1, 0x4, 116, 0, {}, floats), buffer));
  expectColor(buffer.pixel(0, 0), 0.5f, 2.0f, -1.0f, 0.25f);
}

TEST(DdsReader, Failures) {
  ScratchDir dir;
  RecordingBuffer buffer;
  std::vector<uint8_t> dx10 = dds(4, 4, 0x4, code("DX10"), 0, {}, std::vector<uint8_t>(40, 0));
  le32(dx10, 8, 4);
  std::vector<uint8_t> badSize = dds(1, 1, 0x4, 116, 0, {}, std::vector<uint8_t>(16, 0));
  // Only this size differs from a loadable file, so the error can come from nothing else.
  le32(badSize, 76, 31);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  // Code 5 marks a format that is not supported, 3 a damaged or impossible file. "cut-blocks"
  // needs four blocks of 8 bytes and has 31. "huge" needs 2^28 * 2^28 * 16 = 2^60 bytes, which is
  // 0 in 32 bits, so a narrower size calculation would accept its 16 bytes.
  const std::vector<Case> cases = {
      {"dx10", dx10, 5},
      {"other-code", dds(1, 1, 0x4, code("ATI2"), 0, {}, std::vector<uint8_t>(16, 0)), 5},
      {"bits-12", dds(1, 1, 0x40, 0, 12, {1, 2, 4, 0}, {0, 0}), 5},
      {"short-header", std::vector<uint8_t>(dx10.begin(), dx10.begin() + 100), 3},
      {"pixel-format-size", badSize, 3},
      {"cut-blocks", dds(8, 8, 0x4, code("DXT1"), 0, {}, std::vector<uint8_t>(31, 0)), 3},
      {"huge", dds(1u << 30, 1u << 30, 0x4, code("DXT5"), 0, {}, std::vector<uint8_t>(16, 0)), 3},
      {"zero-width", dds(0, 4, 0x4, code("DXT1"), 0, {}, std::vector<uint8_t>(8, 0)), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("f.dds");
    imgtest::writeBytes(path, c.bytes);
    EXPECT_EQ(c.code, LoadDDSFile(path.c_str(), &buffer, nullptr).getErrorCode(0));
  }
  // This stays set to the end of the test. The last check still expects 3, not the 6 of a refused
  // allocation.
  buffer.allocateFails = true;
  const std::string path = dir.file("m.dds");
  imgtest::writeBytes(path, dds(1, 1, 0x4, 116, 0, {}, std::vector<uint8_t>(16, 0)));
  EXPECT_EQ(6, LoadDDSFile(path.c_str(), &buffer, nullptr).getErrorCode(0));
  // Only the extension finds a DDS: another name is not loaded.
  const std::string other = dir.file("t.png");
  imgtest::writeBytes(other, dds(1, 1, 0x4, 116, 0, {}, std::vector<uint8_t>(16, 0)));
  EXPECT_EQ(3, LoadImageFile(other.c_str(), &buffer, nullptr).getErrorCode(0));
}

}  // namespace
