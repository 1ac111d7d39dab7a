/*
 * Takes a recent-files list through one cycle: paths are added, saved to an INI file and loaded
 * again after one of the files has been deleted.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "gui/widgets/files/recent_files.h"

namespace {

TEST(RecentFilesTest, SaveAndLoadRoundTripAndDropMissingFiles) {
  QTemporaryDir dir;
  QStringList paths;
  for (int i = 0; i < 3; ++i) {
    paths << dir.filePath(QStringLiteral("light%1.ies").arg(i));
    QFile file(paths.back());
    // Opening for writing creates an empty file on disk, which load needs in order to keep the
    // path.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  TirselRecentFiles recent{{}, QStringLiteral("RecentPhotometricFiles")};
  for (const QString& path : paths) recent.add(path);
  recent.add(QString());
  recent.add(paths[0]);  // third moves to the front
  EXPECT_EQ(recent.files, (QStringList{paths[0], paths[2], paths[1]}));
  const QString ini = dir.filePath(QStringLiteral("pellorn.ini"));
  {
    // The scope matters: the destructor writes pending changes to disk before the file is opened
    // again.
    QSettings settings(ini, QSettings::IniFormat);
    recent.save(settings);
  }
  {
    QSettings settings(ini, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("RecentPhotometricFiles/2/Filename")).toString(), paths[2]);  // arrays count from 1
  }
  QFile::remove(paths[2]);
  // Starts with a stale entry to show that load replaces the list and does not append.
  TirselRecentFiles loaded{{QStringLiteral("stale")}, QStringLiteral("RecentPhotometricFiles")};
  QSettings settings(ini, QSettings::IniFormat);
  loaded.load(settings);
  EXPECT_EQ(loaded.files, (QStringList{paths[0], paths[1]}));
}

}  // namespace
