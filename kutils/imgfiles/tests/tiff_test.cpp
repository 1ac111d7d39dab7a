/*
 * Writes small TIFF files into a scratch folder and checks what the loaders make of them. The
 * layout cases pair a file spec with a function for the expected colour and share one loop that
 * writes, loads and compares. Other tests feed the bit reader directly, store YCbCr bytes by hand,
 * cut a good file short, read a tile pyramid's header and search a description for a hash. Loaded
 * pixels land in a recording buffer, which also reveals writes outside the image.
 */
#include "kutils/imgfiles/tiff_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "image_fixtures.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/tile_loader.h"

namespace {

using imgtest::RecordingBuffer;
using imgtest::ScratchDir;
using imgtest::TiffSpec;

// Gives the float's 32 bits zero-extended to the 64-bit raw form that a TiffSpec sample function
// returns; memcpy copies the representation without converting the value.
uint64_t floatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// One row of the layout table. The name serves as both trace label and file name, so it has to be
// unique and valid in a path.
struct TiffCase {
  const char* name;
  TiffSpec spec;
  // Expected colour of pixel (x, y) after loading.
  std::function<KUtils::AColor(int x, int y)> expect;
};

// Expected colours are recomputed from the formula that filled the file, so a mismatch points at
// decoding. Unless a case says otherwise, the image is 5 x 3 with three 8-bit samples, in strips
// of two rows.
TEST(TiffReader, LayoutsDecodeToFloatColours) {
  auto u8 = [](int, int x, int y, int c) -> uint64_t { return imgtest::pattern(x, y, c, 255); };
  auto u16 = [](int, int x, int y, int c) -> uint64_t { return imgtest::pattern(x, y, c, 65535); };
  auto u12 = [](int, int x, int y, int) -> uint64_t { return imgtest::pattern(x, y, 0, 4095); };
  const float k8 = 1.0f / 255, k16 = 1.0f / 65535;
  std::vector<TiffCase> cases;
  {
    TiffSpec s;
    s.sample = u8;
    cases.push_back({"rgb8-strips", s, [=](int x, int y) {
                       return KUtils::AColor{{imgtest::pattern(x, y, 0, 255) * k8, imgtest::pattern(x, y, 1, 255) * k8,
                                              imgtest::pattern(x, y, 2, 255) * k8}, 1.0f};
                     }});
  }
  {
    TiffSpec s;
    // planar = 2 stores the four channels apart, so the reader has to gather a pixel from four
    // strips. The fourth sample must come back as alpha.
    s.samples = 4, s.bits = 16, s.planar = 2, s.rowsPerStrip = 1, s.sample = u16;
    cases.push_back({"rgba16-planar", s, [=](int x, int y) {
                       return KUtils::AColor{{imgtest::pattern(x, y, 0, 65535) * k16, imgtest::pattern(x, y, 1, 65535) * k16,
                                              imgtest::pattern(x, y, 2, 65535) * k16}, imgtest::pattern(x, y, 3, 65535) * k16};
                     }});
  }
  {
    TiffSpec s;
    // Three 12-bit pixels fill 36 bits, so each row ends with 4 padding bits. A reader that does
    // not realign at the row end goes wrong from the second row on.
    s.samples = 1, s.bits = 12, s.photometric = 1, s.width = 3, s.rowsPerStrip = 3, s.sample = u12;
    cases.push_back({"grey12-odd-rows", s, [=](int x, int y) {
                       const float v = imgtest::pattern(x, y, 0, 4095) / 4095.0f;
                       return KUtils::AColor{{v, v, v}, 1.0f};
                     }});
  }
  {
    TiffSpec s;
    s.samples = 1, s.bits = 32, s.sampleFormat = 3, s.photometric = 1;
    // Values run from -2 at (0, 2) to 6 at (4, 0), so float samples must arrive without being
    // scaled or clamped to 0..1.
    s.sample = [](int, int x, int y, int) { return floatBits(x * 1.5f - y); };
    cases.push_back({"float32-grey", s, [](int x, int y) {
                       const float v = x * 1.5f - y;
                       return KUtils::AColor{{v, v, v}, 1.0f};
                     }});
  }
  {
    TiffSpec s;
    s.samples = 1, s.bits = 8, s.sampleFormat = 2, s.photometric = 1, s.width = 4, s.height = 1;
    // The scale is 1/127, under which -128 would fall below -1; it is expected as exactly -1, the
    // same as -127.
    const int values[4] = {-128, -127, 127, 0};
    // Going through uint8_t keeps the raw value to 8 bits: -128 becomes 0x80 and not a
    // sign-extended 64-bit number.
    s.sample = [values](int, int x, int, int) { return static_cast<uint64_t>(static_cast<uint8_t>(values[x])); };
    cases.push_back({"signed8", s, [values](int x, int) {
                       const float v = values[x] == -128 ? -1.0f : values[x] / 127.0f;
                       return KUtils::AColor{{v, v, v}, 1.0f};
                     }});
  }
  {
    TiffSpec s;
    s.samples = 1, s.bits = 4, s.photometric = 3;
    s.sample = [](int, int x, int y, int) -> uint64_t { return static_cast<uint64_t>((x + y) % 16); };
    cases.push_back({"palette4", s, [](int x, int y) {
                       // Repeats the colour ramp that writeTiff stores. Index 2 gives 2000, 63535
                       // and 12345, each over 65535, so 16-bit palette entries must keep their
                       // precision.
                       const int i = (x + y) % 16;
                       return KUtils::AColor{{i * 1000 / 65535.0f, (65535 - i * 1000) / 65535.0f, 12345 / 65535.0f}, 1.0f};
                     }});
  }
  {
    TiffSpec s;
    // Photometric 0 makes zero white, so the stored 215 at (0, 0) must load as 1 - 215/255, about
    // 0.157.
    s.samples = 1, s.photometric = 0, s.sample = u8;
    cases.push_back({"min-is-white", s, [=](int x, int y) {
                       const float v = 1.0f - imgtest::pattern(x, y, 0, 255) * k8;
                       return KUtils::AColor{{v, v, v}, 1.0f};
                     }});
  }
  {
    TiffSpec s;
    s.orientation = 3, s.sample = u8;
    cases.push_back({"orientation3", s, [=](int x, int y) {
                       // Orientation 3 is a half turn: the loaded (0, 0) is the stored (4, 2), the
                       // far corner of the 5 x 3 image.
                       const int sx = 4 - x, sy = 2 - y;
                       return KUtils::AColor{{imgtest::pattern(sx, sy, 0, 255) * k8, imgtest::pattern(sx, sy, 1, 255) * k8,
                                              imgtest::pattern(sx, sy, 2, 255) * k8}, 1.0f};
                     }});
  }
  {
    TiffSpec s;
    s.orientation = 6, s.sample = u8;
    cases.push_back({"orientation6-mirrors-only", s, [=](int x, int y) {
                       // For orientation 6 the expectation is a left-right mirror and no exchange
                       // of axes: the loaded (0, 1) is the stored (4, 1), and the width stays 5.
                       const int sx = 4 - x;
                       return KUtils::AColor{{imgtest::pattern(sx, y, 0, 255) * k8, imgtest::pattern(sx, y, 1, 255) * k8,
                                              imgtest::pattern(sx, y, 2, 255) * k8}, 1.0f};
                     }});
  }
  {
    TiffSpec s;
    // The file does carry an alpha sample, marked as such by writeTiff, yet the expected alpha is
    // 1. The reported channel count is still 2.
    s.samples = 2, s.photometric = 1, s.sample = u8;
    cases.push_back({"grey-alpha-via-rgba", s, [=](int x, int y) {
                       const float g = imgtest::pattern(x, y, 0, 255) * k8;
                       return KUtils::AColor{{g, g, g}, 1.0f};  // only 4-channel images keep alpha
                     }});
  }
  {
    TiffSpec s;
    // The image fills just a corner of its one 16 x 16 tile. Columns 7 to 15 and rows 5 to 15 are
    // padding that must not be written to the buffer.
    s.width = 7, s.height = 5, s.tileWidth = 16, s.tileHeight = 16, s.sample = u8;
    cases.push_back({"tiled-edge", s, [=](int x, int y) {
                       return KUtils::AColor{{imgtest::pattern(x, y, 0, 255) * k8, imgtest::pattern(x, y, 1, 255) * k8,
                                              imgtest::pattern(x, y, 2, 255) * k8}, 1.0f};
                     }});
  }
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".tif");
    imgtest::writeTiff(path, c.spec);
    // A default buffer claims no native layout, so the colours are checked where setPixelAColor
    // and setPixelARGB store them.
    RecordingBuffer buffer;
    IMGINFO info;
    // Goes through the general entry point, so the choice of the TIFF reader is tested along with
    // the decoding.
    const KUtils::ErrorCode error = LoadImageFile(path.c_str(), &buffer, &info);
    ASSERT_FALSE(error) << error.toString().ptr();
    // The count describes the file, not the result: a palette image reports 1 although it loads as
    // colour.
    EXPECT_EQ(c.spec.samples, info.channels);
    EXPECT_EQ(c.spec.width, buffer.width());
    EXPECT_TRUE(buffer.outside.empty());
    for (int y = 0; y < c.spec.height; ++y)
      for (int x = 0; x < c.spec.width; ++x) {
        const KUtils::AColor want = c.expect(x, y), got = buffer.pixel(x, y);
        // The tolerance is below one 16-bit step, about 1.5e-5, so an error of a single step in a
        // 16-bit sample fails.
        EXPECT_NEAR(want.color.r, got.color.r, 1e-5f) << x << "," << y;
        EXPECT_NEAR(want.color.g, got.color.g, 1e-5f) << x << "," << y;
        EXPECT_NEAR(want.color.b, got.color.b, 1e-5f) << x << "," << y;
        EXPECT_NEAR(want.alpha, got.alpha, 1e-5f) << x << "," << y;
      }
  }
}

