/*
 * Checks the reader and writer of Radiance RGBE pictures, both flat and run-length coded. The
 * reading tests join a text header to hand-made pixel bytes with hdr(), load the result through a
 * scratch file and compare it with value(), which decodes a mantissa and exponent independently of
 * the reader. The writing test goes the other way, from known floats to exact bytes, and then
 * reads a saved region back.
 */
#include "kutils/imgfiles/rgbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kutils/bitmaps/array2d.h"
#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"
#include "support/region_doubles.h"

namespace {

using imgtest::RecordingBuffer;
using imgtest::ScratchDir;

// The header is taken by its string length, so it may contain a zero byte, as one of the failure
// cases does.
std::vector<uint8_t> hdr(const std::string& header, std::vector<uint8_t> pixels) {
  std::vector<uint8_t> out(header.begin(), header.end());
  for (uint8_t b : pixels) out.push_back(b);
  return out;
}

KUtils::ErrorCode loadRgbe(const ScratchDir& dir, const std::vector<uint8_t>& bytes, ImgBuffer& buffer, IMGINFO* info) {
  const std::string path = dir.file("t.hdr");
  imgtest::writeBytes(path, bytes);
  return LoadImageFile(path.c_str(), &buffer, info);
}

// Exponent bias 128 plus 8 bits of mantissa give 136: mantissa 128 with exponent 129 is 128 * 2^-7
// = 1. Exponent 0 means black whatever the mantissa.
float value(uint8_t mantissa, uint8_t exponent) { return exponent ? mantissa * std::ldexp(1.0f, exponent - 136) : 0.0f; }

TEST(RgbeReader, FlatSizesAndOrientationAsWritten) {
  ScratchDir dir;
  RecordingBuffer buffer;
  IMGINFO info;
  // "+X 4 -Y 2": four scanlines of two pixels, not transposed.
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 8; ++i) pixels.insert(pixels.end(), {static_cast<uint8_t>(i * 10), 1, 2, static_cast<uint8_t>(i ? 129 : 0)});
  // The first axis counts the scanlines, so this size line gives height 4 and width 2. The GAMMA
  // and xyze entries do not change the pixels, since the stored mantissas are expected back.
  ASSERT_FALSE(loadRgbe(dir, hdr("#?RADIANCE\nGAMMA=2.2\nFORMAT=32-bit_rle_xyze\n\n+X 4 -Y 2\n", pixels), buffer, &info));
  EXPECT_EQ(2, info.width);
  EXPECT_EQ(4, info.height);
  EXPECT_EQ(16, info.bytesPerPixel);
  EXPECT_EQ(0.0f, buffer.pixel(0, 0).color.r);  // exponent 0: black
  // Pixel (1, 2) is number 2 * 2 + 1 = 5, whose red byte is 50.
  EXPECT_FLOAT_EQ(value(50, 129), buffer.pixel(1, 2).color.r);
  EXPECT_FLOAT_EQ(value(1, 129), buffer.pixel(1, 2).color.g);
  EXPECT_FLOAT_EQ(1.0f, buffer.pixel(1, 2).alpha);
}

// One run-length scanline of width 8: R a run, G a literal, B and E runs.
std::vector<uint8_t> encodedLine(uint8_t red) {
  // 2, 2 marks the coding and 0, 8 is the width. A count above 128 is a run of count - 128, so 136
  // repeats the next byte 8 times; a count up to 128 announces that many literal bytes. Index 3 is
  // the width's low byte, 4 the red run count and 6 the green literal count; the failure test
  // patches these.
  return {2, 2, 0, 8, 136, red, 8, 1, 2, 3, 4, 5, 6, 7, 8, 136, 9, 136, 130};
}

TEST(RgbeReader, RunLengthScanlinesAndSwitchToFlat) {
  ScratchDir dir;
  RecordingBuffer buffer;
  std::vector<uint8_t> data = encodedLine(200);
  // The second scanline is flat.
  for (int i = 0; i < 8; ++i) data.insert(data.end(), {7, 7, 7, 131});
  // The coding is decided for each scanline: the second one does not begin with 2, 2 and is
  // therefore read as plain RGBE pixels.
  ASSERT_FALSE(loadRgbe(dir, hdr("#?RGBE\n\n-Y 2 +X 8\n", data), buffer, nullptr));
  EXPECT_FLOAT_EQ(value(200, 130), buffer.pixel(3, 0).color.r);
  EXPECT_FLOAT_EQ(value(4, 130), buffer.pixel(3, 0).color.g);
  EXPECT_FLOAT_EQ(value(9, 130), buffer.pixel(3, 0).color.b);
  EXPECT_FLOAT_EQ(value(7, 131), buffer.pixel(7, 1).color.b);

  // A native RGBE container gets the words and the range.
  KUtils::Array2D<KUtils::RGBE32Bmp<0>> native;
  ASSERT_FALSE(loadRgbe(dir, hdr("#?RGBE\n\n-Y 2 +X 8\n", data), native, nullptr));
  const auto* row = static_cast<const uint8_t*>(native.getRow(0));
  // Pixel 3 starts at byte 3 * 4 = 12. The stored bytes arrive unchanged, with no trip through
  // floats.
  EXPECT_EQ(200, row[12]);
  EXPECT_EQ(4, row[13]);
  EXPECT_EQ(130, row[15]);
  KUtils::AColor lo, hi;
  native.getRange(lo, hi);
  // The highest red is 200 / 64 = 3.125 from the first line; the lowest green is 1 / 64, below the
  // 7 / 32 of the second.
  EXPECT_FLOAT_EQ(value(200, 130), hi.color.r);
  EXPECT_FLOAT_EQ(value(1, 130), lo.color.g);
}

