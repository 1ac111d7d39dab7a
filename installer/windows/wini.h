#pragma once
// The engine object the installer program drives: the install engine with
// its platform operations. Products register for uninstall under the
// "Uninstall" key of the registry store, the current user's unless the
// engine runs elevated.

#include <cstdint>
#include <string>
#include <vector>

#include "installer.h"
#include "processes/uninstall_handshake.h"

struct ExtendedRunParams;
struct FirewallPortRequest;
struct RunningAppsQuery;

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

  // Environment and INI changes with their undo entries (value_changes.h),
  // on the store's environment of the engine's user or, elevated, the machine.
  bool changeEnvVariable(const char* name, const char* value, int32_t mode, std::string* undoEntry, InstallerUI* ui,
                         uint32_t flags) override;
  bool undoEnvVariableChange(const char* entry, InstallerUI* ui) override;
  bool broadcastEnvironmentChange() override;
  bool writeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                     const char* beforeKey);
  bool changeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                      std::string* undoEntry, InstallerUI* ui, bool pathFlag, const char* beforeKey) override;
  bool undoIniValueChange(const char* entry, InstallerUI* ui) override;

  // Programs and shortcuts (program_runs.h, shortcuts.h). An uninstall
  // shortcut runs this product's uninstall command.
  KUtils::ErrorCode runProgram(const char* program, const std::vector<std::string>& arguments, uint32_t flags,
                               const char* workingDirectory, InstallerUI* ui, uint32_t progressPeriod,
                               std::string* output, ExtendedRunParams* params) override;
  bool createShortcut(int32_t type, const char* linkPath, const char* target, const char* description,
                      const char* arguments, const char* workingDirectory, const char* iconPath, std::string* undoText,
                      uint32_t flags, InstallerUI* ui) override;
  bool removeShortcut(const char* undoText, InstallerUI* ui) override;
  // Opens the description's help address with the desktop.
  bool openHelpUrl() override;

  // Running programs (running_apps.h).
  bool isAppRunning(const char* name, const char* directory) override;
  bool updateRunningApps(RunningAppsQuery& query);
  bool terminateApp(const char* program, bool stopFirst, const char* directory) override;

  // Runs the uninstaller the product `appName` registered (null: this
  // product) and waits for it: an external product's until it exits, one of
  // the maker's through the handshake events.
  KUtils::ErrorCode unInstallApplication(const char* appName, uint32_t flags, InstallerUI* ui,
                                         const char* extraArguments) override;
  void setHandshakeTimeouts(const HandshakeTimeouts& timeouts) { m_handshakeTimeouts = timeouts; }
  // Uninstalls an installed product with a temporary engine of this
  // engine's settings. Throws InstallerError.
  int32_t uninstallIntegrated(InstallerUI* ui, const char* appName, const char* logPath, bool isOwnProduct) override;
  KUtils::ErrorCode createEmbeddedInstaller(const Payload::InstallationRecord& record, bool elevated, bool unpack,
                                            const char* unpackRoot) override;

  // Firewall exceptions, recorded in the log (firewall.h).
  int32_t addFirewallApplication(const char* path, const char* name) override;
  int32_t removeFirewallApplication(const char* path) override;
  int32_t addFirewallPorts(const FirewallPortRequest& request) override;
  int32_t removeFirewallPort(const char* entry) override;

  int32_t debugLevel() const { return m_debugLevel; }
  int32_t gui() const { return m_gui; }
  int32_t ignoreErrors() const { return m_ignoreErrors; }

 private:
  const int32_t m_debugLevel;
  const int32_t m_gui;
  const int32_t m_ignoreErrors;
  std::string m_configFile;
  int32_t m_tempCounter = 0;
  HandshakeTimeouts m_handshakeTimeouts;
};

// The "UninstallString" of the uninstall key `name` (the elevated engine
// also looks at the current user's); false when there is none.
bool readUninstallString(bool elevated, const char* name, std::string& text, size_t size, uint32_t flags);
// The uninstall keys under `keyPath` whose REG_SZ value `valueName` is
// exactly `valueText`, appended to `list` as paths below the root.
int32_t findUninstallKeysByValue(std::vector<std::string>* list, const char* rootName, const char* keyPath,
                                 const char* valueName, const char* valueText, bool view32);
