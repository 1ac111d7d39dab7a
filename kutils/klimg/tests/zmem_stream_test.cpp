/*
 * Tests ZMemStream, which holds one store of zlib data and shows it through two streams:
 * getZStream() compresses on writing and inflates on reading, while getMemoryStream() gives the
 * compressed bytes as they are. zlib's own compress() and uncompress() serve as the independent
 * side of the comparison. Data written through the zlib view must be closed before the compressed
 * bytes are complete.
 */
#include "kutils/klimg/zmem_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "vector_stream.h"

namespace {

// Half random (incompressible), half runs, so the store crosses 2 MiB blocks.
std::vector<uint8_t> mixedData(size_t n) {
  std::vector<uint8_t> v(n);
  // The fixed seed gives the same bytes on each run.
  std::mt19937 rng(7);
  for (size_t i = 0; i < n; ++i) v[i] = (i / 65536) % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i / 300);
  return v;
}

std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& z, size_t n) {
  // The 16 spare bytes let output that is slightly too long come through, so it fails the
  // comparison with the data and not the inflate call.
  std::vector<uint8_t> out(n + 16);
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(Z_OK, uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size())));
  out.resize(size);
  return out;
}

void writeInChunks(PStream& zs, const std::vector<uint8_t>& data) {
  // The sizes are used in turn, mixing single bytes with writes far larger than 2048; 1 and 2047
  // together make exactly 2048.
  const int32_t chunks[] = {1, 2047, 2048, 100000};
  size_t at = 0;
  for (int i = 0; at < data.size(); ++i) {
    const auto n = static_cast<int32_t>(std::min<size_t>(chunks[i % 4], data.size() - at));
    int32_t written = 0;
    ASSERT_FALSE(zs.Write(data.data() + at, n, written));
    ASSERT_EQ(n, written);
    at += static_cast<size_t>(n);
  }
}

TEST(ZMemStream, FiveMebibyteRoundTripThroughBothViews) {
  const std::vector<uint8_t> data = mixedData(5 * 1024 * 1024);
  ZMemStream store;
  PStream& zs = store.getZStream();
  ASSERT_FALSE(zs.Open());
  writeInChunks(zs, data);
  ASSERT_FALSE(zs.Close());
  EXPECT_EQ(static_cast<int64_t>(data.size()), zs.GetSize());
  PStream& mem = store.getMemoryStream();
  // 5 MiB are 80 spans of 64 KiB, and 40 of them are random. These alone are 2621440 bytes that do
  // not compress, more than the 2097152 of one block.
  EXPECT_GT(mem.GetSize(), 2097152) << "the compressed data spans blocks";
  const int64_t before = mem.GetSize();
  ASSERT_FALSE(zs.Close());
  EXPECT_EQ(before, mem.GetSize()) << "a second close adds nothing";

  ASSERT_FALSE(mem.Open());
  VectorStream file;
  int64_t copied = 0;
  // The limit is far above the stored size, so the whole store is copied, and copied must say so.
  ASSERT_FALSE(store.writeTo(file, 2147483647, copied));
  EXPECT_EQ(mem.GetSize(), copied);
  EXPECT_EQ(data, inflateAll(file.data, data.size()));

  // And back: a store filled from the file inflates to the data, in reads of
  // both sizes.
  ZMemStream other;
  ASSERT_FALSE(other.getMemoryStream().Open());
  // Writing left the position at the end, where readFrom() would find nothing.
  file.pos = 0;
  int64_t stored = 0;
  ASSERT_FALSE(other.readFrom(file, static_cast<int64_t>(file.data.size()), stored));
  EXPECT_EQ(static_cast<int64_t>(file.data.size()), stored);
  PStream& rz = other.getZStream();
  ASSERT_FALSE(rz.Open());
  std::vector<uint8_t> back(data.size());
  int32_t got = 0;
  // A small read followed by one for all the rest shows that inflating resumes at byte 100 without
  // losing or repeating data.
  ASSERT_FALSE(rz.Read(back.data(), 100, got));
  ASSERT_EQ(100, got);
  ASSERT_FALSE(rz.Read(back.data() + 100, static_cast<int32_t>(data.size() - 100), got));
  EXPECT_EQ(static_cast<int32_t>(data.size() - 100), got);
  EXPECT_EQ(data, back);
  uint8_t extra[8];
  // Reading at the end is not an error; it returns 0 bytes.
  ASSERT_FALSE(rz.Read(extra, 8, got));
  EXPECT_EQ(0, got);
  EXPECT_TRUE(rz.IsEOF());
  // Backwards rewinds and inflates again; forwards inflates and discards.
  ASSERT_FALSE(rz.Seek(3000000));
  ASSERT_FALSE(rz.Read(extra, 4, got));
  EXPECT_EQ(0, std::memcmp(extra, data.data() + 3000000, 4));
  // Both seeks go backwards, from 5242880 to 3000000 and from 3000004 to 10, and each also
  // discards output to reach its target.
  ASSERT_FALSE(rz.Seek(10));
  ASSERT_FALSE(rz.Read(extra, 4, got));
  EXPECT_EQ(0, std::memcmp(extra, data.data() + 10, 4));
}

