/*
 * Saves a small synthetic render in many formats and reads it back through the image readers, so a
 * writer and its reader must agree on the pixels. Other tests look at header bytes, routing by
 * type or extension, EXR attributes, run-length packets, and failures from a full device or
 * refused memory. Settings travel as an interface attached to the render's region, so a test
 * changes them through options() before it saves. The pull that hands rows to a writer is tested
 * with a probe that records rows and fails on purpose.
 */
#include "kutils/imgfiles/image_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image_fixtures.h"
#include "kelo/valloc.h"
#include "kutils/imgfiles/bmp_tga.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "kutils/imgfiles/sgi_pic.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include "kutils/imgfiles/tiff_codec.h"
#include "support/region_doubles.h"

namespace {

using imgtest::RecordingBuffer;
using imgtest::ScratchDir;
using KUtils::CharString;
using KUtils::ErrorCode;

// A render of 7 x 5 pixels: channel 0 colour (AColor), channel 1 alpha (read
// as a colour, so a Color channel with the value in every component),
// values that are whole multiples of 1/255.
class Render {
 public:
  // Fills both channels with known values and then attaches the options to the region, which is
  // how a save that receives just source() comes to see them.
  Render() : options_(&region_) {
    RegionTest::makeRegion(region_, kWidth, kHeight, {KUtils::ChannelType::AColor, KUtils::ChannelType::Color});
    auto* colour = RegionTest::pixels<KUtils::AColor>(region_, 0);
    auto* alpha = RegionTest::pixels<KUtils::Color>(region_, 1);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // One alpha value goes into both channels, so the expected result is the same whichever of
        // the two a writer takes it from.
        const float a = byte(x, y, 3) / 255.0f;
        // A colour channel of AColor values gives its own alpha.
        colour[y * kWidth + x] = KUtils::AColor{{byte(x, y, 0) / 255.0f, byte(x, y, 1) / 255.0f, byte(x, y, 2) / 255.0f}, a};
        alpha[y * kWidth + x] = KUtils::Color{a, a, a};
      }
    region_.addInterface(&options_, 0);
  }
  // Detaches the options while both members still exist. region_ is destroyed after options_, so
  // without this it would still refer to an object that is gone.
  ~Render() { region_.removeInterface(&options_); }

  // Wraps at 256: byte(6, 4, 3) is 222 + 44 + 180 = 446, so 190. Components lie 60 apart, so
  // swapped channels show.
  static int byte(int x, int y, int c) { return (x * 37 + y * 11 + c * 60) % 256; }
  KUtils::PixelBufferInterface* source() { return &region_; }
  KUtils::ImageWriterOptions& options() { return options_.options; }

  static constexpr int kWidth = 7, kHeight = 5;

 private:
  // Must stay declared before options_, whose constructor is given its address.
  KUtils::KLRegionData region_;
  KUtils::ImageWriterOptionsInterface options_;
};

// Checks against the formula, so no reference image is needed. Without alpha the expected value is
// 1, whatever alpha the render holds. The width is asserted first, which ends this helper before
// it reads pixels by a wrong size; the calling test goes on.
void expectPixels(const RecordingBuffer& image, bool alpha, float tolerance) {
  ASSERT_EQ(Render::kWidth, image.width());
  for (int y = 0; y < Render::kHeight; ++y)
    for (int x = 0; x < Render::kWidth; ++x) {
      const KUtils::AColor c = image.pixel(x, y);
      EXPECT_NEAR(Render::byte(x, y, 0) / 255.0f, c.color.r, tolerance) << x << "," << y;
      EXPECT_NEAR(Render::byte(x, y, 1) / 255.0f, c.color.g, tolerance) << x << "," << y;
      EXPECT_NEAR(Render::byte(x, y, 2) / 255.0f, c.color.b, tolerance) << x << "," << y;
      EXPECT_NEAR(alpha ? Render::byte(x, y, 3) / 255.0f : 1.0f, c.alpha, tolerance) << x << "," << y;
    }
}

