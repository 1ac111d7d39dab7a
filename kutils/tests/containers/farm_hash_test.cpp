/*
 * Checks that farmHash64() depends on the given bytes and their count alone, and accepts a null
 * pointer when the length is 0.
 */
#include "kutils/containers/farm_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FarmHash, EmptyInputGivesTheStandardValue) {
  EXPECT_EQ(KUtils::farmHash64("", 0), 0x9ae16a3b2f90404fULL);
  EXPECT_EQ(KUtils::farmHash64(nullptr, 0), 0x9ae16a3b2f90404fULL);
}

TEST(FarmHash, ReadsOnlyTheGivenBytes) {
  const std::string text(600, 'x');
  char buffer[700];
  for (size_t length : {size_t{1}, size_t{16}, size_t{17}, size_t{64}, size_t{65}, size_t{511}, size_t{600}}) {
    const uint64_t expected = KUtils::farmHash64(text.data(), length);
    EXPECT_NE(expected, KUtils::farmHash64(text.data(), length - 1)) << length;
    std::memset(buffer, 'y', sizeof buffer);
    // Offset 3 gives an unaligned start, and the 'y' filler on both sides would change the hash if
    // it were read.
    std::memcpy(buffer + 3, text.data(), length);
    EXPECT_EQ(KUtils::farmHash64(buffer + 3, length), expected) << length;
  }
}

}  // namespace
