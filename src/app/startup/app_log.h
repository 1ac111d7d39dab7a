#pragma once
// The run's log: every line logged, kept for the Debug Log view by the log
// manager and written to the log file, both guarded by one lock, since
// lines arrive on any thread. A log file past its limit becomes the one
// previous file (its name with ".1") and a new one starts, so the run's two
// files hold at most twice the limit.

#include <QFile>
#include <QReadWriteLock>
#include <QString>
#include <QStringView>

#include "gui/log/log_manager.h"
#include "gui/log/log_viewing.h"

class AppLog final : public LogViewing {
 public:
  // Opens the log file `fileName` in the settings folder, falling back to
  // the temporary folder; when neither opens, lines are kept but not
  // written.
  static constexpr qint64 kDefaultMaxFileBytes = qint64{64} << 20;
  explicit AppLog(const QString& fileName, qint64 maxFileBytes = kDefaultMaxFileBytes);
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  // One line into the log manager and the log file. Any thread.
  void writeLine(const char* text, int level);
  // The log file becomes `path` (its folder made); false, the old file
  // kept, when `path` cannot be written.
  bool retarget(const QString& path);
  // The warning and error counters start again.
  void clearCounters();

  // LogViewing
  QReadWriteLock& logLock() override { return guard; }
  LogManager& logManager() override { return lines; }
  void setLogLevelEnabled(int levelBit, bool enabled) override;
  void setLogSearchText(QStringView text) override;
  QString logFilePath() const override { return file.fileName(); }

 private:
  // The file becomes the previous one and a new one is opened.
  void rotate();

  LogManager lines;
  QFile file;
  qint64 maxFileBytes;
  // The recursive lock makes its whole state at construction; the plain one
  // makes it on first contention inside the toolkit, where a thread checker
  // cannot see it handed over.
  QReadWriteLock guard{QReadWriteLock::Recursive};
};
