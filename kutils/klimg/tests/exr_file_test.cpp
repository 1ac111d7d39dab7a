/*
 * Writes small images through ExrFile and checks the result from two sides: with plain OpenEXR,
 * and by parsing it back into a Receiver that records what the callbacks deliver. Pixel values are
 * computed by formula, so expected data can be worked out at the point of the check and no
 * reference images are needed. A write runs from Create through size, region, tiles and channels
 * to the optional attributes, then WTRegion and Close; the failure tests leave or break that path
 * on purpose. The ExrHeaders and ExrFetch groups work in memory, on headers, channel records,
 * pixel copying and chunk sizes. Tests that touch the disk share only the fixture's folder.
 */
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "../../tests/support/region_doubles.h"
#include "corrected_region.h"
#include "kutils/klimg/exr_file.h"

namespace {

using KUtils::ChannelType::Color;
using KUtils::ChannelType::Float;
using KUtils::ChannelType::Int;
using KUtils::ChannelType::Vector2;

// The text is copied into a std::string within the return statement, so the result stays valid
// after any temporary made by toString() is gone.
std::string errorText(const KUtils::ErrorCode& e) { return e.toString().ptr(); }

// A fresh folder per test, removed afterwards.
class ExrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a '/', which would nest the folder
    // and leave its parent behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Must run before the folder name is put together, as the path would otherwise gain one more
    // level at the slash.
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps apart runs that overlap in time, and death-test children too; the test
    // name keeps apart the tests of one process.
    dir = std::filesystem::temp_directory_path() / ("exr_file_test_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Returns a new string. A caller that needs the pointer beyond one statement has to store the
  // string first, since path("x").c_str() dangles once the full expression ends.
  std::string path(const char* name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

// Everything a parse hands over, kept for checks.
class Receiver final : public RIFileCallback {
 public:
  // The name is held as an owned copy, so it can be compared after the parse has ended.
  struct Channel {
    int32_t type, alias;
    std::string name;
    uint32_t flags;
  };
  // The third argument is not recorded. Like the other overrides here, this returns true whatever
  // it is given.
  bool setResolution(int32_t w, int32_t h, float) override {
    width = w, height = h;
    return true;
  }
  // Keyed by channel index, so a repeated index replaces the earlier entry and channels.size()
  // counts distinct channels.
  bool setChannel(int32_t i, int32_t type, int32_t alias, const char* name, uint32_t flags) override {
    channels[i] = {type, alias, name, flags};
    return true;
  }
  // Stores elements as raw 32-bit words in a float vector. 851 elements of 12 bytes become 851 *
  // 12 / 4 = 2553 floats. Integer channels keep their bit patterns, so they must be read through a
  // uint32_t pointer and not converted. A second call for the same index starts again at the front
  // and replaces the data.
  bool setImageData(KUtils::MBVTable& data, int32_t count, int32_t index, int32_t, int32_t, int32_t, int32_t, uint32_t,
                    int32_t) override {
    std::vector<float>& v = images[index];
    v.resize(static_cast<size_t>(count) * static_cast<size_t>(data.elementSize()) / 4);
    data.read(0, count, v.data());
    return true;
  }
  bool setCameraInfo(const CameraInfo& c) override {
    camera = c;
    hasCamera = true;
    return true;
  }
  bool setKeloInfo(KeloInfoMap& map) override {
    // A null value is stored as an empty string, because building a std::string from a null
    // pointer is undefined.
    map.forEach([&](const char* k, const KUtils::CharString& v) { info[k] = v.ptr() ? v.ptr() : ""; });
    return true;
  }
  bool setRenderRegion(const RenderRegionInfo& r) override {
    region = r;
    return true;
  }
  bool setAttributeList(RIAttributeList& list) override {
    // Only the names are kept, in list order; the attribute values are checked through plain
    // OpenEXR instead.
    for (int32_t i = 0; i < list.getCount(); ++i) attributes.push_back(list.get(i)->name.ptr());
    return true;
  }
  bool setCompressionInfo(int32_t c, int32_t b) override {
    compression = c, bits = b;
    return true;
  }

  // The zero defaults stay in place when a callback does not arrive, so the tests compare against
  // values other than zero where they can.
  int32_t width = 0, height = 0, compression = 0, bits = 0;
  std::map<int32_t, Channel> channels;
  std::map<int32_t, std::vector<float>> images;
  std::map<std::string, std::string> info;
  std::vector<std::string> attributes;
  CameraInfo camera{};
  bool hasCamera = false;
  RenderRegionInfo region{};
};

// Each term is a multiple of 0.125 and the sum stays below 32, so the result is exact in float and
// in half. The pixel term repeats after 97 pixels: value(1, 100, 2) = 1 + 3 * 0.25 + 2 * 0.125 =
// 2.0.
float value(int32_t channel, int32_t pixel, int32_t component) {
  return static_cast<float>(channel) + static_cast<float>(pixel % 97) * 0.25f + static_cast<float>(component) * 0.125f;
}

// RGB, alpha (three floats), depth, an integer id and a two-float channel.
void makeRender(KUtils::KLRegionData& region, int32_t w, int32_t h) {
  // The order of this list fixes the channel indexes that the arrays below and the checks after
  // reading rely on: 0 RGB, 1 alpha, 2 depth, 3 id, 4 layer.uv.
  RegionTest::makeRegion(region, w, h, {Color, Color, Float, Int, Vector2});
  const int32_t aliases[] = {126, 125, 117, 1004, 1005};
  const char* names[] = {"RGB", "Alpha", "depth", "id", "layer.uv"};
  for (int32_t c = 0; c < 5; ++c) {
    region.channel(c).alias = aliases[c];
    region.channel(c).name.assign(names[c]);
    KUtils::ChannelBuffer& s = *region.channel(c).storage;
    // Number of 32-bit components in one element: 3 for a Color, 1 for Float and Int, 2 for
    // Vector2.
    const int32_t n = s.elementSize() / 4;
    std::vector<float> v(static_cast<size_t>(s.count()) * static_cast<size_t>(n));
    for (int32_t p = 0; p < s.count(); ++p) {
      for (int32_t k = 0; k < n; ++k) v[static_cast<size_t>(p * n + k)] = value(c, p, k);
    }
    // Channel 3 holds integers, so the floats just filled in are overwritten with integer bits.
    // Both are 4 bytes wide, so the buffer size fits. Pixel p gets p * 3 + 1, which starts at 1
    // and so tells a written pixel 0 from cleared memory.
    if (c == 3) {
      for (int32_t p = 0; p < s.count(); ++p) reinterpret_cast<uint32_t*>(v.data())[p] = static_cast<uint32_t>(p * 3 + 1);
    }
    s.write(0, s.count(), v.data());
  }
}

// Runs a complete write with one of each optional header item. The ASSERT macros need a void
// function and leave only this helper when they fail, so the caller carries on and meets the
// incomplete file in its own checks.
void writeRender(ExrFile& file, const std::string& name, const KUtils::KLRegionData& region, int32_t bits) {
  ASSERT_FALSE(file.Create(name.c_str(), nullptr));
  ASSERT_FALSE(file.WriteHeader(bits));
  ASSERT_FALSE(file.WTResolution(region.getWidth(), region.getHeight(), 1.0f));
  // Mode -1 asks for the whole image; the four numbers after it then play no part in the window
  // written.
  ASSERT_FALSE(file.WTRenderRegion({-1, 0, 0, 0, 0}));
  ASSERT_FALSE(file.WTChannelInfo(&region));
  CameraInfo camera{};
  // Three camera fields get distinctive values, so a reader that returned a default camera would
  // be noticed.
  camera.cameraTransform[5] = 2.5f;
  camera.cameraProjection = 3;
  camera.cameraFNumber = 8.0f;
  ASSERT_FALSE(file.WTCameraInfo(camera));
  // One string carries several attributes split by semicolons. "(1, 2)" is stored as a two-integer
  // vector named t, and "hello" as the attribute s.
  ASSERT_FALSE(file.WTExtraAttributes("t=(1, 2);s=hello"));
  RIAttributeList list;
  list.add(new RIScalarAttribute<int32_t>(KUtils::CharString("count"), 7));
  ASSERT_FALSE(file.WTAttributeList(&list));
  ASSERT_FALSE(file.WTStampText("stamped"));
  KeloInfoMap info;
  info.insert("host", KUtils::CharString("r1"));
  ASSERT_FALSE(file.WTKeloInfo(info));
  // Comes after all the header items, because a scan-line file builds its header during the region
  // write. Anything handed over later would miss it.
  const KUtils::ErrorCode e = file.WTRegion(&region, 0, 0, 0, nullptr);
  ASSERT_FALSE(e) << errorText(e);
  ASSERT_FALSE(file.Close());
}

struct Layout {
  // Becomes the suffix of the generated test name, so it may hold only letters, digits and
  // underscores.
  const char* label;
  // 0 writes one part with scan lines, 2 writes several parts. The tiled kind, 1, has a test of
  // its own because it takes one region per tile.
  int32_t kind;
  int32_t bits;
  // The pixel type that plain OpenEXR should report for R when the writer was given the bit depth
  // above.
  Imf::PixelType type;
};

class ExrScanLine : public ExrTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(ExrScanLine, WrittenFileReadsBackPlainAndThroughExrFile) {
  const Layout layout = GetParam();
  KUtils::KLRegionData region;
  makeRender(region, 37, 23);
  const std::string name = path("out.exr");
  {
    // The inner scope destroys the writer before the file is opened again for reading.
    ExrFile file(layout.kind);
    writeRender(file, name, region, layout.bits);
  }
  const int32_t w = 37, h = 23, count = w * h;
  // Half values between 16 and 32 are 1/64, or about 0.0156, apart, so 0.02 allows for one such
  // step. Float output must match exactly.
  const float tolerance = layout.type == Imf::HALF ? 0.02f : 0.0f;

  // The rgba part (or the single part) read with plain OpenEXR.
  Imf::InputFile plain(name.c_str());
  // A reference into the header owned by plain, so it is valid only while plain exists.
  const Imf::ChannelList& channels = plain.header().channels();
  ASSERT_TRUE(channels.findChannel("R"));
  EXPECT_EQ(layout.type, channels.findChannel("R")->type);
  ASSERT_TRUE(channels.findChannel("A"));
  std::vector<float> rgb(static_cast<size_t>(count) * 3), alpha(static_cast<size_t>(count));
  Imf::FrameBuffer frame;
  for (int k = 0; k < 3; ++k) {
    // Interleaves three planes in one buffer: component k starts k floats in, pixels lie 12 bytes
    // apart and rows 12 * 37 = 444 bytes. Asking for FLOAT makes OpenEXR convert a half file while
    // reading.
    frame.insert(std::string(1, "RGB"[k]), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(rgb.data() + k), 12, 12 * w));
  }
  frame.insert("A", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(alpha.data()), 4, 4 * w));
  plain.setFrameBuffer(frame);
  plain.readPixels(0, h - 1);
  // A step of 13 shares no factor with the width of 37, so the samples move through different
  // columns and do not stay in one.
  for (int32_t p = 0; p < count; p += 13) {
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(value(0, p, k), rgb[static_cast<size_t>(p * 3 + k)], tolerance) << p;
    // The alpha channel has three floats in the region but a single A in the file, which holds
    // their mean. Pixel 1 has 1.25, 1.375 and 1.5, so A is 1.375.
    const float mean = (value(1, p, 0) + value(1, p, 1) + value(1, p, 2)) * 0.33333334f;
    // The extra 1e-5 covers rounding in the mean, as 0.33333334f is not exactly a third.
    ASSERT_NEAR(mean, alpha[static_cast<size_t>(p)], tolerance + 1e-5f) << p;
  }
  const Imf::Header& first = plain.header();
  // typedAttribute throws when the name is absent or the type differs, so these lines check
  // presence and type along with the value.
  EXPECT_EQ("stamped", first.typedAttribute<Imf::StringAttribute>("stampText").value());
  EXPECT_EQ("r1", first.typedAttribute<Imf::StringAttribute>("keloInfo/host").value());
  EXPECT_EQ(Imath::V2i(1, 2), first.typedAttribute<Imf::V2iAttribute>("t").value());
  EXPECT_EQ(7, first.typedAttribute<Imf::IntAttribute>("count").value());
  EXPECT_EQ(3, first.typedAttribute<Imf::IntAttribute>("cameraProjection").value());

  // With several parts, the text before the dot of "layer.uv" names the part and only "uv.X" is
  // left as the channel name. In a single part the full "layer.uv.Y" is kept. Depth is called Z in
  // both.
  if (layout.kind == 2) {
    Imf::MultiPartInputFile parts(name.c_str());
    std::vector<std::string> names;
    for (int i = 0; i < parts.parts(); ++i) names.push_back(parts.header(i).name());
    EXPECT_EQ((std::vector<std::string>{"rgba", "depth", "other", "layer"}), names);
    EXPECT_TRUE(parts.header(1).channels().findChannel("Z"));
    EXPECT_TRUE(parts.header(2).channels().findChannel("id"));
    EXPECT_TRUE(parts.header(3).channels().findChannel("uv.X"));
  } else {
    EXPECT_EQ(Imf::UINT, channels.findChannel("id")->type);
    EXPECT_TRUE(channels.findChannel("Z"));
    EXPECT_TRUE(channels.findChannel("layer.uv.Y"));
  }

  // The same file through ExrFile: render channels in the written order.
  ExrFile reader(0);
  ASSERT_FALSE(reader.Open(name.c_str(), nullptr));
  // The reader was built with kind 0, so kind() has to reflect what Open found in the file.
  EXPECT_EQ(layout.kind, reader.kind());
  Receiver r;
  const KUtils::ErrorCode parsed = reader.ParseFile(r, 0);
  ASSERT_FALSE(parsed) << errorText(parsed);
  EXPECT_EQ(37, r.width);
  EXPECT_EQ(-1, r.region.mode);
  EXPECT_EQ(layout.bits, r.bits);
  ASSERT_EQ(5u, r.channels.size());
  // Type and alias per channel in written order: 2 is a Color, 1 a Float, 4 an Int and 3 a
  // Vector2. Aliases survive the trip although OpenEXR itself sees only names such as R and Z.
  const std::pair<int32_t, int32_t> typeAlias[] = {{2, 126}, {2, 125}, {1, 117}, {4, 1004}, {3, 1005}};
  for (int32_t c = 0; c < 5; ++c) {
    EXPECT_EQ(typeAlias[c].first, r.channels[c].type) << c;
    EXPECT_EQ(typeAlias[c].second, r.channels[c].alias) << c;
  }
  ASSERT_EQ(static_cast<size_t>(count) * 3, r.images[0].size());
  ASSERT_EQ(static_cast<size_t>(count), r.images[3].size());
  for (int32_t p = 0; p < count; p += 11) {
    ASSERT_NEAR(value(0, p, 2), r.images[0][static_cast<size_t>(p * 3 + 2)], tolerance);
    ASSERT_NEAR(value(2, p, 0), r.images[2][static_cast<size_t>(p)], tolerance);
    // The words are compared as integers, since the id bits were stored unchanged in the float
    // vector. No tolerance applies, even in the half layouts.
    ASSERT_EQ(static_cast<uint32_t>(p * 3 + 1), reinterpret_cast<const uint32_t*>(r.images[3].data())[p]);
    ASSERT_NEAR(value(4, p, 1), r.images[4][static_cast<size_t>(p * 2 + 1)], tolerance);
    // Alpha comes back as three equal floats.
    ASSERT_EQ(r.images[1][static_cast<size_t>(p * 3)], r.images[1][static_cast<size_t>(p * 3 + 2)]);
  }
  EXPECT_TRUE(r.hasCamera);
  EXPECT_EQ(2.5f, r.camera.cameraTransform[5]);
  EXPECT_EQ(8.0f, r.camera.cameraFNumber);
  EXPECT_EQ("r1", r.info["host"]);
  // The last name was not given by writeRender; the writer adds it by itself. The others come from
  // the extra attributes, the attribute list and the stamp text.
  for (const char* a : {"t", "s", "count", "stampText", "keloChannelsHasUpscaling"}) {
    EXPECT_NE(r.attributes.end(), std::find(r.attributes.begin(), r.attributes.end(), a)) << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExrScanLine,
                         ::testing::Values(Layout{"half", 0, 16, Imf::HALF}, Layout{"float", 0, 32, Imf::FLOAT},
                                           Layout{"multipart", 2, 16, Imf::HALF}),
                         [](const auto& info) { return std::string(info.param.label); });

// A 48 x 40 image in 32-pixel tiles needs four regions: 32 x 32, 16 x 32, 32 x 8 and 16 x 8. The
// edge tiles are cut to the image, so both full and partial tiles pass through WTRegion.
TEST_F(ExrTest, TiledFileTakesOneRegionPerTile) {
  const int32_t w = 48, h = 40, tile = 32;
  ExrFile file(1);
  const std::string name = path("tiled.exr");
  ASSERT_FALSE(file.Create(name.c_str(), nullptr));
  ASSERT_FALSE(file.WriteHeader(32));
  ASSERT_FALSE(file.WTResolution(w, h, 1.0f));
  ASSERT_FALSE(file.WTRenderRegion({-1, 0, 0, 0, 0}));
  // Tile size has to be known before WTChannelInfo, after which a tiled file accepts header items.
  // The last argument is 0 for fixed tile sizes; the failure test further down passes 1.
  ASSERT_FALSE(file.WTTileInfo(tile, tile, 0));
  // An alpha stored as a colour and a channel kept at half resolution.
  const std::vector<int32_t> types = {Color, Int, Color, Color, Float};
  // Applied to the layout region and to each tile region alike, so that aliases and flags agree
  // between the header and the pixels.
  auto describe = [](KUtils::KLRegionData& region) {
    region.channel(0).alias = 126;
    region.channel(3).alias = 125;
    region.channel(4).flags |= 0x80000;
  };
  KUtils::KLRegionData layoutRegion;
  // One pixel is enough, because this region only supplies the channel descriptions.
  RegionTest::makeRegion(layoutRegion, 1, 1, types);
  describe(layoutRegion);
  // The empty name makes the second colour's components ".R", ".G" and ".B", which keeps them from
  // clashing with the RGB colour in the header.
  layoutRegion.channel(2).name.assign("");
  ASSERT_FALSE(file.WTChannelInfo(&layoutRegion));
  ASSERT_FALSE(file.WTStampText("tiles"));
  for (int32_t ty = 0; ty < h; ty += tile) {
    for (int32_t tx = 0; tx < w; tx += tile) {
      KUtils::KLRegionData region;
      RegionTest::makeRegion(region, std::min(tile, w - tx), std::min(tile, h - ty), types);
      describe(region);
      // Places the tile in the image; the right and bottom edges are exclusive. The last tile
      // covers (32, 32) to (48, 40).
      region.setRect(tx, ty, std::min(tx + tile, w), std::min(ty + tile, h));
      region.allocateStorage();
      KUtils::ChannelBuffer& s = *region.channel(0).storage;
      for (int32_t i = 0; i < s.count(); ++i) {
        // Turns the index within the tile into image coordinates. In the tile at (32, 0), which is
        // 16 wide, i = 17 gives x = 32 + 1 = 33 and y = 0 + 1 = 1.
        const int32_t x = tx + i % region.getWidth(), y = ty + i / region.getWidth();
        const float c[3] = {static_cast<float>(x), static_cast<float>(y), 1.0f};
        s.write(i, 1, c);
        const float a[3] = {static_cast<float>(x), static_cast<float>(y), 5.0f};
        region.channel(3).storage->write(i, 1, a);
        const float half = static_cast<float>(x + 100 * y);
        region.channel(4).storage->write(i, 1, &half);
      }
      const KUtils::ErrorCode e = file.WTRegion(&region, 0, 0, 0, nullptr);
      ASSERT_FALSE(e) << errorText(e);
    }
  }
  // A region that is not a tile is refused.
  KUtils::KLRegionData wrong;
  // Neither the size nor the origin fits the tile grid. The corner (0, 4) lies in the tile (0,
  // 0)-(32, 32), which is why the message names that tile.
  RegionTest::makeRegion(wrong, 10, 10, {Color, Int});
  wrong.setRect(0, 4, 10, 14);
  EXPECT_NE(std::string::npos, errorText(file.WTRegion(&wrong, 0, 0, 0, nullptr))
                                   .find("Region data ((0, 4)-(10, 14)) and tile size ((0, 0)-(32, 32)) do not match"));
  // The refusal must leave the file usable: closing works and the four tiles already written are
  // read back below.
  ASSERT_FALSE(file.Close());

  Imf::InputFile plain(name.c_str());
  EXPECT_TRUE(plain.header().hasTileDescription());
  EXPECT_TRUE(plain.header().channels().findChannel("R"));
  // Other colours are always prefixed in a tiled file, an empty name too.
  EXPECT_TRUE(plain.header().channels().findChannel(".R"));
  // Channels without a name get "c" and their index, so the Int at index 1 is c1 and the Float at
  // index 4 is c4.
  EXPECT_TRUE(plain.header().channels().findChannel("c1"));
  std::vector<float> green(static_cast<size_t>(w * h)), alpha(green.size()), half(green.size());
  Imf::FrameBuffer frame;
  frame.insert("G", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(green.data()), 4, 4 * w));
  frame.insert("A", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(alpha.data()), 4, 4 * w));
  frame.insert("c4", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(half.data()), 4, 4 * w));
  plain.setFrameBuffer(frame);
  plain.readPixels(0, h - 1);
  // Column 45 lies in the right-hand tiles and the loop covers all rows, so tiles from both tile
  // rows have to be in their proper place.
  for (int32_t y = 0; y < h; ++y) ASSERT_EQ(static_cast<float>(y), green[static_cast<size_t>(y * w + 45)]);
  for (int32_t y = 0; y < h; y += 7) {
    for (int32_t x = 0; x < w; x += 5) {
      const auto at = static_cast<size_t>(y * w + x);
      // The alpha is the mean of its three components, as on scan lines.
      const float mean = (static_cast<float>(x) + static_cast<float>(y) + 5.0f) * 0.33333334f;
      // Both sides are rounded to half before comparing, so the check holds whether the channel
      // was stored as half or as float.
      EXPECT_EQ(Imath::half(mean), Imath::half(alpha[at])) << x << " " << y;
      // Tiles are written as stored: no half-resolution upsampling.
      EXPECT_EQ(Imath::half(static_cast<float>(x + 100 * y)), Imath::half(half[at])) << x << " " << y;
    }
  }

  ExrFile reader(0);
  ASSERT_FALSE(reader.Open(name.c_str(), nullptr));
  EXPECT_EQ(1, reader.kind());
  Receiver r;
  ASSERT_FALSE(reader.ParseFile(r, 0));
  // ".R" of the unnamed colour reads as the RGB colour's component.
  ASSERT_EQ(4u, r.channels.size());
  EXPECT_EQ(126, r.channels[0].alias);
  EXPECT_EQ(4, r.channels[1].type);
  EXPECT_EQ(125, r.channels[2].alias);
  EXPECT_EQ("c4", r.channels[3].name);
  // Red of pixel (47, 3) in the last column: index (3 * 48 + 47) * 3 = 573, and red was set to the
  // x coordinate.
  EXPECT_EQ(static_cast<float>(47), r.images[0][static_cast<size_t>((3 * w + 47) * 3)]);
}

