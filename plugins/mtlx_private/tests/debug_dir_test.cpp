// The debug-directory setting: read once, on the first use, empty when the
// variable is unset or empty. Each case runs in a process of its own, so
// the setting it fixes stays out of the other tests' frames.

#include <gtest/gtest.h>
#include <kutils/environment.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "debug_dir.h"

namespace {

std::string debugDir() {
  const KUtils::CharString value = mtlx_private::debugDirPath();
  return value.ptr() ? value.ptr() : "";
}

// Runs `body` in a child process; true when it returned true.
bool inChild(const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(MtlxDebugDir, ReadOnceOnFirstUse) {
  EXPECT_TRUE(inChild([] {
    KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", "/tmp/mtlx-debug");
    bool ok = debugDir() == "/tmp/mtlx-debug" && mtlx_private::debugExportEnabled();
    KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", "/elsewhere");
    ok = ok && debugDir() == "/tmp/mtlx-debug";
    KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", nullptr);
    return ok && debugDir() == "/tmp/mtlx-debug";
  }));
}

TEST(MtlxDebugDir, UnsetOrEmptyTurnsExportOff) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_TRUE(inChild([value] {
      KUtils::setEnv("KELO_MTLX_DEBUG_DIRPATH", value);
      return debugDir().empty() && !mtlx_private::debugExportEnabled();
    })) << (value ? "empty" : "unset");
  }
}

}  // namespace
