/*
 * Tests the SGI and Softimage PIC readers with files built in memory, covering verbatim,
 * run-length and damaged data. The header builders produce the fixed part and each test appends
 * the pixel bytes; most files then go through loadFile() and the dispatcher, while some failure
 * checks call the format's own loader. The two formats differ in ways the expected pixels rely on:
 * SGI stores whole planes with the bottom row first, whereas PIC stores rows from the top, each
 * split into channel packets.
 */
#include "kutils/imgfiles/sgi_pic.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kutils/imgfiles/image_dispatch.h"

namespace {

using imgtest::RecordingBuffer;
using imgtest::ScratchDir;

// Writes in place and does not grow the vector, so the bytes from at to at + 1 must already exist.
void be16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  be16(b, at, v >> 16);
  be16(b, at + 2, v & 0xFFFF);
}

// Fills in the magic number, storage type, bytes per sample and the three sizes. The dimension
// field at offset 4 stays 0, so these files load only if the reader goes by x, y and z.
std::vector<uint8_t> sgiHeader(int storage, int bpc, int x, int y, int z) {
  std::vector<uint8_t> b(512, 0);
  be16(b, 0, 474);
  b[2] = static_cast<uint8_t>(storage);
  b[3] = static_cast<uint8_t>(bpc);
  be16(b, 6, static_cast<uint32_t>(x));
  be16(b, 8, static_cast<uint32_t>(y));
  be16(b, 10, static_cast<uint32_t>(z));
  return b;
}

// Gives each sample of the small test images its own value, so a mixed-up row or plane is noticed.
// The largest case used, x 2, row 1, channel 3, is 40 + 7 + 150 = 197 and stays below 256.
uint8_t sgiSample(int x, int r, int c) { return static_cast<uint8_t>(x * 20 + r * 7 + c * 50); }

// Verbatim planes; 16-bit samples carry the value in their high byte.
std::vector<uint8_t> sgiVerbatim(int bpc, int x, int y, int z) {
  std::vector<uint8_t> b = sgiHeader(0, bpc, x, y, z);
  for (int c = 0; c < z; ++c)
    for (int r = 0; r < y; ++r)
      for (int i = 0; i < x; ++i) {
        b.push_back(sgiSample(i, r, c));
        // A low byte unlike the high one: a reader that took the wrong half, or scaled the full 16
        // bits, would miss the expected value.
        if (bpc == 2) b.push_back(0x5A);
      }
  return b;
}

// The name matters because its extension varies between tests and the file is loaded through the
// dispatcher.
KUtils::ErrorCode loadFile(const ScratchDir& dir, const char* name, const std::vector<uint8_t>& bytes, ImgBuffer& buffer,
                           IMGINFO* info) {
  const std::string path = dir.file(name);
  imgtest::writeBytes(path, bytes);
  return LoadImageFile(path.c_str(), &buffer, info);
}

using imgtest::k;

TEST(SgiReader, VerbatimBottomRowFirst) {
  ScratchDir dir;
  for (int bpc : {1, 2}) {
    SCOPED_TRACE(bpc);
    RecordingBuffer buffer;
    IMGINFO info;
    ASSERT_FALSE(loadFile(dir, "a.rgba", sgiVerbatim(bpc, 3, 2, 4), buffer, &info));
    EXPECT_EQ(4, info.channels);
    EXPECT_EQ(bpc * 32, info.bitsPerPixel);
    EXPECT_EQ(0, info.bgrOrder);
    // File row 0 is the bottom image row.
    EXPECT_FLOAT_EQ(k(sgiSample(2, 0, 0)), buffer.pixel(2, 1).color.r);
    // File row 1 of 2 is the top image row; the blue sample is 40 + 7 + 100 = 147.
    EXPECT_FLOAT_EQ(k(sgiSample(2, 1, 2)), buffer.pixel(2, 0).color.b);
    EXPECT_FLOAT_EQ(k(sgiSample(1, 1, 3)), buffer.pixel(1, 0).alpha);
  }
  RecordingBuffer grey;
  ASSERT_FALSE(loadFile(dir, "g.sgi", sgiVerbatim(1, 2, 1, 1), grey, nullptr));
  EXPECT_FLOAT_EQ(k(sgiSample(1, 0, 0)), grey.pixel(1, 0).color.g);
  // A single channel is spread over the colours and leaves the pixel opaque.
  EXPECT_FLOAT_EQ(1.0f, grey.pixel(1, 0).alpha);
}

