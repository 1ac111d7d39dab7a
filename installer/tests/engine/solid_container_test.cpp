// The solid container decoder: recognition, table checks, inflation and the
// failures with their codes and texts.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "payload_test_support.h"
#include "payload/solid_decompressor.h"

using namespace PayloadTest;
using KUtils::ErrorCode;

namespace {

// Builds solid containers by hand, so that single header and table fields can be set to values a
// packer would not write, and runs them through SolidDecompressor. split cuts data into stripes
// compressed one by one with zlib, container lays them out behind header and table, field patches
// a table record, and expand decodes the result. The failure tests change one property at a time
// and keep the rest consistent, so that the intended check is the one that reports.
Packer::Bytes deflateBytes(const uint8_t* data, size_t size) {
  uLongf length = compressBound(uLong(size));
  Packer::Bytes out(length);
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(compress2(out.data(), &length, data, uLong(size), 6), Z_OK);
  // The buffer was sized for the worst case; compress2 has put the real length into length.
  out.resize(length);
  return out;
}

struct Stripe {
  // Place and size of the stripe in the unpacked output. The compressed offset is not kept here,
  // since container works it out.
  int64_t uoff, usize;
  Packer::Bytes compressed;
};

// A container of the given stripes laid out one after another behind the
// header; record fields can be patched afterwards.
Packer::Bytes container(const std::vector<Stripe>& stripes) {
  // 20 fixed bytes plus a 32-byte record per stripe: two stripes give 20 + 64 = 84.
  const int64_t header = 20 + 32 * int64_t(stripes.size());
  Packer::Bytes out(size_t(header), 0);
  // Seven letters and the terminating NUL make up the 8 bytes.
  std::memcpy(out.data(), "SolidHD", 8);
  Payload::writeU32(out.data() + 8, 100);
  Payload::writeU32(out.data() + 12, 0x20121111);
  Payload::writeU32(out.data() + 16, uint32_t(stripes.size()));
  // Compressed offsets count from the container's start, so the first stripe begins right after
  // the table.
  int64_t position = header;
  for (size_t i = 0; i < stripes.size(); ++i) {
    uint8_t* r = out.data() + 20 + 32 * i;
    Payload::writeI64(r, stripes[i].uoff);
    Payload::writeI64(r + 8, stripes[i].usize);
    Payload::writeI64(r + 16, position);
    Payload::writeI64(r + 24, int64_t(stripes[i].compressed.size()));
    position += int64_t(stripes[i].compressed.size());
  }
  // Must keep the table's order, because the positions above were summed in that order.
  for (const Stripe& s : stripes) out.insert(out.end(), s.compressed.begin(), s.compressed.end());
  return out;
}

// Stripes cutting `data` into `count` pieces.
std::vector<Stripe> split(const Packer::Bytes& data, int count) {
  std::vector<Stripe> stripes;
  for (int i = 0; i < count; ++i) {
    // Each end is computed like the next begin, so the pieces tile the data without gap or overlap
    // even when it does not divide evenly: 10 bytes in 4 pieces are cut at 0, 2, 5, 7 and 10.
    const size_t begin = data.size() * size_t(i) / size_t(count), end = data.size() * size_t(i + 1) / size_t(count);
    stripes.push_back({int64_t(begin), int64_t(end - begin), deflateBytes(data.data() + begin, end - begin)});
  }
  return stripes;
}

// Overwrites one 64-bit field of a table record. Stripe 1 with kCoff gives 20 + 32 + 16 = 68.
void field(Packer::Bytes& c, int stripe, int which, int64_t value) {
  Payload::writeI64(c.data() + 20 + 32 * stripe + 8 * which, value);
}
// The order must match the record written by container, since the values are used as field
// indexes.
enum { kUoff, kUsize, kCoff, kCsize };

struct Result {
  ErrorCode error;
  Packer::Bytes output;
};

Result expand(const Packer::Bytes& blob) {
  Result result;
  std::unique_ptr<SolidDecompressor> d(SolidDecompressor::create(blob.data(), int64_t(blob.size())));
  if (!d) {
    // 999 is the test's own code for a blob that create did not recognise, so it cannot pass for a
    // decoder failure expected below.
    result.error = ErrorCode("test", 999, "not a container");
    return result;
  }
  void* cabinet = nullptr;
  uint64_t size = 0;
  d->decompressData(result.error, blob.data(), int64_t(blob.size()), &cabinet, &size);
  // The output is copied and released on success alone; after an error there is nothing here to
  // copy.
  if (!result.error) {
    result.output.assign(static_cast<uint8_t*>(cabinet), static_cast<uint8_t*>(cabinet) + size);
    std::free(cabinet);
  }
  return result;
}

TEST(SolidContainer, RecognisesOnlyExactHeaders) {
  const Packer::Bytes data = compressibleBytes(1000);
  struct Case {
    const char* name;
    int at;
    uint32_t value;
    bool accepted;
  };
  // Each case overwrites one 32-bit header word. count256 is accepted although the blob has a
  // single record and is far shorter than the 20 + 256 * 32 = 8212 bytes such a table needs, so
  // recognition looks at the fixed header and leaves the table to decompression.
  const Case cases[] = {{"valid", 16, 1, true},         {"count256", 16, 256, true},  {"count0", 16, 0, false},
                        {"count257", 16, 257, false},   {"version101", 8, 101, false}, {"magicSwapped", 12, 0x11111220, false},
                        {"tagChanged", 0, 0x696c6f74, false}};
  for (const Case& c : cases) {
    Packer::Bytes blob = container(split(data, 1));
    Payload::writeU32(blob.data() + c.at, c.value);
    std::unique_ptr<SolidDecompressor> d(SolidDecompressor::create(blob.data(), int64_t(blob.size())));
    EXPECT_EQ(d != nullptr, c.accepted) << c.name;
  }
  // One byte less than the 20-byte fixed header.
  EXPECT_EQ(SolidDecompressor::create(container(split(data, 1)).data(), 19), nullptr);
}

TEST(SolidContainer, StripesInflateInAnyTableOrder) {
  const Packer::Bytes data = randomBytes(10000, 3);
  EXPECT_EQ(expand(container(split(data, 1))).output, data);
  std::vector<Stripe> stripes = split(data, 4);
  // Reverses the records and the compressed data but keeps the uncompressed offsets, so the output
  // is right only if stripes are placed by offset. Random data makes a misplaced stripe visible.
  std::reverse(stripes.begin(), stripes.end());
  EXPECT_EQ(expand(container(stripes)).output, data);
}

struct ContainerFailureCase {
  const char* name;
  std::function<void(Packer::Bytes&)> mutate;
  int code;
  std::string message;
};

TEST(SolidContainer, BrokenContainersFailWithTheirCodes) {
  const Packer::Bytes data = compressibleBytes(600);
  // Stripe 0 covers [0, 300) and stripe 1 covers [300, 600); the patched values below lie just
  // beside these limits.
  const Packer::Bytes base = container(split(data, 2));
  const int64_t header = 20 + 64;
  // Compressed lengths of the two stripes, read from the records at 20 and 52. The data of stripe
  // 1 therefore starts at header + c0.
  const int64_t c0 = Payload::readI64(base.data() + 20 + 24);
  const int64_t c1 = Payload::readI64(base.data() + 52 + 24);
  // Compressed offset 83 is one below the 84-byte header, and uncompressed offset 299 one inside
  // stripe 0. In gap, stripe 1 ends at 350 + 300 = 650 while the sizes add up to 600. The sizes
  // 301 and 299 belong to the last stripe, so end and sum still agree at 601 or 599, and the
  // mismatch appears during inflation. In offsetPastEnd the reported offset counts from the end of
  // stripe 0, where reading had stopped.
  const ContainerFailureCase cases[] = {
      {"tableCut", [](Packer::Bytes& c) { c.erase(c.begin() + 40, c.end()); }, -11, "Could not read the thread number info!"},
      {"compressedBelowHeader", [](Packer::Bytes& c) { field(c, 0, kCoff, 83); }, -22,
       "Compressed offset is less than total header size (corrupted header - 0)"},
      {"negativeUncompressed", [](Packer::Bytes& c) { field(c, 0, kUoff, -1); }, -23,
       "Uncompressed offset is negative (corrupted header - 0)"},
      {"compressedOverlap", [&](Packer::Bytes& c) { field(c, 1, kCoff, header + c0 - 1); }, -24,
       "Overlapping offset/size ranges (corrupted header - 0 1)"},
      {"uncompressedOverlap", [](Packer::Bytes& c) { field(c, 1, kUoff, 299); }, -24,
       "Overlapping offset/size ranges (corrupted header - 0 1)"},
      {"gap", [](Packer::Bytes& c) { field(c, 1, kUoff, 350); }, -25,
       "Accounted size (600) differs from uncompressed size (650) as reporterd (corrupted header)"},
      {"offsetPastEnd", [&](Packer::Bytes& c) { field(c, 1, kCoff, int64_t(c.size()) + 1); }, -27,
       "Decompressor (chunk 1): Seeking compressed offset failed (Error: -12) : (off: " +
           std::to_string(int64_t(base.size()) + 1 - (header + c0)) + ")"},
      {"streamPastEnd", [](Packer::Bytes& c) { c.erase(c.end() - 3, c.end()); }, -28,
       "Decompressor (chunk 1): Reading compressed data failed (Error: -11) : (off: " + std::to_string(header + c0) +
           ", size: " + std::to_string(c1) + ", read: " + std::to_string(c1 - 3) + ")"},
      {"inflatesShort", [](Packer::Bytes& c) { field(c, 1, kUsize, 301); }, -29, ""},
      {"inflatesLong", [](Packer::Bytes& c) { field(c, 1, kUsize, 299); }, -29,
       "Decompressor (chunk 1) : Uncompressing data failed (size: " + std::to_string(c1) +
           " B; err: -5, msg: output buffer is not big enough)"},
      {"corrupt", [&](Packer::Bytes& c) { c[size_t(header + c0 + 2)] ^= 0xff; }, -29, ""},
      {"beyondExpansion", [](Packer::Bytes& c) { field(c, 1, kUsize, 4000000000ll); }, -26, ""},
  };
  for (const ContainerFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy per case, so changes do not add up.
    Packer::Bytes blob = base;
    c.mutate(blob);
    const Result r = expand(blob);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error.getErrorCode(0), c.code) << r.error.toString().ptr();
    if (!c.message.empty()) {
      EXPECT_EQ(std::string(r.error.head()->message), c.message);
    }
  }
}

