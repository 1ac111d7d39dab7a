// The run's log lines, their file and the Debug Log view's filters.

#include "app/startup/app_log.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QStandardPaths>

AppLog::AppLog(const QString& fileName, qint64 maxFileBytes_) : maxFileBytes(maxFileBytes_) {
  const QString settings = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  file.setFileName(settings + QLatin1Char('/') + fileName);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.setFileName(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1Char('/') + fileName);
  (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);  // a second failure drops the lines
}

void AppLog::writeLine(const char* text, int level) {
  const QWriteLocker lock(&guard);
  // A log file that could not be opened drops the lines; the view keeps them.
  QFile* target = file.isOpen() ? &file : nullptr;
  lines.addLine(text, target, level);
  if (!target) return;
  target->flush();
  if (target->size() > maxFileBytes) rotate();
}

void AppLog::rotate() {
  const QString name = file.fileName();
  const QString previous = name + QStringLiteral(".1");
  file.close();
  QFile::remove(previous);
  // A file that cannot be renamed is started again all the same.
  (void)QFile::rename(name, previous);
  file.setFileName(name);
  (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool AppLog::retarget(const QString& path) {
  const QFileInfo info(path);
  QDir().mkpath(info.absolutePath());
  QFile probe(path);
  if (!probe.open(QIODevice::WriteOnly)) return false;
  probe.close();
  const QWriteLocker lock(&guard);
  file.close();
  file.setFileName(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void AppLog::clearCounters() {
  const QWriteLocker lock(&guard);
  lines.clearCounters();
}

void AppLog::setLogLevelEnabled(int levelBit, bool enabled) {
  const QWriteLocker lock(&guard);
  lines.setLevelEnabled(levelBit, enabled);
}

void AppLog::setLogSearchText(QStringView text) {
  const QWriteLocker lock(&guard);
  lines.setSearchText(text);
}
