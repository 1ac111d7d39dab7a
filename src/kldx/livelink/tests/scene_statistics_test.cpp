/*
 * Checks how large numbers are written as text and how SceneStatistics collects such numbers in
 * one fixed-size line. appendCount() adds a number, its label and a separator at textLength, and
 * moves textLength on when the whole piece fits. The tests call reset() before they use the
 * statistics.
 */
#include "kldx/livelink/scene_statistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kldx/livelink/format_large_number.h"

namespace kldx {
namespace {

std::string format(int64_t value, int mode, int size = 128) {
  char buffer[128];
  formatLargeNumber(buffer, size, value, mode);
  return buffer;
}

// The unit is chosen before rounding, so 999999 reads "1000.00 thousand". A thousand and a million
// start at their exact value, a billion just above it. Binary units begin at K, so 500 gives 500 /
// 1024 = 0.49 K. INT64_MIN is listed because its magnitude does not fit in an int64_t.
TEST(FormatLargeNumber, Modes) {
  const struct {
    int64_t value;
    int mode;
    const char* text;
  } cases[] = {
      {999, kDecimalWords, "999"},
      {1000, kDecimalWords, "1.00 thousand"},
      {1500, kDecimalWords, "1.50 thousand"},
      {999999, kDecimalWords, "1000.00 thousand"},
      {1000000, kDecimalWords, "1.00 million"},
      {2500000, kDecimalWords, "2.50 million"},
      {1000000000, kDecimalWords, "1000.00 million"},
      {1000000001, kDecimalWords, "1.00 billion"},
      {1048576, kBinaryUnits, "1.00 M"},
      {500, kBinaryUnits, "0.49 K"},
      {2147483648LL, kBinaryUnits, "2.00 G"},
      {0, kThousandsSeparators, "0"},
      {999, kThousandsSeparators, "999"},
      {1000, kThousandsSeparators, "1,000"},
      {1005, kThousandsSeparators, "1,005"},
      {1234567, kThousandsSeparators, "1,234,567"},
      {INT64_MAX, kThousandsSeparators, "9,223,372,036,854,775,807"},
      {-5, kThousandsSeparators, "-5"},
      {-1500, kThousandsSeparators, "-1,500"},
      {INT64_MIN, kThousandsSeparators, "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.value, c.mode), c.text) << c.value << " mode " << c.mode;
}

TEST(FormatLargeNumber, StopsAtTheBufferEnd) {
  // The size includes the terminating zero: 4 leaves room for three characters.
  EXPECT_EQ(format(1234567, kThousandsSeparators, 4), "1,2");
  EXPECT_EQ(format(1500, kDecimalWords, 5), "1.50");
}

TEST(SceneStatistics, AppendsPiecesWithTheirSeparators) {
  SceneStatistics stats;
  stats.reset();
  stats.appendCount(" Lights", 12);
  stats.appendCount(" Nodes", 3);
  EXPECT_STREQ(stats.text, "12 Lights | 3 Nodes | ");
  // "12 Lights | " takes 12 characters and "3 Nodes | " takes 10. Counts of zero or less add
  // nothing.
  EXPECT_EQ(stats.textLength, 22);
  stats.appendCount(" Meshes", 0);
  stats.appendCount(" Meshes", -4);
  EXPECT_EQ(stats.textLength, 22);
  EXPECT_STREQ(stats.text, "12 Lights | 3 Nodes | ");
}

TEST(SceneStatistics, APieceThatDoesNotFitKeepsTheLength) {
  SceneStatistics stats;
  stats.reset();
  const std::string label(SceneStatistics::kTextSize - 10, 'x');
  stats.appendCount(label.c_str(), 1);
  const int length = stats.textLength;
  // The "1" and the three characters of " | " come on top of the label, which leaves 6 bytes of
  // the buffer.
  ASSERT_EQ(length, static_cast<int>(label.size()) + 4);
  stats.appendCount(" Nodes", 1500);  // "1.50 thousand Nodes | " does not fit
  EXPECT_EQ(stats.textLength, length);
  EXPECT_EQ(stats.text[SceneStatistics::kTextSize - 1], 0);
  // Four characters and the zero need 5 of those 6 bytes, so a short piece still fits after a
  // longer one was refused.
  stats.appendCount("", 7);  // "7 | " fits at the same place
  EXPECT_EQ(stats.textLength, length + 4);
  EXPECT_STREQ(stats.text + length, "7 | ");
}

TEST(SceneStatistics, ResetClearsEverything) {
  SceneStatistics stats;
  stats.reset();
  stats.sceneName = KUtils::CharString("/scenes/a.klscene");
  stats.appendCount(" Lights", 2);
  stats.lights = 2;
  stats.uniqueFaces += 9;
  stats.voxelFetchTime = 5;
  stats.reset();
  // A second reset on an already empty object must work as well.
  stats.reset();
  EXPECT_EQ(stats.textLength, 0);
  EXPECT_STREQ(stats.text, "");
  EXPECT_EQ(stats.sceneName.length(), 0);
  EXPECT_EQ(stats.lights, 0);
  EXPECT_EQ(stats.uniqueFaces.load(), 0);
  EXPECT_EQ(stats.voxelFetchTime, 0);
}

}  // namespace
}  // namespace kldx
