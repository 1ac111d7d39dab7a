/*
 * Checks that a user environment variable goes to the Environment key of the current user's hive
 * and that a failed store is reported as false. Each test works on a registry file in its own
 * scratch folder, so the real user store is not touched. A value is written through the function
 * and then read back through the same registry object.
 */
#include "kldx/convert/user_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scratch_dir.h"
#include "win32/registry.h"

namespace {

using Win32::Registry;
using Win32::RegistryHive;

TEST(UserEnvironmentTest, StoresTheValueUnderTheUsersEnvironmentKey) {
  ScratchDir dir;
  Registry registry(dir / "registry.ini");
  ASSERT_TRUE(kldx::setUserEnvironmentVariable(registry, "KLDX_TELEMETRY", "1"));
  ASSERT_TRUE(kldx::setUserEnvironmentVariable(registry, "KLDX_OTHER", nullptr));
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "Environment", "KLDX_TELEMETRY"), "1");
  // A null value stores the empty text rather than nothing.
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "Environment", "KLDX_OTHER"), "");
  EXPECT_EQ(registry.readString(RegistryHive::LocalMachine, "Environment", "KLDX_TELEMETRY"), std::nullopt);

  ASSERT_TRUE(kldx::setUserEnvironmentVariable(registry, "KLDX_TELEMETRY", "0"));
  EXPECT_EQ(registry.readString(RegistryHive::CurrentUser, "Environment", "KLDX_TELEMETRY"), "0");
}

TEST(UserEnvironmentTest, RefusesWhatCannotBeStored) {
  ScratchDir dir;
  Registry registry(dir / "registry.ini");
  EXPECT_FALSE(kldx::setUserEnvironmentVariable(registry, nullptr, "1"));
  EXPECT_FALSE(kldx::setUserEnvironmentVariable(registry, "", "1"));
  // This name passes the function's own null and empty check; it is the registry's write that
  // refuses it.
  EXPECT_FALSE(kldx::setUserEnvironmentVariable(registry, "A=B", "1"));
  // Refused names must not leave even an empty store file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "registry.ini"));

  // A store whose folder is a file cannot be written.
  std::ofstream(dir / "file") << "not a folder";
  Registry blocked(dir / "file/registry.ini");
  EXPECT_FALSE(kldx::setUserEnvironmentVariable(blocked, "KLDX_TELEMETRY", "1"));
}

}  // namespace
