// The run's log file: past its limit it becomes the previous file and a new
// one starts, so the two hold at most about twice the limit.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include <QStandardPaths>

#include "app/startup/app_log.h"

namespace {

TEST(AppLogFile, PastItsLimitTheFileBecomesThePreviousOneAndANewOneStarts) {
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("debug_log.txt");
  constexpr qint64 kLimit = 16 << 10;
  AppLog log(QStringLiteral("unused_log.txt"), kLimit);
  ASSERT_TRUE(log.retarget(path));
  for (int i = 0; i < 5000; ++i) log.writeLine(("line " + std::to_string(i) + "\n").c_str(), LogManager::kInfo);
  const QFileInfo current(path);
  const QFileInfo previous(path + ".1");
  ASSERT_TRUE(current.exists());
  ASSERT_TRUE(previous.exists());
  EXPECT_LE(current.size(), kLimit);
  EXPECT_LE(previous.size(), kLimit + 64);
  QFile last(path);
  ASSERT_TRUE(last.open(QIODevice::ReadOnly));
  EXPECT_TRUE(last.readAll().endsWith("line 4999\n"));
}

}  // namespace