// One write combines a colour correction, a cropped window, a layer description and a refused
// attribute list, to show that they do not disturb each other.
TEST_F(ExrTest, CorrectionsWindowsAndLayers) {
  KUtils::KLRegionData region;
  makeRender(region, 37, 23);
  region.colorCorrectionContext = 9;
  // Adds 100 to colours and records its calls, so corrected pixels are easy to tell from the
  // source values, which stay below 32.
  RegionTest::RecordingCorrection correction(100.0f);
  // The null second entry must be accepted and passed over.
  KUtils::ColCor* const corrections[] = {&correction, nullptr};
  ExrFile file(0);
  ASSERT_FALSE(file.setColorCorrections(1, 2, corrections));
  const std::string name = path("corrected.exr");
  ASSERT_FALSE(file.Create(name.c_str(), nullptr));
  ASSERT_FALSE(file.WriteHeader(32));
  ASSERT_FALSE(file.WTResolution(37, 23, 1.0f));
  // A 10 x 6 window with its corner at (5, 4). OpenEXR boxes include both ends, so the data window
  // expected below ends at (5 + 10 - 1, 4 + 6 - 1) = (14, 9).
  ASSERT_FALSE(file.WTRenderRegion({0, 5, 4, 10, 6}));
  ASSERT_FALSE(file.WTChannelInfo(&region));
  ASSERT_FALSE(file.WTKFB2LayersInfo("{\"layers\":[]}"));
  // The second attribute fails: the list is refused whole, and a caller that
  // goes on still gets its file.
  RIAttributeList list;
  list.add(new RIStringAttribute(KUtils::CharString("first"), KUtils::CharString("1")));
  const int32_t ints[] = {1, 2};
  list.add(new RIArrayAttribute<int32_t>(KUtils::CharString("ints"), ints, 2));
  // An error is expected here. "first" could be stored by itself, yet it must be missing from the
  // header too, as checked further down.
  ASSERT_TRUE(file.WTAttributeList(&list));
  ASSERT_FALSE(file.WTRegion(&region, 0, 1, 0, nullptr));
  ASSERT_FALSE(file.Close());

  ASSERT_EQ(1u, correction.begins.size());
  EXPECT_EQ(9, correction.begins[0].context);
  EXPECT_EQ(std::vector<int32_t>{1}, correction.ends);
  // One call for each of the six rows in the window, not for the 23 rows of the image. Each covers
  // 10 pixels, and the first starts at image position (5, 4).
  ASSERT_EQ(6u, correction.applies.size());
  EXPECT_EQ(10, correction.applies[0].count);
  EXPECT_EQ(5, correction.applies[0].x);
  EXPECT_EQ(4, correction.applies[0].y);
  EXPECT_TRUE(correction.applies[0].withAlphas);

  Imf::InputFile plain(name.c_str());
  const Imf::Header& h = plain.header();
  EXPECT_EQ(Imath::Box2i({5, 4}, {14, 9}), h.dataWindow());
  EXPECT_EQ("{\"layers\":[]}", h.typedAttribute<Imf::StringAttribute>("kfb2_layers_json").value());
  EXPECT_EQ(1, h.typedAttribute<Imf::IntAttribute>("applied_color_corrections").value());
  EXPECT_EQ(h.end(), h.find("first"));
  EXPECT_EQ(h.end(), h.find("ints"));
  std::vector<float> red(10 * 6);
  Imf::FrameBuffer frame;
  // Slice::Make shifts the base pointer by the window origin, so pixel (5, 4) lands in red[0]. A
  // plain Slice is addressed from (0, 0), and this 60-float buffer would be accessed out of range.
  frame.insert("R", Imf::Slice::Make(Imf::FLOAT, red.data(), Imath::V2i(5, 4), int64_t{10}, int64_t{6}, size_t{4}, size_t{40}));
  plain.setFrameBuffer(frame);
  plain.readPixels(4, 9);
  // Index in the full 37-wide image: 4 * 37 + 5 = 153. value(0, 153, 0) is (153 % 97) * 0.25 = 14,
  // so 114 is expected after the correction.
  const int32_t p = 4 * 37 + 5;
  EXPECT_EQ(value(0, p, 0) + 100.0f, red[0]);

  Receiver r;
  ExrFile reader(0);
  ASSERT_FALSE(reader.Open(name.c_str(), nullptr));
  ASSERT_FALSE(reader.ParseFile(r, 0));
  EXPECT_EQ(0, r.region.mode);
  EXPECT_EQ(4, r.region.y);
  EXPECT_EQ(6, r.region.height);
  // The parsed image holds only the window: 10 * 6 = 60 pixels of three floats each.
  EXPECT_EQ(60u * 3, r.images[0].size());
}

