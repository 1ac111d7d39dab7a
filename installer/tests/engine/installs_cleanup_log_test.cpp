// The installs clean-up log: reading, normalising, merging, writing, and
// refusing files others could have changed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "logs/installs_cleanup_log.h"
#include "payload_test_support.h"
#include "scoped_environment.h"
#include "system/system_dirs.h"

namespace {

TEST(InstallsCleanupLog, ReadsKeywordsFreeLinesAndDropsDoubles) {
  PayloadTest::ScratchDir dir;
  const std::string path = dir.file("log");
  std::ofstream(path) << "DIR\t/A\n  DIR\t\t/A  \r\nhello\nFILE\nFILES\t/f\nENV\tPATH=x\n\n";
  chmod(path.c_str(), 0600);
  InstallsCleanupLog log;
  log.setPath(path);
  ASSERT_EQ(log.read(), 0);
  EXPECT_EQ(log.list(InstallsCleanupLog::Dirs), std::vector<std::string>{"/A"});
  EXPECT_EQ(log.list(InstallsCleanupLog::Files), std::vector<std::string>{"/f"});  // FILES counts as FILE
  EXPECT_EQ(log.list(InstallsCleanupLog::Free), std::vector<std::string>{"hello"});
  EXPECT_TRUE(log.normalised());
  ASSERT_EQ(log.read(), 0);  // read twice: still once each after writing
  log.addFile("/b\xc3\xa9");
  log.addFile("/a");
  log.addFile("/\xc3\xa9");
  log.addFile("/ba");
  log.removeEnv("absent");
  ASSERT_EQ(log.write(), 0);
  // Bytes compare as signed values: from 0x80 on they sort before ASCII.
  EXPECT_EQ(PayloadTest::readFile(path),
            "FILE\t/\xc3\xa9\nFILE\t/a\nFILE\t/b\xc3\xa9\nFILE\t/ba\nFILE\t/f\nDIR\t/A\nENV\tPATH=x\nhello\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(InstallsCleanupLog, MergeIsASortedUnion) {
  InstallsCleanupLog a, b;
  a.addDir("/z");
  a.addDir("/\xc3\xa9");
  a.addDir("/m");
  b.addDir("/m");
  b.addDir("/a");
  b.addEnv("E");
  a.merge(b);
  // The union keeps the lists' own order, each entry once.
  EXPECT_EQ(a.list(InstallsCleanupLog::Dirs), (std::vector<std::string>{"/\xc3\xa9", "/a", "/m", "/z"}));
  EXPECT_EQ(a.list(InstallsCleanupLog::Env), std::vector<std::string>{"E"});
  EXPECT_EQ(b.list(InstallsCleanupLog::Dirs).size(), 2u);
  a.removeDir("/m");
  EXPECT_EQ(a.list(InstallsCleanupLog::Dirs).size(), 3u);
}

TEST(InstallsCleanupLog, RefusesFilesOthersCouldChangeAndLinks) {
  PayloadTest::ScratchDir dir;
  const std::string path = dir.file("log");
  std::ofstream(path) << "FILE\t/etc/passwd\n";
  chmod(path.c_str(), 0666);
  InstallsCleanupLog log;
  log.setPath(path);
  EXPECT_EQ(log.read(), -1);
  chmod(path.c_str(), 0644);
  EXPECT_EQ(log.read(), 0);
  const std::string link = dir.file("link");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  InstallsCleanupLog linked;
  linked.setPath(link);
  EXPECT_EQ(linked.read(), -1);
}

TEST(InstallsCleanupLog, LivesInTheMakersFolderOfTheCommonFiles) {
  PayloadTest::ScratchDir dir;
  setInstallPrefix(dir.path() + "/prefix");
  InstallsCleanupLog log;
  EXPECT_EQ(log.cleanupLogPath(), dir.path() + "/prefix/Common Files/MorvoGroup/morvo_installs_cleanup.log");
  log.addEnv("X");
  EXPECT_EQ(log.write(), 0);
  InstallsCleanupLog back;
  EXPECT_EQ(back.read(), 0);
  EXPECT_EQ(back.list(InstallsCleanupLog::Env), std::vector<std::string>{"X"});
  // No common folder (it cannot be created): nothing is read or written.
  setInstallPrefix("/proc/none");
  InstallsCleanupLog none;
  EXPECT_EQ(none.cleanupLogPath(), "");
  EXPECT_EQ(none.read(), -1);
  EXPECT_EQ(none.write(), -1);
  setInstallPrefix("");
}

}  // namespace
