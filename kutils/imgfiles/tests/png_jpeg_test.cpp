/*
 * Loads PNG and JPEG images built by the fixtures and compares pixels, header fields and error
 * codes with values worked out separately in the tests. A RecordingBuffer receives the loader's
 * output: a default one is read back through pixel(), while one set up with the image's own
 * channel count and depth gets whole rows, leaves its write count at zero and is told the value
 * range. Saving is covered by writing a raw PNG and loading it again. Damaged, missing and
 * oversized input is checked by code and, in places, by the reporting function and its message.
 */
#include "kutils/imgfiles/png_jpeg.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kutils/imgfiles/image_dispatch.h"

namespace {

using imgtest::makePng;
using imgtest::pattern;
using imgtest::RecordingBuffer;
using imgtest::ScratchDir;

// One row of the variant table. The spec describes the file as stored, while the last two fields
// describe the image as loaded.
struct PngCase {
  const char* name;
  imgtest::PngSpec spec;
  int channels;  // after expansion
  int bitsPerPixel;
};

// Bits per pixel are the loaded channels times the loaded depth: grey-alpha16 gives 2 * 16 = 32,
// and a palette with transparency expands to 4 * 8 = 32. The one-bit image is 9 wide so that a row
// spills into a second byte with a single used bit.
const PngCase kPngCases[] = {
    {"grey8", {4, 3, PNG_COLOR_TYPE_GRAY, 8, false}, 1, 8},
    {"grey1", {9, 2, PNG_COLOR_TYPE_GRAY, 1, false}, 1, 8},
    {"grey-alpha16", {3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false}, 2, 32},
    {"rgb8", {4, 3, PNG_COLOR_TYPE_RGB, 8, false}, 3, 24},
    {"rgb16", {4, 3, PNG_COLOR_TYPE_RGB, 16, false}, 3, 48},
    {"rgba8", {5, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false}, 4, 32},
    {"palette", {4, 2, PNG_COLOR_TYPE_PALETTE, 8, false}, 3, 24},
    {"palette-trns", {4, 2, PNG_COLOR_TYPE_PALETTE, 8, true}, 4, 32},
};

// The colour a test pixel should load as.
KUtils::AColor expectedPng(const imgtest::PngSpec& s, int x, int y) {
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
    // The palette index runs along the diagonals: pixel (2, 1) has index 3 and loads as blue.
    const int i = (x + y) % 4;
    const float rgb[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Index 1 is the one entry that isn't opaque, at 128 / 255 or about 0.502, and that only when
    // the spec asks for transparency.
    const float a = s.transparency ? (i == 0 ? 1.0f : i == 1 ? 128.0f / 255.0f : 1.0f) : 1.0f;
    return {{rgb[i][0], rgb[i][1], rgb[i][2]}, a};
  }
  const uint32_t max = (1u << s.depth) - 1;
  const float scale = s.depth == 16 ? 65535.0f : 255.0f;
  auto v = [&](int c) {
    const uint32_t raw = pattern(x, y, c, max);
    // The one depth below 8 in the table is 1, so a raw sample is 0 or 1 and means black or white.
    // Dividing it by 255 would give almost black instead of 1.0.
    return s.depth < 8 ? (raw ? 1.0f : 0.0f) : raw / scale;
  };
  switch (s.colorType) {
    case PNG_COLOR_TYPE_GRAY: return {{v(0), v(0), v(0)}, 1.0f};
    // Alpha is the second sample here, so it uses pattern channel 1 and not 3 as in RGBA.
    case PNG_COLOR_TYPE_GRAY_ALPHA: return {{v(0), v(0), v(0)}, v(1)};
    case PNG_COLOR_TYPE_RGB: return {{v(0), v(1), v(2)}, 1.0f};
    default: return {{v(0), v(1), v(2)}, v(3)};
  }
}

void expectNear(const KUtils::AColor& want, const KUtils::AColor& got, float tolerance) {
  EXPECT_NEAR(want.color.r, got.color.r, tolerance);
  EXPECT_NEAR(want.color.g, got.color.g, tolerance);
  EXPECT_NEAR(want.color.b, got.color.b, tolerance);
  EXPECT_NEAR(want.alpha, got.alpha, tolerance);
}

TEST(PngReader, VariantsLoadAsTheHeaderPromises) {
  ScratchDir dir;
  for (const auto& c : kPngCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = makePng(c.spec);
    const std::string path = dir.file(std::string(c.name) + ".png");
    imgtest::writeBytes(path, bytes);
    IMGINFO header;
    // The header is read on its own first, so its promise is checked without any pixels being
    // loaded.
    ASSERT_FALSE(LoadPNGHeader(path.c_str(), &header));
    EXPECT_EQ(c.channels, header.channels);
    EXPECT_EQ(c.bitsPerPixel, header.bitsPerPixel);
    RecordingBuffer buffer;
    IMGINFO info;
    for (int fromMemory = 0; fromMemory < 2; ++fromMemory) {
      // The file and memory entry points must give the same result, so both passes share the
      // expectations below.
      const KUtils::ErrorCode error = fromMemory ? LoadPNGArray(bytes.data(), bytes.size(), &buffer, &info)
                                                 : LoadPNGFile(path.c_str(), &buffer, &info);
      ASSERT_FALSE(error) << error.toString().ptr();
      EXPECT_EQ(c.spec.width, info.width);
      EXPECT_EQ(c.channels, info.channels);
      EXPECT_EQ(c.bitsPerPixel, info.bitsPerPixel);
      for (int y = 0; y < c.spec.height; ++y)
        for (int x = 0; x < c.spec.width; ++x) expectNear(expectedPng(c.spec, x, y), buffer.pixel(x, y), 1e-6f);
    }
  }
}

TEST(PngReader, NativeRowsAreCopiedWithTheirRange) {
  const imgtest::PngSpec rgb{4, 3, PNG_COLOR_TYPE_RGB, 8, false};
  const std::vector<uint8_t> bytes = makePng(rgb);
  // Three channels of 8 bits match the image, which lets the loader fill rows directly; the write
  // count of zero below confirms it.
  RecordingBuffer buffer(3, 8);
  ASSERT_FALSE(LoadPNGArray(bytes.data(), bytes.size(), &buffer, nullptr));
  EXPECT_EQ(0, buffer.writes());
  // Starting at the opposite ends makes the first sample replace both bounds.
  float lo[3] = {1, 1, 1}, hi[3] = {0, 0, 0};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = pattern(x, y, c, 255);
        // Red (c = 0) lies in byte 2 of its pixel and blue (c = 2) in byte 0; for x = 1, red is at
        // 1 * 3 + 2 = 5.
        EXPECT_EQ(v, buffer.row(y)[x * 3 + (2 - c)]);  // blue first
        lo[c] = std::min(lo[c], v / 255.0f);
        hi[c] = std::max(hi[c], v / 255.0f);
      }
  EXPECT_FLOAT_EQ(lo[0], buffer.rangeMin.color.r);
  EXPECT_FLOAT_EQ(hi[2], buffer.rangeMax.color.b);
  // An image without alpha reports an opaque range.
  EXPECT_FLOAT_EQ(1.0f, buffer.rangeMin.alpha);