// Places a plain float channel ahead of the RGB one. Parts are created in channel order, so
// "other" comes first and the rgba part second.
TEST_F(ExrTest, RgbaPartAfterOthersIsWrittenAndRead) {
  KUtils::KLRegionData region;
  RegionTest::makeRegion(region, 6, 4, {Float, Color});
  region.channel(0).name.assign("mask");
  region.channel(1).alias = 126;
  for (int32_t c = 0; c < 2; ++c) {
    KUtils::ChannelBuffer& s = *region.channel(c).storage;
    std::vector<float> v(static_cast<size_t>(s.count() * s.elementSize() / 4));
    // Channel 0 counts from 0 and channel 1 from 100, so a swap of the two parts would show up in
    // the values.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(c * 100) + static_cast<float>(i);
    s.write(0, s.count(), v.data());
  }
  const std::string name = path("parts.exr");
  ExrFile file(2);
  ASSERT_FALSE(file.Create(name.c_str(), nullptr));
  ASSERT_FALSE(file.WriteHeader(32));
  ASSERT_FALSE(file.WTResolution(6, 4, 1.0f));
  ASSERT_FALSE(file.WTRenderRegion({-1, 0, 0, 0, 0}));
  ASSERT_FALSE(file.WTChannelInfo(&region));
  ASSERT_FALSE(file.WTRegion(&region, 0, 0, 0, nullptr));
  ASSERT_FALSE(file.Close());

  Imf::MultiPartInputFile parts(name.c_str());
  ASSERT_EQ(2, parts.parts());
  EXPECT_EQ("other", parts.header(0).name());
  EXPECT_EQ("rgba", parts.header(1).name());
  ExrFile reader(0);
  ASSERT_FALSE(reader.Open(name.c_str(), nullptr));
  EXPECT_EQ(2, reader.kind());
  Receiver r;
  ASSERT_FALSE(reader.ParseFile(r, 0));
  ASSERT_EQ(2u, r.channels.size());
  // The rgba part is not the first: its channels carry the part's name.
  EXPECT_EQ("mask", r.channels[0].name);
  EXPECT_EQ("rgba", r.channels[1].name);
  EXPECT_EQ(2, r.channels[1].type);
  // Float 5 of the colour channel is 100 + 5; the line after it reads the last of the 6 * 4 = 24
  // mask values.
  EXPECT_EQ(105.0f, r.images[1][5]);
  EXPECT_EQ(23.0f, r.images[0][23]);
}

