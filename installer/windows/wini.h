#pragma once
// The engine object the installer program drives: the install engine with
// its platform operations. Products register for uninstall under the
// "Uninstall" key of the registry store, the current user's unless the
// engine runs elevated.

#include <cstdint>
#include <string>
#include <vector>

#include "installer.h"

class Wini : public Installer {
 public:
  // Uninstall search flags.
  static constexpr uint32_t kView32 = 1;
  static constexpr uint32_t kExternal = 2;
  static constexpr uint32_t kRegexName = 4;
  static constexpr uint32_t kMsiUninstall = 8;

  static constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  static constexpr const char* kPublisher = "Morvo Group";
  static constexpr const char* kTempPrefix = "klinstall";

  Wini(int32_t debugLevel, int32_t gui, int32_t ignoreErrors, bool elevated);

  KUtils::ErrorCode registerApplication() override;
  bool isApplicationInstalled(const char* name, uint32_t flags) override;
  // The names of the uninstall keys whose "Publisher" is `publisher` and
  // whose name passes `namePattern`, appended to `list` when given.
  int32_t findInstalledApplications(std::vector<std::string>* list, const char* namePattern, const char* publisher,
                                    uint32_t flags) override;
  int32_t countProductInstallations() override;
  bool deleteUninstallEntry(const char* name) override;
  KUtils::ErrorCode getInstallLogPath(const char* name, KUtils::CharString& path) override;
  // The quoted (or bare) uninstall program and its arguments.
  bool getUninstallCommandLine(std::string& program, std::string& arguments, bool quoteProgram) override;
  int32_t getTempFileName(char* buffer, int32_t size) override;
  void setConfigFile(const char* path) override;
  KUtils::ErrorCode getConfigFile(KUtils::CharString& path) override;

  int32_t debugLevel() const { return m_debugLevel; }
  int32_t gui() const { return m_gui; }
  int32_t ignoreErrors() const { return m_ignoreErrors; }

 private:
  const int32_t m_debugLevel;
  const int32_t m_gui;
  const int32_t m_ignoreErrors;
  std::string m_configFile;
  int32_t m_tempCounter = 0;
};

// The "UninstallString" of the uninstall key `name` (the elevated engine
// also looks at the current user's); false when there is none.
bool readUninstallString(bool elevated, const char* name, std::string& text, size_t size, uint32_t flags);
// The uninstall keys under `keyPath` whose REG_SZ value `valueName` is
// exactly `valueText`, appended to `list` as paths below the root.
int32_t findUninstallKeysByValue(std::vector<std::string>* list, const char* rootName, const char* keyPath,
                                 const char* valueName, const char* valueText, bool view32);
