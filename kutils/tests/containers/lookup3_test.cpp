/*
 * Compares hashlittle() with fixed results, then checks that neither the address of the key nor
 * the bytes around it affect the hash.
 */
#include "kutils/containers/lookup3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(Lookup3, KnownValues) {
  const int32_t zero = 0;
  const int32_t one = 1;
  const char* text = "Four score and seven years ago";
  struct Case {
    const void* key;
    size_t length;
    uint32_t initval;
    uint32_t expected;
  };
  // The last two cases differ only in initval, which must change the result.
  const Case cases[] = {
      {&zero, 4, 0, 0x049396b8u},
      {&one, 4, 0, 0x72a82a9bu},
      {"", 0, 0, 0xdeadbeefu},
      {text, 30, 0, 0x17770551u},
      {text, 30, 1, 0xcd628161u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KUtils::hashlittle(c.key, c.length, c.initval), c.expected) << "length " << c.length;
  }
}

TEST(Lookup3, ReadsOnlyTheGivenBytes) {
  // A prefix hashes alike whatever follows it and wherever it starts, for
  // every tail size and one to three full rounds.
  const std::string bytes = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  char buffer[64];
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const uint32_t expected = KUtils::hashlittle(bytes.data(), length, 7);
    for (size_t offset = 1; offset < 8; ++offset) {
      // The filler byte equals the offset, so the surroundings change with each placement. Offsets
      // 1 to 7 cover every misalignment within 8 bytes, and the longest case, 7 + 40 = 47 bytes,
      // fits the buffer.
      std::memset(buffer, offset, sizeof buffer);
      std::memcpy(buffer + offset, bytes.data(), length);
      EXPECT_EQ(KUtils::hashlittle(buffer + offset, length, 7), expected) << length << "@" << offset;
    }
  }
}

}  // namespace
