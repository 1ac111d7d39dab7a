/*
 * Checks a stream over a memory buffer that is either lent by the caller or allocated by the
 * stream. Writes stop at the end of the buffer, and the exact error texts show which calls report
 * a short write as an error.
 */
#include "kutils/streams/pbuf_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "stream_test_util.h"

namespace {

using StreamTest::errorText;

TEST(PBufStream, WritesOnlyUpToTheEndOfTheBuffer) {
  char bytes[10] = {};
  PBufStream stream;
  ASSERT_EQ(errorText(stream.setBuffer(bytes, sizeof bytes)), "");
  ASSERT_EQ(errorText(stream.Seek(6)), "");
  int32_t count = -1;
  // Four bytes fit between position 6 and the end at 10, so Write succeeds with a count of 4. The
  // same shortfall is an error for WriteStr below.
  EXPECT_EQ(errorText(stream.Write("ABCDEFGH", 8, count)), "");
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(bytes + 6, 4), "ABCD");

  ASSERT_EQ(errorText(stream.Seek(6)), "");
  EXPECT_EQ(errorText(stream.WriteStr("abcdefgh")), "[PStream::WriteBuffer] -1: 4 of 8 bytes written");
  EXPECT_EQ(std::string(bytes + 6, 4), "abcd");

  ASSERT_EQ(errorText(stream.Seek(9)), "");
  // One byte is left at position 9; the call fails but still reports that byte in the count.
  EXPECT_EQ(errorText(stream.WritePascalStr("abc", 3, count)), "[PStream::WritePascalStr] -1: 1 of 2 bytes written");
  EXPECT_EQ(count, 1);
  // A full buffer is no error for Write, so a caller has to look at the count.
  EXPECT_EQ(errorText(stream.Write("x", 1, count)), "");
  EXPECT_EQ(count, 0);
}

TEST(PBufStream, LentBufferIsKeptAndOwnBufferReplaced) {
  char lent[4] = {'a', 'b', 'c', 'd'};
  PBufStream stream;
  ASSERT_EQ(errorText(stream.allocateBuffer(100)), "");
  EXPECT_EQ(stream.GetSize(), 100);
  ASSERT_EQ(errorText(stream.Seek(3)), "");
  // The own buffer is freed; the lent one is used from the kept position.
  ASSERT_EQ(errorText(stream.setBuffer(lent, sizeof lent)), "");
  EXPECT_EQ(stream.getBuffer(), reinterpret_cast<uint8_t*>(lent));
  EXPECT_EQ(stream.GetPosition(), 3);
  char c = 0;
  ASSERT_EQ(errorText(stream.ReadBuffer(&c, 1)), "");
  EXPECT_EQ(c, 'd');
  // Allocating again rewinds and never frees the lent buffer.
  ASSERT_EQ(errorText(stream.allocateBuffer(2)), "");
  EXPECT_EQ(stream.GetPosition(), 0);
  EXPECT_EQ(stream.GetSize(), 2);
  EXPECT_EQ(lent[0], 'a');
}

}  // namespace
