#include "kutils/imgfiles/bmp_tga.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kutils/imgfiles/image_dispatch.h"

namespace {

using imgtest::RecordingBuffer;
using imgtest::ScratchDir;

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// A BMP of the given depth; pixel bytes come from `pixel(x, y, byte)`,
// palette entry i is (i, 2i, 3i, 255 - i) as blue, green, red, fourth.
std::vector<uint8_t> makeBmp(int width, int height, int bits, int colors, int (*pixel)(int x, int y)) {
  const int tableEntries = bits <= 8 ? (colors ? colors : 1 << bits) : 0;
  const size_t rowBytes = static_cast<size_t>((bits * width + 31) / 32 * 4);
  const int rows = height < 0 ? -height : height;
  const size_t offset = 54 + static_cast<size_t>(tableEntries) * 4;
  std::vector<uint8_t> b(offset + rowBytes * static_cast<size_t>(rows), 0);
  b[0] = 'B', b[1] = 'M';
  put32(b, 2, static_cast<uint32_t>(b.size()));
  put32(b, 10, static_cast<uint32_t>(offset));
  put32(b, 14, 40);
  put32(b, 18, static_cast<uint32_t>(width));
  put32(b, 22, static_cast<uint32_t>(height));
  put16(b, 26, 1);
  put16(b, 28, static_cast<uint32_t>(bits));
  put32(b, 46, static_cast<uint32_t>(colors));
  for (int i = 0; i < tableEntries; ++i) {
    b[54 + static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i);
    b[55 + static_cast<size_t>(i) * 4] = static_cast<uint8_t>(2 * i);
    b[56 + static_cast<size_t>(i) * 4] = static_cast<uint8_t>(3 * i);
    b[57 + static_cast<size_t>(i) * 4] = static_cast<uint8_t>(255 - i);
  }
  for (int r = 0; r < rows; ++r) {
    const int y = height < 0 ? r : rows - 1 - r;
    uint8_t* row = &b[offset + rowBytes * static_cast<size_t>(r)];
    for (int x = 0; x < width; ++x) {
      const int v = pixel(x, y);
      if (bits >= 24) {
        for (int c = 0; c < bits / 8; ++c) row[x * (bits / 8) + c] = static_cast<uint8_t>(v + c * 10);
      } else {
        const int bit = x * bits;
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
      }
    }
  }
  return b;
}

int tgaGradient(int x, int y) { return x * 16 + y; }
int oddBits(int x, int y) { return (x + y) % 2; }
int nibbles(int x, int y) { return (x * 3 + y) % 16; }

using imgtest::k;

TEST(BmpReader, DepthsAndRowOrders) {
  RecordingBuffer buffer;
  IMGINFO info;
  {
    const auto bmp = makeBmp(3, -2, 24, 0, tgaGradient);  // top row first, rows of 12 bytes
    ASSERT_FALSE(LoadBMPArray(bmp.data(), bmp.size(), &buffer, &info));
    EXPECT_EQ(2, info.height);
    EXPECT_EQ(3, info.channels);
    EXPECT_EQ(0, info.bgrOrder);
    const KUtils::AColor c = buffer.pixel(2, 1);  // bytes blue, green, red = v, v+10, v+20
    EXPECT_FLOAT_EQ(k(tgaGradient(2, 1) + 20), c.color.r);
    EXPECT_FLOAT_EQ(k(tgaGradient(2, 1)), c.color.b);
    EXPECT_FLOAT_EQ(1.0f, c.alpha);
  }
  {
    const auto bmp = makeBmp(33, 2, 1, 0, oddBits);  // rows of 8 bytes
    ASSERT_FALSE(LoadBMPArray(bmp.data(), bmp.size(), &buffer, &info));
    EXPECT_EQ(0, info.channels);
    for (int x : {0, 1, 32}) {
      const int index = oddBits(x, 1);
      EXPECT_FLOAT_EQ(k(3 * index), buffer.pixel(x, 1).color.r) << x;
      EXPECT_FLOAT_EQ(k(255 - index), buffer.pixel(x, 1).alpha) << x;
    }
  }
  {
    const auto bmp = makeBmp(5, 3, 4, 0, nibbles);
    ASSERT_FALSE(LoadBMPArray(bmp.data(), bmp.size(), &buffer, &info));
    EXPECT_FLOAT_EQ(k(2 * nibbles(3, 2)), buffer.pixel(3, 2).color.g);
  }
  {
    // Indices past a short colour table read as black.
    const auto bmp = makeBmp(4, 1, 8, 2, tgaGradient);
    ASSERT_FALSE(LoadBMPArray(bmp.data(), bmp.size(), &buffer, &info));
    EXPECT_FLOAT_EQ(k(255), buffer.pixel(0, 0).alpha);  // index 0: entry 0
    EXPECT_EQ(0.0f, buffer.pixel(2, 0).color.r);          // index 32: past the two entries
    EXPECT_EQ(1.0f, buffer.pixel(2, 0).alpha);
  }
  {
    const auto bmp = makeBmp(2, 2, 32, 0, [](int, int) { return 0; });
    ASSERT_FALSE(LoadBMPArray(bmp.data(), bmp.size(), &buffer, &info));
    EXPECT_FLOAT_EQ(k(30), buffer.pixel(1, 1).alpha);  // fourth byte as alpha
  }
}

// A one-row BMP, bottom row first: `headerSize` bytes of info header (the
// alpha mask at offset 52 when it is that long), the colour table, the row.
std::vector<uint8_t> bmpWith(uint32_t headerSize, int bits, int width, const std::vector<uint8_t>& table,
                             std::vector<uint8_t> row, uint32_t alphaMask = 0) {
  row.resize((row.size() + 3) / 4 * 4, 0);
  std::vector<uint8_t> b(14 + headerSize, 0);
  b[0] = 'B', b[1] = 'M';
  put32(b, 10, static_cast<uint32_t>(b.size() + table.size()));
  put32(b, 14, headerSize);
  put32(b, 18, static_cast<uint32_t>(width));
  put32(b, 22, 1);
  put16(b, 26, 1);
  put16(b, 28, static_cast<uint32_t>(bits));
  if (bits <= 8) put32(b, 46, static_cast<uint32_t>(table.size() / 4));
  if (headerSize >= 56) put32(b, 14 + 52, alphaMask);
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), row.begin(), row.end());
  return b;
}

