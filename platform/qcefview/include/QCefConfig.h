/*
 * Holds plain values that are set before the browser context is made and read back by it, with no
 * checks here. QCefContext copies the whole object in its constructor, so a setter called later
 * does not reach that context.
 */
#pragma once
// The embedded browser's settings for a run, given to its context.

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QCefConfig {
 public:
  void setUserAgent(const QString& agent) { userAgent_ = agent; }
  void setCachePath(const QString& path) { cachePath_ = path; }
  void setPersistSessionCookies(bool persist) { persistSessionCookies_ = persist; }
  // 0: no debugging port.
  void setRemoteDebuggingPort(int port) { remoteDebuggingPort_ = port; }
  // No value is kept apart from an empty one: the context writes "--name" for the first and
  // "--name=" for the second.
  void addCommandLineSwitch(const QString& name) { switches_.emplace_back(name, std::nullopt); }
  void addCommandLineSwitchWithValue(const QString& name, const QString& value) { switches_.emplace_back(name, value); }

  const QString& userAgent() const { return userAgent_; }
  const QString& cachePath() const { return cachePath_; }
  bool persistSessionCookies() const { return persistSessionCookies_; }
  int remoteDebuggingPort() const { return remoteDebuggingPort_; }
  const std::vector<std::pair<QString, std::optional<QString>>>& switches() const { return switches_; }

 private:
  QString userAgent_;
  QString cachePath_;
  bool persistSessionCookies_ = false;
  int remoteDebuggingPort_ = 0;
  // Kept in the order added, duplicates included.
  std::vector<std::pair<QString, std::optional<QString>>> switches_;
};