// An alphaChannel of -1 means that no alpha is written. configure is a plain function pointer, so
// the lambdas in the table must not capture anything.
struct RoundTrip {
  const char* name;
  const char* file;
  int alphaChannel;
  void (*configure)(KUtils::ImageWriterOptions&);
  float tolerance;
};

TEST(ImageWriter, RoundTripsThroughTheReaders) {
  // The tolerance follows the stored precision: 1e-6 for 8 bits and float, which keep k/255
  // closely, and 2e-3 for half. tiff24-writes-8 asks for 24 bits and is still expected to succeed.
  // Names such as a.PNG, a.tx and a.rgba also check that a variant extension finds its writer.
  const RoundTrip cases[] = {
      {"png8-rgb", "a.png", -1, [](KUtils::ImageWriterOptions&) {}, 1e-6f},
      {"png8-rgba", "a.PNG", 1, [](KUtils::ImageWriterOptions&) {}, 1e-6f},
      {"png16-rgb", "a.png", -1, [](KUtils::ImageWriterOptions& o) { o.pngBitsPerChannel = 16; }, 1e-4f},
      {"png16-rgba", "a.png", 1, [](KUtils::ImageWriterOptions& o) { o.pngBitsPerChannel = 16; }, 1e-4f},
      {"bmp", "a.bmp", -1, [](KUtils::ImageWriterOptions&) {}, 1e-6f},
      {"tga-raw", "a.tga", 1, [](KUtils::ImageWriterOptions&) {}, 1e-6f},
      {"tga-rle-no-alpha", "a.tga", -1, [](KUtils::ImageWriterOptions& o) { o.tgaImageType = 10; }, 1e-6f},
      {"tiff8-planar", "a.tif", 1, [](KUtils::ImageWriterOptions&) {}, 1e-6f},
      {"tiff16-interleaved", "a.tiff", -1,
       [](KUtils::ImageWriterOptions& o) {
         o.tiffBitsPerChannel = 16;
         o.tiffInterleaved = 1;
       },
       1e-4f},
      {"tiff32", "a.tx", 1, [](KUtils::ImageWriterOptions& o) { o.tiffBitsPerChannel = 32; }, 1e-6f},
      {"sgi8-rgba", "a.rgba", 1, [](KUtils::ImageWriterOptions&) {}, 1e-6f},
      {"sgi16-rgb", "a.sgi", -1, [](KUtils::ImageWriterOptions& o) { o.sgiBitsPerChannel = 16; }, 1e-6f},
      {"pic", "a.pic", 1, [](KUtils::ImageWriterOptions&) {}, 1e-6f},
      {"exr-float", "a.exr", 1, [](KUtils::ImageWriterOptions&) {}, 1e-6f},
      {"exr-half-piz", "a.exr", -1,
       [](KUtils::ImageWriterOptions& o) {
         o.exrBitsPerChannel = 16;
         o.exrCompression = 5;
       },
       2e-3f},
      {"tiff24-writes-8", "a.tif", -1, [](KUtils::ImageWriterOptions& o) { o.tiffBitsPerChannel = 24; }, 1e-6f},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new render for each case, so that one case's options do not carry over to the next.
    Render render;
    c.configure(render.options());
    const std::string path = dir.file(c.file);
    ErrorCode out;
    // The type of -1 leaves the choice of format to the file name.
    ASSERT_FALSE(KUtils::SaveImageFile(out, CharString(path.c_str()), render.source(), 0, c.alphaChannel, -1, 0))
        << out.toString().ptr();
    RecordingBuffer image;
    IMGINFO info;
    ASSERT_FALSE(LoadImageFile(path.c_str(), &image, &info));
    expectPixels(image, c.alphaChannel >= 0, c.tolerance);
  }
}

