#include "kutils/imgfiles/klimg_bmp_buffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "kelo/resource_manager.h"
#include "kutils/imgfiles/klimg_image.h"
#include "kutils/klimg/klimg_format.h"
#include "kutils/threads/thread_manager.h"

namespace {

using imgtest::ScratchDir;
using KUtils::AColor;
using KUtils::KLImgBmpBuffer;
using KUtils::Vector2;

using PixelFn = std::function<AColor(int level, int x, int y)>;

// A klimg file of colour (and alpha) buckets of `bucket` pixels, written
// through the raw image file writer; `levels` > 1 stores mip levels too.
void writeKlimg(const std::string& path, int width, int height, int bucket, bool alpha, const PixelFn& pixel,
                int levels = 1) {
  RIFile file;
  ASSERT_FALSE(file.Create(path.c_str(), nullptr));
  ASSERT_FALSE(file.WriteHeader(0));
  ASSERT_FALSE(file.WTResolution(width, height, 1.0f));
  RIFileRegionChannelCallback colour(KUtils::ChannelType::Color, 126, KUtils::CharString("RGB color"), 1);
  RIFileRegionChannelCallback alphaChannel(KUtils::ChannelType::Color, 125, KUtils::CharString("Alpha"), 5);
  RegionChannelList channels;
  channels.append(&colour);
  if (alpha) channels.append(&alphaChannel);
  ASSERT_FALSE(file.WTChannelInfo(&channels));
  int w = width, h = height;
  for (int level = 0; level < levels; ++level) {
    for (int by = 0; by < h; by += bucket)
      for (int bx = 0; bx < w; bx += bucket) {
        const int bw = std::min(bucket, w - bx), bh = std::min(bucket, h - by);
        for (uint32_t channel = 0; channel < (alpha ? 2u : 1u); ++channel) {
          std::vector<float> block;
          for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
              const AColor c = pixel(level, bx + x, by + y);
              if (channel == 0) block.insert(block.end(), {c.color.r, c.color.g, c.color.b});
              else block.insert(block.end(), {c.alpha, c.alpha, c.alpha});
            }
          const uint32_t p[8] = {2, static_cast<uint32_t>(bx), static_cast<uint32_t>(by), static_cast<uint32_t>(bw),
                                 static_cast<uint32_t>(bh), 0, static_cast<uint32_t>(level), channel};
          ASSERT_FALSE(file._WT3Float(block.data(), p));
        }
      }
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  ASSERT_FALSE(file.Close());
}

AColor gradient(int, int x, int y) { return AColor{{x / 10.0f, y / 10.0f, 0.5f}, (x + y) % 2 ? 1.0f : 0.5f}; }

void expectColor(const AColor& want, const AColor& got, float tolerance = 1e-5f) {
  EXPECT_NEAR(want.color.r, got.color.r, tolerance);
  EXPECT_NEAR(want.color.g, got.color.g, tolerance);
  EXPECT_NEAR(want.color.b, got.color.b, tolerance);
  EXPECT_NEAR(want.alpha, got.alpha, tolerance);
}

int tagsAtLevel(const std::string& path, int level) {
  RIFile file;
  EXPECT_FALSE(file.Open(path.c_str(), nullptr));
  EXPECT_FALSE(file.ReadInfoTags(nullptr));
  int n = 0;
  for (int i = 0; i < file.tagCount(); ++i) {
    const auto& h = file.getTagInfo(i)->header;
    n += klimg::isChannelTag(h.type) && static_cast<int>(h.p[6]) == level;
  }
  (void)file.Close();
  return n;
}

class KLImgBuffer : public ::testing::Test {
 protected:
  ScratchDir dir;
  kelo::ResourceManager manager;
};

TEST_F(KLImgBuffer, PointLookupsAndEdges) {
  const std::string path = dir.file("g.klimg");
  writeKlimg(path, 10, 6, 4, true, gradient);
  KLImgBmpBuffer buffer(&manager, nullptr, false);
  expectColor(KLImgBmpBuffer::notLoaded(), buffer.lookupNearest({0.5f, 0.5f}, 0));
  ASSERT_FALSE(buffer.load(path.c_str(), nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(10, buffer.getWidth());
  EXPECT_EQ(6, buffer.getHeight());
  struct Case {
    float u, v;
    int wrap;
    int x, y;  // -1: the zero colour
  } cases[] = {
      {0.05f, 0.95f, 0, 0, 0},  // top left (v counts from the bottom)
      {1.0f, 0.5f, 0, 9, 3},    // u = 1 is the last column
      {1.5f, 0.5f, 0, -1, -1},  // outside without wrap
      {1.5f, 0.5f, 1, 5, 3},    // wrapped: column floor(0.5 x width)
      {1.5f, 0.5f, 3, -1, -1},  // v only wraps
      {0.35f, 0.0f, 0, 3, 5},   // v = 0 is the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << "," << c.v << " wrap " << c.wrap);
    expectColor(c.x < 0 ? AColor{} : gradient(0, c.x, c.y), buffer.lookupNearest({c.u, c.v}, c.wrap));
  }
  // Bilinear between two pixel centres.
  const AColor mid = buffer.lookupBilinear({0.2f, 1.0f - 0.5f / 6}, 0);
  EXPECT_NEAR(0.15f, mid.color.r, 1e-5f);
  EXPECT_NEAR(0.75f, mid.alpha, 1e-5f);
}

TEST_F(KLImgBuffer, ColourWithoutAlphaAndRefusedFiles) {
  const std::string path = dir.file("c.klimg");
  writeKlimg(path, 3, 3, 2, false, gradient);
  // As the bitmap manager makes it: empty until loaded.
  std::unique_ptr<KUtils::BmpFloatBuf> made(KUtils::createKLImgBmpBuffer(&manager, nullptr, false));
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(-1, made->getWidth());
  KUtils::BmpFloatBuf& buffer = *made;
  ASSERT_FALSE(buffer.load(path.c_str(), nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(1.0f, buffer.lookupNearest({0.5f, 0.5f}, 0).alpha);
  EXPECT_NEAR(0.1f, buffer.lookupNearest({0.5f, 0.5f}, 0).color.r, 1e-6f);

  // No colour channel: only alpha.
  const std::string alphaOnly = dir.file("a.klimg");
  {
    RIFile file;
    ASSERT_FALSE(file.Create(alphaOnly.c_str(), nullptr));
    ASSERT_FALSE(file.WriteHeader(0));
    ASSERT_FALSE(file.WTResolution(2, 2, 1.0f));
    RIFileRegionChannelCallback a(KUtils::ChannelType::Color, 125, KUtils::CharString("Alpha"), 5);
    RegionChannelList channels;
    channels.append(&a);
    ASSERT_FALSE(file.WTChannelInfo(&channels));
    ASSERT_FALSE(file.Close());
  }
  std::vector<uint8_t> cutPng = imgtest::makePng(imgtest::PngSpec{});
  cutPng.resize(cutPng.size() - 20);
  imgtest::writeBytes(dir.file("cut.png"), cutPng);
  struct Case {
    const char* name;
    std::string file;
    int code;  // 0: any error
  } cases[] = {
      {"missing", dir.file("none.png"), 0},
      {"no-colour", alphaOnly, 3},
      {"unreadable-source", dir.file("cut.png"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KLImgBmpBuffer refused(&manager, nullptr, false);
    const int code = refused.load(c.file.c_str(), nullptr, nullptr, nullptr, 0).getErrorCode(0);
    if (c.code) {
      EXPECT_EQ(c.code, code);
    }
    else EXPECT_NE(0, code);  // the reader's own error
    expectColor(KLImgBmpBuffer::notLoaded(), refused.lookupBilinear({0.5f, 0.5f}, 0));
  }
  // A cut klimg file is refused with "error reading file" or "error in file
  // format", or, cut behind its last whole tag (the reader then finds the
  // tags by scanning), gives what those tags hold and zeros elsewhere.
  const std::vector<uint8_t> whole = imgtest::readBytes(path);
  const std::string cut = dir.file("cut.klimg");
  int refusedCount = 0;
  for (size_t size = 4; size < whole.size(); size += 7) {
    imgtest::writeBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)));
    KLImgBmpBuffer part(&manager, nullptr, false);
    const int code = part.load(cut.c_str(), nullptr, nullptr, nullptr, 0).getErrorCode(0);
    EXPECT_TRUE(code == 0 || code == 2 || code == 3) << size << ": " << code;
    refusedCount += code != 0;
    if (code == 0) {
      const AColor c = part.lookupNearest({0.9f, 0.1f}, 0);
      EXPECT_TRUE(c.color.r == 0.0f || c.color.r == gradient(0, 2, 2).color.r) << size;
    }
  }
  EXPECT_GT(refusedCount, 0);
  // A failed conversion leaves no klimg file, partial or not.
  EXPECT_FALSE(std::filesystem::exists(dir.file("cut.png.klimg")));
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("")))
    EXPECT_EQ(std::string::npos, entry.path().string().find(".tmp-")) << entry.path();
}

// Replaces every run of the 32-bit words `from` (as the host stores them)
// in `bytes` by `to`, of the same length; returns how many were replaced.
int replaceWords(std::vector<uint8_t>& bytes, const std::vector<uint32_t>& from, const std::vector<uint32_t>& to) {
  const size_t size = from.size() * 4;
  int replaced = 0;
  for (size_t at = 0; at + size <= bytes.size(); ++at)
    if (std::memcmp(&bytes[at], from.data(), size) == 0) {
      std::memcpy(&bytes[at], to.data(), size);
      ++replaced;
    }
  return replaced;
}

TEST_F(KLImgBuffer, BucketClaimingMoreThanItsDataReadsZerosWithoutItsSize) {
  // A 3 x 5 image of one bucket, whose size and resolution are then raised
  // to 3000 x 3000 (in the tag headers and in the file's tag index) with its
  // 15 pixels left as they are.
  const std::string path = dir.file("claims.klimg");
  writeKlimg(path, 3, 5, 8, false, gradient);
  std::vector<uint8_t> bytes = imgtest::readBytes(path);
  const uint32_t one = std::bit_cast<uint32_t>(1.0f);
  EXPECT_EQ(2, replaceWords(bytes, {3, 5, one}, {3000, 3000, one}));
  EXPECT_EQ(2, replaceWords(bytes, {2, 0, 0, 3, 5, 0, 0, 0}, {2, 0, 0, 3000, 3000, 0, 0, 0}));
  imgtest::writeBytes(path, bytes);

  KLImgBmpBuffer buffer(&manager, nullptr, false);
  ASSERT_FALSE(buffer.load(path.c_str(), nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(3000, buffer.getWidth());
  expectColor(AColor{{0, 0, 0}, 1}, buffer.lookupNearest({0.0001f, 0.9999f}, 0));  // no alpha: opaque
  EXPECT_EQ(1, manager.counters().loads);
  EXPECT_EQ(0, manager.counters().loadedBytes);  // not 3000 x 3000 x 12 bytes
}

TEST_F(KLImgBuffer, OtherFormatsAreConvertedOnce) {
  imgtest::PngSpec spec;
  spec.width = 130;  // two buckets across, the second clipped
  spec.height = 3;
  spec.colorType = 6;
  const std::string png = dir.file("tex.png");
  imgtest::writeBytes(png, imgtest::makePng(spec));
  KLImgBmpBuffer buffer(&manager, nullptr, false);
  ASSERT_FALSE(buffer.load(png.c_str(), nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(png + ".klimg", buffer.path());
  ASSERT_TRUE(std::filesystem::exists(png + ".klimg"));
  auto expected = [](int x, int y) {
    return AColor{{imgtest::pattern(x, y, 0, 255) / 255.0f, imgtest::pattern(x, y, 1, 255) / 255.0f,
                   imgtest::pattern(x, y, 2, 255) / 255.0f},
                  imgtest::pattern(x, y, 3, 255) / 255.0f};
  };
  expectColor(expected(129, 2), buffer.lookupNearest({129.5f / 130, 0.5f / 3}, 0));
  expectColor(expected(3, 0), buffer.lookupNearest({3.5f / 130, 2.5f / 3}, 0));
  // The PNG changes; the existing klimg is used as it is.
  spec.colorType = 0;
  imgtest::writeBytes(png, imgtest::makePng(spec));
  KLImgBmpBuffer again(&manager, nullptr, false);
  ASSERT_FALSE(again.load(png.c_str(), nullptr, nullptr, nullptr, 0));
  expectColor(expected(129, 2), again.lookupNearest({129.5f / 130, 0.5f / 3}, 0));
}

TEST_F(KLImgBuffer, MipLevelsAreBuiltStoredAndFound) {
  const std::string path = dir.file("m.klimg");
  writeKlimg(path, 5, 4, 2, true, gradient);
  {
    KLImgBmpBuffer buffer(&manager, nullptr, false);
    ASSERT_FALSE(buffer.load(path.c_str(), nullptr, nullptr, nullptr, 0));
    const Vector2 uv{0.3f, 0.6f}, footprint{0.5f, 0.5f};
    // Before level preparation, and without stored levels when writing is
    // not allowed, a filtered lookup is the bilinear one.
    expectColor(buffer.lookupBilinear(uv, 1), buffer.lookupBox(uv, footprint, 1));
    buffer.prepareFiltering(1);
    EXPECT_FALSE(buffer.mipsReady());
    EXPECT_EQ(3, buffer.levelCount());
    expectColor(buffer.lookupBilinear(uv, 1), buffer.lookupBox(uv, footprint, 1));
    EXPECT_EQ(0, tagsAtLevel(path, 1));
  }
  KLImgBmpBuffer writer(&manager, nullptr, true);
  ASSERT_FALSE(writer.load(path.c_str(), nullptr, nullptr, nullptr, 0));
  writer.prepareFiltering(1);
  ASSERT_TRUE(writer.mipsReady());
  EXPECT_EQ(4, tagsAtLevel(path, 1));  // 3 x 2 pixels in buckets of 2: 2 buckets, colour and alpha
  EXPECT_EQ(2, tagsAtLevel(path, 2));
  // Level 1 pixel (2, 0) averages (4, 0), (0, 0) (wrapped), (4, 1), (0, 1).
  const AColor big = writer.lookupBox({5.0f / 6, 1.0f - 0.5f / 2}, {2.0f / 5, 2.0f / 4}, 0);
  EXPECT_NEAR((0.4f + 0.0f + 0.4f + 0.0f) / 4, big.color.r, 1e-5f);
  EXPECT_NEAR(0.75f, big.alpha, 1e-5f);

  // A later load finds the stored levels without writing.
  KLImgBmpBuffer reader(&manager, nullptr, false);
  ASSERT_FALSE(reader.load(path.c_str(), nullptr, nullptr, nullptr, 0));
  reader.prepareFiltering(1);
  EXPECT_TRUE(reader.mipsReady());
  expectColor(big, reader.lookupBox({5.0f / 6, 1.0f - 0.5f / 2}, {2.0f / 5, 2.0f / 4}, 0));

  // A 1 x N image has two levels.
  const std::string thin = dir.file("thin.klimg");
  writeKlimg(thin, 1, 7, 4, false, gradient);
  KLImgBmpBuffer narrow(&manager, nullptr, false);
  ASSERT_FALSE(narrow.load(thin.c_str(), nullptr, nullptr, nullptr, 0));
  narrow.prepareFiltering(1);
  EXPECT_EQ(2, narrow.levelCount());
}

// The stored pixels of one mip level: 3 floats of colour and 1 of alpha a
// pixel, from the tags of channels 0 and 1 read one after another.
class StoredLevelReader : public RIFileCallback {
 public:
  StoredLevelReader(int level, int width, int height)
      : level_(level), width_(width), colour(static_cast<size_t>(width) * height * 3, -1.0f),
        alpha(static_cast<size_t>(width) * height, -1.0f) {}
  bool setImageData(KUtils::MBVTable& data, int32_t count, int32_t channel, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t, int32_t level) override {
    if (level != level_ || count != w * h) return true;
    std::vector<float> values(static_cast<size_t>(count) * 3);
    data.read(0, count, values.data());
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) {
        const size_t at = static_cast<size_t>(y + j) * width_ + (x + i), from = (static_cast<size_t>(j) * w + i) * 3;
        if (channel == 0) std::copy_n(&values[from], 3, &colour[at * 3]);
        else alpha[at] = values[from];
      }
    return true;
  }

 private:
  const int level_, width_;

 public:
  std::vector<float> colour, alpha;
};

// Builds the mip levels of `path` through a buffer with a thread manager
// and checks each stored level bit for bit against the levels built here
// from level 0 read pixel by pixel (means of 2 x 2 pixels, wrapping at the
// far edges).
void expectMipLevelsOfPixelLookups(kelo::ResourceManager& manager, const std::string& path, int levels) {
  int width = 0, height = 0;
  std::vector<float> colour, alpha;
  {
    KLImgBmpBuffer sequential(&manager, nullptr, false);
    ASSERT_FALSE(sequential.load(path.c_str(), nullptr, nullptr, nullptr, 0));
    width = sequential.getWidth();
    height = sequential.getHeight();
    colour.resize(static_cast<size_t>(width) * height * 3);
    alpha.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const AColor c = sequential.lookupNearest({(x + 0.5f) / width, 1.0f - (y + 0.5f) / height}, 0);
        const size_t i = static_cast<size_t>(y) * width + x;
        colour[i * 3] = c.color.r, colour[i * 3 + 1] = c.color.g, colour[i * 3 + 2] = c.color.b;
        alpha[i] = c.alpha;
      }
  }
  std::unique_ptr<KUtils::ThreadManager> threads(KUtils::newThreadManager());
  KLImgBmpBuffer buffer(&manager, threads.get(), true);
  ASSERT_FALSE(buffer.load(path.c_str(), nullptr, nullptr, nullptr, 0));
  buffer.prepareFiltering(1);
  ASSERT_TRUE(buffer.mipsReady());
  ASSERT_EQ(levels, buffer.levelCount());
  // Level 0's tags were inflated on the thread manager's workers.
  EXPECT_GT(buffer.levelReadWorkers(), 0);

  RIFile file;
  ASSERT_FALSE(file.Open(buffer.path().c_str(), nullptr));
  int w = width, h = height;
  for (int level = 1; level < levels; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const int aw = w, ah = h;
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    std::vector<float> nextColour(static_cast<size_t>(w) * h * 3), nextAlpha(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int x0 = 2 * x, y0 = 2 * y, x1 = x0 + 1 >= aw ? 0 : x0 + 1, y1 = y0 + 1 >= ah ? 0 : y0 + 1;
        const size_t a = static_cast<size_t>(y0) * aw + x0, b = static_cast<size_t>(y0) * aw + x1,
                     c = static_cast<size_t>(y1) * aw + x0, d = static_cast<size_t>(y1) * aw + x1;
        const size_t i = static_cast<size_t>(y) * w + x;
        for (size_t k = 0; k < 3; ++k)
          nextColour[i * 3 + k] = (colour[a * 3 + k] + colour[b * 3 + k] + colour[c * 3 + k] + colour[d * 3 + k]) * 0.25f;
        nextAlpha[i] = (alpha[a] + alpha[b] + alpha[c] + alpha[d]) * 0.25f;
      }
    colour = std::move(nextColour);
    alpha = std::move(nextAlpha);
    StoredLevelReader stored(level, w, h);
    ASSERT_FALSE(file.ParseFile(stored, 0));
    EXPECT_EQ(colour, stored.colour);
    EXPECT_EQ(alpha, stored.alpha);
  }
  (void)file.Close();
}

TEST_F(KLImgBuffer, MipLevelsFromTheThreadedReadEqualThoseFromPixelLookups) {
  imgtest::PngSpec spec;
  spec.width = 300;  // 3 x 2 buckets, the last column and row clipped
  spec.height = 140;
  spec.colorType = 6;
  const std::string png = dir.file("mips.png");
  imgtest::writeBytes(png, imgtest::makePng(spec));
  {
    SCOPED_TRACE("converted PNG");
    expectMipLevelsOfPixelLookups(manager, png, 9);
  }
  // A bucket whose colour tag comes twice: the later one holds, as in the
  // bucket-by-bucket lookups.
  const std::string twice = dir.file("twice.klimg");
  writeKlimg(twice, 20, 12, 8, true, gradient);
  {
    RIFile file;
    ASSERT_FALSE(file.OpenForUpdate(twice.c_str(), nullptr));
    ASSERT_FALSE(file.ReadInfoTags(nullptr));
    std::vector<float> other(8 * 8 * 3, 0.25f);
    const uint32_t p[8] = {2, 8, 0, 8, 8, 0, 0, 0};
    ASSERT_FALSE(file._WT3Float(other.data(), p));
    ASSERT_FALSE(file.Close());
  }
  {
    SCOPED_TRACE("repeated tag");
    expectMipLevelsOfPixelLookups(manager, twice, 5);
  }
  // Buckets of an odd height, read two bucket rows at a time, and an odd
  // image height: level 1's last row takes level 0's first row, read with
  // the first band.
  const std::string odd = dir.file("odd.klimg");
  writeKlimg(odd, 21, 37, 7, true, gradient);
  SCOPED_TRACE("odd bucket and image heights");
  expectMipLevelsOfPixelLookups(manager, odd, 6);
}

// Links planted at every temporary name a process could predict, aimed at
// a file the conversion must not touch.
void plantLinks(const std::string& beside, const std::string& target) {
  for (int serial = 0; serial < 200; ++serial) {
    std::error_code ignored;
    std::filesystem::create_symlink(target, beside + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial),
                                    ignored);
  }
}

// A whole-image read holds the claimed size before the tags arrive: a file
// of one small tag that claims a million pixels a side is refused before
// anything is allocated, and one whose bytes can fill its size is read.
TEST_F(KLImgBuffer, AWholeImageReadRefusesASizeItsDataCouldNotFill) {
  struct ClaimCase {
    const char* name;
    uint32_t side;
    bool read;
  };
  for (const ClaimCase& c : {ClaimCase{"claims.klimg", 1000000, false}, ClaimCase{"fits.klimg", 4, true}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    {
      RIFile file;
      ASSERT_FALSE(file.Create(path.c_str(), nullptr));
      ASSERT_FALSE(file.WriteHeader(0));
      ASSERT_FALSE(file.WTResolution(static_cast<int>(c.side), static_cast<int>(c.side), 1.0f));
      RIFileRegionChannelCallback colour(KUtils::ChannelType::Color, 126, KUtils::CharString("RGB color"), 1);
      RegionChannelList channels;
      channels.append(&colour);
      ASSERT_FALSE(file.WTChannelInfo(&channels));
      const std::vector<float> block(4 * 4 * 3, 0.5f);
      const uint32_t p[8] = {2, 0, 0, 4, 4, 0, 0, 0};
      ASSERT_FALSE(file._WT3Float(block.data(), p));
      ASSERT_FALSE(file.Close());
    }
    IMGINFO info{};
    EXPECT_EQ(KUtils::LoadKLImgHeader(path.c_str(), &info).getErrorCode(0), c.read ? 0 : 3);  // 3: error in file format
    imgtest::RecordingBuffer image;
    EXPECT_EQ(KUtils::LoadKLImgFile(path.c_str(), &image, &info).getErrorCode(0), c.read ? 0 : 3);  // 3: error in file format
    if (c.read) {
      EXPECT_EQ(info.width, 4);
    }
  }
}

TEST_F(KLImgBuffer, TemporariesNeverWriteThroughAPlantedLink) {
  const std::string sentinel = dir.file("sentinel");
  imgtest::writeBytes(sentinel, {'k', 'e', 'e', 'p'});
  imgtest::PngSpec spec;
  spec.width = 4;
  spec.height = 4;
  const std::string png = dir.file("planted.png");
  imgtest::writeBytes(png, imgtest::makePng(spec));
  plantLinks(png + ".klimg", sentinel);
  const std::string klimg = dir.file("planted_m.klimg");
  writeKlimg(klimg, 5, 4, 2, true, gradient);
  plantLinks(klimg, sentinel);

  KLImgBmpBuffer converted(&manager, nullptr, false);
  ASSERT_FALSE(converted.load(png.c_str(), nullptr, nullptr, nullptr, 0));
  KLImgBmpBuffer writer(&manager, nullptr, true);
  ASSERT_FALSE(writer.load(klimg.c_str(), nullptr, nullptr, nullptr, 0));
  writer.prepareFiltering(1);
  EXPECT_TRUE(writer.mipsReady());
  EXPECT_EQ(imgtest::readBytes(sentinel), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST(KLImgBufferConcurrency, LookupsOnManyThreadsWithEviction) {
  ScratchDir dir;
  const std::string path = dir.file("big.klimg");
  writeKlimg(path, 64, 64, 8, true, gradient);
  kelo::ResourceManager manager(8 * 8 * 12 * 4);  // room for a few buckets only
  KLImgBmpBuffer buffer(&manager, nullptr, false);
  ASSERT_FALSE(buffer.load(path.c_str(), nullptr, nullptr, nullptr, 0));
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const int x = (i * 7 + t * 13) % 64, y = (i * 11 + t * 5) % 64;
        const AColor c = buffer.lookupNearest({(x + 0.5f) / 64, 1.0f - (y + 0.5f) / 64}, 0);
        const AColor want = gradient(0, x, y);
        wrong[static_cast<size_t>(t)] += c.color.r != want.color.r || c.color.g != want.color.g || c.alpha != want.alpha;
      }
    });
  for (auto& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(0, w);
  EXPECT_GT(manager.counters().unloads, 0);
}

}  // namespace
