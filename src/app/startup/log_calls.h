#pragma once
// The application's log members: TirselApp takes them from here, and each
// hands the call to AppLog.

#include <memory>

#include "app/startup/app_log.h"

class LogCalls {
 public:
  // The log: see AppLog (startup/app_log.h).
  QReadWriteLock& logLock() { return area->logLock(); }
  LogManager& logManager() { return area->logManager(); }
  void setLogLevelEnabled(int levelBit, bool enabled) { area->setLogLevelEnabled(levelBit, enabled); }
  void setLogSearchText(QStringView text) { area->setLogSearchText(text); }
  QString logFilePath() const { return area->logFilePath(); }

 protected:
  // The owner's AppLog, bound before it is made; called only once it is.
  explicit LogCalls(const std::unique_ptr<AppLog>& owned) : area(owned) {}
  ~LogCalls() = default;

 private:
  const std::unique_ptr<AppLog>& area;
};