TEST(SgiReader, RunLengthRowsAndTheirFaults) {
  ScratchDir dir;
  // One channel, two rows of 4: row 0 a run of 4, row 1 a literal of 3 then a
  // run of 5 that is cut at the row's end.
  auto rle = [](std::vector<uint8_t> row1) {
    std::vector<uint8_t> b = sgiHeader(1, 1, 4, 2, 1);
    // One channel with two rows needs two 4-byte offsets and two 4-byte lengths, 16 bytes after
    // the header. The lengths are left at zero, so the rows must decode from their offsets alone.
    const uint32_t start = 512 + 16;
    b.resize(start, 0);
    be32(b, 512, start);
    // Row 0 takes three bytes: the packet 4, 9 and the closing zero. Row 1 starts right behind it.
    be32(b, 516, start + 3);
    std::vector<uint8_t> data = {4, 9, 0};
    data.insert(data.end(), row1.begin(), row1.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  RecordingBuffer buffer;
  // In SGI data the high bit marks literals and a clear bit a run, the reverse of RGBE. 0x83
  // copies 1, 2, 3, and then 5, 7 asks for five pixels where one is left.
  ASSERT_FALSE(loadFile(dir, "r.sgi", rle({0x83, 1, 2, 3, 5, 7, 0}), buffer, nullptr));
  EXPECT_FLOAT_EQ(k(9), buffer.pixel(3, 1).color.r);
  EXPECT_FLOAT_EQ(k(3), buffer.pixel(2, 0).color.r);
  EXPECT_FLOAT_EQ(k(7), buffer.pixel(3, 0).color.r);
  // Shows that the cut run wrote nothing past the row.
  EXPECT_TRUE(buffer.outside.empty());
  // Promises three literals, but the file ends after the first.
  EXPECT_EQ(2, loadFile(dir, "cut.sgi", rle({0x83, 1}), buffer, nullptr).getErrorCode(0));

  std::vector<uint8_t> badOffset = rle({0x83, 1, 2, 3, 0});
  // Points row 1 a gigabyte into a file of a few hundred bytes.
  be32(badOffset, 516, 1u << 30);
  EXPECT_EQ(2, loadFile(dir, "off.sgi", badOffset, buffer, nullptr).getErrorCode(0));
  std::vector<uint8_t> notSgi = sgiVerbatim(1, 2, 2, 1);
  // Changes the magic number from 0x01DA to 0x0100. The format's own functions are called because
  // the test is about their check, not the dispatcher's choice.
  notSgi[1] = 0;
  const std::string path = dir.file("n.sgi");
  imgtest::writeBytes(path, notSgi);
  EXPECT_EQ(3, LoadSGIFile(path.c_str(), &buffer, nullptr).getErrorCode(0));
  EXPECT_EQ(3, LoadSGIHeader(path.c_str(), nullptr).getErrorCode(0));
  // Sizes the file cannot hold are refused before anything is allocated.
  RecordingBuffer untouched;
  EXPECT_EQ(3, loadFile(dir, "big.sgi", sgiHeader(0, 1, 60000, 60000, 3), untouched, nullptr).getErrorCode(0));
  // A width of 0 shows the buffer was never given a size.
  EXPECT_EQ(0, untouched.width());
  const std::vector<uint8_t> full = sgiVerbatim(1, 4, 4, 3);
  // A verbatim file has a known length, so a single missing byte is reported as 3, like a bad
  // size; the run-length file that ended early above gave 2.
  EXPECT_EQ(3, loadFile(dir, "short.sgi", std::vector<uint8_t>(full.begin(), full.end() - 1), buffer, nullptr).getErrorCode(0));
}

// Run-length planes of 16-bit words: a packet word's low 7 bits count its
// samples, bit 7 marks literals; each sample's high byte is its 8-bit value.
TEST(SgiReader, SixteenBitRunLengthRows) {
  ScratchDir dir;
  // RGB, 3 x 1: red a run of 3 of 0x40xx, green literals 0x10, 0x20, 0x30,
  // blue a run of 1 of 0xFFxx then one of 2 of 0x80xx.
  const std::vector<std::vector<uint16_t>> planes = {
      {0x0003, 0x4011, 0x0000}, {0x0083, 0x1001, 0x2002, 0x3003, 0x0000}, {0x0001, 0xFF00, 0x0002, 0x80FF, 0x0000}};
  std::vector<uint8_t> b = sgiHeader(1, 2, 3, 1, 3);
  // Three channels of one row take 3 * 4 bytes of offsets and as many of lengths, and the latter
  // stay zero.
  b.resize(512 + 24, 0);
  for (size_t c = 0; c < planes.size(); ++c) {
    // The offset is the current end of the file, so it has to be stored before the plane's words
    // are appended.
    be32(b, 512 + c * 4, static_cast<uint32_t>(b.size()));
    for (uint16_t word : planes[c]) b.insert(b.end(), {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
  }
  RecordingBuffer buffer;
  IMGINFO info;
  ASSERT_FALSE(loadFile(dir, "w.rgb", b, buffer, &info));
  EXPECT_EQ(48, info.bitsPerPixel);
  // One row per pixel, in the order red, green, blue. Blue changes after the first pixel because
  // its run of 1 ends there.
  const uint8_t expected[3][3] = {{0x40, 0x10, 0xFF}, {0x40, 0x20, 0x80}, {0x40, 0x30, 0x80}};
  for (int x = 0; x < 3; ++x) {
    SCOPED_TRACE(x);
    EXPECT_FLOAT_EQ(k(expected[x][0]), buffer.pixel(x, 0).color.r);
    EXPECT_FLOAT_EQ(k(expected[x][1]), buffer.pixel(x, 0).color.g);
    EXPECT_FLOAT_EQ(k(expected[x][2]), buffer.pixel(x, 0).color.b);
    EXPECT_FLOAT_EQ(1.0f, buffer.pixel(x, 0).alpha);
  }
}

// Two channels are grey and alpha: grey goes to red, green and blue.
TEST(SgiReader, GreyWithAlpha) {
  ScratchDir dir;
  for (int bpc : {1, 2}) {
    SCOPED_TRACE(bpc);
    RecordingBuffer buffer;
    IMGINFO info;
    ASSERT_FALSE(loadFile(dir, "ga.sgi", sgiVerbatim(bpc, 2, 2, 2), buffer, &info));
    EXPECT_EQ(2, info.channels);
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 2; ++x) {
        // File row r appears at image row 1 - r, as the image is 2 high.
        const KUtils::AColor p = buffer.pixel(x, 1 - r);
        EXPECT_FLOAT_EQ(k(sgiSample(x, r, 0)), p.color.r);
        EXPECT_FLOAT_EQ(k(sgiSample(x, r, 0)), p.color.g);
        EXPECT_FLOAT_EQ(k(sgiSample(x, r, 0)), p.color.b);
        EXPECT_FLOAT_EQ(k(sgiSample(x, r, 1)), p.alpha);
      }
  }
}

// The fixed part is 104 bytes, with the text "PICT" at offset 88 and the size at 92. The channel
// packets follow as four bytes each: whether another follows, bits per channel, coding type and
// channel mask. The caller must set the first byte to 0 in the last packet, or pixel data would be
// read as a packet.
std::vector<uint8_t> picHeader(int width, int height, std::vector<std::array<uint8_t, 4>> packets) {
  std::vector<uint8_t> b(104, 0);
  be32(b, 0, 0x5380F634);
  be32(b, 88, 0x50494354);
  be16(b, 92, static_cast<uint32_t>(width));
  be16(b, 94, static_cast<uint32_t>(height));
  for (const auto& p : packets) b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST(PicReader, PacketTypes) {
  ScratchDir dir;
  RecordingBuffer buffer;
  IMGINFO info;
  // RGB mixed run-length, alpha uncompressed; 3 x 2.
  std::vector<uint8_t> b = picHeader(3, 2, {{1, 8, 2, 0xE0}, {0, 8, 0, 0x10}});
  // Each row holds its RGB packet data first and then its alpha data. 129 is a run of 129 - 127 =
  // 2, 0 is a literal of 0 + 1 pixel, and 128 takes its length from the next two bytes, here 0, 3.
  const uint8_t rows[] = {
      // row 0: a run of 2 (c = 129) then one literal (c = 0)
      129, 10, 20, 30, 0, 40, 50, 60, 1, 2, 3,
      // row 1: a 16-bit run of 3 (c = 128)
      128, 0, 3, 70, 80, 90, 4, 5, 6};
  b.insert(b.end(), std::begin(rows), std::end(rows));
  ASSERT_FALSE(loadFile(dir, "a.pic", b, buffer, &info));
  EXPECT_EQ(4, info.channels);
  EXPECT_FLOAT_EQ(k(20), buffer.pixel(1, 0).color.g);
  EXPECT_FLOAT_EQ(k(60), buffer.pixel(2, 0).color.b);
  // Alpha is not compressed, so row 0 has the plain bytes 1, 2, 3 right after its colour packets.
  EXPECT_FLOAT_EQ(k(2), buffer.pixel(1, 0).alpha);
  EXPECT_FLOAT_EQ(k(70), buffer.pixel(2, 1).color.r);
  EXPECT_FLOAT_EQ(k(6), buffer.pixel(2, 1).alpha);

  // Without an alpha packet the image is opaque.
  std::vector<uint8_t> noAlpha = picHeader(2, 1, {{0, 8, 1, 0xE0}});
  // Type 1 holds nothing but runs, and here the count is direct: 2 repeats the colour 1, 2, 3
  // twice.
  noAlpha.insert(noAlpha.end(), {2, 1, 2, 3});
  ASSERT_FALSE(loadFile(dir, "b.pic", noAlpha, buffer, &info));
  EXPECT_EQ(3, info.channels);
  for (int x = 0; x < 2; ++x) {
    EXPECT_FLOAT_EQ(1.0f, buffer.pixel(x, 0).alpha);
    EXPECT_FLOAT_EQ(k(1), buffer.pixel(x, 0).color.r);
    EXPECT_FLOAT_EQ(k(3), buffer.pixel(x, 0).color.b);
  }
}

TEST(PicReader, Failures) {
  ScratchDir dir;
  RecordingBuffer buffer;
  // Takes both vectors by value, so the caller's header is left alone and the joined copy is
  // returned.
  auto body = [](std::vector<uint8_t> b, std::vector<uint8_t> data) {
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  // Unsupported packet descriptions give 5, bad or missing data 2 and an empty size 3. With a
  // width of 2, 130 asks for a run of 3, and the literal count 2 means 3 pixels, so both overrun
  // the row. "cut-data" has 7 of the 12 bytes that 2 x 2 RGB pixels need.
  const std::vector<Case> cases = {
      {"short", std::vector<uint8_t>(50, 0), 2},
      {"size-16", picHeader(2, 1, {{0, 16, 0, 0xE0}}), 5},
      {"type-16", picHeader(2, 1, {{0, 8, 16, 0xE0}}), 5},
      {"mask-bit-1", picHeader(2, 1, {{0, 8, 0, 0xE1}}), 5},
      {"type-3", body(picHeader(2, 1, {{0, 8, 3, 0xE0}}), {0, 0, 0, 0, 0, 0}), 5},
      {"run-past-row", body(picHeader(2, 1, {{0, 8, 2, 0xE0}}), {130, 1, 2, 3}), 2},
      {"literal-past-row", body(picHeader(2, 1, {{0, 8, 2, 0xE0}}), {2, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 2},
      {"pure-run-zero", body(picHeader(2, 1, {{0, 8, 1, 0xE0}}), {0, 1, 2, 3}), 2},
      {"cut-data", body(picHeader(2, 2, {{0, 8, 0, 0xE0}}), {1, 2, 3, 4, 5, 6, 7}), 2},
      {"zero-width", body(picHeader(0, 2, {{0, 8, 0, 0xE0}}), {1}), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("f.pic");
    imgtest::writeBytes(path, c.bytes);
    EXPECT_EQ(c.code, LoadPICFile(path.c_str(), &buffer, nullptr).getErrorCode(0));
  }
  IMGINFO info;
  const std::string path = dir.file("h.pic");
  // No pixel data follows the packets: reading the header must succeed without it. The alpha
  // packet brings the depth to 4 * 8 = 32 bits.
  imgtest::writeBytes(path, picHeader(7, 5, {{1, 8, 2, 0xE0}, {0, 8, 2, 0x10}}));
  ASSERT_FALSE(LoadPICHeader(path.c_str(), &info));
  EXPECT_EQ(7, info.width);
  EXPECT_EQ(32, info.bitsPerPixel);
}

}  // namespace
