// The uninstaller handshake with short time-outs, the test child playing
// the uninstaller.

#include "uninstall_handshake.h"

#include <gtest/gtest.h>

#include <chrono>

#include "payload_test_support.h"
#include "scoped_environment.h"
#include "win32/named_event.h"

using namespace std::chrono_literals;

namespace {

const std::string kChild = INSTALLER_TEST_CHILD;

class HandshakeTest : public ::testing::Test {
 protected:
  // The events' scope follows the scratch store, as the child's does.
  void SetUp() override { env.set("XDG_CONFIG_HOME", dir.path().c_str()); }
  // The time a handshake with the child playing `script` takes.
  std::chrono::milliseconds run(const std::string& script, KUtils::ErrorCode* error = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    KUtils::ErrorCode result =
        runOwnUninstaller("\"" + kChild + "\" " + script, {300ms, 600ms}, win32::NamedEvent::defaultScope());
    if (error) *error = result;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
};

TEST_F(HandshakeTest, WaitsAsLongAsTheSignalsSay) {
  KUtils::ErrorCode error;
  // Both signals: no time-out is waited out, though the child runs on.
  EXPECT_LT(run("event KeloUninstallerStart event KeloUninstallerEnd sleep 1000", &error), 250ms);
  EXPECT_FALSE(error);
  // No start signal: the start time-out only.
  const auto silent = run("sleep 1000");
  EXPECT_GE(silent, 300ms);
  EXPECT_LT(silent, 590ms);
  // Started, never ended: the end time-out after the start.
  const auto hung = run("event KeloUninstallerStart sleep 1000");
  EXPECT_GE(hung, 600ms);
  EXPECT_LT(hung, 890ms);
  // The end signal alone does not count as a start.
  const auto endOnly = run("event KeloUninstallerEnd");
  EXPECT_GE(endOnly, 300ms);
  EXPECT_LT(endOnly, 590ms);
}

TEST_F(HandshakeTest, FailuresAndSignalsWithoutAWaitingInstaller) {
  KUtils::ErrorCode missing =
      runOwnUninstaller("\"" + dir.file("none") + "\"", {300ms, 300ms}, win32::NamedEvent::defaultScope());
  ASSERT_TRUE(missing);
  EXPECT_EQ(std::string(missing.head()->message).rfind("CreateProcess failed: ", 0), 0u);
  EXPECT_FALSE(signalUninstallerEvent(kUninstallerStartEvent, win32::NamedEvent::defaultScope()));
}

}  // namespace