TEST(RgbeReader, Failures) {
  ScratchDir dir;
  RecordingBuffer buffer;
  const std::string header = "#?RGBE\n\n-Y 2 +X 8\n";
  std::vector<uint8_t> longRun = encodedLine(1);
  longRun[4] = 137;  // a run of 9 in a plane of 8
  std::vector<uint8_t> zeroLiteral = encodedLine(1);
  zeroLiteral[6] = 0;
  std::vector<uint8_t> wrongWidth = encodedLine(1);
  wrongWidth[3] = 9;
  const std::vector<uint8_t> good = encodedLine(1);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  // Header faults give 3 and scanline faults give 2. A blank line that holds a carriage return
  // does not end the header. The zero-byte header needs its explicit length of 9, or the string
  // would stop at the zero. "huge" claims 900 million pixels in a file of a few dozen bytes.
  const std::vector<Case> cases = {
      {"no-size", hdr("#?RGBE\n\nsize?\n", {}), 3},
      {"crlf-blank", hdr("#?RGBE\r\n\r\n-Y 1 +X 1\n", {0, 0, 0, 0}), 3},
      {"nul-line", hdr(std::string("#?RGBE\n\0\n", 9), {}), 3},
      {"long-run", hdr(header, longRun), 2},
      {"zero-literal", hdr(header, zeroLiteral), 2},
      {"wrong-width", hdr(header, wrongWidth), 2},
      {"cut-scanline", hdr(header, std::vector<uint8_t>(good.begin(), good.begin() + 10)), 2},
      {"huge", hdr("#?RGBE\n\n-Y 30000 +X 30000\n", good), 3},
      {"zero-height", hdr("#?RGBE\n\n-Y 0 +X 8\n", good), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("f.hdr");
    imgtest::writeBytes(path, c.bytes);
    EXPECT_EQ(c.code, LoadHDRFile(path.c_str(), &buffer, nullptr).getErrorCode(0));
  }
  const KUtils::ErrorCode missing = LoadHDRFile(dir.file("none.hdr").c_str(), &buffer, nullptr);
  EXPECT_EQ(1, missing.getErrorCode(0));
  EXPECT_STREQ("LoadHDRFile", missing.head()->where);
  // Position 0 means the message starts with this text; the rest is left open.
  EXPECT_EQ(0, std::string(missing.head()->message).find("Failed to open file "));
}

TEST(RgbeWriter, PixelsHeaderAndRoundTrip) {
  ScratchDir dir;
  const std::string bytesPath = dir.file("p.bin");
  FILE* file = std::fopen(bytesPath.c_str(), "wb");
  const float rgb[6] = {1.0f, 0.5f, 0.25f, 0.0f, 1e-33f, 0.0f};
  ASSERT_EQ(0, writeRGBEPixels(file, rgb, 2));
  // Closing flushes the stream; the bytes could otherwise still be missing when the file is read.
  std::fclose(file);
  // The largest part, 1.0, is 0.5 * 2^1, so the exponent is 128 + 1 and the mantissas are 256 *
  // 0.5, 0.25 and 0.125. The second pixel is written as four zeros: 1e-33 would still fit the
  // exponent byte, but the writer treats it as black.
  EXPECT_EQ((std::vector<uint8_t>{128, 64, 32, 129, 0, 0, 0, 0}), imgtest::readBytes(bytesPath));

  KUtils::KLRegionData region;
  RegionTest::makeRegion(region, 9, 3, {KUtils::ChannelType::Color});
  auto* colour = RegionTest::pixels<KUtils::Color>(region, 0);
  for (int i = 0; i < 27; ++i) colour[i] = KUtils::Color{i * 0.5f, 1.0f / (i + 1), 3.0f};
  const std::string path = dir.file("out.hdr");
  KUtils::ErrorCode out;
  ASSERT_FALSE(KUtils::SaveImageFile(out, KUtils::CharString(path.c_str()), &region, 0, -1, -1, 0)) << out.toString().ptr();
  const std::vector<uint8_t> saved = imgtest::readBytes(path);
  // The header is 60 bytes long, so 62 covers it with a little pixel data, which the substr call
  // cuts off again.
  const std::string head(saved.begin(), saved.begin() + 62);
  EXPECT_EQ("#?RGBE\nGAMMA=1\nEXPOSURE=1\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X 9\n", head.substr(0, head.find("X 9\n") + 4));
  RecordingBuffer image;
  ASSERT_FALSE(LoadImageFile(path.c_str(), &image, nullptr));
  for (int i = 0; i < 27; i += 4) {
    // One exponent serves all three parts. At i = 24 red is 12, so the step is 16 / 256 = 1/16,
    // which red 12 and blue 3 hit exactly while green 1/25 falls below it.
    const KUtils::AColor c = image.pixel(i % 9, i / 9);
    EXPECT_NEAR(colour[i].r, c.color.r, 3.0f / 128);
    EXPECT_NEAR(colour[i].b, c.color.b, 3.0f / 128);
  }
  // On Linux /dev/full can be opened but refuses every write for lack of space, so this reaches
  // the write error rather than the open error.
  EXPECT_EQ(7, KUtils::SaveImageFile(out, KUtils::CharString("/dev/full"), &region, 0, -1, 3, 0).getErrorCode(0));
}

}  // namespace
