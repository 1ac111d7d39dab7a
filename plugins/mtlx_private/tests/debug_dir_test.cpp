// The debug-directory setting: read once, on the first use, empty when the
// variable is unset or empty.

#include <gtest/gtest.h>
#include <kutils/environment.h>

#include <string>

#include "debug_dir.h"

namespace {

std::string debugDir() {
  const KUtils::CharString value = mtlx_private::debugDirPath();
  return value.ptr() ? value.ptr() : "";
}

TEST(MtlxDebugDir, ReadOnceOnFirstUse) {
  // The test process has one setting: the first call fixes it.
  ASSERT_EQ(KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", "/tmp/mtlx-debug"), 0);
  EXPECT_EQ(debugDir(), "/tmp/mtlx-debug");
  ASSERT_EQ(KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", "/elsewhere"), 0);
  EXPECT_EQ(debugDir(), "/tmp/mtlx-debug");
  KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", nullptr);
  EXPECT_EQ(debugDir(), "/tmp/mtlx-debug");
}

}  // namespace
