/*
 * Checks the PSD reader against documents assembled byte by byte in memory. psd() lays out the
 * sections in file order, withResource() can then splice an image resource into a document that
 * has none, and load() writes the bytes to a scratch file and reads them back through
 * LoadImageFile. A RecordingBuffer receives the pixels, which are compared with the samples put
 * in. Several tests patch bytes at fixed offsets, which hold only while the colour mode data and
 * the resources ahead of them are empty.
 */
#include "kutils/imgfiles/psd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "big_endian.h"
#include "image_fixtures.h"
#include "kutils/imgfiles/image_dispatch.h"

namespace {

using imgtest::RecordingBuffer;
using imgtest::ScratchDir;

using imgtest::put16;
using imgtest::put32;

// A document of `channels` planes: header, colour mode data, an alpha-names
// resource, an empty layer section and the composite (raw or PackBits).
std::vector<uint8_t> psd(int mode, int channels, int width, int height, int depth, bool packBits,
                         const std::vector<std::vector<uint8_t>>& planes, const std::vector<uint8_t>& modeData = {},
                         const char* alphaName = nullptr) {
  // The header takes 26 bytes: signature 4, version 2, reserved 6, channels 2, height 4, width 4,
  // depth 2, mode 2. The offsets patched further down are counted from that 26.
  std::vector<uint8_t> b = {'8', 'B', 'P', 'S'};
  put16(b, 1);
  b.insert(b.end(), 6, 0);
  put16(b, static_cast<uint32_t>(channels));
  // Height is stored before width, the reverse of this function's parameter order.
  put32(b, static_cast<uint32_t>(height));
  put32(b, static_cast<uint32_t>(width));
  put16(b, static_cast<uint32_t>(depth));
  put16(b, static_cast<uint32_t>(mode));
  put32(b, static_cast<uint32_t>(modeData.size()));
  b.insert(b.end(), modeData.begin(), modeData.end());
  std::vector<uint8_t> resources;
  if (alphaName) {
    std::vector<uint8_t> data;
    // The count includes the terminating zero and is in 16-bit units, not bytes: "Mask" gives a
    // count of 5 and 4 + 5 * 2 = 14 bytes of data.
    put32(data, static_cast<uint32_t>(std::strlen(alphaName) + 1));
    for (const char* p = alphaName; *p; ++p) put16(data, static_cast<uint8_t>(*p));
    put16(data, 0);
    resources = {'8', 'B', 'I', 'M'};
    put16(resources, 1045);
    put16(resources, 0);  // empty name and its pad byte
    put32(resources, static_cast<uint32_t>(data.size()));
    resources.insert(resources.end(), data.begin(), data.end());
    if (data.size() & 1) resources.push_back(0);
  }
  put32(b, static_cast<uint32_t>(resources.size()));
  b.insert(b.end(), resources.begin(), resources.end());
  put32(b, 0);  // no layer and mask information
  put16(b, packBits ? 1 : 0);
  // Derived from the plane, so it fits any depth: 9 one-bit pixels in one row arrive as 2 bytes.
  // Needs at least one plane, a height above zero, and planes of equal size.
  const size_t rowBytes = planes[0].size() / static_cast<size_t>(height);
  if (!packBits) {
    for (const auto& p : planes) b.insert(b.end(), p.begin(), p.end());
    return b;
  }
  // Each row as literal packets of at most 128 bytes.
  std::vector<std::vector<uint8_t>> rows;
  for (const auto& p : planes)
    for (int y = 0; y < height; ++y) {
      std::vector<uint8_t> row;
      for (size_t at = 0; at < rowBytes; at += 128) {
        const size_t n = std::min<size_t>(128, rowBytes - at);
        // A PackBits literal header holds the length minus one, so 4 bytes are written as 3
        // followed by the bytes, and a full packet of 128 starts with 127.
        row.push_back(static_cast<uint8_t>(n - 1));
        row.insert(row.end(), p.begin() + static_cast<ptrdiff_t>(y * rowBytes + at),
                   p.begin() + static_cast<ptrdiff_t>(y * rowBytes + at + n));
      }
      rows.push_back(row);
    }
  // The byte counts of the rows in all planes come first, then the packed data. A reader has to
  // add up counts to find a later plane, so the two loops must walk rows in the same order.
  for (const auto& r : rows) put16(b, static_cast<uint32_t>(r.size()));
  for (const auto& r : rows) b.insert(b.end(), r.begin(), r.end());
  return b;
}

// Samples differ between neighbouring pixels and between planes, so a swapped channel or a shifted
// row shows up. Values wrap at 256: plane 3, index 5 is 85 + 180 = 265, stored as 9.
std::vector<uint8_t> plane(int width, int height, int c) {
  std::vector<uint8_t> p(static_cast<size_t>(width * height));
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 17 + static_cast<size_t>(c) * 60);
  return p;
}

