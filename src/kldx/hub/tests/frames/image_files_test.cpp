// Image files of saved frames: the JPEG writer, the renaming of the beauty
// file, the channel writer's flags, the element channel layout, the channel
// readers and the colour multiplier of saved elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "decoded_images.h"
#include "kldx/tables/half_float.h"
#include "kldx/hub/frames/element_channels.h"
#include "kldx/hub/frames/element_readback.h"
#include "kldx/hub/frames/image_saving.h"
#include "kldx/hub/frames/region_channel_info.h"

namespace kldx_test {
namespace {

TEST(ImageFiles, JpegOfThreeByTwoComesBackTopRowFirst) {
  SavedImagesFolder folder("jpeg_rows");
  // Top row white, bottom row black: brightness is stored at full
  // resolution, colour is not.
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 3; ++i) pixels.insert(pixels.end(), {250, 250, 250, 255});
  for (int i = 0; i < 3; ++i) pixels.insert(pixels.end(), {0, 0, 0, 255});
  const std::string path = folder.file("rows.jpg");
  // The writer hands back an error record that tests true on failure, so a false result here means
  // the file was written.
  ASSERT_FALSE(kldx::SaveJPGFile(path.c_str(), kldx::rgbaImageDesc(3, 2), pixels.data()));
  const DecodedImage image = decodeJpeg(path);
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  // The decoded image has three bytes a pixel and 3 pixels a row, so bytes 0 to 8 are the top row
  // and 9 to 17 the bottom one. The limits are loose because JPEG does not bring back exact
  // values.
  EXPECT_GT(image.pixels[0], 200);
  EXPECT_GT(image.pixels[8], 200);
  EXPECT_LT(image.pixels[9], 50);
  EXPECT_LT(image.pixels[17], 50);

  // Byte order 1: red bytes read as blue.
  std::vector<uint8_t> reds(16 * 16 * 4, 0);
  // One flat colour over the whole image, so that storing colour at a lower resolution cannot mix
  // neighbours and blur the result.
  for (size_t i = 0; i < reds.size(); i += 4) reds[i] = 250;
  kldx::ImageDesc bgra = kldx::rgbaImageDesc(16, 16);
  bgra.bgrOrder = 1;
  ASSERT_FALSE(kldx::SaveJPGFile(path.c_str(), bgra, reds.data()));
  const DecodedImage blue = decodeJpeg(path);
  EXPECT_LT(blue.pixels[0], 50);
  EXPECT_GT(blue.pixels[2], 200);
}

// Three ways to fail: a file that cannot be opened, a write that fails, and a size the JPEG
// library refuses. In each case the caller must get a record back and the process must go on.
TEST(ImageFiles, JpegFailuresAreErrorRecords) {
  const std::vector<uint8_t> pixels(64 * 64 * 4, 128);
  const KUtils::ErrorCode missing = kldx::SaveJPGFile("/no/such/folder/x.jpg", kldx::rgbaImageDesc(64, 64), pixels.data());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.getErrorCode(0), 1);
  EXPECT_STREQ(missing.head()->where, "SaveJPGFile");
  // A full device fails the write; the process goes on.
  EXPECT_TRUE(kldx::SaveJPGFile("/dev/full", kldx::rgbaImageDesc(64, 64), pixels.data()));
  // The library's own error (a size it refuses) ends in a record as well.
  EXPECT_TRUE(kldx::SaveJPGFile("/dev/null", kldx::rgbaImageDesc(0, 0), pixels.data()));
}