// Follows the read position through three bytes. Reads of 4, 12 and 4 bits take A, BCD and E, high
// bits first; aligning then skips the F and leaves nothing to read.
TEST(TiffReader, BitReaderStaysInsideItsBuffer) {
  const uint8_t bytes[3] = {0xAB, 0xCD, 0xEF};
  TIFFBitReader reader;
  reader.reset(bytes, 3);
  EXPECT_EQ(0xAu, reader.read(4));
  EXPECT_EQ(0xBCDu, reader.read(12));
  EXPECT_EQ(0xEu, reader.read(4));
  reader.alignToByte();
  EXPECT_EQ(0xEFu, reader.read(8));  // past the end the last byte repeats
  // With no bytes at all there is no last byte to repeat, and the answer is 0.
  reader.reset(bytes, 0);
  EXPECT_EQ(0u, reader.read(8));
  reader.reset(bytes, 2);
  // A whole 16-bit sample is taken low byte first, unlike the packed 12-bit read above. This
  // matches how putSample lays out both kinds.
  EXPECT_EQ(0xCDABu, reader.read(16));
  // The 24-bit float request must answer 0 and raise the failed flag.
  EXPECT_FLOAT_EQ(0.0f, reader.readFloat(24));
  EXPECT_TRUE(reader.failed);
}