struct CorruptCase {
  const char* name;
  int cut;    // bytes removed from the end
  int extra;  // bytes appended after the zlib stream
  const char* message;
};

TEST(ZMemStream, DamagedStores) {
  const std::vector<uint8_t> data = mixedData(50000);
  std::vector<uint8_t> z(compressBound(static_cast<uLong>(data.size())));
  uLongf zsize = static_cast<uLongf>(z.size());
  ASSERT_EQ(Z_OK, compress(z.data(), &zsize, data.data(), static_cast<uLong>(data.size())));
  z.resize(zsize);
  const CorruptCase cases[] = {
      {"truncated", 40, 0, "Corrupted zlib stream: inflate() failed with Z_BUF_ERROR"},
      {"trailing", 0, 5, "Corrupted zlib stream: unexpected end of stream"},
  };
  for (const CorruptCase& c : cases) {
    std::vector<uint8_t> stored(z.begin(), z.end() - c.cut);
    stored.insert(stored.end(), static_cast<size_t>(c.extra), uint8_t{0xAB});
    ZMemStream store;
    int32_t n = 0;
    // Goes in through the memory view so that the damaged bytes are stored as they are, not
    // compressed again.
    ASSERT_FALSE(store.getMemoryStream().Write(stored.data(), static_cast<int32_t>(stored.size()), n));
    PStream& zs = store.getZStream();
    ASSERT_FALSE(zs.Open());
    // Asking for 100 bytes more than the data holds makes the read go on past the last good byte,
    // where the damage shows.
    std::vector<uint8_t> out(data.size() + 100);
    const KUtils::ErrorCode err = zs.Read(out.data(), static_cast<int32_t>(out.size()), n);
    EXPECT_EQ(-999, err.getErrorCode(0)) << c.name;
    EXPECT_NE(std::string::npos, errorText(err).find(c.message)) << c.name << ": " << errorText(err);
  }
}

TEST(ZMemStream, MemoryViewPositions) {
  ZMemStream store;
  PStream& mem = store.getMemoryStream();
  ASSERT_FALSE(mem.Open());
  EXPECT_TRUE(mem.IsEOF());
  int32_t n = 0;
  ASSERT_FALSE(mem.Write("abcdef", 6, n));
  ASSERT_FALSE(mem.Open());
  EXPECT_FALSE(mem.IsEOF());
  // The position stops at the last byte: with 6 bytes stored, SeekEnd(0) gives 5, and so does
  // Seek(100). The next read therefore still returns 'f'.
  ASSERT_FALSE(mem.SeekEnd(0));
  EXPECT_EQ(5, mem.GetPosition());
  ASSERT_FALSE(mem.Seek(100));
  EXPECT_EQ(5, mem.GetPosition());
  char c = 0;
  ASSERT_FALSE(mem.Read(&c, 1, n));
  EXPECT_EQ('f', c);
  // A write ends the stored data where it ends.
  ASSERT_FALSE(mem.Seek(2));
  // Replaces 'c' and drops "def", so 3 bytes remain.
  ASSERT_FALSE(mem.Write("X", 1, n));
  EXPECT_EQ(3, mem.GetSize());
}

}  // namespace
