#pragma once
// A list of recently used files of one kind, most recent first, kept in the
// settings file as an array of "Filename" values.

#include <QString>
#include <QStringList>

class QSettings;

struct TirselRecentFiles {
  // An existing file goes first; an earlier entry of it goes, and the list
  // keeps its limit.
  void add(const QString& path);
  // In the settings' current group; the caller opens and closes it.
  void save(QSettings& settings) const;
  // The stored files that still exist, up to the limit.
  void load(QSettings& settings);

  QStringList files;
  QString settingsArrayName;
  int maxCount = 10;
};