// An uncompressed 8-bit YCbCr file of one strip, its bytes as stored (with
// 2 x 2 subsampling: four Y of a block, then its Cb and Cr).
void writeYCbCrTiff(const std::string& path, int width, int height, uint16_t subsampling, const std::vector<uint8_t>& data) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // A fatal assertion returns from this helper only; the calling test carries on.
  ASSERT_NE(nullptr, tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, subsampling, subsampling);
  // One strip spans the full height, so strip 0 takes the whole of data in a single write.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  EXPECT_EQ(static_cast<tmsize_t>(data.size()),
            TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(data.data()), static_cast<tmsize_t>(data.size())));
  TIFFClose(tif);
}

// RGB of a YCbCr sample with the default coefficients (0.299, 0.587, 0.114)
// and reference black and white (0-255, chroma centred on 128).
KUtils::Color ycbcrToRgb(int y, int cb, int cr) {
  // Red and blue follow from one chroma value each, and green is solved from the luma equation.
  // For (76, 85, 255) that gives about 254, -0.2 and 0.1, almost pure red. Clamping comes last, so
  // green is derived from the unclamped values.
  const float r = y + 1.402f * (cr - 128), b = y + 1.772f * (cb - 128);
  const float g = (y - 0.114f * b - 0.299f * r) / 0.587f;
  const auto unit = [](float v) { return std::clamp(v, 0.0f, 255.0f) / 255.0f; };
  return {unit(r), unit(g), unit(b)};
}