// Fourth bytes of palette entries and 32-bit pixels are reserved in the
// ordinary layout: all 0 means opaque; any other value, or a declared alpha
// mask, makes them alpha. The table follows the header's own size.
TEST(BmpReader, ReservedBytesAndLongHeaders) {
  // Entries blue, green, red, fourth: (10, 20, 30, a0) and (40, 50, 60, a1).
  const auto table = [](uint8_t a0, uint8_t a1) { return std::vector<uint8_t>{10, 20, 30, a0, 40, 50, 60, a1}; };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int r1, g1, b1, alpha0, alpha1;  // pixel 1's colour, both pixels' alpha
  };
  const std::vector<Case> cases = {
      {"palette-zero-fourth", bmpWith(40, 8, 2, table(0, 0), {0, 1}), 60, 50, 40, 255, 255},
      {"palette-real-alpha", bmpWith(40, 8, 2, table(0, 128), {0, 1}), 60, 50, 40, 0, 128},
      {"palette-header-124", bmpWith(124, 8, 2, table(0, 0), {0, 1}), 60, 50, 40, 255, 255},
      {"palette-header-108", bmpWith(108, 4, 2, table(0, 0), {0x01}), 60, 50, 40, 255, 255},
      {"palette-header-124-alpha-mask", bmpWith(124, 8, 2, table(0, 0), {0, 1}, 0xFF000000u), 60, 50, 40, 0, 0},
      {"32-bit-zero-fourth", bmpWith(40, 32, 2, {}, {1, 2, 3, 0, 4, 5, 6, 0}), 6, 5, 4, 255, 255},
      {"32-bit-real-alpha", bmpWith(40, 32, 2, {}, {1, 2, 3, 0, 4, 5, 6, 9}), 6, 5, 4, 0, 9},
      {"32-bit-header-124", bmpWith(124, 32, 2, {}, {1, 2, 3, 0, 4, 5, 6, 0}), 6, 5, 4, 255, 255},
      {"32-bit-alpha-mask", bmpWith(124, 32, 2, {}, {1, 2, 3, 0, 4, 5, 6, 0}, 0xFF000000u), 6, 5, 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBuffer buffer;
    ASSERT_FALSE(LoadBMPArray(c.bytes.data(), c.bytes.size(), &buffer, nullptr));
    EXPECT_FLOAT_EQ(k(c.r1), buffer.pixel(1, 0).color.r);
    EXPECT_FLOAT_EQ(k(c.g1), buffer.pixel(1, 0).color.g);
    EXPECT_FLOAT_EQ(k(c.b1), buffer.pixel(1, 0).color.b);
    EXPECT_FLOAT_EQ(k(c.alpha0), buffer.pixel(0, 0).alpha);
    EXPECT_FLOAT_EQ(k(c.alpha1), buffer.pixel(1, 0).alpha);
  }
}

