#include <png.h>

#include <cstring>

#include "gui_image_fixtures.h"
#include "image_loader.h"

namespace {

struct FormatCase {
  std::vector<uint8_t> bytes;
  int expected;
};

TEST(ImageFormat, TellsPngJpegAndOtherBytesApart) {
  const FormatCase cases[] = {
      {{0x89, 'P', 'N', 'G', 0x0D}, 1},
      {{0x89, 'P', 'N', 'G'}, 1},
      {{0xFF, 0xD8, 0xFF}, 2},
      {{0, 0, 0, 0}, 0},
      {{0x89, 'P', 'N'}, 0},
      {{0xFF}, 0},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(detectImageFormat(c.bytes.data(), static_cast<int>(c.bytes.size())), c.expected);
  EXPECT_EQ(detectImageFormat(nullptr, 4), 3);
}

uint32_t pixelOf(const wxImage& image, int x, int y) {
  const uint32_t alpha = image.HasAlpha() ? image.GetAlpha(x, y) : 0xFFu;
  return alpha << 24 | uint32_t(image.GetRed(x, y)) << 16 | uint32_t(image.GetGreen(x, y)) << 8 |
         image.GetBlue(x, y);
}

TEST(ImageBuffer, FloatPixelsScaleBy256AndClamp) {
  wxImageBuffer buffer;
  buffer.setSize(4, 1);
  ASSERT_TRUE(buffer.allocate(true));
  const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const float one[4] = {1.0f, 0.999f, 0.0f, 1.0f};
  const float outside[4] = {-0.5f, 2.0f, 0.25f, 0.0f};
  buffer.setPixelFloat(0, 0, half);
  buffer.setPixelFloat(1, 0, one);
  buffer.setPixelFloat(2, 0, outside);
  buffer.setPixel(3, 0, 0x80102030u);
  const wxImage image = buffer.toImage();
  EXPECT_EQ(pixelOf(image, 0, 0), 0x80808080u);
  EXPECT_EQ(pixelOf(image, 1, 0), 0xFFFFFF00u);
  EXPECT_EQ(pixelOf(image, 2, 0), 0x0000FF40u);
  EXPECT_EQ(pixelOf(image, 3, 0), 0x80102030u);
}

TEST(ImageBuffer, HandsItsPlanesOverOnce) {
  wxImageBuffer buffer;
  buffer.setSize(2, 2);
  ASSERT_TRUE(buffer.allocate(false));
  for (int i = 0; i < 4; ++i) buffer.setPixel(i % 2, i / 2, 0x11223344u);
  const wxImage first = buffer.toImage();
  ASSERT_TRUE(first.IsOk());
  EXPECT_FALSE(first.HasAlpha());
  EXPECT_EQ(pixelOf(first, 1, 1), 0xFF223344u);
  EXPECT_FALSE(buffer.toImage().IsOk());
}

TEST(ImageBuffer, RefusesAnEmptySize) {
  wxImageBuffer buffer;
  buffer.setSize(0, 5);
  EXPECT_FALSE(buffer.allocate(true));
  EXPECT_FALSE(buffer.toImage().IsOk());
}

struct PngCase {
  const char* name;
  uint32_t format;
  std::vector<uint16_t> samples;  // one pixel; 8-bit formats use the low byte
  uint32_t expected;
};

TEST(PngDecoder, ReadsEachSupportedLayout) {
  const PngCase cases[] = {
      {"grey 8", PNG_FORMAT_GRAY, {0x7F}, 0xFF7F7F7Fu},
      {"rgb 8", PNG_FORMAT_RGB, {0x10, 0x20, 0x30}, 0xFF102030u},
      {"rgba 8", PNG_FORMAT_RGBA, {0x10, 0x20, 0x30, 0x40}, 0x40102030u},
      {"grey 16 full", PNG_FORMAT_LINEAR_Y, {0xFFFF}, 0xFFFFFFFFu},
      {"rgba 16", PNG_FORMAT_LINEAR_RGB_ALPHA, {0xFFFF, 0x8000, 0, 0xFFFF}, 0xFFFF8000u},
  };
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> narrow(c.samples.begin(), c.samples.end());
    const bool linear = (c.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    const std::vector<uint8_t> png =
        encodePng(1, 1, c.format, linear ? static_cast<const void*>(c.samples.data()) : narrow.data());
    wxImageBuffer buffer;
    ASSERT_FALSE(ImageLoader::LoadPNGArray(png.data(), static_cast<int>(png.size()), buffer));
    EXPECT_EQ(pixelOf(buffer.toImage(), 0, 0), c.expected);
  }
}

TEST(PngDecoder, ReportsEachFailureWithItsCode) {
  const uint8_t ga[] = {0x40, 0x80};
  const std::vector<uint8_t> greyAlpha = encodePng(1, 1, PNG_FORMAT_GA, ga);
  std::vector<uint8_t> truncated = encodePng(1, 1, PNG_FORMAT_GA, ga);
  truncated.resize(30);
  const uint8_t notPng[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0};
  struct {
    const uint8_t* data;
    int size;
    int code;
  } cases[] = {
      {greyAlpha.data(), static_cast<int>(greyAlpha.size()), 5},
      {truncated.data(), static_cast<int>(truncated.size()), 3},
      {notPng, sizeof notPng, 3},
      {nullptr, 10, 4},
      {notPng, 0, 4},
  };
  for (const auto& c : cases) {
    wxImageBuffer buffer;
    const KUtils::ErrorCode error = ImageLoader::LoadPNGArray(c.data, c.size, buffer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error.getErrorCode(0), c.code);
    EXPECT_STREQ(error.head()->where, "ImageLoader::LoadPNGArray");
  }
  wxImageBuffer buffer;
  EXPECT_STREQ(ImageLoader::LoadPNGArray(nullptr, 0, buffer).head()->message, "Can't read NULL PNG data");
}

TEST(JpegDecoder, ReadsGreyRgbAndCmykWithoutConversion) {
  const uint8_t grey[4] = {200, 200, 200, 200};
  const uint8_t rgb[12] = {250, 10, 10, 250, 10, 10, 250, 10, 10, 250, 10, 10};
  const uint8_t cmyk[16] = {10, 200, 100, 50, 10, 200, 100, 50, 10, 200, 100, 50, 10, 200, 100, 50};
  struct {
    int components;
    const uint8_t* pixels;
    bool alpha;
  } cases[] = {{1, grey, false}, {3, rgb, false}, {4, cmyk, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.components);
    const std::vector<uint8_t> jpeg = encodeJpeg(2, 2, c.components, c.pixels);
    wxImageBuffer buffer;
    ASSERT_FALSE(ImageLoader::LoadJPGArray(jpeg.data(), static_cast<int>(jpeg.size()), buffer));
    const wxImage image = buffer.toImage();
    ASSERT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.HasAlpha(), c.alpha);
    // Lossy, but a flat picture at full quality stays within a step or two.
    const uint8_t* p = c.pixels;
    const int red = p[0];
    const int green = c.components == 1 ? p[0] : p[1];
    const int blue = c.components == 1 ? p[0] : p[2];
    EXPECT_NEAR(image.GetRed(1, 1), red, 2);
    EXPECT_NEAR(image.GetGreen(1, 1), green, 2);
    EXPECT_NEAR(image.GetBlue(1, 1), blue, 2);
    if (c.alpha) {
      EXPECT_NEAR(image.GetAlpha(1, 1), p[3], 2);
    }
  }
}

TEST(JpegDecoder, TruncatedAndMissingDataFail) {
  const uint8_t rgb[12] = {};
  std::vector<uint8_t> jpeg = encodeJpeg(2, 2, 3, rgb);
  jpeg.resize(jpeg.size() / 2);
  wxImageBuffer buffer;
  const KUtils::ErrorCode truncated = ImageLoader::LoadJPGArray(jpeg.data(), static_cast<int>(jpeg.size()), buffer);
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated.getErrorCode(0), 3);
  const KUtils::ErrorCode missing = ImageLoader::LoadJPGArray(nullptr, 0, buffer);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.getErrorCode(0), 4);
  EXPECT_STREQ(missing.head()->message, "Can't read NULL JPEG data");
  EXPECT_STREQ(missing.head()->where, "ImageLoader::LoadJPGArray");
}

