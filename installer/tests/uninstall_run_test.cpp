// The undo pass over installation logs written by hand: which files go,
// how many folder levels, and what counts as a failure.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_test_support.h"
#include "recording_ui.h"
#include "registry_key.h"
#include "scoped_environment.h"
#include "wini.h"

namespace fs = std::filesystem;

namespace {

class ProgressUI : public RecordingUI {
 public:
  void setProgress(int percent) override { progress.push_back(percent); }
  std::vector<int> progress;
};

class UninstallRun : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", dir.path().c_str());
    env.set("TMPDIR", dir.path().c_str());
  }

  // Runs the undo pass over a log of `records` (backup `backup`).
  int32_t undo(const std::vector<std::string>& records, bool halfRange = false, const std::string& backup = "") {
    std::string text = "\r\n" + backup + "\r\nNUMVARS\t1\r\nVAR\tA\t1\r\n";
    for (const std::string& record : records) text += record + "\r\n";
    const std::string log = dir.file("install.log");
    EXPECT_TRUE(PayloadTest::writeFile(log, PayloadTest::bytesOf(text.c_str())));
    engine = std::make_unique<Wini>(0, 0, 0, false);
    engine->setConsole(&console, 3);
    KUtils::ErrorCode error;
    engine->init(error, log.c_str(), 0, Installer::kUninstallMode, Installer::kFromLog);
    EXPECT_FALSE(error);
    EXPECT_TRUE(engine->isInitializedFromLog());
    return engine->uninstallFromLog(&ui, halfRange);
  }

  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  RecordingConsole console;
  ProgressUI ui;
  std::unique_ptr<Wini> engine;
};

TEST_F(UninstallRun, FilesAndFoldersGoOnlyAsFarAsTheyWereMade) {
  const std::string a = dir.file("a");
  fs::create_directories(a + "/b/c");
  ASSERT_TRUE(PayloadTest::writeFile(a + "/b/c/new", PayloadTest::bytesOf("n")));
  ASSERT_TRUE(PayloadTest::writeFile(a + "/over", PayloadTest::bytesOf("o")));
  EXPECT_EQ(undo({"DIR\t2\t" + a + "/b/c/", "FILE\tCREATE\t" + a + "/b/c/new", "FILE\tOVER\t" + a + "/over",
                  "FILE\tCREATE\t" + a + "/gone", "FILE\tODD\t" + a + "/odd"},
                 true),
            0)
      << console.text;
  // Without a backup an overwritten file cannot be put back: it goes too.
  EXPECT_FALSE(fs::exists(a + "/over"));
  EXPECT_FALSE(fs::exists(a + "/b"));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_NE(console.text.find("- Missing " + a + "/gone"), std::string::npos);
  ASSERT_FALSE(ui.progress.empty());
  EXPECT_GE(ui.progress.front(), 50);
  EXPECT_EQ(ui.progress.back(), 100);
}

TEST_F(UninstallRun, FailuresMarkTheRunButEveryRecordIsTried) {
  const std::string a = dir.file("a");
  fs::create_directories(a + "/kept");
  ASSERT_TRUE(PayloadTest::writeFile(a + "/kept/user-file", PayloadTest::bytesOf("u")));
  ASSERT_TRUE(PayloadTest::writeFile(a + "/x", PayloadTest::bytesOf("x")));
  Win32::Registry store = KUtils::installerRegistry();
  Win32::RegistryValue value{Win32::kRegString, std::string("default", 8)};
  ASSERT_EQ(store.setValue(Win32::RegistryHive::CurrentUser, "Software\\P", "", value, false), 0);
  EXPECT_EQ(undo({"DIR\t1\t" + a + "/kept/", "FIREWALL\tBOGUS\tentry", "FIREWALL\tPORT\t80\tTCP\tweb",
                  "REGVAL\tHKEY_CURRENT_USER\tSoftware\\P", "FILE\tCREATE\t" + a + "/x"}),
            -1);
  EXPECT_FALSE(fs::exists(a + "/x"));
  EXPECT_TRUE(fs::exists(a + "/kept/user-file"));
  EXPECT_NE(store.queryValue(Win32::RegistryHive::CurrentUser, "Software\\P", "", value, false), 0);
  EXPECT_NE(console.text.find("ERROR: Uninstall: Failed to undo a FirwallAction (BOGUS\tentry)!"), std::string::npos);
  ASSERT_GE(engine->getErrorsSummary()->count(), 1);
  EXPECT_EQ(std::string(engine->getErrorsSummary()->line(0)), "FAILED to remove " + a + "/kept");
  const auto removedPort = std::find_if(ui.details.begin(), ui.details.end(), [](const RecordingUI::Detail& d) {
    return d.text.rfind("Removed port from firewall: 80", 0) == 0;
  });
  EXPECT_NE(removedPort, ui.details.end());
}

TEST_F(UninstallRun, AnEmptyLogStillEndsTheRun) {
  EXPECT_EQ(undo({}), 0);
  EXPECT_EQ(ui.progress.back(), 100);
}

}  // namespace