// Both cases are 2 x 2 images, loaded and compared with the float conversion above.
TEST(TiffReader, UncompressedYCbCrIsConvertedToRgb) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint16_t subsampling;
    std::vector<uint8_t> data;
    std::array<std::array<int, 3>, 4> ycbcr;  // pixels (0,0), (1,0), (0,1), (1,1)
  };
  // The full case stores three bytes per pixel. The subsampled one needs six for the whole image:
  // four Y values, then Cb 200 and Cr 70, which its four expected pixels share.
  const std::vector<Case> cases = {
      {"full", 1, {100, 128, 128, 76, 85, 255, 150, 44, 21, 30, 200, 90},
       {{{100, 128, 128}, {76, 85, 255}, {150, 44, 21}, {30, 200, 90}}}},
      {"subsampled", 2, {60, 90, 120, 180, 200, 70}, {{{60, 200, 70}, {90, 200, 70}, {120, 200, 70}, {180, 200, 70}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("ycbcr.tif");
    writeYCbCrTiff(path, 2, 2, c.subsampling, c.data);
    RecordingBuffer buffer;
    ASSERT_FALSE(LoadTIFFile(path.c_str(), &buffer, nullptr));
    for (int i = 0; i < 4; ++i) {
      const auto& s = c.ycbcr[static_cast<size_t>(i)];
      const KUtils::Color want = ycbcrToRgb(s[0], s[1], s[2]);
      // Index i runs along the rows, so i = 2 is pixel (0, 1).
      const KUtils::AColor got = buffer.pixel(i % 2, i / 2);
      // One and a half 8-bit steps leave room for a conversion that rounds to whole bytes.
      EXPECT_NEAR(want.r, got.color.r, 1.5f / 255) << i;
      EXPECT_NEAR(want.g, got.color.g, 1.5f / 255) << i;
      EXPECT_NEAR(want.b, got.color.b, 1.5f / 255) << i;
      EXPECT_FLOAT_EQ(1.0f, got.alpha) << i;
    }
  }
}

// Cuts one valid file at several lengths and expects an error from the loader for each, not a
// partly filled success.
TEST(TiffReader, TruncatedFilesAnswerErrors) {
  ScratchDir dir;
  TiffSpec s;
  s.width = 32, s.height = 16, s.rowsPerStrip = 4;
  s.sample = [](int, int x, int y, int c) -> uint64_t { return imgtest::pattern(x, y, c, 255); };
  const std::string path = dir.file("full.tif");
  imgtest::writeTiff(path, s);
  const std::vector<uint8_t> bytes = imgtest::readBytes(path);
  // Four bytes split the 8-byte header and eight leave nothing after it. The later cuts go from
  // deep damage down to a single lost byte.
  for (size_t cut : {size_t{4}, size_t{8}, size_t{200}, bytes.size() / 2, bytes.size() - 40, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::string part = dir.file("cut.tif");
    imgtest::writeBytes(part, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    RecordingBuffer buffer;
    const int code = LoadTIFFile(part.c_str(), &buffer, nullptr).getErrorCode(0);
    // Where loading stops depends on the cut, so a range of codes is accepted; the trace shows the
    // length.
    EXPECT_TRUE(code >= 1 && code <= 5) << code;
  }
  // Opening fails before the buffer is needed, so null is enough here. The error must also name
  // the function that raised it.
  const KUtils::ErrorCode missing = LoadTIFFile(dir.file("none.tif").c_str(), nullptr, nullptr);
  EXPECT_EQ(1, missing.getErrorCode(0));
  EXPECT_STREQ("LoadTIFFile", missing.head()->where);
}

// Three directories of 512 x 256, 256 x 128 and 128 x 64 share 64 x 64 tiles, so the last level is
// 2 tiles across and 1 down. Only header data is checked, not pixels.
TEST(TiffReader, HeaderExReadsTheLevelPyramid) {
  ScratchDir dir;
  TiffSpec s;
  s.width = 512, s.height = 256, s.tileWidth = 64, s.tileHeight = 64, s.levels = 3;
  s.sample = [](int l, int x, int y, int c) -> uint64_t { return static_cast<uint64_t>((l * 50 + x + y + c) & 255); };
  const std::string path = dir.file("pyramid.tif");
  imgtest::writeTiff(path, s);
  TIFTileLoaderParams params(nullptr);
  ASSERT_FALSE(LoadTIFHeaderEx(path.c_str(), &params));
  EXPECT_EQ(1, params.isTiled);
  ASSERT_EQ(3, params.levelCount);
  EXPECT_EQ(64, params.tileWidth);
  const MipMapTileLoaderParams::Level& l2 = params.levels[2];
  EXPECT_EQ(2, l2.tilesAcross);
  EXPECT_EQ(1, l2.tilesDown);
  EXPECT_EQ(128, l2.width);
  EXPECT_EQ(64, l2.height);

  // A file in strips is no error for the header reader: it succeeds and reports isTiled as 0.
  TiffSpec strips;
  strips.sample = s.sample;
  const std::string flat = dir.file("flat.tif");
  imgtest::writeTiff(flat, strips);
  TIFTileLoaderParams untiled(nullptr);
  ASSERT_FALSE(LoadTIFHeaderEx(flat.c_str(), &untiled));
  EXPECT_EQ(0, untiled.isTiled);
}

// The first SHA-1= is followed by just four digits, so the search has to go on to the second one.
TEST(TiffReader, HashFromTheDescription) {
  ScratchDir dir;
  TiffSpec s;
  s.description = "made SHA-1=aaaa then SHA-1=0123456789abcdef0123456789abcdef01234567";
  s.sample = [](int, int, int, int) -> uint64_t { return 0; };
  const std::string path = dir.file("hashed.tif");
  imgtest::writeTiff(path, s);
  char text[41] = {};
  EXPECT_EQ(1, readImageFileHash(path.c_str(), text, sizeof text));
  EXPECT_STREQ("0123456789abcdef0123456789abcdef0123456", text);
  // A text size of 40 is refused with 0, here by calling the TIFF function directly.
  EXPECT_EQ(0, readTIFFileHash(path.c_str(), text, 40));
}

}  // namespace