// JPEG is lossy: the image keeps its size and its mean colour, and alpha is
// never written even when a channel is given.
TEST(ImageWriter, JpegKeepsTheMeanColour) {
  ScratchDir dir;
  Render render;
  render.options().jpegQuality = 95;
  const std::string path = dir.file("a.jpeg");
  ErrorCode out;
  // Channel 1 is offered as alpha, so the three channels and the alpha of 1 found below show that
  // it was dropped.
  ASSERT_FALSE(KUtils::SaveImageFile(out, CharString(path.c_str()), render.source(), 0, 1, -1, 0)) << out.toString().ptr();
  RecordingBuffer image;
  IMGINFO info;
  ASSERT_FALSE(LoadImageFile(path.c_str(), &image, &info));
  EXPECT_EQ(3, info.channels);
  ASSERT_EQ(Render::kWidth, image.width());
  // Sums over the whole image, because single pixels may drift under lossy compression while the
  // mean holds.
  double want[3] = {}, got[3] = {};
  for (int y = 0; y < Render::kHeight; ++y)
    for (int x = 0; x < Render::kWidth; ++x) {
      const KUtils::AColor c = image.pixel(x, y);
      const float parts[3] = {c.color.r, c.color.g, c.color.b};
      for (int i = 0; i < 3; ++i) {
        want[i] += Render::byte(x, y, i) / 255.0;
        got[i] += parts[i];
      }
      EXPECT_EQ(1.0f, c.alpha);
    }
  // 35 is 7 x 5, the number of pixels.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(want[i] / 35, got[i] / 35, 0.03) << i;
}

TEST(ImageWriter, HeadersSayWhatWasAsked) {
  ScratchDir dir;
  Render render;
  ErrorCode out;
  const std::string tga = dir.file("h.tga");
  ASSERT_FALSE(SaveTGAFile_pb(out, CharString(tga.c_str()), render.source(), 0, -1, 0));
  std::vector<uint8_t> bytes = imgtest::readBytes(tga);
  // Byte 16 is the pixel depth and byte 17 the descriptor: 0x20 for RGB, and 0x28 once the 8 alpha
  // bits are counted in its low half.
  EXPECT_EQ(24, bytes[16]);
  EXPECT_EQ(0x20, bytes[17]);
  ASSERT_FALSE(SaveTGAFile_pb(out, CharString(tga.c_str()), render.source(), 0, 1, 0));
  bytes = imgtest::readBytes(tga);
  EXPECT_EQ(32, bytes[16]);
  EXPECT_EQ(0x28, bytes[17]);
  // 18 bytes of header and 140 of pixels make 158, so the default output is not run-length packed
  // either.
  EXPECT_EQ(18u + 7 * 5 * 4, bytes.size());  // no footer

  render.options().pngBitsPerChannel = 16;
  const std::string png = dir.file("h.png");
  ASSERT_FALSE(SavePNGFile_pb(out, CharString(png.c_str()), render.source(), 0, -1, 0));
  IMGINFO info;
  ASSERT_FALSE(LoadPNGHeader(png.c_str(), &info));
  // 3 channels of 16 bits, which shows that the option reached the writer.
  EXPECT_EQ(48, info.bitsPerPixel);
}

TEST(ImageWriter, RoutingAndUnsupportedTypes) {
  ScratchDir dir;
  Render render;
  ErrorCode out;
  // The name ends in .png, yet an unsupported type is refused and does not fall back on the name.
  for (int type : {9, 10, 11, -2}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(5, KUtils::SaveImageFile(out, CharString(dir.file("x.png").c_str()), render.source(), 0, -1, type, 0).getErrorCode(0));
  }
  EXPECT_EQ(5, KUtils::SaveImageFile(out, CharString(dir.file("x.zzz").c_str()), render.source(), 0, -1, -1, 0).getErrorCode(0));
  // The type wins over the name: type 1 writes a BMP whatever the extension.
  const std::string path = dir.file("typed.png");
  ASSERT_FALSE(KUtils::SaveImageFile(out, CharString(path.c_str()), render.source(), 0, -1, 1, 0));
  // Saving and detection number the types differently: BMP is 1 as a save type, while
  // getImageFileType gives 0 for a BMP in dispatch_test.cpp.
  EXPECT_EQ(KUtils::kImageTypeBMP, getImageFileType(path.c_str()));
  const ErrorCode missing =
      KUtils::SaveImageFile(out, CharString(dir.file("no/dir.png").c_str()), render.source(), 0, -1, -1, 0);
  EXPECT_EQ(1, missing.getErrorCode(0));
  // The place names the PNG writer, so the routing by extension had been done before the open
  // failed.
  EXPECT_STREQ("SavePNGFile_pb", missing.head()->where);
}