// Checks which data window WTRegion picks from the file's region mode, the region's own mode, the
// upscaled flag and the alpha channel.
TEST_F(ExrTest, WrittenWindowFollowsTheRegionMode) {
  struct Row {
    int32_t mode, upscaled;
    RenderRegionInfo region;
    bool clearAlpha;
    Imath::Box2i window;
  };
  // Regions read as mode, x, y, width, height. In the second row upscaling doubles the corner (2,
  // 3) to (4, 6), and the inclusive end becomes 2 * (2 + 5) - 1 = 13. Mode 1 shrinks the window to
  // pixels with alpha, or to one pixel at the region's corner when there are none. Mode 2 takes
  // the whole image, as does a region whose own mode is -1.
  const Row rows[] = {
      {0, 0, {0, 2, 3, 5, 4}, false, Imath::Box2i({2, 3}, {6, 6})},
      {0, 1, {0, 2, 3, 5, 4}, false, Imath::Box2i({4, 6}, {13, 13})},
      {1, 0, {0, 2, 3, 5, 4}, true, Imath::Box2i({2, 3}, {2, 3})},
      {1, 0, {0, 0, 0, 20, 16}, false, Imath::Box2i({4, 5}, {4, 5})},
      {2, 0, {0, 2, 3, 5, 4}, false, Imath::Box2i({0, 0}, {19, 15})},
      {0, 0, {-1, 2, 3, 5, 4}, false, Imath::Box2i({0, 0}, {19, 15})},
  };
  for (const Row& row : rows) {
    KUtils::KLRegionData region;
    RegionTest::makeRegion(region, 20, 16, {Color, Color});
    region.channel(0).alias = 126;
    region.channel(1).alias = 125;
    if (!row.clearAlpha) {
      // One pixel with alpha: (4, 5).
      const float one[3] = {1.0f, 1.0f, 1.0f};
      // Index 5 * 20 + 4 = 104 is the only pixel given an alpha, so the fitted window must be
      // exactly (4, 5)-(4, 5). The row with clearAlpha skips this write.
      region.channel(1).storage->write(5 * 20 + 4, 1, one);
    }
    const std::string name = path("window.exr");
    ExrFile file(0);
    file.setUpscaled(row.upscaled);
    ASSERT_FALSE(file.Create(name.c_str(), nullptr));
    ASSERT_FALSE(file.WTResolution(20, 16, 1.0f));
    ASSERT_FALSE(file.WTRenderRegion(row.region));
    // Rows three to five set a file mode different from the 0 inside the region passed above; the
    // window has to follow this one.
    file.setRegionMode(row.mode);
    ASSERT_FALSE(file.WTChannelInfo(&region));
    const KUtils::ErrorCode e = file.WTRegion(&region, 0, 0, 0, nullptr);
    ASSERT_FALSE(e) << errorText(e);
    ASSERT_FALSE(file.Close());
    Imf::InputFile plain(name.c_str());
    // The expected box comes from the plain header. The same file name is reused, so each row
    // overwrites the file of the one before.
    EXPECT_EQ(row.window, plain.header().dataWindow()) << row.mode << " " << row.region.x;
  }
}