// Each call overwrites the same scratch file, and the buffer is the caller's, so pixels must be
// checked before the next load. Null layer and alpha names ask for the plain composite.
KUtils::ErrorCode load(const ScratchDir& dir, const std::vector<uint8_t>& bytes, RecordingBuffer& buffer,
                       const char* layer = nullptr, const char* alpha = nullptr, IMGINFO* info = nullptr) {
  const std::string path = dir.file("t.psd");
  imgtest::writeBytes(path, bytes);
  return LoadImageFile(path.c_str(), layer, alpha, &buffer, info);
}

using imgtest::k;

TEST(PsdReader, CompositeByModeAndCompression) {
  ScratchDir dir;
  RecordingBuffer buffer;
  IMGINFO info;
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed);
    // The fourth plane is an extra channel beside RGB, and the resource names it "Mask" so that a
    // request can find it.
    const auto rgb = psd(3, 4, 3, 2, 8, packed, {plane(3, 2, 0), plane(3, 2, 1), plane(3, 2, 2), plane(3, 2, 3)}, {}, "Mask");
    ASSERT_FALSE(load(dir, rgb, buffer, nullptr, nullptr, &info));
    EXPECT_EQ(4, info.channels);
    EXPECT_EQ(32, info.bitsPerPixel);
    // Pixel (1, 1) of a 3-wide image is index 1 * 3 + 1 = 4, where plane 1 holds 4 * 17 + 60 =
    // 128.
    EXPECT_FLOAT_EQ(k(plane(3, 2, 1)[4]), buffer.pixel(1, 1).color.g);
    EXPECT_FLOAT_EQ(1.0f, buffer.pixel(1, 1).alpha);  // no alpha asked: opaque
    // The alpha channel named in the request.
    ASSERT_FALSE(load(dir, rgb, buffer, "Composite", "Mask"));
    EXPECT_FLOAT_EQ(k(plane(3, 2, 3)[5]), buffer.pixel(2, 1).alpha);
  }
  // The 768 palette bytes are 256 reds, then 256 greens, then 256 blues, not triples. Only the
  // reds are filled here, so index 7 must give red 255 - 7 = 248.
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 256; ++i) palette[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  ASSERT_FALSE(load(dir, psd(2, 1, 2, 1, 8, false, {{7, 9}}, palette), buffer));
  EXPECT_FLOAT_EQ(k(248), buffer.pixel(0, 0).color.r);
  // 16-bit grey keeps the high byte.
  ASSERT_FALSE(load(dir, psd(1, 1, 2, 1, 16, false, {{0x12, 0x34, 0xAB, 0xCD}}), buffer));
  // The second sample is 0xABCD, high byte first; the low byte 0xCD is dropped.
  EXPECT_FLOAT_EQ(k(0xAB), buffer.pixel(1, 0).color.b);
  // Bitmap: a set bit is black.
  ASSERT_FALSE(load(dir, psd(0, 1, 9, 1, 1, false, {{0x80, 0x00}}), buffer));
  // Nine pixels need two bytes a row. Pixel 0 is the top bit of the first byte, and pixel 8 is the
  // top bit of the second, which is clear and therefore white.
  EXPECT_EQ(0.0f, buffer.pixel(0, 0).color.r);
  EXPECT_EQ(1.0f, buffer.pixel(8, 0).color.r);
  // PackBits rows of no bytes leave their rows black.
  std::vector<uint8_t> empty = psd(1, 1, 3, 1, 8, false, {{9, 9, 9}});
  // Low byte of the compression word: header, then the three empty section lengths, then the
  // second byte of the word. The resize keeps that word and drops the raw pixels, and the two
  // zeros added are the single row's byte count.
  empty[26 + 4 + 4 + 4 + 1] = 1;
  empty.resize(26 + 4 + 4 + 4 + 2);
  empty.insert(empty.end(), {0, 0});
  ASSERT_FALSE(load(dir, empty, buffer));
  EXPECT_EQ(0.0f, buffer.pixel(2, 0).color.r);
  // CMYK: stored C times K.
  ASSERT_FALSE(load(dir, psd(4, 4, 1, 1, 8, false, {{255}, {0}, {128}, {128}}), buffer));
  // Inks are stored inverted, so 255 means no ink. Red is 255 * 128 / 255 = 128, with one level
  // allowed for rounding; green is 0 * 128 = 0.
  EXPECT_NEAR(128.0f / 255, buffer.pixel(0, 0).color.r, 1.0f / 255);
  EXPECT_EQ(0.0f, buffer.pixel(0, 0).color.g);
}