TEST(ImageWriter, WriteAndAllocationFailures) {
  Render render;
  ErrorCode out;
  // On Linux /dev/full opens normally and then refuses writes for lack of space. It has no
  // extension, so the type is given outright.
  for (const char* name : {"/dev/full"}) {
    for (int type : {0, 1, 2, 4, 5, 6, 7, 8}) {
      SCOPED_TRACE(type);
      const int code = KUtils::SaveImageFile(out, CharString(name), render.source(), 0, 1, type, 0).getErrorCode(0);
      // libtiff writes its header while opening, so a TIFF fails at the open.
      EXPECT_EQ(type == 8 ? 1 : 7, code) << out.toString().ptr();
    }
  }
  ScratchDir dir;
  // The failure is armed just before the save and switched off straight after, ahead of the
  // checks, so that it cannot hit an allocation elsewhere.
  kelo::vallocFailAllocation(1);
  const ErrorCode memory = KUtils::SaveImageFile(out, CharString(dir.file("m.tga").c_str()), render.source(), 0, -1, -1, 0);
  kelo::vallocFailAllocation(0);
  EXPECT_EQ(4, memory.getErrorCode(0));
  EXPECT_STREQ("ImageWriteCb::allocateBuffers", memory.head()->where);
  // One row of 7 pixels at 3 bytes each is 21 bytes.
  EXPECT_STREQ("Failed to allocate 21 bytes", memory.head()->message);
}

class ProbeWriter : public KUtils::ImageWriteCb {
 public:
  // A writer for channel 0 without alpha, 4 x 3 pixels in size; the save flags are left open so
  // that a test can compare their effect.
  ProbeWriter(int saveFlags) : ImageWriteCb(0, -1, 4, 3, KUtils::PixelFormat::Rgb8, 1, 3, 3, saveFlags) {}
  // Records the rows delivered and reports two errors on row 1. pullHasError is asked from inside
  // the callback, while the pull that the errors belong to is still running.
  void writeRow(int32_t, int32_t, int32_t y, void*, void*, int32_t, int32_t) override {
    rows.push_back(y);
    if (y == 1) {
      reportWriteError(this, "ProbeWriter", "line %d failed", y);
      reportWriteError(this, "ProbeWriter", "second failure");
      hasErrorAfter = KUtils::pullHasError(*this);
    }
  }
  std::vector<int> rows;
  bool hasErrorAfter = false;
};