TEST(SolidContainer, ShortStripeReportsUnknownErrorAndTouchingRangesDoNotOverlap) {
  const Packer::Bytes data = compressibleBytes(600);
  Packer::Bytes blob = container(split(data, 2));
  // Touching ranges (end of one equals start of the next) are accepted.
  EXPECT_EQ(expand(blob).output, data);
  // Stripe 1 covers [300, 600); claim one more byte than it inflates to and
  // move it so the ranges still tile.
  field(blob, 0, kUsize, 300);
  field(blob, 1, kUoff, 300);
  // The ranges now end at 601 and the sizes add up to 601, so the table checks pass. zlib then
  // finishes without an error of its own but delivers 300 bytes, hence err 0 in the text.
  field(blob, 1, kUsize, 301);
  const Result r = expand(blob);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error.getErrorCode(0), -29);
  EXPECT_NE(std::string(r.error.head()->message).find("err: 0, msg: unknown error"), std::string::npos)
      << r.error.head()->message;
}

TEST(SolidContainer, HeaderTooShortAndBadMagicThroughTheDecoder) {
  // Calls the decoder directly, because create returns null for a short or altered header and
  // these checks would not be reached through it.
  ZlibSolidDecompressor d;
  ErrorCode error;
  void* cabinet = nullptr;
  uint64_t size = 0;
  const uint8_t shortBlob[10] = {};
  d.decompressData(error, shortBlob, 10, &cabinet, &size);
  EXPECT_EQ(error.getErrorCode(0), -11);
  EXPECT_STREQ(error.head()->where, "ZlibSolidDecompressor::decompressData");
  Packer::Bytes blob = container(split(compressibleBytes(100), 1));
  // Clears the word at offset 12 and leaves the rest valid, so the length check passes and the
  // header check reports.
  Payload::writeU32(blob.data() + 12, 0);
  d.decompressData(error, blob.data(), int64_t(blob.size()), &cabinet, &size);
  EXPECT_EQ(error.getErrorCode(0), -21);
  EXPECT_STREQ(error.head()->message, "Invalid zlib compression header!");
  EXPECT_EQ(cabinet, nullptr);
}

}  // namespace