TEST(PsdReader, HeaderAndFailures) {
  ScratchDir dir;
  RecordingBuffer buffer;
  const auto good = psd(3, 3, 4, 2, 8, true, {plane(4, 2, 0), plane(4, 2, 1), plane(4, 2, 2)});
  const std::string path = dir.file("h.psd");
  imgtest::writeBytes(path, good);
  IMGINFO info;
  ASSERT_FALSE(LoadImageHeader(path.c_str(), &info));
  EXPECT_EQ(4, info.width);
  // The document stores three planes, yet the reader reports four channels.
  EXPECT_EQ(4, info.channels);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* layer;
    int code;
    // Has a default and stands last, so cases that name no alpha can leave it out of their braces.
    const char* alpha = nullptr;
  };
  std::vector<uint8_t> zip = good;
  zip[26 + 4 + 4 + 4 + 1] = 2;  // composite compression ZIP
  std::vector<uint8_t> unknown = good;
  unknown[26 + 4 + 4 + 4 + 1] = 7;
  // In these cases 3 goes with a header or palette that cannot be used, 2 with data that ends
  // early or a layer that is not there, and 5 with a valid feature the reader does not support.
  // "cut-counts" ends at byte 44, after two of the six row counts that start at byte 40.
  const std::vector<Case> cases = {
      {"cut-header", std::vector<uint8_t>(good.begin(), good.begin() + 20), nullptr, 3},
      {"cut-rows", std::vector<uint8_t>(good.begin(), good.end() - 3), nullptr, 2},
      {"cut-counts", std::vector<uint8_t>(good.begin(), good.begin() + 44), nullptr, 2},
      {"zip-composite", zip, nullptr, 5},
      {"unknown-compression", unknown, nullptr, 5},
      {"multichannel", psd(7, 1, 1, 1, 8, false, {{1}}), nullptr, 5},
      {"indexed-short-palette", psd(2, 1, 1, 1, 8, false, {{1}}, std::vector<uint8_t>(10, 0)), nullptr, 3},
      // One bit a sample belongs to bitmap documents alone (a one-bit RGB
      // plane is an eighth of the pixels the colour conversion reads).
      {"one-bit-rgb", psd(3, 3, 4, 2, 1, false, {{0, 0}, {0, 0}, {0, 0}}), nullptr, 3},
      {"eight-bit-bitmap", psd(0, 1, 4, 2, 8, false, {plane(4, 2, 0)}), nullptr, 3},
      {"missing-group", good, "Layer 1", 2, "Default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the PSD reader directly, without the dispatcher. The path string is a temporary that
    // lives until the whole expression ends, so the pointer stays valid during the load.
    EXPECT_EQ(c.code, loadPSD([&] {
                        const std::string p = dir.file("f.psd");
                        imgtest::writeBytes(p, c.bytes);
                        return p;
                      }().c_str(), c.layer, c.alpha, &buffer, nullptr)
                          .getErrorCode(0));
  }
}