TEST_F(ExrTest, TiledHeaderWritersNeedTheChannels) {
  ExrFile file(1);
  ASSERT_FALSE(file.Create(path("t.exr").c_str(), nullptr));
  CameraInfo camera{};
  KeloInfoMap info;
  // The calls run in order while the array is initialised, all of them before any channel list has
  // been accepted. The casts on nullptr choose between the two WTChannelInfo overloads.
  // WTSceneInfo and WTKeloSettings succeed even this early, and a success reads as "No error".
  const std::pair<KUtils::ErrorCode, const char*> rows[] = {
      {file.WTCameraInfo(camera), "Header not created yet"},
      {file.WTKeloInfo(info), "Header not created yet"},
      {file.WTStampText("s"), "Header not created yet"},
      {file.WTKFB2LayersInfo("{}"), "Header not created yet"},
      {file.WTChannelInfo(static_cast<const RegionChannelList*>(nullptr)), "No channels specified"},
      {file.WTChannelInfo(static_cast<const KUtils::KLRegionData*>(nullptr)), "No region data specified"},
      {file.WTSceneInfo(SceneInfo{}), "No error"},
      {file.WTKeloSettings("x", 1), "No error"},
  };
  for (const auto& [error, text] : rows) EXPECT_NE(std::string::npos, errorText(error).find(text)) << text;
  RegionChannelList empty;
  // A list that exists but is empty is an error of its own, recognised by its code.
  EXPECT_EQ(-2, file.WTChannelInfo(&empty).getErrorCode(0));
}

// A list that cannot be written fails at WTAttributeList on both kinds of
// file, before any pixels, and a scan-line file keeps none of it.
TEST_F(ExrTest, AFailingAttributeFailsScanLineAndTiledFilesAlike) {
  const int32_t ints[2] = {1, 2};
  RIAttributeList list;
  list.add(new RIScalarAttribute<int32_t>(KUtils::CharString("good"), 7));
  // The failing attribute stands between two good ones, so the outcome covers items both before
  // and after the failure.
  list.add(new RIArrayAttribute<int32_t>(KUtils::CharString("bad"), ints, 2));
  list.add(new RIScalarAttribute<int32_t>(KUtils::CharString("after"), 8));
  // Kind 0 collects header items until the region write and kind 1 takes them once the channels
  // are known, yet both must report the error from WTAttributeList itself.
  for (int32_t kind : {0, 1}) {
    ExrFile file(kind);
    const std::string name = path(kind ? "tiled_bad.exr" : "scan_bad.exr");
    ASSERT_FALSE(file.Create(name.c_str(), nullptr));
    ASSERT_FALSE(file.WriteHeader(32));
    ASSERT_FALSE(file.WTResolution(8, 8, 1.0f));
    ASSERT_FALSE(file.WTRenderRegion({-1, 0, 0, 0, 0}));
    if (kind) {
      ASSERT_FALSE(file.WTTileInfo(8, 8, 0));
    }
    KUtils::KLRegionData region;
    RegionTest::makeRegion(region, 8, 8, {Color});
    region.channel(0).alias = 126;
    ASSERT_FALSE(file.WTChannelInfo(&region));
    const std::string text = errorText(file.WTAttributeList(&list));
    // The error text is a chain: the outer message names the attribute and the inner one gives the
    // reason. Both have to be in it.
    EXPECT_NE(std::string::npos, text.find("Error writing attribute bad")) << kind << ": " << text;
    EXPECT_NE(std::string::npos, text.find("Invalid array attribute data type (1)")) << kind << ": " << text;
    if (kind == 0) {
      // The region write builds the header without the refused list.
      const KUtils::ErrorCode e = file.WTRegion(&region, 0, 0, 0, nullptr);
      ASSERT_FALSE(e) << errorText(e);
      ASSERT_FALSE(file.Close());
      Imf::InputFile plain(name.c_str());
      // "good" precedes the failing item, so its absence shows that nothing from the refused list
      // was kept.
      EXPECT_EQ(plain.header().end(), plain.header().find("good"));
    }
  }
}

// Channel declarations for direct header checks.
struct Declared {
  // Type, alias, name and flags, in the order in which the channel callback's constructor takes
  // them.
  int32_t type, alias;
  const char* name;
  uint32_t flags;
};

// Feeds channel declarations to a file and builds its headers in memory, without Create or pixels.
// The returned reference points to data reached through the file, so the file has to outlive its
// use.
ExrFileData& declare(ExrFile& file, const std::vector<Declared>& list) {
  auto& data = static_cast<ExrFileData&>(*file.data());
  // The size is set directly, in place of WTResolution, and must be there before the headers are
  // built from it.
  data.width = 8, data.height = 8;
  std::vector<std::unique_ptr<RIFileRegionChannelCallback>> owned;
  RegionChannelList channels;
  for (const Declared& d : list) {
    // The vector owns the callbacks while the list only gets raw pointers. Growing the vector
    // moves the owners and not the callbacks, so those pointers stay valid through createHeaders.
    owned.push_back(std::make_unique<RIFileRegionChannelCallback>(d.type, d.alias, KUtils::CharString(d.name), d.flags));
    channels.append(owned.back().get());
  }
  EXPECT_FALSE(file.WTChannelInfo(&channels));
  EXPECT_FALSE(data.createHeaders());
  return data;
}