// The channel writer puts a channel's name between two dots, and the beauty's name is empty, so
// its file comes out as "shot..png". The rename moves that file onto the path the user asked for.
TEST(ImageFiles, BeautyFileMovesOntoTheRequestedPath) {
  SavedImagesFolder folder("beauty_rename");
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the rename runs.
  const auto write = [&](const std::string& name, const char* text) { std::ofstream(folder.file(name)) << text; };
  const auto read = [&](const std::string& name) {
    std::ifstream in(folder.file(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  write("shot..png", "beauty");
  // A file already stands at the target, so the move has to replace it; reading "old" afterwards
  // would mean it did not.
  write("shot.png", "old");
  kldx::renameBeautyFile(folder.file("shot.png"), "png");
  EXPECT_EQ(read("shot.png"), "beauty");
  EXPECT_FALSE(folder.exists("shot..png"));

  // Fewer than two characters before the extension: nothing moves.
  write("..png", "kept");
  kldx::renameBeautyFile(".png", "png");
  EXPECT_EQ(read("..png"), "kept");
  // No doubled-dot file: the path stays as it is.
  kldx::renameBeautyFile(folder.file("shot.png"), "png");
  EXPECT_EQ(read("shot.png"), "beauty");
}

TEST(ImageFiles, ChannelWriterFlagsAndExtensions) {
  struct FlagsCase {
    const char* extension;
    bool all, frame;
    int32_t flags;
  };
  // The expected flags are sums: 256 for an EXR without the other elements, 1 for the remaining
  // cases, plus 4 when there is a frame number. "EXR" with a frame number gives 256 + 4 = 260, and
  // a PNG of all elements with one gives 1 + 4 = 5.
  const FlagsCase cases[] = {
      {"exr", false, false, 256}, {"EXR", false, true, 260}, {"exr", true, false, 1},
      {"png", true, true, 5},     {"png", false, false, 1},
  };
  for (const FlagsCase& c : cases) {
    kldx::SaveImageOptions options;
    options.allRenderElements = c.all;
    options.hasFrameNumber = c.frame;
    EXPECT_EQ(kldx::channelWriterFlags(c.extension, options), c.flags) << c.extension << c.all << c.frame;
  }
  EXPECT_TRUE(kldx::isJpegExtension("JPeG"));
  EXPECT_TRUE(kldx::isJpegExtension("jpg"));
  // The whole extension has to match: a longer word that starts with a known one is refused, and
  // so is a shortened one.
  EXPECT_FALSE(kldx::isJpegExtension("jpgx"));
  EXPECT_FALSE(kldx::isExrExtension("ex"));
  // The dot in the folder name "a.b" must not be taken for the start of an extension, and the
  // letters keep their case.
  EXPECT_EQ(kldx::extensionOf("/a.b/c.Exr"), "Exr");
  EXPECT_EQ(kldx::extensionOf("/a.b/noext"), "");
  for (const char* saved : {"png", "PNG", "jpg", "jpeg", "exr"}) EXPECT_TRUE(kldx::isSavedImageExtension(saved)) << saved;
  for (const char* other : {"", "bmp", "tif", "pngx", "ex"}) EXPECT_FALSE(kldx::isSavedImageExtension(other)) << other;
}

TEST(ImageFiles, ChannelInfoAlwaysCarriesBit14) {
  KUtils::RegionChannelInfoContainer info(6, 1000, nullptr, 64);
  // The given 64 is 0x40, and bit 14 is 0x4000, which together make 0x4040. The null name passed
  // above reads back as an empty string.
  EXPECT_EQ(info.getFlags(), 0x4040u);
  EXPECT_STREQ(info.getName(), "");
  KUtils::RegionChannelInfoContainer copy;
  // The source is a temporary that is gone after this statement, so nothing read from the copy
  // below may depend on it.
  copy = KUtils::RegionChannelInfoContainer(2, 1008, "Lighting", 0);
  EXPECT_EQ(copy.getType(), 2);
  EXPECT_EQ(copy.getAlias(), 1008);
  EXPECT_STREQ(copy.getName(), "Lighting");
  EXPECT_EQ(copy.getFlags(), 0x4000u);
}

TEST(ElementChannels, LayoutFollowsTheMaskInItsFixedOrder) {
  const auto ids = [](const std::vector<kldx::ElementChannel>& layout) {
    std::vector<int32_t> out;
    for (const auto& c : layout) out.push_back(c.id);
    return out;
  };
  // No elements, no alpha: the beauty alone.
  const std::vector<kldx::ElementChannel> alone = kldx::elementChannelLayout(0, false, false, 0, {});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].type, 6);
  EXPECT_EQ(alone[0].id, 1000);
  EXPECT_EQ(alone[0].name, "");

  // Every bit 0-15: bit 14 adds nothing; Z comes before the normals.
  const std::vector<kldx::ElementChannel> all = kldx::elementChannelLayout(0xFFFF, true, true, 2, {});
  EXPECT_EQ(ids(all), (std::vector<int32_t>{1000, 1001, 1002, 1003, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012,
                                            1013, 1014, 1015, 1016, 1018, 1004, 1019, 1019}));
  // The beauty, the alpha, id 1004, fifteen of the sixteen mask bits, and two multimattes make 20
  // channels. The empty name list is shorter than the matte count, which is allowed.
  EXPECT_EQ(all.size(), 1u + 1u + 1u + 15u + 2u);
  EXPECT_EQ(all[3].name, "Bumped Normals");
  EXPECT_EQ(all[3].flags, 64u);
  EXPECT_EQ(all[4].type, 3);
  EXPECT_EQ(all[2].source.mode, 2u);
  // Self-illumination is read from an output that also holds the background, so its channel asks
  // for the background to be subtracted. The background channel has an output of its own and needs
  // no subtraction.
  EXPECT_TRUE(all[5].source.lessBackground);
  EXPECT_EQ(all[5].source.kind, kldx::OutputType::Additional);
  EXPECT_EQ(all[6].source.kind, kldx::OutputType::Background);
  EXPECT_FALSE(all[6].source.lessBackground);

  // An empty name falls back to a number counted from 1, and a given name does not shift the
  // numbers after it: the third matte is still #3.
  const std::vector<std::string> names{"", "Hero", ""};
  const std::vector<kldx::ElementChannel> mattes = kldx::elementChannelLayout(0, false, false, 3, names);
  ASSERT_EQ(mattes.size(), 4u);
  EXPECT_EQ(mattes[1].name, "MultiMatte #1");
  EXPECT_EQ(mattes[2].name, "Hero");
  EXPECT_EQ(mattes[3].name, "MultiMatte #3");
}

TEST(ElementChannels, MultimatteCoverage) {
  // Coverage is hits over samples: 3 / 4 = 0.75. More hits than samples, 9 / 4, is capped at 1,
  // and zero samples give 0 instead of a division by zero.
  EXPECT_FLOAT_EQ(kldx::multimatteCoverage(3, 4), 0.75f);
  EXPECT_FLOAT_EQ(kldx::multimatteCoverage(9, 4), 1.0f);
  EXPECT_FLOAT_EQ(kldx::multimatteCoverage(3, 0), 0.0f);
}

TEST(ElementChannels, ColourMultiplier) {
  struct MultiplierCase {
    const char* name;
    KUtils::Color whiteBalance;
    kldx::ElementExposure exposure;
    std::array<float, 3> expected;
  };
  kldx::ElementExposure off;
  kldx::ElementExposure neutral;
  neutral.applyExposure = true;
  kldx::ElementExposure twoStops;
  twoStops.applyExposure = true;
  twoStops.exposureStops = 1.0f;
  twoStops.autoExposureStops = 1.0f;
  twoStops.exposureColor = {0.5f, 2.0f, 1.0f};
  // With two stops, 2^(1 + 1) = 4 times the largest colour component, 2, gives 8 in all three
  // channels, so the exposure colour adds no tint. A white balance of (0.5, 1, 1) inverts to (2,
  // 1, 1), whose mean is 4/3; dividing by it gives (1.5, 0.75, 0.75). Black would have no inverse,
  // hence its own rule.
  const MultiplierCase cases[] = {
      {"white, exposure off", {1, 1, 1}, off, {1, 1, 1}},
      {"exposure factor 1", {1, 1, 1}, neutral, {1, 1, 1}},
      {"2^2 times the largest component", {1, 1, 1}, twoStops, {8, 8, 8}},
      {"normalised inverse white balance", {0.5f, 1, 1}, off, {1.5f, 0.75f, 0.75f}},
      {"black counts as white", {0, 0, 0}, off, {1, 1, 1}},
  };
  for (const MultiplierCase& c : cases) {
    const std::array<float, 3> m = kldx::elementColorMultiplier(c.whiteBalance, c.exposure);
    for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m[i], c.expected[i]) << c.name;
  }
  EXPECT_TRUE(kldx::isNoMultiplier({1, 1, 1}));
  // The test for "no multiplier" has no tolerance wide enough to swallow a difference of 0.0001.
  EXPECT_FALSE(kldx::isNoMultiplier({1, 1, 1.0001f}));
}

