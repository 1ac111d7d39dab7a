/*
 * Checks a stream that keeps its bytes in linked blocks of a fixed size, with sizes and positions
 * chosen so that reads run across block edges. errorText turns a returned ErrorCode into text, ""
 * for success, so one comparison covers both the outcome and the message. The random test mirrors
 * its writes, reads and seeks in a plain string and compares position and size after each step.
 */
#include "kutils/streams/pmem_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "stream_test_util.h"

namespace {

using StreamTest::errorText;

TEST(PMemStream, WritingAWholeBlockLinksTheNextOne) {
  PMemStream stream(1000);
  const std::string bytes(1000, 'x');
  ASSERT_EQ(errorText(stream.WriteBuffer(bytes.data(), 1000)), "");
  // The seek walks to the second block, which the write already linked.
  ASSERT_EQ(errorText(stream.Seek(1000)), "");
  char buffer[4];
  int32_t count = -1;
  EXPECT_EQ(errorText(stream.Read(buffer, 4, count)), "");
  EXPECT_EQ(count, 0);
  // Writing on from there fills the linked block.
  ASSERT_EQ(errorText(stream.WriteBuffer("yz", 2)), "");
  ASSERT_EQ(errorText(stream.Seek(999)), "");
  // Position 999 is the last byte of the first block, so these three bytes take "x" from there and
  // "yz" from the second block.
  ASSERT_EQ(errorText(stream.ReadBuffer(buffer, 3)), "");
  EXPECT_EQ(std::string(buffer, 3), "xyz");
}

TEST(PMemStream, CloseKeepsTheDataForAnotherOpen) {
  PMemStream stream(4);
  ASSERT_EQ(errorText(stream.Open()), "");
  // With blocks of 4 the 11 characters take three blocks, 4 + 4 + 3, and all of them must survive
  // the Close below.
  ASSERT_EQ(errorText(stream.WriteStr("hello world")), "");
  EXPECT_EQ(errorText(stream.Open()), "[PMemStream::Open] -1: Stream already opened");
  ASSERT_EQ(errorText(stream.Close()), "");
  ASSERT_EQ(errorText(stream.Open()), "");
  EXPECT_EQ(stream.GetPosition(), 0);
  char buffer[11];
  ASSERT_EQ(errorText(stream.ReadBuffer(buffer, 11)), "");
  EXPECT_EQ(std::string(buffer, 11), "hello world");
  EXPECT_TRUE(stream.IsEOF());
}

TEST(PMemStream, StaysEqualToAFlatModelUnderRandomWork) {
  constexpr int32_t kBlockSize = 7;
  PMemStream stream(kBlockSize);
  std::string model;
  int64_t position = 0;
  // The fixed seed repeats the same sequence of operations on each run with a given standard
  // library, so a step number from a failure can be reached again.
  std::mt19937 random(1234);
  const auto below = [&](int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(random); };
  for (int step = 0; step < 5000; ++step) {
    SCOPED_TRACE(step);
    switch (below(3)) {
      case 0: {
        // Lengths run from 0 to 20, which covers empty writes, writes within one block and writes
        // over several blocks of 7.
        std::string bytes(static_cast<size_t>(below(3 * kBlockSize)), '\0');
        for (char& c : bytes) c = static_cast<char>('a' + below(26));
        int32_t count = -1;
        ASSERT_EQ(errorText(stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()), count)), "");
        ASSERT_EQ(count, static_cast<int32_t>(bytes.size()));
        // A write may overwrite, extend or do both. With 10 bytes held and position 8, a write of
        // 5 grows the model to 13 and replaces bytes 8 to 12.
        if (model.size() < position + bytes.size()) model.resize(position + bytes.size());
        model.replace(static_cast<size_t>(position), bytes.size(), bytes);
        position += static_cast<int64_t>(bytes.size());
        break;
      }
      case 1: {
        std::string buffer(static_cast<size_t>(below(3 * kBlockSize)), '\0');
        int32_t count = -1;
        ASSERT_EQ(errorText(stream.Read(buffer.data(), static_cast<int32_t>(buffer.size()), count)), "");
        // The position never passes the model's end, so the difference is at least 0. A read that
        // asks for more than is left succeeds with the smaller count.
        const int64_t expected = std::min<int64_t>(static_cast<int64_t>(buffer.size()),
                                                   static_cast<int64_t>(model.size()) - position);
        ASSERT_EQ(count, expected);
        ASSERT_EQ(buffer.substr(0, static_cast<size_t>(count)), model.substr(static_cast<size_t>(position), count));
        position += count;
        break;
      }
      default:
        // The + 1 makes the end itself a possible target and keeps the range valid while the model
        // is still empty.
        position = below(static_cast<int64_t>(model.size()) + 1);
        ASSERT_EQ(errorText(stream.Seek(position)), "");
        break;
    }
    ASSERT_EQ(stream.GetPosition(), position);
    ASSERT_EQ(stream.GetSize(), static_cast<int64_t>(model.size()));
  }
}

TEST(PMemStream, ZeroAndNegativeSizes) {
  PMemStream stream(8);
  int32_t count = -1;
  EXPECT_EQ(errorText(stream.Write("abc", 0, count)), "");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stream.GetSize(), 0);
  char buffer[2];
  EXPECT_EQ(errorText(stream.Read(buffer, 0, count)), "");
  // A negative size is an error, unlike the zero size above, and must leave the count at 0.
  EXPECT_EQ(errorText(stream.Read(buffer, -3, count)), "[PMemStream::Read] -1: Invalid read size (-3)");
  EXPECT_EQ(count, 0);
}

}  // namespace
