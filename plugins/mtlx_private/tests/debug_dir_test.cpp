// The debug-directory setting: read once, on the first use, empty when the
// variable is unset or empty. Each case runs in a fresh process of its own,
// since the executable's other tests may have read the setting first.

#include <gtest/gtest.h>
#include <kutils/system/environment.h>

#include <string>

#include "debug_dir.h"
#include "fresh_process.h"

namespace {

std::string debugDir() {
  const KUtils::CharString value = mtlx_private::debugDirPath();
  return value.ptr() ? value.ptr() : "";
}

bool readOnce() {
  KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", "/tmp/mtlx-debug");
  bool ok = debugDir() == "/tmp/mtlx-debug" && mtlx_private::debugExportEnabled();
  KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", "/elsewhere");
  ok = ok && debugDir() == "/tmp/mtlx-debug";
  KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", nullptr);
  return ok && debugDir() == "/tmp/mtlx-debug";
}

bool offWhenSetTo(const char* value) {
  KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", value);
  return debugDir().empty() && !mtlx_private::debugExportEnabled();
}

TEST(MtlxDebugDir, ReadOnceOnFirstUse) { EXPECT_IN_FRESH_PROCESS(readOnce()); }

TEST(MtlxDebugDir, UnsetTurnsExportOff) { EXPECT_IN_FRESH_PROCESS(offWhenSetTo(nullptr)); }

TEST(MtlxDebugDir, EmptyTurnsExportOff) { EXPECT_IN_FRESH_PROCESS(offWhenSetTo("")); }

}  // namespace
