#include "kutils/streams/pvariable_buf_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "stream_test_util.h"

namespace {

using StreamTest::errorText;

// The capacity shows in the message of a seek past it.
int64_t capacityOf(PVariableBufStream& stream) {
  const int64_t length = stream.GetSize();
  int64_t capacity = length;
  while (!stream.Seek(capacity + 1)) ++capacity;
  EXPECT_EQ(errorText(stream.Seek(length)), "");
  return capacity;
}

TEST(PVariableBufStream, GrowsInBlocksAndByTheGrowthFactor) {
  struct Case {
    int64_t blockSize;
    float growth;
    std::vector<int32_t> writes;
    std::vector<int64_t> capacities;  // after each write
  };
  const Case cases[] = {
      // A block size below 32 is raised to 32; one spare byte stays after the data.
      {10, 0.0f, {1, 31, 32}, {32, 64, 96}},
      {100, 0.0f, {99, 1}, {100, 200}},
      // Grown to at least capacity x growth, rounded up to the block size.
      {32, 1.5f, {40, 23, 1}, {64, 64, 96}},
      {32, 1.5f, {300, 20}, {320, 480}},
      // A factor below 1.25 counts as 1.25; not a number as none.
      {32, 1.1f, {300, 20}, {320, 416}},
      {32, std::nanf(""), {300, 20}, {320, 352}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.blockSize << " growth " << c.growth);
    PVariableBufStream stream(c.blockSize, c.growth);
    std::string expected;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const std::string bytes(static_cast<size_t>(c.writes[i]), static_cast<char>('a' + i));
      int32_t count = -1;
      ASSERT_EQ(errorText(stream.Write(bytes.data(), c.writes[i], count)), "");
      EXPECT_EQ(count, c.writes[i]);
      expected += bytes;
      EXPECT_EQ(capacityOf(stream), c.capacities[i]);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.getData()), expected.size()), expected);
    EXPECT_EQ(stream.GetSize(), static_cast<int64_t>(expected.size()));
  }
}

TEST(PVariableBufStream, IgnoresEmptyWritesAndResetsToNothing) {
  PVariableBufStream stream(32, 0.0f);
  int32_t count = -1;
  EXPECT_EQ(errorText(stream.Write(nullptr, 5, count)), "");
  EXPECT_EQ(errorText(stream.Write("abc", -1, count)), "");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stream.getData(), nullptr);

  ASSERT_EQ(errorText(stream.Open()), "");
  ASSERT_EQ(errorText(stream.WriteStr("abc")), "");
  ASSERT_EQ(errorText(stream.reset()), "");
  EXPECT_EQ(stream.getData(), nullptr);
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(stream.IsOpen(), 0);
  EXPECT_EQ(errorText(stream.Seek(1)), "[PVariableBufStream::Seek] -1: Seek position = 1, stream size = 0");
}

TEST(PVariableBufStream, ReadsFromTheStartWithoutMoving) {
  PVariableBufStream stream(32, 0.0f);
  ASSERT_EQ(errorText(stream.WriteStr("abcdefghijklmnopqrst")), "");  // 20 of 32 bytes
  char buffer[32] = {};
  int32_t count = -1;
  // The request is cut to the capacity beyond the length (12 bytes).
  EXPECT_EQ(errorText(stream.Read(buffer, 20, count)), "");
  EXPECT_EQ(count, 12);
  EXPECT_EQ(std::string(buffer, 12), "abcdefghijkl");
  EXPECT_EQ(stream.GetPosition(), 20);
  EXPECT_FALSE(stream.IsEOF());
  ASSERT_EQ(errorText(stream.Seek(32)), "");
  EXPECT_TRUE(stream.IsEOF());
}

}  // namespace
