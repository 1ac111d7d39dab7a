// Image files as level 0: channel reductions, the uniform collapse, the size
// limit, in-memory formats, encoding tags in the path, working colour spaces
// and normal-map copies, over files the tests write.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "kldx/tables/half_float.h"
#include "kldx/textures/texture_load_thread.h"
#include "kutils/imgfiles/rgbe.h"
#include "kutils/threads/thread_manager.h"
#include "texture_test_support.h"

namespace {

using kldx::TextureData;
using kldx::TextureManager;
using kldx::TextureManagerLoadThread;
using kldx::TextureOptions;
using namespace kldx_test;

// A 16-bit RGB PNG; `rgb` holds width x height x 3 samples, top row first.
void write16BitPng(const std::filesystem::path& path, uint32_t width, uint32_t height,
                   const std::vector<uint16_t>& rgb) {
  // PNG stores its integers with the highest byte first, whatever the order of the machine, so the
  // bytes are shifted out one by one from bit 24 down.
  auto be32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends one PNG chunk. The length counts the body alone, while the checksum covers the four
  // type letters and the body, which is why the two are joined in one buffer before crc32 runs.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
    be32(file, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    file.insert(file.end(), typed.begin(), typed.end());
    be32(file, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  std::vector<uint8_t> header;
  be32(header, width);
  be32(header, height);
  // 16 bits per sample and colour type 2, which is RGB without alpha, followed by the standard
  // compression and filter methods and no interlacing.
  header.insert(header.end(), {16, 2, 0, 0, 0});
  chunk("IHDR", header);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < height; ++y) {
    // Every PNG row starts with a filter byte; 0 means that the samples follow unchanged. Without
    // it each row would be one byte short.
    raw.push_back(0);
    for (uint32_t i = 0; i < width * 3; ++i) {
      raw.push_back(static_cast<uint8_t>(rgb[y * width * 3 + i] >> 8));
      raw.push_back(static_cast<uint8_t>(rgb[y * width * 3 + i]));
    }
  }
  // compressBound gives an upper limit for the buffer. compress then overwrites packedSize with
  // the size really used, and the buffer is cut to that before it becomes a chunk.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  ASSERT_EQ(compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  packed.resize(packedSize);
  chunk("IDAT", packed);
  chunk("IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
}

// A one-component (grey) JPEG; `grey` holds width x height samples.
void writeGreyJpeg(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& grey) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler is set before jpeg_create_compress, which may already report through it.
  // info keeps only a pointer, so errors has to live until the compressor is destroyed.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so that is set first. The quality follows,
  // because this call would reset it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(grey.data() + y * width);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

// A Radiance file of flat RGBE scan lines.
void writeHdr(const std::filesystem::path& path, int width, int height, const std::vector<float>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The empty line ends the header. "-Y height +X width" says that rows run from top to bottom and
  // texels from left to right, so the height comes first.
  std::fprintf(f, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", height, width);
  ASSERT_EQ(writeRGBEPixels(f, rgb.data(), width * height), 0);
  std::fclose(f);
}

// Runs the loader directly on a request, either for a file in a temporary folder or for bytes in
// memory. Both ways end in run, which returns the error text, "" for success, and leaves the
// texture in data for the test to look at.
class TextureFileLoaderTest : public ::testing::Test {
 protected:
  std::string load(const std::filesystem::path& path, const TextureOptions& options = {}) {
    TextureManager::LoadRequest request;
    request.filePath = path.c_str();
    request.options = options;
    return run(request);
  }
  std::string loadBytes(const std::vector<uint8_t>& bytes, const char* format) {
    TextureManager::LoadRequest request;
    request.fileData.allocate(static_cast<int32_t>(bytes.size()));
    std::memcpy(request.fileData.data(), bytes.data(), bytes.size());
    request.fileFormat = format;
    return run(request);
  }
  std::string run(const TextureManager::LoadRequest& request) {
    data = TextureData(0);
    // The settings are taken from the manager at each load, so a working colour space set on it in
    // the middle of a test applies to the next load.
    const KUtils::CharString error = TextureManagerLoadThread::loadTexture(manager.loadSettings(), data, request);
    return error.ptr() ? error.ptr() : "";
  }
  std::vector<uint8_t> level0Bytes(size_t n) const {
    return std::vector<uint8_t>(data.pixels8.data(), data.pixels8.data() + n);
  }

  TempFolder folder;
  KUtils::WinThreadManager pool{nullptr};
  TextureManager manager{{}, &pool};
  TextureData data;
};

TEST_F(TextureFileLoaderTest, ChannelsThatCarryNothingAreDropped) {
  struct Case {
    const char* name;
    std::vector<uint32_t> texels;  // RGBA
    uint32_t channels;
    DXGI_FORMAT format;
    uint32_t channelCode;
  };
  // Each image differs from its neighbour in what its channels carry. One alpha of 0x40 is enough
  // to keep alpha for the grey image, giving two channels. Colour is stored with four channels
  // either way, so only the channel code, 2 or 3, tells whether the alpha means anything.
  const Case cases[] = {
      {"grey.png", {0x101010FF, 0x808080FF, 0xF0F0F0FF, 0x000000FF}, 1, DXGI_FORMAT_R8_UNORM, 0},
      {"grey_alpha.png", {0x101010FF, 0x80808040, 0xF0F0F0FF, 0x000000FF}, 2, DXGI_FORMAT_R8G8_UNORM, 1},
      {"colour.png", {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0x000000FF}, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 2},
      {"colour_alpha.png", {0xFF000080, 0x00FF00FF, 0x0000FFFF, 0x000000FF}, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 3},
  };
  for (const Case& c : cases) {
    writePng(folder.path() / c.name, 2, 2, c.texels);
    ASSERT_EQ(load(folder.path() / c.name), "") << c.name;
    EXPECT_EQ(data.channels, c.channels) << c.name;
    EXPECT_EQ(data.format, c.format) << c.name;
    EXPECT_EQ(data.flags & kldx::kTexChannelCodeMask, c.channelCode) << c.name;
    EXPECT_EQ(data.bitsPerChannel, 8u);
    EXPECT_EQ(data.rowPitches[0], 256u);
    EXPECT_EQ(data.widths[0], 2u);
    EXPECT_EQ(data.pixels8.count(), 512) << c.name;
  }
  // The grey image's rows: the file's bottom row first.
  ASSERT_EQ(load(folder.path() / "grey.png"), "");
  // The bottom row of the file holds texels 2 and 3, 0xF0 and 0x00. The top row, beginning with
  // 0x10, follows one padded row later, at byte 256.
  EXPECT_EQ(level0Bytes(2), (std::vector<uint8_t>{0xF0, 0x00}));
  EXPECT_EQ(data.pixels8[256], 0x10);
}

TEST_F(TextureFileLoaderTest, GreyJpegEndsAsOneByteChannel) {
  std::vector<uint8_t> grey(16 * 8);
  // The samples rise from 0 to 254 because an image of one value would collapse to a single texel
  // and hide the row layout. JPEG is lossy, so the sizes and the format are checked and the pixel
  // values are not.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 2);
  writeGreyJpeg(folder.path() / "grey.jpg", 16, 8, grey);
  ASSERT_EQ(load(folder.path() / "grey.jpg"), "");
  EXPECT_EQ(data.format, DXGI_FORMAT_R8_UNORM);
  EXPECT_EQ(data.channels, 1u);
  EXPECT_EQ(data.flags & kldx::kTexChannelCodeMask, 0u);
  EXPECT_EQ(data.rowPitches[0], 256u);
  EXPECT_EQ(data.pixels8.count(), 256 * 8);
}

TEST_F(TextureFileLoaderTest, SixteenBitPngBecomesHalfFloats) {
  write16BitPng(folder.path() / "deep.png", 2, 1, {65535, 0, 32768, 0, 65535, 1000});
  ASSERT_EQ(load(folder.path() / "deep.png"), "");
  EXPECT_EQ(data.format, DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(data.bitsPerChannel, 16u);
  EXPECT_EQ(data.flags & kldx::kTexChannelCodeMask, 2u);
  // Two texels of four 2-byte halves take 16 bytes. The row is padded to 256 bytes, which is 128
  // array elements.
  ASSERT_EQ(data.pixels16.count(), 128);
  EXPECT_FLOAT_EQ(kldx::halfToFloat(data.pixels16[0]), 1.0f);
  // 32768 / 65535 is slightly more than 0.5 and a half float rounds it, hence the tolerance. The
  // next element is the alpha, filled with 1 because the file has none.
  EXPECT_NEAR(kldx::halfToFloat(data.pixels16[2]), 0.5f, 1e-3f);
  EXPECT_FLOAT_EQ(kldx::halfToFloat(data.pixels16[3]), 1.0f);
}

TEST_F(TextureFileLoaderTest, WideRgbFloatsTakeAlphaOffTheFirstVendor) {
  constexpr int kWidth = 8192;
  std::vector<float> rgb;
  for (int x = 0; x < kWidth; ++x) rgb.insert(rgb.end(), {float(x % 7) / 4, 0.5f, 2.0f});
  writeHdr(folder.path() / "wide.hdr", kWidth, 1, rgb);
  TextureManager::LoadRequest request;
  request.filePath = (folder.path() / "wide.hdr").c_str();
  struct Case {
    uint32_t vendor;
    DXGI_FORMAT format;
    uint32_t channels;
    uint32_t rowPitch;
  };
  // The same file is loaded under two vendor ids. The first widens the texels to four floats, 8192
  // * 16 = 131072 bytes a row; the second keeps three, 8192 * 12 = 98304. Both are multiples of
  // 256, so no padding blurs the comparison.
  for (const Case& c : {Case{0x1002, DXGI_FORMAT_R32G32B32A32_FLOAT, 4, kWidth * 16},
                        Case{0x10DE, DXGI_FORMAT_R32G32B32_FLOAT, 3, kWidth * 12}}) {
    kldx::TextureLoadSettings settings;
    settings.vendorId = c.vendor;
    data = TextureData(0);
    ASSERT_EQ(TextureManagerLoadThread::loadTexture(settings, data, request).length(), 0);
    EXPECT_EQ(data.format, c.format) << c.vendor;
    EXPECT_EQ(data.channels, c.channels);
    EXPECT_EQ(data.rowPitches[0], c.rowPitch);
    EXPECT_EQ(data.flags & kldx::kTexChannelCodeMask, 2u);
    EXPECT_FLOAT_EQ(data.pixels32[2], 2.0f);
    // Element 3 is an alpha only in the four-channel layout. With three channels it is the red of
    // the second texel, 1 / 4.
    if (c.channels == 4) {
      EXPECT_FLOAT_EQ(data.pixels32[3], 1.0f);
    }
  }
}

TEST_F(TextureFileLoaderTest, UniformImageBecomesOneTexel) {
  // One value for all 2048 texels. The size shrinks to 1 x 1 but the row keeps its 256-byte
  // padding, and all four channels stay because the colour is not grey and the alpha of 0x80 is
  // not opaque.
  writePng(folder.path() / "flat.png", 64, 32, std::vector<uint32_t>(64 * 32, 0x20406080));
  ASSERT_EQ(load(folder.path() / "flat.png"), "");
  EXPECT_EQ(data.widths[0], 1u);
  EXPECT_EQ(data.heights[0], 1u);
  EXPECT_EQ(data.channels, 4u);
  EXPECT_EQ(data.rowPitches[0], 256u);
  EXPECT_EQ(data.pixels8.count(), 256);
  EXPECT_EQ(level0Bytes(4), (std::vector<uint8_t>{0x20, 0x40, 0x60, 0x80}));
  EXPECT_EQ(data.flags & kldx::kTexChannelCodeMask, 3u);
}

TEST_F(TextureFileLoaderTest, Failures) {
  // One texel wider than the limit of 16384. The image is also uniform, so the error shows that
  // the size is judged before such an image could be collapsed to one texel.
  writePng(folder.path() / "wide.png", 16385, 1, std::vector<uint32_t>(16385, 0xFFFFFFFF));
  EXPECT_EQ(load(folder.path() / "wide.png"),
            "One or both image dimensions (16385 x 1) exceed the maximum allowed (16384)");
  EXPECT_EQ(load(folder.path() / "none.png"), "cannot open file");
  EXPECT_EQ(load(""), "cannot open file");
  std::FILE* f = std::fopen((folder.path() / "junk.png").c_str(), "wb");
  std::fputs("not an image at all", f);
  std::fclose(f);
  EXPECT_NE(load(folder.path() / "junk.png"), "");
  EXPECT_EQ(data.pixels8.count() + data.pixels16.count() + data.pixels32.count(), 0);
  EXPECT_EQ(data.widths[0], 0u);
}

TEST_F(TextureFileLoaderTest, InMemoryFormatWords) {
  writePng(folder.path() / "m.png", 2, 1, {0xFF0000FF, 0x00FF00FF});
  const auto bytes = readBytes(folder.path() / "m.png");
  EXPECT_EQ(loadBytes(bytes, "PNG"), "");
  EXPECT_EQ(data.widths[0], 2u);
  EXPECT_EQ(data.flags & kldx::kTexSrgbEncoded, 0u);
  // The bytes are the same readable PNG each time, so it is the format word that causes the
  // refusal; the content is not used to find the right reader.
  for (const char* word : {"jpeg", "tga", ""}) {
    EXPECT_EQ(loadBytes(bytes, word), "unknown error") << word;
    EXPECT_EQ(data.widths[0], 0u);
  }
  // A truncated file fails without reading past its bytes.
  const std::vector<uint8_t> half(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
  EXPECT_NE(loadBytes(half, "png"), "");
}

TEST_F(TextureFileLoaderTest, EncodingTagsAnywhereInThePath) {
  std::filesystem::create_directories(folder.path() / "maps_srgb");
  const std::vector<uint32_t> texels = {0xFF0000FF, 0x00FF00FF};
  struct Case {
    const char* name;
    bool srgb;
  };
  // "_lin_srgb" contains "_srgb", so the longer tag has to win. A tag in the folder name counts
  // for a file without one, as in maps_srgb/a.png, but does not override the linear tag of
  // maps_srgb/a_lin_srgb.png.
  for (const Case& c : {Case{"a_lin_srgb.png", false}, Case{"a_srgb.png", true}, Case{"a_raw.png", false},
                        Case{"maps_srgb/a.png", true}, Case{"maps_srgb/a_lin_srgb.png", false}}) {
    writePng(folder.path() / c.name, 2, 1, texels);
    ASSERT_EQ(load(folder.path() / c.name), "") << c.name;
    EXPECT_EQ((data.flags & kldx::kTexSrgbEncoded) != 0, c.srgb) << c.name;
  }
}

TEST_F(TextureFileLoaderTest, WorkingColorSpace) {
  manager.setWorkingColorSpace(2, KUtils::CharString{});
  writePng(folder.path() / "c_lin.png", 2, 1, {0xFF0000FF, 0x00FF00FF});
  struct Case {
    const char* space;
    bool force;
    uint32_t flags;
    bool converted;
  };
  // A texture in another space than the working one is either flagged, with its pixels untouched,
  // or converted on loading when forced, and then carries no flag, since converting twice would
  // shift the colours. Names that need no conversion give neither, even when forced.
  const Case cases[] = {
      {"lin_srgb", false, kldx::kTexRec709ToAP1, false},
      {"lin_srgb", true, 0, true},
      {"ACEScg", false, 0, false},
      {"raw", true, 0, false},
      {"", true, 0, false},
  };
  for (const Case& c : cases) {
    TextureOptions options;
    options.colorSpaceName = c.space;
    options.forceColorConversion = c.force;
    ASSERT_EQ(load(folder.path() / "c_lin.png", options), "");
    EXPECT_EQ(data.flags & (kldx::kTexRec709ToAP1 | kldx::kTexAp1ToRec709), c.flags) << c.space;
    // Rec.709 red in AP1 is (0.613, 0.070, 0.021), sRGB-encoded again (the
    // file is encoded by default) as (205, 75, 39).
    const std::vector<uint8_t> red = c.converted ? std::vector<uint8_t>{205, 75, 39} : std::vector<uint8_t>{255, 0, 0};
    EXPECT_EQ(level0Bytes(3), red) << c.space;
  }
  // The opposite direction: an AP1 texture now meets a Rec.709 working space, so the other flag is
  // expected. The name is also accepted in lower case.
  manager.setWorkingColorSpace(1, KUtils::CharString{});
  TextureOptions ap1;
  ap1.colorSpaceName = "acescg";
  ASSERT_EQ(load(folder.path() / "c_lin.png", ap1), "");
  EXPECT_EQ(data.flags & (kldx::kTexRec709ToAP1 | kldx::kTexAp1ToRec709), kldx::kTexAp1ToRec709);
}

TEST_F(TextureFileLoaderTest, NormalMapGetsATwoChannelCopy) {
  // The texels point along +z, +x and +y. In the second, red 0xFF is x = 1 while 0x80 in green and
  // blue is about 0, so its pair in the copy is 255, 128.
  writePng(folder.path() / "n.png", 3, 1, {0x8080FFFF, 0xFF8080FF, 0x80FF80FF});
  TextureOptions options;
  options.forLinearNormalMapInTangentSpace = true;
  options.blue2Z = 1;
  ASSERT_EQ(load(folder.path() / "n.png", options), "");
  EXPECT_EQ(data.channels, 4u);
  EXPECT_EQ(data.flags & kldx::kTexChannelCodeMask, 2u);
  EXPECT_NE(data.flags & kldx::kTexNormalMapXY, 0u);
  EXPECT_NE(data.flags & kldx::kTexBlueToZ, 0u);
  EXPECT_EQ(data.auxRowPitch, 256u);
  // Three texels of two bytes need 6 bytes, padded to one row of 256. The copy sits beside the
  // four-channel image and does not replace it.
  ASSERT_EQ(data.auxData.count(), 256);
  // Straight up stays (0.5, 0.5); +x with z 0 normalises to x = 1.
  EXPECT_EQ(data.auxData[0], 128);
  EXPECT_EQ(data.auxData[1], 128);
  EXPECT_EQ(data.auxData[2], 255);
  EXPECT_EQ(data.auxData[3], 128);
}

}  // namespace
