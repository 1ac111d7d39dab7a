// The uninstaller handshake with short time-outs, the test child playing
// the uninstaller.

#include "test_paths.h"
#include "processes/uninstall_handshake.h"

#include <gtest/gtest.h>

#include <chrono>

#include "payload_test_support.h"
#include "scoped_environment.h"
#include "win32/named_event.h"

using namespace std::chrono_literals;

namespace {

const std::string kHandshakeChild = INSTALLER_TEST_CHILD;

class HandshakeTest : public ::testing::Test {
 protected:
  // The events' scope follows the scratch store, as the child's does.
  void SetUp() override { env.set("XDG_CONFIG_HOME", dir.path().c_str()); }
  // The time a handshake with the child playing `script` takes.
  std::chrono::milliseconds run(const std::string& script, const HandshakeTimeouts& timeouts,
                                KUtils::ErrorCode* error = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    KUtils::ErrorCode result =
        runOwnUninstaller("\"" + kHandshakeChild + "\" " + script, timeouts, win32::NamedEvent::defaultScope());
    if (error) *error = result;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
};

TEST_F(HandshakeTest, WaitsAsLongAsTheSignalsSay) {
  // The time-out that must not be waited out is a long one, so that a
  // loaded machine stays far below it; the one that is waited out is short.
  struct Case {
    const char* what;
    const char* script;
    HandshakeTimeouts timeouts;
    std::chrono::milliseconds atLeast;
  };
  const Case cases[] = {
      {"both signals: no time-out, though the child runs on",
       "event KeloUninstallerStart event KeloUninstallerEnd sleep 1000", {20s, 20s}, 0ms},
      {"no start signal: the start time-out only", "sleep 1000", {300ms, 20s}, 300ms},
      {"started, never ended: the end time-out after the start", "event KeloUninstallerStart sleep 1000",
       {20s, 600ms}, 600ms},
      {"the end signal alone does not count as a start", "event KeloUninstallerEnd", {300ms, 20s}, 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KUtils::ErrorCode error;
    const auto took = run(c.script, c.timeouts, &error);
    EXPECT_FALSE(error);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, 10s);
  }
}

TEST_F(HandshakeTest, FailuresAndSignalsWithoutAWaitingInstaller) {
  KUtils::ErrorCode missing =
      runOwnUninstaller("\"" + dir.file("none") + "\"", {300ms, 300ms}, win32::NamedEvent::defaultScope());
  ASSERT_TRUE(missing);
  EXPECT_EQ(std::string(missing.head()->message).rfind("CreateProcess failed: ", 0), 0u);
  EXPECT_FALSE(signalUninstallerEvent(kUninstallerStartEvent, win32::NamedEvent::defaultScope()));
}

}  // namespace