TEST(BmpReader, HeaderAndFailures) {
  ScratchDir dir;
  const std::string eight = dir.file("eight.bmp");
  imgtest::writeBytes(eight, makeBmp(4, 2, 8, 0, tgaGradient));
  IMGINFO info;
  EXPECT_EQ(5, LoadBMPHeader(eight.c_str(), &info).getErrorCode(0));
  const std::string wide = dir.file("wide.bmp");
  imgtest::writeBytes(wide, makeBmp(40000, 1, 24, 0, [](int, int) { return 1; }));
  ASSERT_FALSE(LoadBMPHeader(wide.c_str(), &info));
  EXPECT_EQ(-25536, info.width);
  RecordingBuffer buffer;
  ASSERT_FALSE(LoadImageFile(wide.c_str(), &buffer, &info));
  EXPECT_EQ(40000, buffer.width());

  const KUtils::ErrorCode null = LoadBMPArray(nullptr, 0, &buffer, nullptr);
  EXPECT_STREQ("Can't read NULL BMP data", null.head()->message);
  auto bmp = makeBmp(6, 4, 24, 0, tgaGradient);
  struct Cut {
    size_t size;
    int code;
  };
  for (const Cut& c : {Cut{10, 2}, Cut{30, 2}, Cut{60, 3}, Cut{bmp.size() - 1, 3}}) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.code, LoadBMPArray(bmp.data(), c.size, &buffer, nullptr).getErrorCode(0));
  }
  auto compressed = bmp;
  compressed[30] = 1;
  EXPECT_EQ(5, LoadBMPArray(compressed.data(), compressed.size(), &buffer, nullptr).getErrorCode(0));
  auto bigTable = makeBmp(2, 2, 8, 0, tgaGradient);
  put32(bigTable, 46, 300);
  EXPECT_EQ(3, LoadBMPArray(bigTable.data(), bigTable.size(), &buffer, nullptr).getErrorCode(0));
  auto notBmp = bmp;
  notBmp[0] = 'X';
  EXPECT_EQ(3, LoadBMPArray(notBmp.data(), notBmp.size(), &buffer, nullptr).getErrorCode(0));
  // A header promising more rows than the file holds allocates nothing.
  auto tall = bmp;
  put32(tall, 22, 0x7FFFFFFF);
  RecordingBuffer untouched;
  EXPECT_EQ(3, LoadBMPArray(tall.data(), tall.size(), &untouched, nullptr).getErrorCode(0));
  EXPECT_EQ(0, untouched.width());
}

