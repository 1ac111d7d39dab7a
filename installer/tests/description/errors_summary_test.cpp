/*
 * Checks the list that gathers error lines during an installation: how it stores and cuts them,
 * how its capacity grows, how it is shown in a front end and how two engines share one list.
 */
#include <gtest/gtest.h>

#include <string>

#include "logs/errors_summary.h"
#include "recording_ui.h"

namespace {

TEST(ErrorsSummary, LinesAreCutToTheirSlot) {
  ErrorsSummary summary;
  summary.add(nullptr);
  EXPECT_EQ(summary.count(), 0);
  summary.add(std::string(2000, 'x').c_str());
  summary.add("second");
  ASSERT_EQ(summary.count(), 2);
  // A slot holds 1559 characters, the rest of a longer line is dropped. The null line added first
  // takes no slot.
  EXPECT_EQ(std::string(summary.line(0)), std::string(1559, 'x'));
  EXPECT_STREQ(summary.line(1), "second");
  EXPECT_EQ(summary.line(2), nullptr);
}

// With step -1 the capacity doubles until the count fits: from 3, a count of 13 goes over 6 and 12
// to 24. With step 8 it becomes the next multiple above the count, so 16 gives 24. A smaller count
// keeps the capacity.
TEST(ErrorsSummary, GrowthRules) {
  struct Case {
    int32_t step;
    int32_t first;   // count set first, exactly
    int32_t second;  // then this count, not exactly
    int32_t capacity;
  } cases[] = {
      {-1, 0, 1, 1},  {-1, 3, 4, 6},  {-1, 3, 13, 24}, {8, 0, 5, 8},
      {8, 0, 16, 24}, {8, 3, 2, 3},   {-1, 5, 5, 5},
  };
  for (const Case& c : cases) {
    ErrorsSummary summary(c.step);
    summary.setCount(c.first, true);
    for (int32_t i = 0; i < c.first; ++i) EXPECT_STREQ(summary.line(i), "");
    summary.setCount(c.second, false);
    EXPECT_EQ(summary.capacity(), c.capacity) << c.step << " " << c.first << " " << c.second;
    EXPECT_EQ(summary.count(), c.second);
  }
  // Lines survive growing.
  ErrorsSummary summary;
  for (int i = 0; i < 40; ++i) summary.add(std::to_string(i).c_str());
  EXPECT_EQ(summary.capacity(), 64);
  EXPECT_STREQ(summary.line(0), "0");
  EXPECT_STREQ(summary.line(39), "39");
}

TEST(ErrorsSummary, ShowFlushesEvery32ndLineAndAtTheEnd) {
  ErrorsSummary summary;
  for (int i = 0; i < 33; ++i) summary.add(("line " + std::to_string(i)).c_str());
  RecordingUI ui;
  summary.show(&ui, "Encountered errors during installation:");
  // One heading, 33 lines and the closing <null> entry.
  ASSERT_EQ(ui.details.size(), 35u);
  EXPECT_EQ(ui.details[0], (RecordingUI::Detail{"Encountered errors during installation:", false}));
  for (int i = 0; i < 33; ++i) {
    EXPECT_EQ(ui.details[size_t(i) + 1].text, "line " + std::to_string(i));
    EXPECT_EQ(ui.details[size_t(i) + 1].flush, i == 0 || i == 32) << i;
  }
  EXPECT_EQ(ui.details.back(), (RecordingUI::Detail{"<null>", true}));
  EXPECT_EQ(ui.responsiveCalls, 34);

  RecordingUI empty;
  ErrorsSummary().show(&empty, "Heading");
  const std::vector<RecordingUI::Detail> expected = {{"Heading", false}, {"<null>", true}};
  EXPECT_EQ(empty.details, expected);
  ErrorsSummary().show(nullptr, "Heading");
}

}  // namespace

#include "installer.h"

namespace {

TEST(ErrorsSummary, AHelperEngineWritesIntoItsHostsSummary) {
  Installer host(false);
  {
    // The helper is destroyed at the end of this block; false keeps the list with the host, which
    // still reads it afterwards.
    Installer helper(false);
    helper.setErrorsSummary(host.getErrorsSummary(), false);
    helper.getErrorsSummary()->add("FAILED to remove /opt/app");
  }
  ASSERT_EQ(host.getErrorsSummary()->count(), 1);
  EXPECT_STREQ(host.getErrorsSummary()->line(0), "FAILED to remove /opt/app");
  // With true the engine takes the new list over, so nothing is deleted here.
  host.setErrorsSummary(new ErrorsSummary(4), true);
  EXPECT_EQ(host.getErrorsSummary()->count(), 0);
}

}  // namespace
