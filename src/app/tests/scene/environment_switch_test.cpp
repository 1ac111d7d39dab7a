// Switches from the environment and the case-blind text order.
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/scene/environment_switch.h"

namespace {

// Checks that an integer switch takes its value from an environment variable, falls back to its
// default when the text holds no number, and keeps the value it has read. The variable is shared
// by the whole process, so the tests that set it also unset it at their end. The last test touches
// no environment and checks the string order by itself and under std::sort.
constexpr const char* kSwitchTestVariable = "PELLORN_TEST_ENVIRONMENT_SWITCH";

}  // namespace

TEST(EnvironmentSwitch, ReadsTheIntegerLikePercentI) {
  struct EnvironmentScanCase {
    const char* text;  // null: unset
    int expected;
  };
  // The prefix picks the base: "010" is octal 8 and "-0x10" is -16. "08" stops at the 8, which is
  // no octal digit, and gives 0, not the default 7.
  const std::vector<EnvironmentScanCase> cases = {
      {nullptr, 7}, {"", 7},      {"abc", 7},   {"12", 12},  {"-3", -3},   {"+4", 4},    {"0x1F", 31},
      {"010", 8},   {"9lives", 9}, {" 5", 5},   {"0", 0},    {"-0x10", -16}, {"08", 0},
  };
  for (const EnvironmentScanCase& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    if (c.text) {
      setenv(kSwitchTestVariable, c.text, 1);
    } else {
      unsetenv(kSwitchTestVariable);
    }
    EnvironmentSwitch envSwitch(kSwitchTestVariable, 7);
    EXPECT_EQ(envSwitch.value(), c.expected);
  }
  unsetenv(kSwitchTestVariable);
}

TEST(EnvironmentSwitch, ReadsTheEnvironmentOnceEvenWhenUnset) {
  unsetenv(kSwitchTestVariable);
  EnvironmentSwitch envSwitch(kSwitchTestVariable, 3);
  std::vector<int> seen(4);
  std::vector<std::thread> readers;
  // Each thread writes its own element, so the vector needs no lock.
  for (int& value : seen) readers.emplace_back([&] { value = envSwitch.value(); });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(seen, (std::vector<int>{3, 3, 3, 3}));
  setenv(kSwitchTestVariable, "11", 1);
  EXPECT_EQ(envSwitch.value(), 3);
  // A new object reads the environment again.
  EnvironmentSwitch fresh(kSwitchTestVariable, 3);
  EXPECT_EQ(fresh.value(), 11);
  unsetenv(kSwitchTestVariable);
}

TEST(CaseInsensitiveLessThan, SortsTextColumnsWithoutRegardToCase) {
  QStringList names{"beta", "Alpha", "gamma", "ALPHA2", "Beta1"};
  std::sort(names.begin(), names.end(), caseInsensitiveLessThan);
  EXPECT_EQ(names, (QStringList{"Alpha", "ALPHA2", "beta", "Beta1", "gamma"}));
  // Texts equal but for case must be less in neither direction, as std::sort needs a strict order.
  EXPECT_FALSE(caseInsensitiveLessThan("abc", "ABC"));
  EXPECT_FALSE(caseInsensitiveLessThan("ABC", "abc"));
  EXPECT_TRUE(caseInsensitiveLessThan("abc", "abd"));
}