// An 18-byte TGA header and what follows.
std::vector<uint8_t> tga(int type, int width, int height, int depth, int descriptor, std::vector<uint8_t> body,
                         int mapLength = 0, int mapBits = 0) {
  std::vector<uint8_t> b(18, 0);
  b[1] = mapLength ? 1 : 0;
  b[2] = static_cast<uint8_t>(type);
  put16(b, 5, static_cast<uint32_t>(mapLength));
  b[7] = static_cast<uint8_t>(mapBits);
  put16(b, 12, static_cast<uint32_t>(width));
  put16(b, 14, static_cast<uint32_t>(height));
  b[16] = static_cast<uint8_t>(depth);
  b[17] = static_cast<uint8_t>(descriptor);
  for (uint8_t byte : body) b.push_back(byte);
  return b;
}

KUtils::ErrorCode loadTga(const ScratchDir& dir, const std::vector<uint8_t>& bytes, RecordingBuffer& buffer, IMGINFO* info) {
  const std::string path = dir.file("t.tga");
  imgtest::writeBytes(path, bytes);
  return LoadTGAFile(path.c_str(), &buffer, info);
}

TEST(TgaReader, TypesPlacementAndRuns) {
  ScratchDir dir;
  RecordingBuffer buffer;
  IMGINFO info;
  // Uncompressed BGR, bottom row first, 2x2.
  ASSERT_FALSE(loadTga(dir, tga(2, 2, 2, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), buffer, &info));
  EXPECT_FLOAT_EQ(k(3), buffer.pixel(0, 1).color.r);
  EXPECT_FLOAT_EQ(k(12), buffer.pixel(1, 0).color.r);
  EXPECT_FLOAT_EQ(k(10), buffer.pixel(1, 0).color.b);
  EXPECT_EQ(24, info.bitsPerPixel);
  // Top row first and right to left.
  ASSERT_FALSE(loadTga(dir, tga(3, 2, 1, 8, 0x30, {10, 20}), buffer, &info));
  EXPECT_FLOAT_EQ(k(10), buffer.pixel(1, 0).color.g);
  EXPECT_FLOAT_EQ(k(20), buffer.pixel(0, 0).color.g);
  // Run-length: a run of 3 and a literal of 1 across the row end; surplus ignored.
  ASSERT_FALSE(loadTga(dir, tga(11, 2, 2, 8, 0x20, {130, 50, 0, 60, 129, 99, 99}), buffer, &info));
  EXPECT_FLOAT_EQ(k(50), buffer.pixel(0, 1).color.r);
  EXPECT_FLOAT_EQ(k(60), buffer.pixel(1, 1).color.r);
  // Colour-mapped: 16-bit indices into 24-bit entries; an index past the map is black.
  ASSERT_FALSE(loadTga(dir, tga(1, 2, 1, 16, 0x20, {1, 2, 3, 4, 5, 6, 1, 0, 7, 0}, 2, 24), buffer, &info));
  EXPECT_FLOAT_EQ(k(6), buffer.pixel(0, 0).color.r);
  EXPECT_EQ(0.0f, buffer.pixel(1, 0).color.r);
  EXPECT_EQ(24, info.bitsPerPixel);
}

// Map entries stand for the indices from the header's first index on.
TEST(TgaReader, ColourMapFromAFirstIndex) {
  ScratchDir dir;
  RecordingBuffer buffer;
  IMGINFO info;
  // Two 24-bit entries (blue, green, red) for indices 16 and 17.
  std::vector<uint8_t> b = tga(1, 4, 1, 8, 0x20, {1, 2, 3, 4, 5, 6, 16, 17, 15, 18}, 2, 24);
  put16(b, 3, 16);
  ASSERT_FALSE(loadTga(dir, b, buffer, &info));
  EXPECT_FLOAT_EQ(k(3), buffer.pixel(0, 0).color.r);
  EXPECT_FLOAT_EQ(k(1), buffer.pixel(0, 0).color.b);
  EXPECT_FLOAT_EQ(k(6), buffer.pixel(1, 0).color.r);
  EXPECT_FLOAT_EQ(k(5), buffer.pixel(1, 0).color.g);
  for (int x : {2, 3}) {  // indices 15 and 18 are outside the map: black
    EXPECT_EQ(0.0f, buffer.pixel(x, 0).color.r) << x;
    EXPECT_EQ(1.0f, buffer.pixel(x, 0).alpha) << x;
  }
}

