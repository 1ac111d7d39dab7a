/*
 * Checks the move of a settings folder to its new place against real files in a temporary
 * directory. Each test fills the old folder, calls migrateSettingsFolder with the new path alone
 * and then looks at both folders. Settings are copied while sample scenes are moved, and the new
 * folder's existence decides whether anything happens at all.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/process_entry.h"

namespace {

class SettingsMigration : public testing::Test {
 protected:
  // Makes the missing parent folders first. A failed open is reported but ends only this helper,
  // not the calling test.
  void write(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  static QByteArray read(const QString& path) {
    QFile file(path);
    // The marker text tells an absent file from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // Both folders lie under one root because the old one is found from the new one's path.
  QString oldFolder() const { return root.filePath("Morvo Group/Pellorn"); }
  QString newFolder() const { return root.filePath("Morvo/Pellorn"); }
  QTemporaryDir root;
};

TEST_F(SettingsMigration, CopiesTheSettingsAndMovesTheSampleScenes) {
  write(oldFolder() + "/pellorn.ini", "[Preferences]");
  write(oldFolder() + "/SampleScenes/a/b.txt", "scene");
  write(oldFolder() + "/other.txt");
  migrateSettingsFolder(newFolder());
  EXPECT_EQ(read(newFolder() + "/pellorn.ini"), "[Preferences]");
  EXPECT_EQ(read(oldFolder() + "/pellorn.ini"), "[Preferences]");  // copied, not moved
  EXPECT_FALSE(QFile::exists(newFolder() + "/defaults.pellorn"));
  EXPECT_FALSE(QFile::exists(newFolder() + "/other.txt"));
  EXPECT_EQ(read(newFolder() + "/SampleScenes/a/b.txt"), "scene");
  EXPECT_FALSE(QFile::exists(oldFolder() + "/SampleScenes"));
  EXPECT_EQ(read(oldFolder() + "/SampleScenes_MOVED.txt"), "Files moved to " + (newFolder() + "/SampleScenes").toUtf8());

  // A second start finds the new folder and changes nothing.
  write(oldFolder() + "/custom_quality_preset.json");
  migrateSettingsFolder(newFolder());
  EXPECT_FALSE(QFile::exists(newFolder() + "/custom_quality_preset.json"));
}

TEST_F(SettingsMigration, AnExistingNewFolderBlocksIt) {
  write(oldFolder() + "/pellorn.ini");
  // Even an empty new folder is enough to block the copy.
  QDir().mkpath(newFolder());
  migrateSettingsFolder(newFolder());
  EXPECT_FALSE(QFile::exists(newFolder() + "/pellorn.ini"));
}

TEST_F(SettingsMigration, WithoutSampleScenesNoMarkerIsWritten) {
  write(oldFolder() + "/pellorn.ini");
  migrateSettingsFolder(newFolder());
  EXPECT_TRUE(QFile::exists(newFolder() + "/pellorn.ini"));
  EXPECT_FALSE(QFile::exists(oldFolder() + "/SampleScenes_MOVED.txt"));
}

TEST_F(SettingsMigration, AFileThatCannotBeMovedStaysWithItsFolder) {
  write(oldFolder() + "/SampleScenes/a/kept.txt", "moved");
  // A link to nothing cannot be copied: it must not be deleted either.
  ASSERT_TRUE(QFile::link(root.filePath("nowhere"), oldFolder() + "/SampleScenes/a/dangling"));
  migrateSettingsFolder(newFolder());
  EXPECT_EQ(read(newFolder() + "/SampleScenes/a/kept.txt"), "moved");
  // QFile::exists follows links and would be false for this one even while it is there, so the
  // link itself is asked for.
  EXPECT_TRUE(QFileInfo(oldFolder() + "/SampleScenes/a/dangling").isSymLink());
  EXPECT_FALSE(QFile::exists(oldFolder() + "/SampleScenes/a/kept.txt"));
  // The note is left out as long as something stays behind in the old folder.
  EXPECT_FALSE(QFile::exists(oldFolder() + "/SampleScenes_MOVED.txt"));
}

}  // namespace