TEST(ExrHeaders, MultiPartChannelsGoToTheirParts) {
  ExrFile file(2);
  // Must precede declare, which builds the headers with the setting in force at that moment.
  file.setCompression(9);
  // Flag 0x1000 selects the names red, green and blue instead of R, G and B. A lone float without
  // a dot goes to "other", while a colour gets a part under its own name, so two channels both
  // called "aov" can live side by side. "layer.aov" splits at the dot; "tail." has nothing after
  // its dot, so the whole name becomes the part.
  const ExrFileData& data = declare(file, {{2, 126, "RGB", 0x1000},
                                           {2, 125, "Alpha", 0},
                                           {1, 117, "depth", 0},
                                           {1, 1001, "aov", 0},
                                           {2, 1002, "aov", 0},
                                           {2, 1003, "layer.aov", 0x1000},
                                           {2, 1004, "tail.", 0}});
  struct Row {
    int32_t entry;
    const char* part;
    std::vector<std::string> names;
  };
  const Row rows[] = {{0, "rgba", {"red", "green", "blue"}}, {1, "rgba", {"A"}},
                      {2, "depth", {"Z"}},                   {3, "other", {"aov"}},
                      {4, "aov", {"R", "G", "B"}},           {5, "layer", {"aov.red", "aov.green", "aov.blue"}},
                      {6, "tail.", {"R", "G", "B"}}};
  for (const Row& row : rows) {
    const ExrFileData::ChannelEntry& e = data.channels()[static_cast<size_t>(row.entry)];
    // A negative part would turn into a huge index in the next line, so the test stops here if the
    // channel was not placed.
    ASSERT_GE(e.part, 0);
    EXPECT_EQ(row.part, data.headers()[static_cast<size_t>(e.part)].name()) << row.entry;
    for (size_t k = 0; k < row.names.size(); ++k) EXPECT_EQ(row.names[k], e.exrNames[k]) << row.entry;
  }
  EXPECT_EQ(0, data.rgbaPart());
  EXPECT_EQ(Imf::DWAA_COMPRESSION, data.headers()[0].compression());
  const ChannelInfoMap info = ChannelInfoMap::fromJson(
      data.headers()[0].typedAttribute<Imf::StringAttribute>("keloChannelInfo").value());
  // Record keys join part and channel name, which separates "other.aov" from the colour part
  // "aov". Channels of the rgba part carry no such prefix.
  for (const char* key : {"RGB color", "Alpha", "depth.Z", "other.aov", "aov", "layer.aov"}) {
    EXPECT_TRUE(info.find(key)) << key;
  }
}

// 0 and values outside the range, here 11 and -5, all end up as ZIP; the others each map to one
// OpenEXR method.
TEST(ExrHeaders, CompressionSettings) {
  const std::pair<int32_t, Imf::Compression> rows[] = {
      {0, Imf::ZIP_COMPRESSION},  {11, Imf::ZIP_COMPRESSION}, {-5, Imf::ZIP_COMPRESSION}, {1, Imf::NO_COMPRESSION},
      {3, Imf::ZIPS_COMPRESSION}, {9, Imf::DWAA_COMPRESSION}, {10, Imf::DWAB_COMPRESSION}};
  for (const auto& [setting, expected] : rows) {
    ExrFile file(0);
    file.setCompression(setting);
    const ExrFileData& data = declare(file, {{1, 1, "f", 0}});
    EXPECT_EQ(expected, data.headers()[0].compression()) << setting;
  }
}

TEST(ExrHeaders, ChannelInfoEscapesNamesAndKeepsTheFirstRecord) {
  ChannelInfoMap map;
  // The name holds a quote and a backslash, both of which need escaping in JSON. The flags have
  // the top bit set, so the number 2147483649 would not fit a signed 32-bit integer.
  map.insert("a\"b\\c", {5, 0, 0x80000001u, 2});
  // A second insert under the same name is ignored: alias 5 is expected below, not 6.
  map.insert("a\"b\\c", {6, 1, 0, 2});
  map.insert("plain", {7, 2, 2, 1});
  const ChannelInfoMap back = ChannelInfoMap::fromJson(map.toJson());
  ASSERT_EQ(2u, back.entries().size());
  ASSERT_TRUE(back.find("a\"b\\c"));
  EXPECT_EQ(5, back.find("a\"b\\c")->alias);
  EXPECT_EQ(0x80000001u, back.find("a\"b\\c")->flags);
  EXPECT_EQ(2, back.find("plain")->index);

  struct Row {
    const char* json;
    size_t records;
    int32_t type;
  };
  // A record without a type gets 7. 2.0 counts as an integer while 2.5 does not, and 4294967296 is
  // one more than the flags can hold. A bad record is dropped without an error, and text that is
  // not JSON gives an empty map.
  const Row rows[] = {{"not json", 0, 0},
                      {R"({"x":{"alias":1,"index":2,"flags":3}})", 1, 7},
                      {R"({"x":{"alias":1,"index":2.0,"flags":3,"type":4}})", 1, 4},
                      {R"({"x":{"alias":1,"index":2.5,"flags":3}})", 0, 0},
                      {R"({"x":{"alias":1,"index":2,"flags":4294967296}})", 0, 0},
                      {R"({"x":3})", 0, 0}};
  for (const Row& row : rows) {
    const ChannelInfoMap m = ChannelInfoMap::fromJson(row.json);
    ASSERT_EQ(row.records, m.entries().size()) << row.json;
    // With no records expected there is no entries()[0] to look at.
    if (row.records) {
      EXPECT_EQ(row.type, m.entries()[0].second.type) << row.json;
    }
  }
}

TEST_F(ExrTest, FailuresComeBackAsErrors) {
  ExrFile file(0);
  const KUtils::ErrorCode empty = file.Open("", nullptr);
  EXPECT_EQ(1, empty.getErrorCode(0));
  EXPECT_NE(std::string::npos, errorText(empty).find("Empty filepath"));
  // The receiver is a temporary that lives until the end of the full expression, long enough for
  // the call.
  EXPECT_NE(std::string::npos, errorText(file.ParseFile(*std::make_unique<Receiver>(), 0)).find("File not opened"));

  const std::string text = path("text.exr");
  // The temporary stream is closed at the end of the statement, so the text is on disk before Open
  // reads it.
  std::ofstream(text) << "not an image at all";
  EXPECT_NE(std::string::npos, errorText(file.Open(text.c_str(), nullptr)).find("Error opening OpenExr file"));

  // A written file cut short fails to open or to parse, never crashes.
  KUtils::KLRegionData region;
  makeRender(region, 37, 23);
  const std::string good = path("good.exr");
  {
    ExrFile writer(0);
    writeRender(writer, good, region, 16);
  }
  const auto size = std::filesystem::file_size(good);
  // Half the file, nearly all of it, and 40 bytes, which leaves barely the start of the header.
  // Damage may therefore be found by either Open or ParseFile.
  for (const auto keep : {size / 2, size - 10, uintmax_t{40}}) {
    const std::string cut = path("cut.exr");
    std::filesystem::copy_file(good, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, keep);
    ExrFile reader(0);
    Receiver r;
    KUtils::ErrorCode e = reader.Open(cut.c_str(), nullptr);
    // Parsing is tried only after a successful Open, and one failure from either step is enough.
    if (!e) e = reader.ParseFile(r, 0);
    EXPECT_TRUE(e) << keep;
  }

  // A region of another size than the image is refused.
  ExrFile other(0);
  ASSERT_FALSE(other.Create(path("other.exr").c_str(), nullptr));
  // The image is 40 wide but the region 37. The channels are still accepted, since the sizes are
  // compared only when the region is written.
  ASSERT_FALSE(other.WTResolution(40, 23, 1.0f));
  ASSERT_FALSE(other.WTChannelInfo(&region));
  EXPECT_NE(std::string::npos, errorText(other.WTRegion(&region, 0, 0, 0, nullptr)).find("does not match the image"));

  // A file that cannot be created keeps failing; nothing is written.
  ExrFile missing(0);
  // Create reports success even though the directory does not exist; the file is opened later, in
  // WTRegion, where the error then appears.
  ASSERT_FALSE(missing.Create(path("no/such/dir/x.exr").c_str(), nullptr));
  ASSERT_FALSE(missing.WTResolution(37, 23, 1.0f));
  ASSERT_FALSE(missing.WTChannelInfo(&region));
  // The second attempt must give the same error, so a failed open may not leave the writer looking
  // ready.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(std::string::npos, errorText(missing.WTRegion(&region, 0, 0, 0, nullptr)).find("Error creating OpenExr file"));
  }
  ExrFile tiled(1);
  ASSERT_FALSE(tiled.Create(path("t.exr").c_str(), nullptr));
  ASSERT_FALSE(tiled.WTResolution(37, 23, 1.0f));
  // A last argument of 1 asks for a variable tile size. It is accepted here and refused at the
  // region write.
  ASSERT_FALSE(tiled.WTTileInfo(16, 16, 1));
  ASSERT_FALSE(tiled.WTChannelInfo(&region));
  EXPECT_NE(std::string::npos,
            errorText(tiled.WTRegion(&region, 0, 0, 0, nullptr)).find("Tiled OpenExr does not support variable bucket size"));
}