TEST(ImageWriter, BuffersFlagsAndFirstErrorWins) {
  ProbeWriter plain(0), pulled(KUtils::SaveFlag::PullFlag10);
  // The save flag adds one bit: 0x48 | 0x10 is 0x58.
  EXPECT_EQ(0x48, plain.getDeliveryFlags());
  EXPECT_EQ(0x58, pulled.getDeliveryFlags());
  ErrorCode error;
  // Room for two rows of 4 pixels: a buffer takes 4 x 3 = 12 bytes, indices 0 and 1 exist, and
  // index 2 gives null. There is no alpha buffer because the probe was built with alpha channel
  // -1.
  plain.allocateBuffers(error, 4, 2);
  EXPECT_FALSE(error);
  EXPECT_EQ(12, plain.getBufferSize());
  EXPECT_NE(nullptr, plain.getRowBuffer(1));
  EXPECT_EQ(nullptr, plain.getRowBuffer(2));
  EXPECT_EQ(nullptr, plain.getAlphaBuffer(0));
  plain.freeBuffers();
  plain.freeBuffers();  // nothing freed twice
  EXPECT_EQ(0, plain.bufferCount());
  KUtils::reportWriteError(&plain, "outside", "no pull");  // does nothing
  KUtils::reportWriteError(nullptr, "outside", "no writer");

  KUtils::KLRegionData region;
  RegionTest::makeRegion(region, 4, 3, {KUtils::ChannelType::AColor});
  ProbeWriter writer(0);
  // Of the two errors reported on row 1 the first text is kept, and row 2 is not delivered any
  // more.
  const ErrorCode result = region.getChannelPixels(&writer);
  EXPECT_EQ(7, result.getErrorCode(0));
  EXPECT_STREQ("line 1 failed", result.head()->message);
  EXPECT_TRUE(writer.hasErrorAfter);
  EXPECT_EQ((std::vector<int>{0, 1}), writer.rows);  // the pull stops at the first error
}

TEST(ImageWriter, ExrWindowsAttributesAndIntegers) {
  ScratchDir dir;
  Render render;
  render.options().exrOffsetX = 10;
  render.options().exrOffsetY = -3;
  // Together with ClipToRegion this cuts out 4 x 3 pixels starting at (2, 1).
  render.options().region = {0, 2, 1, 4, 3};
  render.options().exrExtraAttributes = KUtils::CharString("oiio:SHA-1=0123456789abcdef0123456789abcdef01234567; n=3");
  const std::string path = dir.file("w.exr");
  KUtils::ErrorCode out;
  ASSERT_FALSE(SaveEXRFile_pb(out, KUtils::CharString(path.c_str()), render.source(), 0, -1, KUtils::SaveFlag::ClipToRegion))
      << out.toString().ptr();
  RecordingBuffer image;
  IMGINFO info;
  ASSERT_FALSE(LoadImageFile(path.c_str(), &image, &info));
  // The offset is added to the region's corner: 10 + 2 = 12 across and -3 + 1 = -2 down.
  EXPECT_EQ(12, info.dataWindow[0]);
  EXPECT_EQ(-2, info.dataWindow[1]);
  EXPECT_EQ(4, info.width);
  EXPECT_EQ(3, info.height);
  // The display window keeps the full 7 pixels although just 4 are stored.
  EXPECT_EQ(Render::kWidth, info.displayWindow[2]);
  // The file's (0, 0) is the render's (2, 1), where byte gives 74 + 11 = 85, and its (3, 2) is the
  // render's (5, 3).
  EXPECT_FLOAT_EQ(Render::byte(2, 1, 0) / 255.0f, image.pixel(0, 0).color.r);
  EXPECT_FLOAT_EQ(Render::byte(5, 3, 2) / 255.0f, image.pixel(3, 2).color.b);
  // Room for 40 digits and a terminator. In the attribute the hash stands between a prefix and
  // further text, and all 40 digits must come back, one more than scanSha1Hash yields in
  // dispatch_test.cpp.
  char hash[41] = {};
  EXPECT_EQ(1, readImageFileHash(path.c_str(), hash, sizeof hash));
  EXPECT_STREQ("0123456789abcdef0123456789abcdef01234567", hash);

  KUtils::KLRegionData ids;
  RegionTest::makeRegion(ids, 3, 2, {KUtils::ChannelType::Int});
  auto* values = RegionTest::pixels<int32_t>(ids, 0);
  // The values lie above 255 and differ from pixel to pixel, so one that was narrowed to a byte or
  // misplaced would show.
  for (int i = 0; i < 6; ++i) values[i] = 1000 + i;
  const std::string idPath = dir.file("ids.exr");
  ASSERT_FALSE(SaveEXRFile_pb(out, KUtils::CharString(idPath.c_str()), &ids, 0, -1, KUtils::SaveFlag::IntegerChannels))
      << out.toString().ptr();
  // Read with the OpenEXR library itself, because the stored channel type and exact integers are
  // wanted here, not colours.
  Imf::InputFile in(idPath.c_str());
  const Imf::Channel* channel = in.header().channels().findChannel("c0");
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(Imf::UINT, channel->type);
  std::vector<uint32_t> read(6);
  Imf::FrameBuffer frame;
  // 4 bytes from pixel to pixel and 3 x 4 = 12 from row to row.
  frame.insert("c0", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(read.data()), 4, 12));
  in.setFrameBuffer(frame);
  // Both row numbers are included, so this reads the whole image of two rows.
  in.readPixels(0, 1);
  // Index 4 is pixel (1, 1), as 1 x 3 + 1 = 4, and holds 1000 + 4.
  EXPECT_EQ(1004u, read[4]);
}

