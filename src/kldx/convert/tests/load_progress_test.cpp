/*
 * Checks how progress is formatted, scaled to 32 bits and thinned to whole percents before it
 * reaches a user's function. The tests pass one recording function with a vector as its user data.
 * Each then compares the collected reports with the expected ones.
 */
#include "kldx/convert/load_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kldx/convert/parsing_callback.h"

namespace {

struct Report {
  std::string text;
  int32_t current;
  int32_t total;
};

// The user data must point to a vector of Report; the text is copied, so a report outlives the
// caller's buffer.
void record(void* userData, const char* text, int32_t current, int32_t total) {
  static_cast<std::vector<Report>*>(userData)->push_back({text, current, total});
}

TEST(LoadProgress, FormatsCutsAndSkipsWithoutAFunction) {
  std::vector<Report> reports;
  kldx::callProgressFunction(record, &reports, 3, 7, "%s loaded successfully.", "a.klscene");
  const std::string longText(2000, 'x');
  kldx::callProgressFunction(record, &reports, 0, 1, "%s", longText.c_str());
  kldx::callProgressFunction(nullptr, &reports, 0, 1, "dropped");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "a.klscene loaded successfully.");
  EXPECT_EQ(reports[0].current, 3);
  EXPECT_EQ(reports[0].total, 7);
  EXPECT_EQ(reports[1].text, std::string(1022, 'x'));
}

TEST(LoadProgress, CountsPastThirtyTwoBitsAreScaledDownInProportion) {
  struct ProgressCase {
    int64_t current, total;
    int32_t reportedCurrent, reportedTotal;
  };
  // Being 64-bit, kTop + 1 does not overflow. Twice that, 4294967296, needs a divisor of 3 to fit:
  // 4294967296 / 3 gives 1431655765, and the current count is divided alike.
  constexpr int64_t kTop = INT32_MAX;
  for (const ProgressCase& c : {ProgressCase{3, 7, 3, 7}, ProgressCase{kTop, kTop, INT32_MAX, INT32_MAX},
                                ProgressCase{kTop + 1, 2 * (kTop + 1), 715827882, 1431655765},
                                ProgressCase{50000LL * 50000, 50000LL * 50000, 1250000000, 1250000000}}) {
    SCOPED_TRACE(c.total);
    const auto [current, total] = kldx::reportedProgress(c.current, c.total);
    EXPECT_EQ(current, c.reportedCurrent);
    EXPECT_EQ(total, c.reportedTotal);
  }
}

TEST(ParsingCB, ReportsEachHigherWholePercentOnce) {
  std::vector<Report> reports;
  kldx::ParsingCB callback(record, &reports, "/scenes/a.klscene");
  // No total yet: nothing.
  callback.setProgress(5);
  callback.setSteps(300);
  // Of 300 steps, 2 is still 0 percent and 3 makes 1; 4 repeats it, 149 falls back to 49, and 900
  // adds nothing after 100.
  for (const int position : {0, 2, 3, 4, 3, 150, 149, 300, 900}) callback.setProgress(position);
  std::vector<int32_t> percentages;
  for (const Report& r : reports) {
    EXPECT_EQ(r.total, 100);
    EXPECT_EQ(r.text, "Parsing scene \"/scenes/a.klscene\" ...");
    percentages.push_back(r.current);
  }
  EXPECT_EQ(percentages, (std::vector<int32_t>{1, 50, 100}));
  EXPECT_EQ(callback.getProgress(), 900);
}

}  // namespace
