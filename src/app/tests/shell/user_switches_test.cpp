/*
 * Checks how on/off switches are read from a registry kept in a temporary file and from the
 * process environment. Each table row fills both, calls readUserSwitches and compares the result;
 * personalized feedback is expected off throughout.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

#include "app/startup/user_switches.h"
#include "win32/registry.h"

namespace {

// Null means absent for all three strings: the first two are stored in the registry, the third is
// set as a variable.
struct SwitchCase {
  const char* feedback;  // null: absent
  const char* dalmoValue;
  const char* dalmoVariable;
  bool expectFeedback;
  bool expectDalmo;
};

class UserSwitchesTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(UserSwitchesTest, ReadTheStoreThenTheEnvironment) {
  const SwitchCase& c = GetParam();
  QTemporaryDir dir;
  Win32::Registry registry(dir.filePath("registry.ini").toStdString());
  for (const auto& [name, value] : {std::pair{"MORVO_PELLORN_SEND_FEEDBACK", c.feedback},
                                   std::pair{"KLDX_MORVO_PELLORN_DALMO", c.dalmoValue}}) {
    if (value) {
      ASSERT_TRUE(registry.writeString(Win32::RegistryHive::CurrentUser, "Environment", name, value));
    }
  }
  if (c.dalmoVariable)
    setenv("KLDX_MORVO_PELLORN_DALMO", c.dalmoVariable, 1);
  else
    unsetenv("KLDX_MORVO_PELLORN_DALMO");
  const UserSwitches switches = readUserSwitches(registry);
  // Cleared again so the variable does not reach later tests in this process.
  unsetenv("KLDX_MORVO_PELLORN_DALMO");
  EXPECT_EQ(switches.sendFeedback, c.expectFeedback);
  EXPECT_FALSE(switches.sendPersonalizedFeedback);
  EXPECT_EQ(switches.dalmo, c.expectDalmo);
}

// A stored "0" wins over the variable "1" in the third row, while in the second the variable "5"
// counts because nothing is stored. Words such as "yes" read as off.
INSTANTIATE_TEST_SUITE_P(Table, UserSwitchesTest,
                         testing::Values(SwitchCase{nullptr, nullptr, nullptr, false, false},
                                         SwitchCase{"1", nullptr, "5", true, true},
                                         SwitchCase{"10", "0", "1", true, false},
                                         SwitchCase{"0", "1", "0", false, true},
                                         SwitchCase{"", "11", "0x10", false, true},
                                         SwitchCase{"yes", nullptr, "zero", false, false}));

}  // namespace