// A channel store of `count` pixels of `floats` floats each, in one row.
struct ReaderChannel {
  ReaderChannel(int32_t count, int32_t floats) { buffer.allocate(count, floats * 4, count); }
  // Copies the bytes out, so the store needs no float alignment. Nothing checks the indices; the
  // caller keeps them inside the allocated size.
  float at(int32_t pixel, int32_t component) const {
    float v = 0;
    std::memcpy(&v, buffer.element(pixel) + component * 4, 4);
    return v;
  }
  void fill(float value, int32_t count, int32_t floats) {
    for (int32_t p = 0; p < count; ++p) {
      for (int32_t c = 0; c < floats; ++c) std::memcpy(buffer.element(p) + c * 4, &value, 4);
    }
  }
  KUtils::ChannelBuffer buffer;
};

TEST(ElementReaders, HalvesReadAsFloatsWithSubnormalsAsZero) {
  // Fourth components 1.0, +infinity, a subnormal.
  const std::vector<uint16_t> halves{0, 0, 0, 0x3C00, 0, 0, 0, 0x7C00, 0, 0, 0, 0x0001};
  ReaderChannel channel(3, 1);
  // The source is described as 4 components a pixel, 3 pixels wide and 1 row high; one float a
  // pixel is written.
  kldx::readHalfElementFourth({halves, 4, 3, 1}, channel.buffer);
  EXPECT_EQ(channel.at(0, 0), 1.0f);
  EXPECT_EQ(channel.at(1, 0), std::numeric_limits<float>::infinity());
  EXPECT_EQ(channel.at(2, 0), 0.0f);
  // Negative zero compares equal to 0.0f, so the sign needs a check of its own.
  EXPECT_FALSE(std::signbit(channel.at(2, 0)));
}

