/*
 * Checks PBufferedStream through the calls that reach the VectorStream beneath it: which offsets
 * are sought, how many reads happen and how large the writes are. Reading should load blocks
 * aligned to the buffer size, writing should hold data back as long as possible, and errors from
 * both layers should end up in one chain.
 */
#include "kutils/klimg/buffered_stream.h"

#include <gtest/gtest.h>

#include <numeric>

#include "vector_stream.h"

namespace {

// Values wrap at 256, so the byte at position p is p % 256.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

TEST(PBufferedStream, ReadLoadsAlignedBlocksAndSeeksInsideCostNothing) {
  VectorStream target(counting(1000));
  PBufferedStream s(PBufferedStream::kRead, &target, 256);
  ASSERT_FALSE(s.Seek(300));
  uint8_t b[4] = {};
  int32_t n = 0;
  ASSERT_FALSE(s.Read(b, 4, n));
  EXPECT_EQ(4, n);
  EXPECT_EQ(300 % 256, b[0]);
  // The seek to 300 is passed on, then the read goes back to 256, the start of the block that
  // contains it.
  EXPECT_EQ((std::vector<int64_t>{300, 256}), target.seekTargets);
  EXPECT_EQ(304, s.GetPosition());
  const int reads = target.reads, seeks = target.seeks;
  ASSERT_FALSE(s.Seek(500));
  ASSERT_FALSE(s.Read(b, 1, n));
  EXPECT_EQ(500 % 256, b[0]);
  EXPECT_EQ(reads, target.reads);
  EXPECT_EQ(seeks, target.seeks);
  // A read across the block boundary loads the next aligned block.
  ASSERT_FALSE(s.Seek(510));
  uint8_t big[10];
  ASSERT_FALSE(s.Read(big, 10, n));
  EXPECT_EQ(10, n);
  // The read starts at 510, so big[2] is byte 512, the first one of the newly loaded block.
  EXPECT_EQ(512 % 256, big[2]);
  EXPECT_EQ(512, target.seekTargets.back());
}

TEST(PBufferedStream, ShortTargetGivesShortThenEmptyReads) {
  VectorStream target(counting(100));
  PBufferedStream s(PBufferedStream::kRead, &target, 256);
  std::vector<uint8_t> out(300);
  int32_t n = -1;
  // n starts at -1, so the 100 must come from the call itself.
  ASSERT_FALSE(s.Read(out.data(), 300, n));
  EXPECT_EQ(100, n);
  EXPECT_TRUE(s.IsEOF());
  ASSERT_FALSE(s.Read(out.data(), 10, n));
  EXPECT_EQ(0, n);
}

TEST(PBufferedStream, WriteDefersAFullBufferUntilTheNextOperation) {
  VectorStream target;
  {
    PBufferedStream s(PBufferedStream::kWrite, &target, 64);
    const std::vector<uint8_t> bytes = counting(64);
    int32_t n = 0;
    ASSERT_FALSE(s.Write(bytes.data(), 64, n));
    EXPECT_EQ(64, n);
    EXPECT_EQ(0, target.writes);
    ASSERT_FALSE(s.Write(bytes.data(), 10, n));
    EXPECT_EQ((std::vector<int32_t>{64}), target.writeSizes);
    // Back inside the buffered bytes: overwritten in place, and the whole
    // valid range goes out at the next flush.
    ASSERT_FALSE(s.Seek(66));
    ASSERT_FALSE(s.Write("xy", 2, n));
    EXPECT_EQ(74, s.GetSize());
    EXPECT_EQ((std::vector<int32_t>{64, 10}), target.writeSizes);
    ASSERT_FALSE(s.Write("z", 1, n));
  }
  // The destructor wrote the last byte where the position stood.
  ASSERT_EQ(74u, target.data.size());
  EXPECT_EQ('x', target.data[66]);
  EXPECT_EQ('y', target.data[67]);
  EXPECT_EQ('z', target.data[68]);
  // Position 73 holds the tenth byte of the second write, which the overwriting at 66 to 68 must
  // leave intact.
  EXPECT_EQ(9, target.data[73]);
}

TEST(PBufferedStream, ErrorsAndChaining) {
  PBufferedStream unbound;
  int32_t n = 0;
  const std::string text = errorText(unbound.Read(&n, 1, n));
  EXPECT_NE(std::string::npos, text.find("PBufferedStream::Read")) << text;
  EXPECT_NE(std::string::npos, text.find("Not initialized")) << text;
  EXPECT_EQ(0, unbound.GetSize());
  EXPECT_EQ(-1, unbound.Close().getErrorCode(0));

  VectorStream target;
  target.writeCap = 3;
  target.closeError = true;
  PBufferedStream s(PBufferedStream::kWrite, &target, 16);
  // Six bytes fit into the 16-byte buffer, so the target's limit of 3 shows up only when Close
  // flushes.
  ASSERT_FALSE(s.Write("abcdef", 6, n));
  const KUtils::ErrorCode err = s.Close();
  // The target's error first, the short flush as its innermost cause.
  EXPECT_EQ(-7, err.getErrorCode(0));
  EXPECT_NE(std::string::npos, errorText(err).find("3 of 6 bytes written")) << errorText(err);
  // The failed flush must not keep the target from being closed, and it is closed just once.
  EXPECT_EQ(1, target.closes);
  EXPECT_EQ(-1, s.Truncate().getErrorCode(0));
}

}  // namespace
