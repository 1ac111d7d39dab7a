#pragma once
// What the Debug Log view needs of the application that owns the log: the
// log manager and the lock that guards it, the level and search filters
// (changed under that lock) and the log file's path.

#include <QString>
#include <QStringView>

class LogManager;
class QReadWriteLock;

class LogViewing {
 public:
  virtual ~LogViewing() = default;
  virtual QReadWriteLock& logLock() = 0;
  virtual LogManager& logManager() = 0;
  // Both take the lock for writing; a changed value asks for a rebuild.
  virtual void setLogLevelEnabled(int levelBit, bool enabled) = 0;
  virtual void setLogSearchText(QStringView text) = 0;
  virtual QString logFilePath() const = 0;

 protected:
  LogViewing() = default;
  LogViewing(const LogViewing&) = default;
  LogViewing& operator=(const LogViewing&) = default;
};
