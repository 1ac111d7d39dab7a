/*
 * Checks the conversion of a run of typed pixels into each destination format. The convert helper
 * sends a vector through convertRow into a buffer filled with 0xCD and returns the bytes, which
 * components turns back into numbers where a format holds wider values. The source type decides
 * how grey, colour and blue are derived; the format decides scaling, clamping and alpha. Exchange,
 * an alpha run and a dither table are optional inputs that tests switch on one at a time or
 * combine.
 */
#include "kutils/pixels/pixel_convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using KUtils::Color;
using KUtils::PixelFormat;

// Converts all values as one run starting at destination index 0. An alpha run, if given, needs at
// least one entry per value; x and y are the image position of the first pixel and matter for
// picking dither entries.
template <class T>
std::vector<uint8_t> convert(const std::vector<T>& values, PixelFormat format, bool exchange = false,
                             const std::vector<Color>* alphas = nullptr,
                             const KUtils::DitherTable* dither = nullptr, int32_t x = 0, int32_t y = 0) {
  std::vector<uint8_t> out(values.size() * KUtils::bytesPerPixel(format), 0xCD);
  KUtils::convertRow(values.data(), alphas ? alphas->data() : nullptr, out.data(), format, 0,
                     static_cast<int32_t>(values.size()), exchange, dither, x, y);
  return out;
}

// Reads the bytes back as values of T. All of bytes is copied, so their number must be a multiple
// of sizeof(T).
template <class T>
std::vector<T> components(const std::vector<uint8_t>& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

TEST(PixelConvert, BytesPerPixel) {
  // Codes from 200 take three components and codes from 300 four, so 203 needs 3 * 4 = 12 bytes. A
  // code without a format gives 0.
  const std::pair<int32_t, int32_t> table[] = {{100, 1}, {101, 2}, {102, 4}, {103, 2}, {104, 4},  {200, 3},
                                               {201, 6}, {202, 6}, {203, 12}, {300, 4}, {301, 8}, {302, 8},
                                               {303, 16}, {0, 0}, {105, 0}, {304, 0}};
  for (const auto& [code, bytes] : table) {
    EXPECT_EQ(KUtils::bytesPerPixel(static_cast<PixelFormat>(code)), bytes) << code;
  }
}

// One float and the exact bytes it must become, low byte first for the wider formats.
struct FloatCase {
  float value;
  PixelFormat format;
  std::vector<uint8_t> bytes;
};

TEST(PixelConvert, FloatsQuantiseByFlooringAndClamping) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Eight-bit values are floor(v * 256) held to 0..255: 0.999 gives 255.7 and so 255, while 1.0
  // gives 256 and is clamped. Sixteen bits scale by 65536, so 0.5 is 0x8000. GreyInt32 is not
  // scaled but still rounds down, which takes -0.5 to -1. NaN ends as 0 in the 8 and 16 bit
  // formats.
  const FloatCase cases[] = {
      {1.0f, PixelFormat::Grey8, {255}},
      {0.999f, PixelFormat::Grey8, {255}},
      {0.5f, PixelFormat::Grey8, {128}},
      {0.00390625f, PixelFormat::Grey8, {1}},
      {0.0039f, PixelFormat::Grey8, {0}},
      {-0.1f, PixelFormat::Grey8, {0}},
      {7.0f, PixelFormat::Grey8, {255}},
      {nan, PixelFormat::Grey8, {0}},
      {0.5f, PixelFormat::Grey16, {0x00, 0x80}},
      {1.0f, PixelFormat::Grey16, {0xFF, 0xFF}},
      {0.99999f, PixelFormat::Grey16, {0xFF, 0xFF}},
      {nan, PixelFormat::Grey16, {0, 0}},
      {2.7f, PixelFormat::GreyInt32, {2, 0, 0, 0}},
      {-0.5f, PixelFormat::GreyInt32, {0xFF, 0xFF, 0xFF, 0xFF}},
      {300.9f, PixelFormat::GreyInt32, {0x2C, 0x01, 0, 0}},
      {0.5f, PixelFormat::Rgb8, {128, 128, 128}},
      {0.25f, PixelFormat::Rgba8, {64, 64, 64, 255}},
      {1.0f, PixelFormat::Rgb16, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0.25f, PixelFormat::Rgba16, {0, 0x40, 0, 0x40, 0, 0x40, 0xFF, 0xFF}},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(convert(std::vector<float>{c.value}, c.format), c.bytes)
        << c.value << " to " << static_cast<int>(c.format);
  }
}