// Files made with plain OpenEXR: channel names become render channels.
void writePlain(const std::string& name, const std::vector<std::string>& channels, int w, int h) {
  // Channels are matched to planes by name. This matters because an OpenEXR channel list sorts
  // itself by name, whatever the order of insertion.
  Imf::Header header(w, h);
  for (const std::string& c : channels) header.channels().insert(c, Imf::Channel(Imf::FLOAT));
  // The planes get their full size at once: the slices below keep pointers into them, which must
  // stay valid until writePixels returns.
  std::vector<std::vector<float>> planes(channels.size(), std::vector<float>(static_cast<size_t>(w * h)));
  Imf::FrameBuffer frame;
  for (size_t i = 0; i < channels.size(); ++i) {
    // Plane i holds i * 100 + p, so with 15 pixels the planes do not overlap in value.
    for (size_t p = 0; p < planes[i].size(); ++p) planes[i][p] = static_cast<float>(i * 100 + p);
    frame.insert(channels[i], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[i].data()), 4, 4 * static_cast<size_t>(w)));
  }
  Imf::OutputFile out(name.c_str(), header);
  out.setFrameBuffer(frame);
  out.writePixels(h);
}

// Groups are compared in the order the reader delivers them, with type and alias worked out from
// the channel names alone, as these files have no record of channels.
TEST_F(ExrTest, PlainFilesGroupByChannelNames) {
  struct Row {
    std::vector<std::string> channels;
    std::vector<std::tuple<std::string, int32_t, int32_t>> groups;  // name, type, alias
  };
  // The part before the last dot names the group and the letters after it decide the type: R, G, B
  // give a Color (2), X, Y, Z give type 5 and X, Y a Vector2 (3). Incomplete colours shrink, so G
  // and B make a two-float element. Z means depth with alias 117, other named groups here get
  // 1000, and KeloAlpha becomes a three-float alpha from one channel.
  const Row rows[] = {
      {{"R", "G", "B", "A"}, {{"RGB color", 2, 126}, {"Alpha", 2, 125}}},
      {{"diffuse.R", "diffuse.G", "diffuse.B"}, {{"diffuse", 2, 1000}}},
      {{"normal.X", "normal.Y", "normal.Z"}, {{"normal", 5, 1000}}},
      {{"uv.X", "uv.Y"}, {{"uv", 3, 1000}}},
      {{"depth.Z", "Z"}, {{"Z", 1, 117}, {"depth.Z", 1, 117}}},
      {{"Y"}, {{"RGB color", 1, 126}}},
      {{"G", "B"}, {{"RGB color", 3, 126}}},
      {{"x.B"}, {{"x", 1, 1000}}},
      {{"KeloAlpha"}, {{"KeloAlpha", 2, 125}}},
  };
  for (const Row& row : rows) {
    const std::string name = path("plain.exr");
    writePlain(name, row.channels, 5, 3);
    ExrFile reader(0);
    ASSERT_FALSE(reader.Open(name.c_str(), nullptr));
    Receiver r;
    const KUtils::ErrorCode e = reader.ParseFile(r, 0);
    ASSERT_FALSE(e) << errorText(e);
    ASSERT_EQ(row.groups.size(), r.channels.size()) << row.channels[0];
    for (size_t i = 0; i < row.groups.size(); ++i) {
      const auto& [group, type, alias] = row.groups[i];
      EXPECT_EQ(group, r.channels[static_cast<int32_t>(i)].name) << row.channels[0];
      EXPECT_EQ(type, r.channels[static_cast<int32_t>(i)].type) << group;
      EXPECT_EQ(alias, r.channels[static_cast<int32_t>(i)].alias) << group;
      // Every group's data holds its components and nothing more.
      const size_t floats = static_cast<size_t>(KUtils::channelElementSize(type)) / 4 * 15;
      EXPECT_EQ(floats, r.images[static_cast<int32_t>(i)].size()) << group;
    }
  }
  // A lone Y lands in the first slot of its one-float element.
  const std::string name = path("y.exr");
  writePlain(name, {"Y"}, 5, 3);
  ExrFile reader(0);
  ASSERT_FALSE(reader.Open(name.c_str(), nullptr));
  Receiver r;
  ASSERT_FALSE(reader.ParseFile(r, 0));
  // Pixel 7 of plane 0 was written as 0 * 100 + 7.
  EXPECT_EQ(7.0f, r.images[0][7]);
}

TEST(ExrFetch, ReplicationInterpolationAndBlocks) {
  ExrFileData data(false);
  data.width = 9, data.height = 6;
  KUtils::ChannelBuffer table;
  // Blocks of 64 bytes (16 floats) end inside rows of 9.
  table.init(4, 64);
  // 9 * 6 elements, each holding its own index, so a copied value tells which source pixel it came
  // from.
  table.setCount(54);
  for (int32_t i = 0; i < 54; ++i) {
    const float v = static_cast<float>(i);
    table.write(i, 1, &v);
  }
  std::vector<float> out(5 * 3);
  // The rectangle is x0, y0, x1, y1 with exclusive ends: 5 columns by 3 rows. The first value is 2
  // * 9 + 3 = 21. Row 3 covers elements 27 to 35 and crosses the block boundary at 32, so a row
  // cannot be copied as one contiguous piece.
  data.copyRegionChannel(table, 1, RegionTest::rect(3, 2, 8, 5), reinterpret_cast<uint8_t*>(out.data()), 4, 0);
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(static_cast<float>((2 + r) * 9 + 3 + x), out[static_cast<size_t>(r * 5 + x)]);
  }
  // Odd x0 and width, replicated and as integers: column x0 + j takes
  // source column (x0 + j) / 2 of row y / 2.
  for (const auto& [type, flags] : {std::pair{1, 0x50u}, std::pair{4, 0x10u}}) {
    data.copyRegionChannel(table, type, RegionTest::rect(3, 2, 8, 5), reinterpret_cast<uint8_t*>(out.data()), 4, flags);
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t j = 0; j < 5; ++j) {
        // Integer division before the multiplication matters. For r = 1 and j = 2 the target is
        // (5, 3), so the source is row 1, column 2: 1 * 9 + 2 = 11.
        ASSERT_EQ(static_cast<float>((2 + r) / 2 * 9 + (3 + j) / 2), out[static_cast<size_t>(r * 5 + j)]) << type;
      }
    }
  }
  // Bilinear: the corner pixel equals the source corner, the right edge
  // repeats the last source column.
  std::vector<float> row(9);
  // A float channel with 0x10 alone is interpolated. A width of 9 leaves 9 / 2 = 4 source columns,
  // so target column 8, which halves to 4, is held at column 3.
  data.copyRegionChannel(table, 1, RegionTest::rect(0, 0, 9, 1), reinterpret_cast<uint8_t*>(row.data()), 4, 0x10);
  EXPECT_EQ(0.0f, row[0]);
  EXPECT_EQ(3.0f, row[8]);
}