// Puts one image resource into a document made by psd() (which has none).
std::vector<uint8_t> withResource(std::vector<uint8_t> doc, size_t modeDataSize, uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> resource = {'8', 'B', 'I', 'M'};
  put16(resource, id);
  put16(resource, 0);  // empty name and its pad byte
  put32(resource, static_cast<uint32_t>(data.size()));
  resource.insert(resource.end(), data.begin(), data.end());
  if (data.size() & 1) resource.push_back(0);
  // Position of the resource section's length field. modeDataSize must match what the document was
  // built with, or the length lands inside another section.
  const size_t at = 26 + 4 + modeDataSize;
  std::vector<uint8_t> length;
  put32(length, static_cast<uint32_t>(resource.size()));
  // Overwrites the old length instead of adding to it, which is right only because that section
  // was empty. The resource itself goes in just after these four bytes.
  std::copy(length.begin(), length.end(), doc.begin() + static_cast<ptrdiff_t>(at));
  doc.insert(doc.begin() + static_cast<ptrdiff_t>(at + 4), resource.begin(), resource.end());
  return doc;
}

TEST(PsdReader, FloatAndDuotoneDocuments) {
  ScratchDir dir;
  RecordingBuffer buffer;
  // 32 bits: floats clamped to 0..1, then x 255.
  std::vector<uint8_t> floats;
  for (float f : {1.5f, -0.5f, 0.5f}) {
    uint32_t bits;
    // Copies the float's bit pattern so that put32 can write it in big-endian order.
    std::memcpy(&bits, &f, 4);
    put32(floats, bits);
  }
  const auto deep = psd(1, 1, 3, 1, 32, false, {floats});
  ASSERT_FALSE(load(dir, deep, buffer));
  EXPECT_EQ(1.0f, buffer.pixel(0, 0).color.r);
  EXPECT_EQ(0.0f, buffer.pixel(1, 0).color.r);
  // 0.5 * 255 is 127.5, cut to 127 rather than rounded up.
  EXPECT_FLOAT_EQ(k(127), buffer.pixel(2, 0).color.r);
  ASSERT_FALSE(load(dir, deep, buffer, "Composite", nullptr));
  // "Composite" is accepted as a layer name, but a real layer name is refused as unsupported at
  // this depth, where the 8-bit RGB document above gave 2 for a missing layer.
  EXPECT_EQ(5, load(dir, deep, buffer, "Layer 1", "Default").getErrorCode(0));

  // Duotone: the alternate colours of resource 1066 (Lab) make the palette.
  const std::vector<uint8_t> colours = {0, 1, 0, 0, 0, 2, 255, 128, 128, 0, 128, 128};
  const auto duotone = withResource(psd(8, 1, 2, 1, 8, false, {{0, 1}}), 0, 1066, colours);
  ASSERT_FALSE(load(dir, duotone, buffer));
  // The resource data reads as version 1, a 32-bit count of 2, then one L, a, b triple per entry.
  // A stored 128 is neutral for a and b, so both entries are greys.
  EXPECT_GT(buffer.pixel(0, 0).color.r, 0.95f);  // entry 0: L 99, white
  EXPECT_LT(buffer.pixel(1, 0).color.g, 0.01f);  // entry 1: black
  ASSERT_FALSE(load(dir, duotone, buffer, "Composite", nullptr));
  EXPECT_EQ(5, load(dir, duotone, buffer, "Layer 1", "Default").getErrorCode(0));
  std::vector<uint8_t> badVersion = colours;
  // Low byte of the 16-bit version at the start of the resource data.
  badVersion[1] = 2;
  EXPECT_EQ(2, load(dir, withResource(psd(8, 1, 2, 1, 8, false, {{0, 1}}), 0, 1066, badVersion), buffer).getErrorCode(0));
}

}  // namespace