TEST(PixelConvert, FloatFormatsKeepValuesUnclamped) {
  EXPECT_EQ(components<float>(convert(std::vector<float>{-2.5f}, PixelFormat::GreyFloat)),
            std::vector<float>{-2.5f});
  // Without an alpha run the fourth component is full, 1.0, and does not follow the value.
  EXPECT_EQ(components<float>(convert(std::vector<float>{1.5f}, PixelFormat::RgbaFloat)),
            (std::vector<float>{1.5f, 1.5f, 1.5f, 1.0f}));
}

TEST(PixelConvert, GreyIsTheMeanOfTheComponents) {
  // Colour and vector: (c0 + c1 + c2) / 3; vector2: (c0 + c1) / 2; display
  // forms map each component from -1..1 to 0..1 first.
  EXPECT_EQ(convert(std::vector<Color>{{0.3f, 0.6f, 0.9f}}, PixelFormat::Grey8), std::vector<uint8_t>{153});
  // (0 + 0 + 0.75) / 3 = 0.25, and 0.25 * 256 = 64.
  EXPECT_EQ(convert(std::vector<KUtils::Vector>{{0.0f, 0.0f, 0.75f}}, PixelFormat::Grey8),
            std::vector<uint8_t>{64});
  EXPECT_EQ(convert(std::vector<KUtils::Vector2>{{0.25f, 0.75f}}, PixelFormat::Grey8),
            std::vector<uint8_t>{128});
  EXPECT_EQ(convert(std::vector<KUtils::DisplayVector>{{-1.0f, 0.0f, 1.0f}}, PixelFormat::Grey8),
            std::vector<uint8_t>{128});
  // The components map to 1 and 0.75 first, and their mean is 0.875.
  EXPECT_EQ(components<float>(convert(std::vector<KUtils::DisplayVector2>{{1.0f, 0.5f}}, PixelFormat::GreyFloat)),
            std::vector<float>{0.875f});
  EXPECT_EQ(components<float>(convert(std::vector<KUtils::DisplayVector>{{-1.0f, 0.0f, 1.0f}},
                                      PixelFormat::RgbFloat)),
            (std::vector<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(convert(std::vector<KUtils::Vector2>{{0.5f, 1.0f}}, PixelFormat::Rgb8),
            (std::vector<uint8_t>{128, 255, 0}));
}

TEST(PixelConvert, DisplayVector2BlueDependsOnTheFormat) {
  // The two components display as 1 and 0. Blue has no source component: float formats set it to
  // 0.5, the middle of the display range, and integer formats to 0.
  const std::vector<KUtils::DisplayVector2> v{{1.0f, -1.0f}};
  EXPECT_EQ(components<float>(convert(v, PixelFormat::RgbFloat)), (std::vector<float>{1.0f, 0.0f, 0.5f}));
  EXPECT_EQ(components<float>(convert(v, PixelFormat::RgbaFloat)), (std::vector<float>{1.0f, 0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(convert(v, PixelFormat::Rgb8), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(convert(v, PixelFormat::Rgba16), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}));
}

// One id and the exact bytes it must become, with or without blue and red exchanged.
struct IdCase {
  int32_t id;
  PixelFormat format;
  bool exchange;
  std::vector<uint8_t> bytes;
};

TEST(PixelConvert, IdsBecomeIdColoursOrLowBits) {
  // Colour formats deal the id's bits out in turn to red, green and blue, highest colour bit
  // first: bit 0 gives red 128, bit 1 green 128, bit 2 blue 128, bit 3 red 64. Bit 23 is the last
  // one used and gives blue 1, so 0x1000000 is black. Grey formats keep the low bits instead:
  // 0x1234 becomes 0x34 in eight bits.
  const IdCase cases[] = {
      {1, PixelFormat::Rgb8, false, {128, 0, 0}},
      {2, PixelFormat::Rgb8, false, {0, 128, 0}},
      {4, PixelFormat::Rgb8, false, {0, 0, 128}},
      {7, PixelFormat::Rgb8, false, {128, 128, 128}},
      {8, PixelFormat::Rgb8, false, {64, 0, 0}},
      {0x800000, PixelFormat::Rgb8, false, {0, 0, 1}},
      {0x1000000, PixelFormat::Rgb8, false, {0, 0, 0}},
      {-1, PixelFormat::Rgb8, false, {255, 255, 255}},
      {1, PixelFormat::Rgb8, true, {0, 0, 128}},
      {1, PixelFormat::Rgba8, true, {0, 0, 128, 255}},
      {1, PixelFormat::Rgb16, false, {0x00, 0x80, 0, 0, 0, 0}},
      {-1, PixelFormat::Grey8, false, {255}},
      {0x1234, PixelFormat::Grey8, false, {0x34}},
      {-1, PixelFormat::Grey16, false, {0xFF, 0xFF}},
      {0x123456, PixelFormat::Grey16, false, {0x56, 0x34}},
      {-2, PixelFormat::GreyInt32, false, {0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const IdCase& c : cases) {
    EXPECT_EQ(convert(std::vector<int32_t>{c.id}, c.format, c.exchange), c.bytes)
        << c.id << " to " << static_cast<int>(c.format) << (c.exchange ? " exchanged" : "");
  }
  // The id colour 128 is divided by 256, not 255, and so is exactly 0.5.
  EXPECT_EQ(components<float>(convert(std::vector<int32_t>{1}, PixelFormat::RgbFloat)),
            (std::vector<float>{0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(components<float>(convert(std::vector<int32_t>{-7}, PixelFormat::GreyFloat)),
            std::vector<float>{-7.0f});
}

TEST(PixelConvert, IntRunsToInt32AreCopied) {
  // 0x7FFFFFFF has more significant bits than a float can hold, so a detour through float would
  // change it.
  const std::vector<int32_t> ids{5, -9, 0x7FFFFFFF, 0};
  EXPECT_EQ(components<int32_t>(convert(ids, PixelFormat::GreyInt32)), ids);
}

TEST(PixelConvert, ExchangeSwapsBlueAndRedOnly) {
  const std::vector<Color> c{{0.25f, 0.5f, 1.0f}};
  EXPECT_EQ(convert(c, PixelFormat::Rgb8, true), (std::vector<uint8_t>{255, 128, 64}));
  EXPECT_EQ(components<float>(convert(c, PixelFormat::RgbaFloat, true)),
            (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));
  // The mean does not depend on the order of the components, so grey ignores the exchange.
  EXPECT_EQ(convert(c, PixelFormat::Grey8, true), convert(c, PixelFormat::Grey8, false));
}

TEST(PixelConvert, AlphaIsTheMeanOfTheAlphaRun) {
  const std::vector<Color> values{{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
  // The means are 0.5 and 0.75 / 3 = 0.25, which scale to 128 and 64 in eight bits and to 32768
  // and 16384 in sixteen.
  const std::vector<Color> alphas{{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.75f}};
  EXPECT_EQ(convert(values, PixelFormat::Rgba8, false, &alphas),
            (std::vector<uint8_t>{255, 255, 255, 128, 255, 255, 255, 64}));
  EXPECT_EQ(components<uint16_t>(convert(values, PixelFormat::Rgba16, false, &alphas)),
            (std::vector<uint16_t>{65535, 65535, 65535, 32768, 65535, 65535, 65535, 16384}));
  const std::vector<float> floats = components<float>(convert(values, PixelFormat::RgbaFloat, false, &alphas));
  EXPECT_FLOAT_EQ(floats[3], 0.5f);
  EXPECT_FLOAT_EQ(floats[7], 0.25f);
  // Alpha goes last even when blue and red are exchanged; RGB ignores it.
  EXPECT_EQ(convert(std::vector<Color>{{0.0f, 0.0f, 1.0f}}, PixelFormat::Rgba8, true, &alphas),
            (std::vector<uint8_t>{255, 0, 0, 128}));
  EXPECT_EQ(convert(values, PixelFormat::Rgb8, false, &alphas), std::vector<uint8_t>(6, 255));
}

// A dither table whose entries all hold the same offsets.
struct UniformDither {
  explicit UniformDither(const float (&o)[4]) : entries(128 * 128) {
    for (auto& e : entries) std::memcpy(e.data(), o, sizeof o);
    // The cast relies on std::array<float, 4> being laid out like float[4].
    table.offsets = reinterpret_cast<const float(*)[4]>(entries.data());
  }
  // The table points into this vector, so it must not be resized and has to outlive each
  // conversion that uses the table.
  std::vector<std::array<float, 4>> entries;
  KUtils::DitherTable table{};
};

TEST(PixelConvert, DitheringTruncatesAfterAddingTheOffset) {
  UniformDither half({0.5f, 0.5f, 0.5f, 0.5f});
  // Red is 0.998 * 256 + 0.5 = 255.99 and green 0.256 + 0.5 = 0.76; both are cut off, to 255 and
  // 0, not rounded up.
  const std::vector<Color> values{{0.998f, 0.001f, 0.5f}};
  EXPECT_EQ(convert(values, PixelFormat::Rgb8, false, nullptr, &half.table), (std::vector<uint8_t>{255, 0, 128}));

  // Each component has its own offset: green and blue both scale to 128.5, but 0.9 lifts green to
  // 129.4 while blue, with offset 0, stays at 128.
  UniformDither high({0.9f, 0.9f, 0.0f, 0.5f});
  EXPECT_EQ(convert(std::vector<Color>{{0.5f, 0.5f + 1.0f / 512.0f, 0.5f + 1.0f / 512.0f}}, PixelFormat::Rgb8,
                    false, nullptr, &high.table),
            (std::vector<uint8_t>{128, 129, 128}));
  // Values are not clamped before the offset, the result is; alpha 1 gives
  // 256 + offset, clamped.
  EXPECT_EQ(convert(std::vector<Color>{{1.5f, -0.2f, 0.0f}}, PixelFormat::Rgba8, false, nullptr, &half.table),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  // Dithering applies to 8-bit colour only.
  EXPECT_EQ(convert(std::vector<float>{0.998f}, PixelFormat::Grey8, false, nullptr, &half.table),
            std::vector<uint8_t>{255});
  EXPECT_EQ(components<uint16_t>(convert(std::vector<float>{0.5f}, PixelFormat::Rgb16, false, nullptr, &high.table)),
            (std::vector<uint16_t>{32768, 32768, 32768}));
}

TEST(PixelConvert, DitherEntriesFollowColumnAndRowModulo128) {
  std::vector<std::array<float, 4>> entries(128 * 128, {0.0f, 0.0f, 0.0f, 0.0f});
  entries[5 * 128 + 3] = {0.9f, 0.0f, 0.0f, 0.0f};  // row 5, column 3
  const KUtils::DitherTable table{reinterpret_cast<const float(*)[4]>(entries.data())};
  // Red scales to 128.5, so it becomes 128 without an offset and 129 with 0.9. A single pixel that
  // picks the marked entry therefore stands out.
  const std::vector<Color> values(3, Color{0.5f + 1.0f / 512.0f, 0.0f, 0.0f});
  // Pixels at columns 130, 131, 132 of row 133: only column 131 (3 mod 128)
  // in row 133 (5 mod 128) gets the offset.
  EXPECT_EQ(convert(values, PixelFormat::Rgb8, false, nullptr, &table, 130, 133),
            (std::vector<uint8_t>{128, 0, 0, 129, 0, 0, 128, 0, 0}));
  // Row 132 is 4 modulo 128, so the marked entry in row 5 is not used.
  EXPECT_EQ(convert(values, PixelFormat::Rgb8, false, nullptr, &table, 130, 132),
            (std::vector<uint8_t>{128, 0, 0, 128, 0, 0, 128, 0, 0}));
}

TEST(PixelConvert, UnconvertedFormatsLeaveTheDestinationUntouched) {
  for (const PixelFormat f : {PixelFormat::GreyTwoByte, PixelFormat::RgbTwoByte, PixelFormat::RgbaTwoByte}) {
    // The buffer still gets the size that bytesPerPixel reports for the format; it is the
    // conversion that writes nothing.
    const std::vector<uint8_t> out = convert(std::vector<float>{0.5f, 1.0f}, f);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xCD)) << static_cast<int>(f);
    EXPECT_EQ(convert(std::vector<int32_t>{1, 2}, f), std::vector<uint8_t>(out.size(), 0xCD));
  }
}

TEST(PixelConvert, DestinationIndexPlacesTheFirstPixel) {
  std::vector<uint8_t> out(5 * 3, 0);
  const std::vector<Color> values{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
  // The index counts pixels, not bytes: index 2 in a three-byte format starts at byte 6. The two
  // pixels fill bytes 6 to 11, and the pixels before and after must keep their zeros.
  KUtils::convertRow(values.data(), nullptr, out.data(), PixelFormat::Rgb8, 2, 2, false, nullptr, 0, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0}));
}

}  // namespace