  // Grey and alpha: the range holds the grey minimum and maximum.
  const imgtest::PngSpec greyAlpha{3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false};
  const std::vector<uint8_t> ga = makePng(greyAlpha);
  RecordingBuffer native16(2, 16);
  ASSERT_FALSE(LoadPNGArray(ga.data(), ga.size(), &native16, nullptr));
  float greyLo = 1, greyHi = 0;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint32_t g = pattern(x, y, 0, 65535);
      uint16_t stored;
      // A pixel is two 16-bit samples, so it starts at x * 4 with the grey first. PNG stores such
      // samples high byte first, so equality with the number itself shows that rows arrive in the
      // host's byte order.
      std::memcpy(&stored, native16.row(y) + x * 4, 2);
      EXPECT_EQ(g, stored);
      greyLo = std::min(greyLo, g / 65535.0f);
      greyHi = std::max(greyHi, g / 65535.0f);
    }
  EXPECT_FLOAT_EQ(greyLo, native16.rangeMin.color.g);
  EXPECT_FLOAT_EQ(greyHi, native16.rangeMax.color.r);
}

TEST(PngReader, FailuresAnswerImageErrors) {
  RecordingBuffer buffer;
  KUtils::ErrorCode error = LoadPNGArray(nullptr, 0, &buffer, nullptr);
  EXPECT_EQ(4, error.getErrorCode(0));
  EXPECT_STREQ("LoadPNGArray", error.head()->where);
  EXPECT_STREQ("Can't read NULL PNG data", error.head()->message);
  EXPECT_STREQ("LoadPNGArrayHeader", LoadPNGArrayHeader(nullptr, 0, nullptr).head()->where);
  // With its ending zero the text has 17 bytes, more than the 8 of a PNG signature, so it fails
  // for its content and not its length.
  const uint8_t text[] = "not a png at all";
  EXPECT_EQ(3, LoadPNGArray(text, sizeof text, &buffer, nullptr).getErrorCode(0));

  const std::vector<uint8_t> bytes = makePng({16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 16, false});
  buffer.allocateFails = true;
  EXPECT_EQ(4, LoadPNGArray(bytes.data(), bytes.size(), &buffer, nullptr).getErrorCode(0));
  // Without this reset the cuts below would run into the failing allocation instead of the missing
  // data.
  buffer.allocateFails = false;

  // Every cut of the stream ends in an error, never a read past the data.
  for (size_t cut : {size_t{8}, size_t{12}, size_t{20}, size_t{33}, size_t{40}, bytes.size() / 2, bytes.size() - 13}) {
    SCOPED_TRACE(cut);
    // Cut 8 leaves just the signature and 33 ends right after the header chunk (8 + 4 + 4 + 13 +
    // 4). Dropping 13 bytes removes the 12-byte end chunk and one checksum byte before it.
    error = LoadPNGArray(bytes.data(), cut, &buffer, nullptr);
    EXPECT_TRUE(error.getErrorCode(0) == 6 || error.getErrorCode(0) == 3) << error.toString().ptr();
  }
  // A header asking for far more pixels than the data can hold is refused.
  std::vector<uint8_t> huge = makePng({1, 1, PNG_COLOR_TYPE_RGB, 8, false});
  // Width starts at byte 16, after the 8-byte signature and the chunk's length and type, and is
  // stored high byte first: 0x00100000 is 1048576.
  huge[16] = 0x00, huge[17] = 0x10, huge[18] = 0x00, huge[19] = 0x00;  // width 1048576
  huge[20] = 0x00, huge[21] = 0x10, huge[22] = 0x00, huge[23] = 0x00;  // height 1048576
  RecordingBuffer untouched;
  error = LoadPNGArray(huge.data(), huge.size(), &untouched, nullptr);
  EXPECT_NE(0, error.getErrorCode(0));
  // The buffer still has no width, so the refusal came before it was given a size.
  EXPECT_EQ(0, untouched.width());
}

