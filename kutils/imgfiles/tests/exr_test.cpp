/*
 * Exercises the EXR reader on files written by the shared fixtures, with pixel values from one
 * formula, so a decoded pixel can be checked against its position and channel. The tests cover the
 * choice of channels by name, NaN pixels, data windows, value ranges, tile levels, and errors for
 * absent, cut or malformed files. Pixels go through LoadEXRFile into a recording buffer or a
 * native array, while headers are also read alone, into IMGINFO or the tile loader's parameters.
 */
#include "kutils/imgfiles/exr_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <string>

#include "image_fixtures.h"
#include "kutils/bitmaps/array2d.h"
#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/tile_loader.h"

namespace {

using imgtest::ExrSpec;
using imgtest::RecordingBuffer;
using imgtest::ScratchDir;

// Multiples of 1/256 are exact in float, and in half too while the sum stays below 2048. At (3, 2)
// channel 1 gives 3 + 20 + 100 = 123, so 0.48046875. Channels lie 100 steps apart, so a swapped
// one shows.
float valueOf(int x, int y, int c) { return static_cast<float>(x + 10 * y + 100 * c) / 256.0f; }

struct SelectCase {
  const char* name;
  std::vector<std::string> channels;
  int channelCount;
  // Source channel index of red, green, blue, alpha; -1 for the fill value.
  int source[4];
};

TEST(ExrReader, ChannelSelectionTable) {
  // The channel names are in alphabetical order, so for rgba red is index 3 and alpha index 0. A
  // lone Y or R feeds all three colours. Names that match no colour, such as P.X or a lower-case
  // r, leave the fill values.
  const std::vector<SelectCase> cases = {
      {"rgba", {"A", "B", "G", "R"}, 4, {3, 2, 1, 0}},
      {"y", {"Y"}, 1, {0, 0, 0, -1}},
      {"ya", {"A", "Y"}, 2, {1, 1, 1, 0}},
      {"layer-with-root-alpha", {"A", "diffuse.B", "diffuse.G", "diffuse.R"}, 4, {3, 2, 1, 0}},
      {"vector-layer", {"P.X", "P.Y", "P.Z"}, 3, {-1, -1, -1, -1}},
      {"lower-case", {"b", "g", "r"}, 3, {-1, -1, -1, -1}},
      {"single-r", {"R"}, 1, {0, 0, 0, -1}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExrSpec spec;
    spec.channels = c.channels;
    spec.value = [](int, int x, int y, int ch) { return valueOf(x, y, ch); };
    const std::string path = dir.file(std::string(c.name) + ".exr");
    imgtest::writeExr(path, spec);
    IMGINFO info;
    ASSERT_FALSE(LoadImageHeader(path.c_str(), &info));
    // Counts the channels stored in the file, not those selected: vector-layer has 3 although none
    // of them reaches a pixel.
    EXPECT_EQ(c.channelCount, info.channels);
    EXPECT_EQ(16 * c.channelCount, info.bitsPerPixel);
    RecordingBuffer buffer;
    KUtils::ErrorCode out;
    ASSERT_FALSE(LoadEXRFile(out, path.c_str(), &buffer, &info));
    const KUtils::AColor got = buffer.pixel(3, 2);
    const float* parts[4] = {&got.color.r, &got.color.g, &got.color.b, &got.alpha};
    for (int i = 0; i < 4; ++i) {
      // The fill is 0 for a colour and 1 for alpha, so an image without usable channels reads as
      // opaque black.
      const float want = c.source[i] < 0 ? (i == 3 ? 1.0f : 0.0f) : valueOf(3, 2, c.source[i]);
      EXPECT_NEAR(want, *parts[i], 1e-3f) << i;
    }
  }
}

TEST(ExrReader, NanPixelsDataWindowsAndValueRange) {
  ScratchDir dir;
  ExrSpec spec;
  spec.half = false;
  spec.dataX = 5, spec.dataY = -2;
  spec.minValueVec = true;
  // Puts one NaN in channel 2 of pixel (1, 1). Here x and y count from the corner of the data
  // window, so dataX and dataY play no part in them.
  spec.value = [](int, int x, int y, int c) {
    return x == 1 && y == 1 && c == 2 ? std::numeric_limits<float>::quiet_NaN() : valueOf(x, y, c);
  };
  const std::string path = dir.file("window.exr");
  imgtest::writeExr(path, spec);
  RecordingBuffer buffer;
  IMGINFO info;
  KUtils::ErrorCode out;
  ASSERT_FALSE(LoadEXRFile(out, path.c_str(), &buffer, &info));
  // 4 channels of 32 bits, as half is switched off.
  EXPECT_EQ(128, info.bitsPerPixel);
  EXPECT_EQ(5, info.dataWindow[0]);
  EXPECT_EQ(-2, info.dataWindow[1]);
  EXPECT_EQ(6, info.displayWindow[2]);
  EXPECT_FLOAT_EQ(valueOf(0, 0, 0), buffer.pixel(0, 0).color.r);  // the window's corner lands at (0, 0)
  // Red comes from channel 0, which holds a number, yet it must read 0: a NaN in one channel
  // clears the other components too.
  const KUtils::AColor nan = buffer.pixel(1, 1);
  EXPECT_EQ(0.0f, nan.color.r);
  EXPECT_EQ(0.0f, nan.alpha);
  // A float RGBA container takes the rows as they are, with the same pixels
  // and range.
  KUtils::Array2D<KUtils::AColorBmp> native;
  ASSERT_FALSE(LoadEXRFile(out, path.c_str(), &native, nullptr));
  for (int y = 0; y < info.height; ++y)
    for (int x = 0; x < info.width; ++x) {
      const KUtils::AColorBmp& p = *native.getPixel(x, y);
      const KUtils::AColor want = buffer.pixel(x, y);
      EXPECT_EQ(want.color.r, p.r);
      EXPECT_EQ(want.color.b, p.b);
      EXPECT_EQ(want.alpha, p.a);
    }
  KUtils::AColor lo, hi;
  native.getRange(lo, hi);
  EXPECT_EQ(0.0f, lo.alpha);  // the NaN pixel's zeros
  // valueOf grows with x and y, so the highest green lies in the last pixel.
  EXPECT_FLOAT_EQ(valueOf(info.width - 1, info.height - 1, 1), hi.color.g);

  EXRTileLoaderParams params(nullptr);
  ASSERT_FALSE(LoadEXRHeaderEx(out, path.c_str(), &params));
  EXPECT_EQ(0, params.isTiled);
  // The minima differ by component, 0.1 at index 0 and 0.3 at index 2, and index 3 is expected to
  // hold the same value as index 0.
  EXPECT_FLOAT_EQ(0.1f, params.minValue[0]);
  EXPECT_FLOAT_EQ(0.3f, params.minValue[2]);
  EXPECT_FLOAT_EQ(0.1f, params.minValue[3]);
  EXPECT_FLOAT_EQ(1.0f, params.maxValue[3]);
}

TEST(ExrReader, HeaderExTiling) {
  ScratchDir dir;
  ExrSpec spec;
  spec.width = 40, spec.height = 20, spec.tileSize = 16;
  spec.value = [](int l, int x, int y, int c) { return valueOf(x, y, c) + l; };
  const std::string path = dir.file("mip.exr");
  imgtest::writeExr(path, spec);
  EXRTileLoaderParams params(nullptr);
  KUtils::ErrorCode out;
  ASSERT_FALSE(LoadEXRHeaderEx(out, path.c_str(), &params));
  EXPECT_EQ(1, params.isTiled);
  EXPECT_EQ(16, params.tileWidth);
  // The sizes run 40x20, 20x10, 10x5, 5x2, 2x1, 1x1. The count is asserted because levels[5] is
  // read below.
  ASSERT_EQ(6, params.levelCount);  // 40x20 down to 1x1, rounding down
  // 40 / 16 rounded up: two full tiles and one that is 8 pixels wide.
  EXPECT_EQ(3, params.levels[0].tilesAcross);
  EXPECT_EQ(20, params.levels[1].width);
  EXPECT_EQ(1, params.levels[5].height);

  // The tile size stays at 16, but a file with a single level is expected to be reported as not
  // tiled.
  spec.oneLevel = true;
  const std::string one = dir.file("one.exr");
  imgtest::writeExr(one, spec);
  EXRTileLoaderParams single(nullptr);
  ASSERT_FALSE(LoadEXRHeaderEx(out, one.c_str(), &single));
  EXPECT_EQ(0, single.isTiled);
}

TEST(ExrReader, FailuresAndTruncation) {
  ScratchDir dir;
  RecordingBuffer buffer;
  KUtils::ErrorCode out;
  LoadEXRFile(out, dir.file("missing.exr").c_str(), &buffer, nullptr);
  EXPECT_EQ(2, out.getErrorCode(0));
  EXPECT_STREQ("LoadEXRFile", out.head()->where);
  // A find result of 0 means that the message starts with this text.
  EXPECT_EQ(0, std::string(out.head()->message).find("OpenEXR error: Failed to open EXR file ("));

  ExrSpec spec;
  spec.width = 64, spec.height = 32;
  spec.value = [](int, int x, int y, int c) { return valueOf(x, y, c); };
  const std::string path = dir.file("whole.exr");
  imgtest::writeExr(path, spec);
  const std::vector<uint8_t> bytes = imgtest::readBytes(path);
  // Three bytes end inside the four-byte magic number, while the last cut loses just the final
  // five bytes. Damage may be noticed in the header or in the pixels, so code 2 and code 3 are
  // both accepted.
  for (size_t cut : {size_t{3}, size_t{60}, size_t{300}, bytes.size() / 2, bytes.size() - 5}) {
    SCOPED_TRACE(cut);
    const std::string part = dir.file("cut.exr");
    imgtest::writeBytes(part, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    LoadEXRFile(out, part.c_str(), &buffer, nullptr);
    EXPECT_TRUE(out.getErrorCode(0) == 2 || out.getErrorCode(0) == 3) << out.toString().ptr();
  }
  // An attribute declared far larger than the file is refused before
  // anything is allocated for it.
  std::vector<uint8_t> huge = bytes;
  const auto name = std::search(huge.begin(), huge.end(), std::begin("lineOrder"), std::end("lineOrder"));
  ASSERT_NE(huge.end(), name);
  const auto size = name + sizeof("lineOrder") + sizeof("lineOrder");  // past both texts
  // Little-endian 0x7FFFFFFF, the largest signed 32-bit size, so a check for negative sizes alone
  // would let it through.
  size[0] = 0xFF, size[1] = 0xFF, size[2] = 0xFF, size[3] = 0x7F;
  const std::string bad = dir.file("huge.exr");
  imgtest::writeBytes(bad, huge);
  LoadEXRFile(out, bad.c_str(), &buffer, nullptr);
  EXPECT_EQ(2, out.getErrorCode(0)) << out.toString().ptr();
  EXPECT_NE(std::string::npos, std::string(out.head()->message).find("Attribute larger than the file"));

  // The channel list is read up to its empty name whatever size it
  // declares; the walk follows it to the oversized opaque attribute.
  std::vector<uint8_t> header = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
  // Names and type names end in a zero byte in the file, hence the + 1.
  auto text = [&](const char* t) { header.insert(header.end(), t, t + std::strlen(t) + 1); };
  auto number = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  text("channels");
  text("chlist");
  // The list really takes 19 bytes: 2 for R and its zero, 16 for the channel's fields and 1 for
  // the closing empty name. A walk that trusted the 1 would land inside the list and miss the next
  // attribute.
  number(1);  // understated
  text("R");
  header.insert(header.end(), 16, 0);
  header.push_back(0);
  text("big");
  text("someOpaqueType");
  // Positive as a signed 32-bit number, but far more than the 64 bytes that follow.
  number(0x7FFFFF00);
  header.insert(header.end(), 64, 0);
  imgtest::writeBytes(bad, header);
  LoadEXRFile(out, bad.c_str(), &buffer, nullptr);
  EXPECT_NE(std::string::npos, std::string(out.head()->message).find("Attribute larger than the file")) << out.toString().ptr();

  // The flag stays set on the shared buffer, so this check comes after those that need allocation
  // to work.
  buffer.allocateFails = true;
  IMGINFO info;
  LoadEXRFile(out, path.c_str(), &buffer, &info);
  EXPECT_EQ(4, out.getErrorCode(0));
  EXPECT_EQ(64, info.width);  // the header is handed back even so
}

}  // namespace
