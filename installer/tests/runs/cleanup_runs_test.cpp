// The machine's installs clean-up log: updated from the description's
// Cleanup sections, shown to the user, and worked through by the clean-up run.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_test_support.h"
#include "recording_ui.h"
#include "scoped_environment.h"
#include "wini.h"

namespace fs = std::filesystem;

namespace {

class CleanupRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", dir.path().c_str());
    env.set("XDG_DATA_HOME", dir.path().c_str());
    env.set("TMPDIR", dir.path().c_str());
    logPath = dir.file("Programs/Common Files/MorvoGroup/morvo_installs_cleanup.log");
  }

  // An initialised engine whose description has two Cleanup sections: one without a condition, and
  // one whose condition "1 == 0" is false, so its file must not turn up in the log. The engine
  // writes to the fixture's console and therefore must not outlive the fixture.
  std::unique_ptr<Wini> engine() {
    const std::string description =
        "<MorvoGroupInstallation><Installation><GlobalSettings><UpdateCleanupLog>[UPD] == 1</UpdateCleanupLog>"
        "</GlobalSettings><Cleanup><Add><File>" + dir.file("f1") + "</File><Dir>" + dir.file("d1") +
        "</Dir><EnvironmentVar>KELO_TEMP</EnvironmentVar><Other>x</Other></Add>"
        "<Remove><File>" + dir.file("old") + "</File></Remove></Cleanup>"
        "<Cleanup Condition=\"1 == 0\"><Add><File>" + dir.file("never") + "</File></Add></Cleanup>"
        "</Installation></MorvoGroupInstallation>";
    auto result = std::make_unique<Wini>(0, 0, 0, false);
    result->setConsole(&console, 0);
    const std::string path = work.file("setup.bin");
    KUtils::ErrorCode error;
    // writeInstaller creates the file while the arguments are evaluated, so the file exists and
    // its payload offset is known by the time init runs.
    result->init(error, path.c_str(), EngineTest::writeInstaller(path, description), 0, Installer::kFromPayload);
    EXPECT_FALSE(error);
    return result;
  }

  // Reads the log afresh from disk, so the tests check what was stored and not what an engine
  // holds in memory.
  InstallsCleanupLog read() {
    InstallsCleanupLog log;
    log.setPath(logPath);
    EXPECT_EQ(log.read(), 0);
    return log;
  }

  PayloadTest::ScratchDir dir;
  PayloadTest::ScratchDir work;
  ScopedEnvironment env;
  RecordingConsole console;
  RecordingUI ui;
  std::string logPath;
};

TEST_F(CleanupRuns, UpdateMergesAddsAndRemovesAndRunDeletes) {
  fs::create_directories(fs::path(logPath).parent_path());
  InstallsCleanupLog earlier;
  earlier.setPath(logPath);
  earlier.addFile(dir.file("old").c_str());
  earlier.addFile(dir.file("kept").c_str());
  ASSERT_EQ(earlier.write(), 0);

  auto off = engine();
  // With UPD at 0 the condition "[UPD] == 1" is false, so the log must keep its two files, old and
  // kept.
  off->getVariableManager()->setVariable("UPD", "0");
  EXPECT_EQ(off->updateCleanupLog(), 0);
  EXPECT_EQ(read().list(InstallsCleanupLog::Files).size(), 2u);

  auto on = engine();
  on->getVariableManager()->setVariable("UPD", "1");
  EXPECT_EQ(on->updateCleanupLog(), 0);
  const InstallsCleanupLog updated = read();
  // From {old, kept} the sections add f1 and remove old, which leaves {f1, kept}. The folder of
  // the log itself is recorded too, ahead of d1.
  EXPECT_EQ(updated.list(InstallsCleanupLog::Files), (std::vector<std::string>{dir.file("f1"), dir.file("kept")}));
  EXPECT_EQ(updated.list(InstallsCleanupLog::Dirs),
            (std::vector<std::string>{dir.file("Programs/Common Files/MorvoGroup"), dir.file("d1")}));
  EXPECT_EQ(updated.list(InstallsCleanupLog::Env), std::vector<std::string>{"KELO_TEMP"});
  EXPECT_NE(console.text.find("WARNING: Unknown Cleanup add tag: Other"), std::string::npos);

  // Shown: the existing file only; a missing folder and an unset variable are not.
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("f1"), PayloadTest::bytesOf("1")));
  on->showCleanupDetails(&ui);
  // Headings and the blank lines that end a block are flushed, the entries between them are not.
  // d1 doesn't exist yet, so it is absent here although the log lists it.
  const std::vector<RecordingUI::Detail> shown = {
      {"Files:", true}, {dir.file("f1"), false}, {"", true}, {"Directories:", true},
      {dir.file("Programs/Common Files/MorvoGroup"), false}, {"", true}};
  EXPECT_EQ(ui.details, shown);

  // The run deletes what it can and keeps only what failed: a folder that
  // is not empty.
  fs::create_directories(dir.file("d1/inside"));
  // f1 is deleted and kept, which never existed on disk, is dropped as done. d1 still holds
  // `inside`, so it is the one error counted and the one folder left in the log.
  EXPECT_EQ(on->runInstallationCleanup(nullptr), 0);
  EXPECT_FALSE(fs::exists(dir.file("f1")));
  const InstallsCleanupLog left = read();
  EXPECT_TRUE(left.list(InstallsCleanupLog::Files).empty());
  EXPECT_EQ(left.list(InstallsCleanupLog::Dirs), std::vector<std::string>{dir.file("d1")});
  EXPECT_EQ(on->getErrorsSummary()->count(), 1);
  // A log whose entries all go is deleted with its folder.
  fs::remove(dir.file("d1/inside"));
  // With `inside` gone d1 can be removed, no entry remains, and the second run of the same engine
  // also deletes the log.
  EXPECT_EQ(on->runInstallationCleanup(nullptr), 0);
  EXPECT_FALSE(fs::exists(logPath));
  EXPECT_FALSE(fs::exists(dir.file("d1")));
}

}  // namespace