TEST(PngWriter, RawRGBARoundTripAndWriteFailure) {
  ScratchDir dir;
  IMGINFO info;
  info.width = 3;
  info.height = 2;
  info.channels = 4;
  info.bitsPerPixel = 32;
  info.bgrOrder = 1;
  std::vector<uint8_t> pixels(3 * 2 * 4);
  // The largest value is 23 * 11 = 253, so nothing wraps and the 24 bytes all differ, which lets a
  // swapped channel or pixel show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 11);
  const std::string path = dir.file("raw.png");
  ASSERT_FALSE(SavePNGFile(path.c_str(), &info, pixels.data()));
  RecordingBuffer buffer;
  ASSERT_FALSE(LoadPNGFile(path.c_str(), &buffer, nullptr));
  // Pixel (1, 1) is number 1 * 3 + 1 = 4, at byte 16. Its bytes are 176, 187, 198 and 209, so red
  // must load as 198 and blue as 176.
  const uint8_t* p = pixels.data() + 4 * 4;  // pixel (1, 1), stored blue first
  const KUtils::AColor c = buffer.pixel(1, 1);
  EXPECT_FLOAT_EQ(p[2] / 255.0f, c.color.r);
  EXPECT_FLOAT_EQ(p[0] / 255.0f, c.color.b);
  EXPECT_FLOAT_EQ(p[3] / 255.0f, c.alpha);

  const KUtils::ErrorCode full = SavePNGFile("/dev/full", &info, pixels.data());
  EXPECT_NE(0, full.getErrorCode(0));
  const KUtils::ErrorCode missing = SavePNGFile(dir.file("no/such/dir.png").c_str(), &info, pixels.data());
  EXPECT_EQ(1, missing.getErrorCode(0));
  EXPECT_STREQ("SavePNGFile", missing.head()->where);
}

