/*
 * Logs scene changes into a queue and checks the bytes that come out. A raw record built by hand
 * is accepted or refused when logged, and accepted records show up in a copy only after a commit.
 * The copied buffer is a 16-byte header followed by the records in logging order.
 */
#include "kelo/command_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace KUtils {
namespace {

// A record is a 32-byte header, with the payload length at 4, the plug-in id at 16 and the change
// code at 24, and then the payload. A negative length is written as given but adds no payload
// bytes.
std::vector<uint8_t> changeBytes(uint8_t code, int32_t length, uint64_t pluginId, const char* data) {
  std::vector<uint8_t> out(32 + static_cast<size_t>(std::max(length, 0)), 0);
  std::memcpy(out.data() + 4, &length, 4);
  std::memcpy(out.data() + 16, &pluginId, 8);
  out[24] = code;
  if (length > 0) std::memcpy(out.data() + 32, data, static_cast<size_t>(length));
  return out;
}

std::vector<uint8_t> copy(CommandQueue& queue, uint64_t endIndex) {
  // A call with a null buffer only reports the size needed; the second call fills a buffer of that
  // size.
  std::vector<uint8_t> buffer(queue.copySceneChangesToBuffer(nullptr, 0, endIndex, 0));
  EXPECT_EQ(queue.copySceneChangesToBuffer(buffer.data(), 0, endIndex, 0), buffer.size());
  return buffer;
}

TEST(CommandQueue, WritesCommittedChangesAsOneBuffer) {
  CommandQueue queue;
  const auto created = changeBytes(2, 3, 7, "ab");
  ASSERT_TRUE(queue.logRawChange(created.data(), created.size()));
  queue.logAppendFile("/s.klscene");
  EXPECT_EQ(queue.copySceneChangesToBuffer(nullptr, 0, 1, 0), 16u);  // nothing committed yet
  queue.commitChanges(nullptr, 1);

  const std::vector<uint8_t> buffer = copy(queue, 42);
  // The created record has 32 + 3 bytes, and the appended path has 10 characters and its
  // terminator, so the total is 16 + 35 + 32 + 11 = 94, with no padding between records.
  ASSERT_EQ(buffer.size(), 16u + created.size() + 32 + 11);
  EXPECT_EQ(std::memcmp(buffer.data(), "KELO", 4), 0);
  uint32_t count = 0;
  uint64_t endIndex = 0;
  std::memcpy(&count, buffer.data() + 4, 4);
  std::memcpy(&endIndex, buffer.data() + 8, 8);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(endIndex, 42u);
  EXPECT_TRUE(std::equal(created.begin(), created.end(), buffer.begin() + 16));
  const uint8_t* append = buffer.data() + 16 + created.size();
  EXPECT_EQ(append[24], 10);
  EXPECT_STREQ(reinterpret_cast<const char*>(append + 32), "/s.klscene");
}

TEST(CommandQueue, RefusesChangesThatDoNotFit) {
  CommandQueue queue;
  const auto negative = changeBytes(3, -1, 1, nullptr);
  auto pastEnd = changeBytes(3, 4, 1, "abcd");
  EXPECT_FALSE(queue.logRawChange(negative.data(), negative.size()));
  // The header promises 4 payload bytes, 36 in all, but only 35 are passed. The next call stops
  // short of the header itself.
  EXPECT_FALSE(queue.logRawChange(pastEnd.data(), pastEnd.size() - 1));
  EXPECT_FALSE(queue.logRawChange(pastEnd.data(), 31));
  queue.commitChanges(nullptr, 1);
  EXPECT_EQ(queue.copySceneChangesToBuffer(nullptr, 0, 0, 0), 16u);
  std::vector<uint8_t> small(8);
  EXPECT_EQ(queue.copySceneChangesToBuffer(small.data(), small.size(), 0, 0), 0u);
}

}  // namespace
}  // namespace KUtils
