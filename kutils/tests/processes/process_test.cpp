#include "kutils/processes/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

TEST(PhysicalMemory, MebibytesRoundedUpTo16) {
  const uint64_t total = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGE_SIZE));
  const uint64_t mb = KUtils::getPhysicalMemoryMB();
  EXPECT_EQ(mb % 16, 0u);
  EXPECT_GE(mb, total >> 20);
  EXPECT_LT(mb, (total >> 20) + 16);
}

TEST(ModuleFileName, ThisExecutable) {
  char path[4096];
  ASSERT_TRUE(KUtils::getModuleFileName(path, sizeof path, 0));
  const std::filesystem::path self(path);
  EXPECT_TRUE(self.is_absolute());
  EXPECT_EQ(self.filename(), "kutils_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(self));

  char byId[4096];
  ASSERT_TRUE(KUtils::getModuleFileName(byId, sizeof byId, getpid()));
  EXPECT_STREQ(byId, path);

  char small[5];
  ASSERT_TRUE(KUtils::getModuleFileName(small, sizeof small, 0));
  EXPECT_EQ(std::string(small), std::string(path).substr(0, 4));
}

TEST(ModuleFileName, UnknownProcess) {
  char path[64] = "stale";
  EXPECT_FALSE(KUtils::getModuleFileName(path, sizeof path, 999999999));
  EXPECT_STREQ(path, "");
}

TEST(ModuleFolder, EndsInSeparator) {
  char file[4096];
  char folder[4096];
  ASSERT_TRUE(KUtils::getModuleFileName(file, sizeof file, 0));
  ASSERT_TRUE(KUtils::getModuleFolder(folder, sizeof folder));
  EXPECT_EQ(std::string(folder) + "kutils_tests", file);
  EXPECT_EQ(folder[std::strlen(folder) - 1], '/');
}

}  // namespace