TEST(JpegReader, ComponentsAndNativeGreyRows) {
  const std::vector<uint8_t> grey = imgtest::makeJpeg(8, 8, 1);
  RecordingBuffer native(1, 8);
  IMGINFO info;
  ASSERT_FALSE(LoadJPGArray(grey.data(), grey.size(), &native, &info));
  EXPECT_EQ(1, info.channels);
  EXPECT_EQ(8, info.bitsPerPixel);
  EXPECT_EQ(0, native.writes());
  // JPEG is lossy, so samples are compared within a small tolerance and not exactly.
  EXPECT_NEAR(40, native.row(3)[5], 1);
  EXPECT_NEAR(40 / 255.0f, native.rangeMin.color.r, 2 / 255.0f);
  EXPECT_FLOAT_EQ(1.0f, native.rangeMin.alpha);

  const std::vector<uint8_t> rgb = imgtest::makeJpeg(8, 8, 3, true);
  RecordingBuffer buffer;
  ASSERT_FALSE(LoadJPGArray(rgb.data(), rgb.size(), &buffer, &info));
  EXPECT_EQ(3, info.channels);
  EXPECT_NEAR(40 / 255.0f, buffer.pixel(2, 2).color.r, 3 / 255.0f);
  EXPECT_NEAR(160 / 255.0f, buffer.pixel(2, 2).color.b, 3 / 255.0f);
  // This alpha is filled in and not decoded, so it can be compared without the JPEG tolerance.
  EXPECT_FLOAT_EQ(1.0f, buffer.pixel(2, 2).alpha);

  // CMYK is stored as it comes, its fourth byte as alpha.
  const std::vector<uint8_t> cmyk = imgtest::makeJpeg(8, 8, 4);
  ASSERT_FALSE(LoadJPGArray(cmyk.data(), cmyk.size(), &buffer, &info));
  EXPECT_EQ(4, info.channels);
  EXPECT_NEAR(220 / 255.0f, buffer.pixel(1, 1).alpha, 3 / 255.0f);
  EXPECT_NEAR(40 / 255.0f, buffer.pixel(1, 1).color.r, 3 / 255.0f);

  IMGINFO header;
  ASSERT_FALSE(LoadJPGArrayHeader(cmyk.data(), cmyk.size(), &header));
  EXPECT_EQ(32, header.bitsPerPixel);
  EXPECT_EQ(4, header.bytesPerPixel);
}

TEST(JpegReader, TruncationAndFailures) {
  RecordingBuffer buffer;
  const KUtils::ErrorCode null = LoadJPGArray(nullptr, 0, &buffer, nullptr);
  EXPECT_EQ(4, null.getErrorCode(0));
  EXPECT_STREQ("Can't read NULL JPEG data", null.head()->message);
  const std::vector<uint8_t> bytes = imgtest::makeJpeg(16, 16, 3);
  for (size_t cut : {size_t{1}, size_t{2}, size_t{20}, size_t{100}, bytes.size() / 2, bytes.size() - 2}) {
    SCOPED_TRACE(cut);
    // Code 3 is expected even when just the two-byte end marker is missing, although the picture
    // data before it is complete.
    EXPECT_EQ(3, LoadJPGArray(bytes.data(), cut, &buffer, nullptr).getErrorCode(0));
  }
  buffer.allocateFails = true;
  const KUtils::ErrorCode memory = LoadJPGArray(bytes.data(), bytes.size(), &buffer, nullptr);
  EXPECT_EQ(4, memory.getErrorCode(0));
  EXPECT_STREQ("", memory.head()->message);

  ScratchDir dir;
  const std::string path = dir.file("shot.jpeg");
  imgtest::writeBytes(path, bytes);
  buffer.allocateFails = false;
  IMGINFO info;
  // Goes through the general entry point, so a file ending in .jpeg must also find its way to the
  // JPEG loader.
  ASSERT_FALSE(LoadImageFile(path.c_str(), &buffer, &info));
  EXPECT_EQ(16, info.height);
  const KUtils::ErrorCode missing = LoadJPGFile(dir.file("none.jpg").c_str(), &buffer, nullptr);
  // A file that can't be opened gives 1, distinct from the 3 for damaged data.
  EXPECT_EQ(1, missing.getErrorCode(0));
  EXPECT_STREQ("LoadJPGFile", missing.head()->where);
}

}  // namespace