TEST(ImageWriter, PicMixedRunLength) {
  ScratchDir dir;
  const std::string path = dir.file("pic.bin");
  // Bit shifts that pick the components out of a packed pixel: 0x00030201 gives 1, 2, 3.
  const int colour[3] = {0, 8, 16};
  // 300 is too long for a one-byte count, so the long form is expected: 128, then the count in two
  // bytes, high byte first (0x012C), then the pixel.
  std::vector<uint32_t> same(300, 0x00030201u);
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(encodePICMixedRLE(file, same.data(), 300, colour, 3));
  // One odd pixel and a run of three: a literal packet with the count less one, 0, and then a run
  // packet of 127 + 3 = 130.
  const uint32_t abbb[4] = {0x0A, 0x0B, 0x0B, 0x0B};
  ASSERT_TRUE(encodePICMixedRLE(file, abbb, 4, colour, 3));
  std::vector<uint32_t> literal(300);
  // With one component just the low byte is written. Neighbours still differ where it wraps from
  // 255 to 0, so no run can form.
  for (uint32_t i = 0; i < 300; ++i) literal[i] = i;
  ASSERT_TRUE(encodePICMixedRLE(file, literal.data(), 300, colour, 1));
  std::fclose(file);
  const std::vector<uint8_t> bytes = imgtest::readBytes(path);
  EXPECT_EQ((std::vector<uint8_t>{128, 0x01, 0x2C, 1, 2, 3, 0, 0x0A, 0, 0, 130, 0x0B, 0, 0}),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 14));
  // The two earlier calls wrote 6 + 8 = 14 bytes. The 300 literals are split 128 + 128 + 44 with a
  // control byte before each group: 127, 127 and 43 are the counts less one, at offsets 0, 129 and
  // 258.
  ASSERT_EQ(14u + 3 + 300, bytes.size());
  EXPECT_EQ(127, bytes[14]);
  EXPECT_EQ(127, bytes[14 + 129]);
  EXPECT_EQ(43, bytes[14 + 258]);
}

TEST(ImageWriter, TgaRunLengthPackets) {
  ScratchDir dir;
  const std::string path = dir.file("rle.bin");
  FILE* file = std::fopen(path.c_str(), "wb");
  // Five equal bytes become 128 + 5 - 1 = 132 and the value; the other two become a literal
  // packet, 2 - 1 = 1 followed by both bytes.
  const uint8_t pixels[] = {9, 9, 9, 9, 9, 1, 2};
  ASSERT_FALSE(encodeTGARow(file, pixels, 1, 7));
  std::fclose(file);
  EXPECT_EQ((std::vector<uint8_t>{132, 9, 1, 1, 2}), imgtest::readBytes(path));
  FILE* full = std::fopen("/dev/full", "wb");
  // Without buffering the write fails inside encodeTGARow. With it the bytes could wait in memory
  // and the error would surface only at fclose.
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(7, encodeTGARow(full, pixels, 1, 7).getErrorCode(0));
  std::fclose(full);
}

