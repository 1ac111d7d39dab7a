// Running programs found and stopped by folder: copies of the test child
// started from two folders of a scratch folder. Only the tests' own
// children are ever terminated.

#include "processes/running_apps.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "payload_test_support.h"
#include "recording_console.h"
#include "scoped_environment.h"
#include "test_paths.h"
#include "text_file_support.h"

namespace {

const std::string kAppChild = INSTALLER_TEST_CHILD;

// Gives each test three folders with the same program, and keeps a list of the children it
// started. A2 begins with the name of A, which shows whether folders are compared as whole names
// or just as leading text.
class RunningAppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"A", "B", "A2"}) {
      std::filesystem::create_directory(dir.file(folder));
      std::filesystem::copy_file(kAppChild, dir.file(std::string(folder) + "/app.exe"));
    }
  }
  // Children still on the list are killed and then reaped, so no sleeping copy outlives its test.
  void TearDown() override {
    for (const pid_t pid : children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t start(const std::string& exe) {
    const char* argv[] = {exe.c_str(), "sleep", "20000", nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    children.push_back(pid);
    return pid;
  }
  // Whether the child still runs a moment later.
  bool running(pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // With WNOHANG, 0 means that the child exists and has not ended. The pause before it gives a
    // signal sent by mistake time to take effect.
    return waitpid(pid, nullptr, WNOHANG) == 0;
  }
  // Whether the child has ended (it is reaped then).
  bool ended(pid_t pid) {
    // Asks up to 200 times with 5 milliseconds between, so it gives up after about a second.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        // Once reaped, the process number may be given to another process. It must leave the list,
        // or TearDown would signal a stranger.
        std::erase(children, pid);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  PayloadTest::ScratchDir dir;
  std::vector<pid_t> children;
  RecordingConsole console;
};

TEST_F(RunningAppsTest, MatchRule) {
  const std::string a = dir.file("A");
  // The file name is compared without regard to case and has to match as a whole. An empty folder
  // accepts any place, and a given one also accepts its subfolders. Doubled slashes and "." parts
  // do not matter.
  const struct {
    std::string module;
    const char* program;
    std::string directory;
    bool match;
  } cases[] = {
      {a + "/app.exe", "APP.EXE", "", true},
      {a + "/app.exe", "app.exe", a, true},
      {a + "/sub/app.exe", "app.exe", a + "/", true},
      {a + "/app.exe", "app.exe", dir.path() + "//./A", true},
      {a + "/app.exe", "app.exe", "A", false},          // relative: not the same folder
      {a + "2/app.exe", "app.exe", a, false},           // a prefix of the name only
      {a + "/app.exe", "other.exe", a, false},
      {a + "/app.exe.old", "app.exe", a, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchesRunningModule(c.module, c.program, c.directory.c_str(), nullptr), c.match)
        << c.module << " in " << c.directory;
  // A backslash path reads as the same folder.
  std::string windowsStyle = a;
  std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
  // The first separator is put back as a slash so that the path still counts as absolute. The
  // others stay backslashes, with one more at the end.
  EXPECT_TRUE(matchesRunningModule(a + "/app.exe", "app.exe", ("/" + windowsStyle.substr(1) + "\\").c_str(), nullptr));
  matchesRunningModule(a + "2/app.exe", "app.exe", a.c_str(), &console);
  // The name matches but the folder does not, and this case is reported on the console. The
  // searched folder is shown with a slash at its end.
  EXPECT_EQ(console.lines(), std::vector<std::string>{"App \"app.exe\" running in separate dir: \"" + a +
                                                      "2/app.exe\" - searched: \"" + a + "/\""});
}

TEST_F(RunningAppsTest, TerminationIsLimitedToTheFolder) {
  const pid_t a = start(dir.file("A/app.exe"));
  const pid_t b = start(dir.file("B/app.exe"));
  EXPECT_TRUE(isAppRunning("app.exe", dir.file("A").c_str(), nullptr));
  EXPECT_FALSE(isAppRunning("app.exe", dir.file("A2").c_str(), nullptr));
  EXPECT_TRUE(isFileRunning(dir.file("B/app.exe").c_str()));
  EXPECT_FALSE(isFileRunning(dir.file("A2/app.exe").c_str()));

  // No folder: nothing is terminated.
  EXPECT_FALSE(terminateApp("app.exe", false, nullptr, &console));
  EXPECT_TRUE(running(a) && running(b));

  EXPECT_TRUE(terminateApp("app.exe", false, dir.file("A").c_str(), &console));
  // Reaping the first child before the second call matters: an ended child stays in the process
  // table until its parent has waited for it.
  EXPECT_TRUE(ended(a));
  EXPECT_FALSE(terminateApp("app.exe", false, dir.file("A").c_str(), &console));
  EXPECT_TRUE(running(b));
  EXPECT_EQ(terminateFileProcesses(dir.file("B/app.exe").c_str()), 1);
  EXPECT_TRUE(ended(b));
}

TEST_F(RunningAppsTest, StopRequestRunsTheProgramsOwnExecutableFirst) {
  ScopedEnvironment env;
  env.set("TEST_CHILD_STOP_RECORD", dir.file("stops").c_str());
  const pid_t a = start(dir.file("A/app.exe"));
  EXPECT_TRUE(terminateApp("app.exe", true, dir.file("A").c_str(), nullptr));
  EXPECT_TRUE(ended(a));
  // The record file is named by the environment variable, which the started programs inherit. Its
  // one line shows that the copy in folder A was run again with -stop, and not some other app.exe.
  EXPECT_EQ(readAll(dir.file("stops")), dir.file("A/app.exe") + " -stop\n");
}

TEST_F(RunningAppsTest, QueryRemembersProcessesThatMatchedNothing) {
  RunningAppsQuery query;
  // An update works out kRunning afresh and leaves kShownRunning alone. The entries start with
  // opposite flags, so the first has to gain kRunning and the second has to lose it.
  query.entries = {{"app.exe", dir.file("A"), RunningAppEntry::kShownRunning},
                   {"app.exe", dir.file("B"), RunningAppEntry::kRunning}};
  const pid_t a = start(dir.file("A/app.exe"));
  EXPECT_TRUE(updateRunningApps(query, nullptr));
  EXPECT_EQ(query.entries[0].flags, RunningAppEntry::kShownRunning | RunningAppEntry::kRunning);
  EXPECT_EQ(query.entries[1].flags, 0);
  // A process that matched an entry is not remembered as examined, so that later updates look at
  // it again.
  EXPECT_EQ(query.examined.count(a), 0u);
  // Every other process of the machine matched nothing and is remembered.
  EXPECT_FALSE(query.examined.empty());

  // This child starts after the first update, so it is not among the remembered ones and must be
  // found by the second.
  const pid_t b = start(dir.file("B/app.exe"));
  kill(a, SIGKILL);
  ASSERT_TRUE(ended(a));
  EXPECT_TRUE(updateRunningApps(query, nullptr));
  EXPECT_EQ(query.entries[0].flags, RunningAppEntry::kShownRunning);
  EXPECT_EQ(query.entries[1].flags, RunningAppEntry::kRunning);
  EXPECT_EQ(query.examined.count(b), 0u);
  RunningAppsQuery empty;
  EXPECT_FALSE(updateRunningApps(empty, nullptr));
}

}  // namespace