// Two-byte values: 5-5-5 colour (red highest) whose top bit is alpha only
// when the descriptor counts alpha bits, or grey then alpha in grey images.
// A 5-bit c is c * 255 / 31 rounded in 8 bits: 31 gives 255, 16 gives 132.
TEST(TgaReader, TwoByteValues) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int r, g, b, a;
  };
  const std::vector<Case> cases = {
      {"red", tga(2, 1, 1, 16, 0, {0x00, 0x7C}), 255, 0, 0, 255},
      {"green", tga(2, 1, 1, 16, 0, {0xE0, 0x03}), 0, 255, 0, 255},
      {"blue-top-bit-without-alpha-bits", tga(2, 1, 1, 16, 0, {0x1F, 0x00}), 0, 0, 255, 255},
      {"mid-grey", tga(2, 1, 1, 16, 0, {0x10, 0x42}), 132, 132, 132, 255},
      {"fifteen-bit", tga(2, 1, 1, 15, 0, {0x10, 0x42}), 132, 132, 132, 255},
      {"attribute-set", tga(2, 1, 1, 16, 1, {0x1F, 0x80}), 0, 0, 255, 255},
      {"attribute-clear", tga(2, 1, 1, 16, 1, {0x1F, 0x00}), 0, 0, 255, 0},
      {"run-length", tga(10, 1, 1, 16, 0, {128, 0x00, 0x7C}), 255, 0, 0, 255},
      {"mapped-16-bit-entry", tga(1, 1, 1, 8, 0, {0xE0, 0x03, 0}, 1, 16), 0, 255, 0, 255},
      {"grey-and-alpha", tga(3, 1, 1, 16, 8, {40, 100}), 40, 40, 40, 100},
      {"grey-and-alpha-run", tga(11, 1, 1, 16, 8, {128, 40, 100}), 40, 40, 40, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBuffer buffer;
    ASSERT_FALSE(loadTga(dir, c.bytes, buffer, nullptr));
    const KUtils::AColor p = buffer.pixel(0, 0);
    EXPECT_FLOAT_EQ(k(c.r), p.color.r);
    EXPECT_FLOAT_EQ(k(c.g), p.color.g);
    EXPECT_FLOAT_EQ(k(c.b), p.color.b);
    EXPECT_FLOAT_EQ(k(c.a), p.alpha);
  }
}

TEST(TgaReader, Failures) {
  ScratchDir dir;
  RecordingBuffer buffer;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  const std::vector<Case> cases = {
      {"short-header", std::vector<uint8_t>(17, 0), 3},
      {"type-4", tga(4, 1, 1, 8, 0, {1}), 3},
      {"zero-width", tga(2, 0, 1, 8, 0, {1}), 3},
      {"negative-height", tga(2, 1, 0xFFFF, 8, 0, {1}), 3},
      {"short-pixels", tga(2, 2, 2, 24, 0, {1, 2, 3}), 2},
      {"run-ends-early", tga(10, 4, 1, 24, 0, {129, 1, 2, 3}), 2},
      {"short-map", tga(1, 1, 1, 8, 0, {1, 2}, 5, 24), 2},
      {"huge-rle", tga(10, 30000, 30000, 32, 0, {255, 1, 2, 3, 4}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.code, loadTga(dir, c.bytes, buffer, nullptr).getErrorCode(0));
  }
  IMGINFO info;
  const std::string path = dir.file("h.tga");
  imgtest::writeBytes(path, tga(1, 7, 3, 8, 0, {0, 0, 0, 0}, 4, 32));
  ASSERT_FALSE(LoadTGAHeader(path.c_str(), &info));
  EXPECT_EQ(7, info.width);
  EXPECT_EQ(8, info.bitsPerPixel);  // the header reports the pixel depth, not the map's
}

}  // namespace