// A host's frame-buffer layers description.
class Layers : public KUtils::FrameBufferLayersInterface {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  // Assigning a fresh ErrorCode clears whatever the caller's object held, and the same object is
  // then returned as success.
  ErrorCode writeColorCorrections(ErrorCode& out, PStream&) override { return out = ErrorCode(); }
  ErrorCode getLayersText(ErrorCode& out, CharString& json) override {
    json = CharString("{\"layers\":[]}");
    return out = ErrorCode();
  }
};

TEST(ImageWriter, ExrCameraRendererInfoAndLayers) {
  ScratchDir dir;
  Render render;
  KUtils::ImageWriterOptions& o = render.options();
  o.cameraInfo.present = 1;
  // Element i holds the value i, so a row-major matrix has 1 x 4 + 2 = 6 at [1][2], while a
  // transposed one would have 9.
  for (int i = 0; i < 16; ++i) o.cameraInfo.camera.cameraTransform[i] = static_cast<float>(i);
  o.cameraInfo.camera.cameraProjection = 2;
  o.cameraInfo.camera.cameraFov = 0.5f;
  o.cameraInfo.camera.cameraFNumber = 8.0f;
  o.rendererInfo.insert("host", CharString("test host"));
  Layers layers;
  const std::string path = dir.file("cam.exr");
  ErrorCode out;
  {
    auto* owner = render.source()->getOwner();
    // The layers go on the source's owner, whereas the options sit on the region. They are
    // detached right after the save, because layers is a local object and the second save below
    // must find none.
    owner->addInterface(&layers, 0);
    ASSERT_FALSE(SaveEXRFile_pb(out, CharString(path.c_str()), render.source(), 0, 1, 0)) << out.toString().ptr();
    owner->removeInterface(&layers);
  }
  Imf::InputFile in(path.c_str());
  const Imf::Header& h = in.header();
  const auto* transform = h.findTypedAttribute<Imf::M44fAttribute>("cameraTransform");
  ASSERT_NE(nullptr, transform);
  EXPECT_EQ(6.0f, transform->value()[1][2]);  // row-major
  ASSERT_NE(nullptr, h.findTypedAttribute<Imf::IntAttribute>("cameraProjection"));
  EXPECT_EQ(2, h.findTypedAttribute<Imf::IntAttribute>("cameraProjection")->value());
  EXPECT_EQ(0.5f, h.findTypedAttribute<Imf::FloatAttribute>("cameraFov")->value());
  EXPECT_EQ(8.0f, h.findTypedAttribute<Imf::FloatAttribute>("cameraFNumber")->value());
  // An entry of rendererInfo is stored under its key with keloInfo/ in front.
  ASSERT_NE(nullptr, h.findTypedAttribute<Imf::StringAttribute>("keloInfo/host"));
  EXPECT_EQ("test host", h.findTypedAttribute<Imf::StringAttribute>("keloInfo/host")->value());
  ASSERT_NE(nullptr, h.findTypedAttribute<Imf::StringAttribute>("kfb2_layers_json"));
  EXPECT_EQ("{\"layers\":[]}", h.findTypedAttribute<Imf::StringAttribute>("kfb2_layers_json")->value());

  // Without the present flag no camera is stored.
  o.cameraInfo.present = 0;
  // The camera values are still set in the options, so the cleared flag alone has to keep them out
  // of the file.
  ASSERT_FALSE(SaveEXRFile_pb(out, CharString(path.c_str()), render.source(), 0, 1, 0));
  Imf::InputFile plain(path.c_str());
  EXPECT_EQ(nullptr, plain.header().findTypedAttribute<Imf::M44fAttribute>("cameraTransform"));
  // Absent because the layers were detached after the first save; the flag for the camera has no
  // part in it.
  EXPECT_EQ(nullptr, plain.header().findTypedAttribute<Imf::StringAttribute>("kfb2_layers_json"));
}

}  // namespace