TEST(PixelRun, StepsByTheDirectionBits) {
  struct {
    int direction;
    std::vector<wxPoint> expected;
  } cases[] = {
      {2, {{2, 2}, {3, 2}, {4, 2}}},
      {1, {{2, 2}, {1, 2}, {0, 2}}},
      {3, {{2, 2}, {3, 2}, {4, 2}}},  // +x wins
      {8 | 2, {{2, 2}, {3, 3}, {4, 4}}},
      {4 | 1, {{2, 2}, {1, 1}, {0, 0}}},
      {12, {{2, 2}, {2, 3}, {2, 4}}},  // +y wins
      {0, {{2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    wxImage image(5, 5);
    image.SetRGB(wxRect(0, 0, 5, 5), 0, 0, 0);
    drawPixelRun(wxPoint(2, 2), c.direction, 3, wxColour(10, 20, 30), image);
    int set = 0;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) set += image.GetRed(x, y) == 10;
    EXPECT_EQ(set, static_cast<int>(c.expected.size()));
    for (const wxPoint& p : c.expected) {
      EXPECT_EQ(image.GetRed(p.x, p.y), 10);
      EXPECT_EQ(image.GetBlue(p.x, p.y), 30);
    }
  }
}

TEST(PixelRun, SkipsPixelsOutsideTheImage) {
  wxImage image(3, 3);
  image.SetRGB(wxRect(0, 0, 3, 3), 0, 0, 0);
  drawPixelRun(wxPoint(-2, 1), 2, 10, wxColour(255, 0, 0), image);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(image.GetRed(x, 1), 255);
  EXPECT_EQ(image.GetRed(0, 0), 0);
}

}  // namespace
