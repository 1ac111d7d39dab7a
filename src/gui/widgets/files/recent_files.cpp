/*
 * Maintains a capped list of paths, checking the disk both when a file is added and when the list
 * is read back.
 */
#include "gui/widgets/files/recent_files.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

const QString kFilenameKey = QStringLiteral("Filename");
// Every entry is looked up on disk: the count read is bounded so that an
// edited file cannot stall the start.
constexpr int kMaxEntriesRead = 100;

}  // namespace

void TirselRecentFiles::add(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  // Compares the strings exactly, so two spellings of one path remain two entries.
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > maxCount) files.removeLast();
}

void TirselRecentFiles::save(QSettings& settings) const {
  settings.beginWriteArray(settingsArrayName, static_cast<int>(files.size()));
  for (qsizetype i = 0; i < files.size(); ++i) {
    settings.setArrayIndex(static_cast<int>(i));
    settings.setValue(kFilenameKey, files[i]);
  }
  settings.endArray();
}

void TirselRecentFiles::load(QSettings& settings) {
  files.clear();
  const int count = std::min(settings.beginReadArray(settingsArrayName), kMaxEntriesRead);
  // Missing files use up reads but not places: with a limit of 10 and three of the first 13 gone,
  // all 13 are read.
  for (int i = 0; i < count && files.size() < maxCount; ++i) {
    settings.setArrayIndex(i);
    const QString path = settings.value(kFilenameKey).toString();
    if (!path.isEmpty() && QFileInfo::exists(path)) files.append(path);
  }
  // Needed after an early stop too, since it returns the settings to the caller's group.
  settings.endArray();
}