TEST(ExrFetch, FloatsToHalfInPlace) {
  float values[3] = {1.0f, 0.0f, -0.0f};
  // FLOAT output needs no conversion, so the values must be left as they are.
  convertFloatsToHalf(Imf::FLOAT, values, 3);
  EXPECT_EQ(1.0f, values[0]);
  convertFloatsToHalf(Imf::HALF, values, 3);
  uint16_t bits[3];
  // Each half sits in the first two bytes of its old 4-byte slot, so the element spacing does not
  // change. memcpy reads it without breaking aliasing rules.
  for (int i = 0; i < 3; ++i) std::memcpy(&bits[i], &values[i], 2);
  EXPECT_EQ(0x3C00, bits[0]);
  EXPECT_EQ(0x0000, bits[1]);
  // Only the sign bit is set: negative zero must keep its sign when converted.
  EXPECT_EQ(0x8000, bits[2]);
}

TEST(ExrFetch, LinesPerChunkFollowsTheCompressionBlocks) {
  struct Row {
    int32_t width, height;
    Imf::Compression compression;
    int32_t lines;
  };
  // The line count is rounded up to whole compression blocks and then limited to the image height.
  // 174 lines become 11 * 16 = 176 for ZIP and 256 for DWAB, while ZIPS, with one line per block,
  // stays at 174. PIZ is cut to the height of 100. A very wide image still gets one line, and a
  // width of 0 gives the full height.
  const Row rows[] = {{1000, 400, Imf::ZIP_COMPRESSION, 176},  {1000, 400, Imf::ZIPS_COMPRESSION, 174},
                      {1000, 400, Imf::DWAB_COMPRESSION, 256}, {1000, 100, Imf::PIZ_COMPRESSION, 100},
                      {200000, 50, Imf::NO_COMPRESSION, 1},    {0, 5, Imf::ZIP_COMPRESSION, 5}};
  for (const Row& row : rows) {
    EXPECT_EQ(row.lines, exrLinesPerChunk(row.width, row.height, row.compression)) << row.width << " " << row.compression;
  }
}

// Colour corrections of the EXR writer: the mode, the row source and the
// second (alpha) row each corrected row is handed.
std::vector<RegionTest::RecordingCorrection::Apply> writeCorrectedExr(const std::string& name,
                                                                     const KUtils::KLRegionData& region) {
  // Lives only as long as this call, so its record of applied rows is handed back by value.
  RegionTest::RecordingCorrection correction(CorrectedRegion::kOffset);
  KUtils::ColCor* const corrections[] = {&correction};
  ExrFile file(0);
  // EXPECT is used throughout because the ASSERT macros cannot be used in a function that returns
  // a value.
  EXPECT_FALSE(file.setColorCorrections(1, 1, corrections));
  EXPECT_FALSE(file.Create(name.c_str(), nullptr));
  EXPECT_FALSE(file.WriteHeader(32));
  EXPECT_FALSE(file.WTResolution(region.getWidth(), region.getHeight(), 1.0f));
  EXPECT_FALSE(file.WTRenderRegion({-1, 0, 0, 0, 0}));
  EXPECT_FALSE(file.WTChannelInfo(&region));
  const KUtils::ErrorCode e = file.WTRegion(&region, 0, 1, 0, nullptr);
  EXPECT_FALSE(e) << errorText(e);
  EXPECT_FALSE(file.Close());
  return correction.applies;
}

TEST_F(ExrTest, CorrectionModeAndRowSource) {
  using CorrectedRegion::channelElement;
  using CorrectedRegion::kH;
  using CorrectedRegion::kW;
  const KUtils::Color zero{};
  struct Case {
    // Shown through SCOPED_TRACE, so a failure tells which case was running.
    const char* label;
    uint32_t otherFlags;  // of the alias-153 channel
    int32_t mapping;      // the colour source's answer, -1 without one
    int32_t rgbMode;
    bool otherWritten;
    KUtils::Color rgbRow1, otherRow1;  // first colour of row 1 handed over
  };
  // Row 1 begins at element kW, hence channelElement(c, kW). The flags on the third channel decide
  // the mode used for RGB and whether that channel is written. A colour source answering 0 leaves
  // the rows as stored; answering 1 makes them zero.
  const Case cases[] = {
      {"an alias-153 channel makes RGB mode 4", 0, -1, 4, true, channelElement(0, kW), channelElement(2, kW)},
      {"flag 0x100 on it: mode 1", 0x100, -1, 1, true, channelElement(0, kW), channelElement(2, kW)},
      {"flag 0x200 on it: mode 1, not written", 0x200, -1, 1, false, channelElement(0, kW), zero},
      {"source 0 reads the channel", 0, 0, 4, true, channelElement(0, kW), channelElement(2, kW)},
      {"source 1: zero rows", 0, 1, 4, true, zero, zero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KUtils::KLRegionData region;
    CorrectedRegion::makeCorrectedRegion(region, 0, c.otherFlags);
    RegionTest::ColorSource source(c.mapping);
    // A mapping of -1 means no source is attached. When there is one, it is removed again below,
    // before it goes out of scope, so the region keeps no pointer to it.
    if (c.mapping >= 0) region.addInterface(&source, 0);
    const auto applies = writeCorrectedExr(path("corrected.exr"), region);
    if (c.mapping >= 0) region.removeInterface(&source);
    // RGB rows, then the alias-153 channel's rows.
    ASSERT_EQ(size_t{c.otherWritten ? 2u * kH : 1u * kH}, applies.size());
    for (int32_t r = 0; r < kH; ++r) {
      const auto& a = applies[static_cast<size_t>(r)];
      EXPECT_EQ(c.rgbMode, a.mode);
      EXPECT_EQ(r, a.y);
      EXPECT_EQ(kW, a.count);
      ASSERT_TRUE(a.withAlphas);
      // The second row handed over comes from the stored alpha, channel 1, in every case, also
      // when the colour source turns the colours to zero.
      EXPECT_EQ(channelElement(1, r * kW), a.firstAlpha);
    }
    EXPECT_EQ(c.rgbRow1, applies[1].first);
    if (c.otherWritten) {
      // With two rows per channel, entries 0 and 1 are RGB and entries 2 and 3 the other channel.
      // Its mode is 1 even where RGB has mode 4.
      EXPECT_EQ(1, applies[2].mode);
      EXPECT_EQ(c.otherRow1, applies[3].first);
    }
  }
}

// The variable is read once per process, so each value is tried in a fresh
// run of this test.
TEST_F(ExrTest, CorrectionRgbTooVariable) {
  // In this style the child starts the test program anew instead of continuing from a fork, so a
  // value cached in the parent cannot carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const CorrectedRegion::RgbTooCase& c : CorrectedRegion::kRgbTooCases) {
    // The statement runs in the child: it sets the variable before the first write, compares the
    // recorded rows and reports through the exit code, 0 when they hold. The child has run SetUp
    // itself, under its own process id, so the folder it deletes is not the parent's.
    EXPECT_EXIT(
        {
          setenv("KELO_KFB_COLOR_CORRECT_RGB_TOO", c.value, 1);
          KUtils::KLRegionData region;
          CorrectedRegion::makeCorrectedRegion(region, 0);
          RegionTest::ColorSource source(1);
          region.addInterface(&source, 0);
          const auto applies = writeCorrectedExr(path("rgb_too.exr"), region);
          const bool ok = CorrectedRegion::rgbTooRowsHold(applies, c.fromChannel);
          // Exiting skips TearDown.
          std::filesystem::remove_all(dir);
          std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.value;
  }
}

}  // namespace
