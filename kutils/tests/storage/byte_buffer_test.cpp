/*
 * Checks a 32-byte buffer through a move and an explicit release; both leave a null pointer and
 * size 0 behind, and the move keeps the bytes.
 */
#include "kutils/storage/byte_buffer.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ByteBuffer, ReleaseLeavesNullAndZero) {
  KUtils::ByteBuffer buffer(32);
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 32u);
  buffer.data()[31] = 7;

  KUtils::ByteBuffer moved(std::move(buffer));
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(moved.data()[31], 7);

  moved.release();
  EXPECT_EQ(moved.data(), nullptr);
  EXPECT_EQ(moved.size(), 0u);
}

}  // namespace