TEST(ElementReaders, ColoursOfEveryPixelAndTwoComponents) {
  // Pixel 0 fourth 0, pixel 1 fourth 1: the fourth component chooses no
  // pixel.
  const std::vector<float> values{0.25f, 0.5f, 0.75f, 0.0f, 0.1f, 0.2f, 0.3f, 1.0f};
  ReaderChannel channel(2, 3);
  // The store starts at -1, a value absent from the source, so a pixel the reader skipped would
  // show.
  channel.fill(-1.0f, 2, 3);
  kldx::readFloatElementRgb({values, 4, 2, 1}, channel.buffer, false, {1, 1, 1});
  EXPECT_EQ(channel.at(0, 0), 0.25f);
  EXPECT_EQ(channel.at(0, 2), 0.75f);
  EXPECT_EQ(channel.at(1, 0), 0.1f);
  ReaderChannel xy(2, 2);
  kldx::readFloatElementXY({values, 4, 2, 1}, xy.buffer);
  EXPECT_EQ(xy.at(1, 0), 0.1f);
  EXPECT_EQ(xy.at(1, 1), 0.2f);
}

TEST(ElementReaders, MultiplierThenSrgbOnEveryPixel) {
  const std::vector<uint16_t> halves{kldx::floatToHalf(0.5f), kldx::floatToHalf(0.001f), 0, 0};
  ReaderChannel channel(1, 3);
  // 0.5 is exact as a half, so doubling it gives 1.0 with no sRGB step in between.
  kldx::readHalfElementRgb({halves, 4, 1, 1}, channel.buffer, false, {2, 2, 2});
  EXPECT_FLOAT_EQ(channel.at(0, 0), 1.0f);
  kldx::readHalfElementRgb({halves, 4, 1, 1}, channel.buffer, true, {1, 1, 1});
  EXPECT_NEAR(channel.at(0, 0), 1.055f * std::pow(0.5f, 1.0f / 2.4f) - 0.055f, 1e-6f);
  // 0.001 lies on the straight part of the sRGB curve, where the factor is 12.92, while 0.5 above
  // lies on the power part. The expected value goes through a half as well, because 0.001 is not
  // exact in that format.
  EXPECT_NEAR(channel.at(0, 1), 12.92f * kldx::halfToFloat(kldx::floatToHalf(0.001f)), 1e-7f);
}

TEST(ElementReaders, DebugTextureNames) {
  EXPECT_STREQ(kldx::debugTextureName(1).ptr(), "DBG_TEX_RGB_CURR_COLOR");
  EXPECT_STREQ(kldx::debugTextureName(14).ptr(), "DBG_TEX_CHECKER_COL_FILTD");
  EXPECT_STREQ(kldx::debugTextureName(29).ptr(), "DBG_TEX_VR_DEPTH");
  // Ids just outside the named range, 30 above and 0 below, share the name for none.
  EXPECT_STREQ(kldx::debugTextureName(30).ptr(), "DBG_TEX_NONE");
  EXPECT_STREQ(kldx::debugTextureName(0).ptr(), "DBG_TEX_NONE");
}

}  // namespace
}  // namespace kldx_test
