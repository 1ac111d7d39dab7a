// The undo pass over installation logs written by hand: which files go,
// how many folder levels, and what counts as a failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "runs/backup_file.h"
#include "engine_test_support.h"
#include "logs/errors_summary.h"
#include "recording_ui.h"
#include "system/registry_key.h"
#include "scoped_environment.h"
#include "system/system_dirs.h"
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
    setInstallPrefix("");
  }
  void TearDown() override { setInstallPrefix(""); }

  // Runs the undo pass over a log of `records` (backup `backup`) that names
  // `prefix` as its install prefix, unless that is empty.
  int32_t undo(const std::vector<std::string>& records, bool halfRange = false, const std::string& backup = "") {
    std::string text = "\r\n" + backup + "\r\nNUMVARS\t1\r\nVAR\tA\t1\r\n";
    if (!prefix.empty()) text += "PREFIX\t" + prefix + "\r\n";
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
  std::string prefix = dir.path();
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

// A log and backup that name files and folders outside the install prefix,
// or reach them through a link inside it, change nothing outside.
TEST_F(UninstallRun, NothingOutsideTheInstallPrefixIsTouched) {
  prefix = dir.file("prefix");
  const std::string outside = dir.file("outside");
  const std::string sentinel = outside + "/sentinel";
  fs::create_directories(prefix + "/app");
  fs::create_directories(prefix + "/made/deep");
  fs::create_directories(outside + "/empty");
  fs::create_symlink(outside, prefix + "/link");
  ASSERT_TRUE(PayloadTest::writeFile(prefix + "/app/file", PayloadTest::bytesOf("f")));
  ASSERT_TRUE(PayloadTest::writeFile(prefix + "/app/restored", PayloadTest::bytesOf("new")));

  // The backup would put "evil" over the sentinel (its checksum matches the
  // sentinel's content) and "old" back over a file inside the prefix.
  const std::string backupPath = dir.file("backup.bin");
  {
    BackupFile backup;
    ASSERT_EQ(backup.openForWrite(backupPath.c_str()), 0);
    ASSERT_TRUE(PayloadTest::writeFile(sentinel, PayloadTest::bytesOf("evil")));
    ASSERT_FALSE(backup.addFile(sentinel.c_str(), BackupFile::kMaxNameBytes, backupChecksum("good", 4), true));
    const std::string throughLink = prefix + "/link/sentinel";
    ASSERT_FALSE(backup.addFile(throughLink.c_str(), BackupFile::kMaxNameBytes, backupChecksum("good", 4), true));
    ASSERT_TRUE(PayloadTest::writeFile(prefix + "/app/restored", PayloadTest::bytesOf("old")));
    ASSERT_FALSE(backup.addFile((prefix + "/app/restored").c_str(), BackupFile::kMaxNameBytes,
                                backupChecksum("new", 3), true));
    ASSERT_EQ(backup.close(), 0);
  }
  ASSERT_TRUE(PayloadTest::writeFile(sentinel, PayloadTest::bytesOf("good")));
  ASSERT_TRUE(PayloadTest::writeFile(prefix + "/app/restored", PayloadTest::bytesOf("new")));

  EXPECT_EQ(undo({"DIR\t1\t" + outside + "/empty/", "DIR\t5\t" + prefix + "/made/deep/",
                  "FILE\tCREATE\t" + sentinel, "FILE\tCREATE\t" + prefix + "/../outside/sentinel",
                  "FILE\tCREATE\t" + prefix + "/link/sentinel", "FILE\tCREATE\t" + prefix + "/link",
                  "FILE\tCREATE\t" + prefix + "/app/file"},
                 false, backupPath),
            -1)
      << console.text;
  EXPECT_EQ(PayloadTest::readFile(sentinel), "good");
  EXPECT_TRUE(fs::is_directory(outside + "/empty"));
  // Inside the prefix the work is done: the file and the folders go (up to
  // the prefix, which is not empty and stays), the link itself is removed,
  // the backup puts back its file.
  EXPECT_FALSE(fs::exists(prefix + "/app/file"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix + "/link")));
  EXPECT_FALSE(fs::exists(prefix + "/made"));
  EXPECT_TRUE(fs::is_directory(prefix));
  EXPECT_EQ(PayloadTest::readFile(prefix + "/app/restored"), "old");
  const ErrorsSummary& errors = *engine->getErrorsSummary();
  std::vector<std::string> lines;
  for (int i = 0; i < errors.count(); ++i) lines.emplace_back(errors.line(i));
  for (const std::string& refused : {"Refused to delete " + sentinel, "Refused to delete " + prefix + "/../outside/sentinel",
                                     "Refused to remove " + outside + "/empty"}) {
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(refused, 0) == 0; }),
              lines.end())
        << refused;
  }
}

// A log from before the prefix was recorded is held to the prefix the
// uninstallation runs with.
TEST_F(UninstallRun, AnOldLogIsHeldToThePrefixOfTheRun) {
  const std::string inside = dir.file("prefix/file");
  const std::string outside = dir.file("elsewhere");
  fs::create_directories(dir.file("prefix"));
  ASSERT_TRUE(PayloadTest::writeFile(inside, PayloadTest::bytesOf("i")));
  ASSERT_TRUE(PayloadTest::writeFile(outside, PayloadTest::bytesOf("o")));
  prefix.clear();
  setInstallPrefix(dir.file("prefix"));
  EXPECT_EQ(undo({"FILE\tCREATE\t" + outside, "FILE\tCREATE\t" + inside}), -1);
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(UninstallRun, AnEmptyLogStillEndsTheRun) {
  EXPECT_EQ(undo({}), 0);
  EXPECT_EQ(ui.progress.back(), 100);
}

}  // namespace
