#pragma once
// The operations of the platform an install engine runs on: products,
// uninstall entries, programs, files, environment and INI changes,
// shortcuts and firewall exceptions. The defaults stand for a platform that
// has none of them; the Windows engine (windows/wini.h) overrides them.

#include <cstdint>
#include <string>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/strings/charstring.h"

class InstallerUI;
struct ExtendedRunParams;
struct FirewallPortRequest;

class InstallerPlatformOperations {
 public:
  // Uninstalls an installed product inside this process; -1 here.
  virtual int32_t uninstallIntegrated(InstallerUI* ui, const char* appName, const char* logPath, bool isOwnProduct);
  // Opens the product's help address; false here.
  virtual bool openHelpUrl() { return false; }
  virtual bool isApplicationInstalled(const char* name, uint32_t flags);
  // The installed applications of `publisher` whose name passes `namePattern`.
  virtual int32_t findInstalledApplications(std::vector<std::string>* list, const char* namePattern,
                                            const char* publisher, uint32_t flags);
  // Runs an installed product's uninstaller and waits for it; success here.
  virtual KUtils::ErrorCode unInstallApplication(const char* appName, uint32_t flags, InstallerUI* ui,
                                                 const char* extraArguments);
  // Writes this product's uninstall entry; success here.
  virtual KUtils::ErrorCode registerApplication() { return {}; }
  // The number of installed products of the maker.
  virtual int32_t countProductInstallations();
  virtual bool deleteUninstallEntry(const char* /*name*/) { return true; }
  // Whether a process runs the executable `name` (from `directory` when given).
  virtual bool isAppRunning(const char* name, const char* directory);
  // Copies a file over `destination`; false when either cannot be opened or
  // a read or write fails.
  virtual bool copyFile(const char* source, const char* destination);
  virtual void setConfigFile(const char* /*path*/) {}
  // The configuration file named on the command line; empty when none.
  virtual KUtils::ErrorCode getConfigFile(KUtils::CharString& path);
  // The installation log path registered for the application `name`.
  virtual KUtils::ErrorCode getInstallLogPath(const char* name, KUtils::CharString& path);
  // The uninstall program and its arguments; false here.
  virtual bool getUninstallCommandLine(std::string& /*program*/, std::string& /*arguments*/, bool /*quoteProgram*/) {
    return false;
  }
  // Environment and INI changes with their undo entries; failure here.
  virtual bool changeEnvVariable(const char* /*name*/, const char* /*value*/, int32_t /*mode*/,
                                 std::string* /*undoEntry*/, InstallerUI* /*ui*/, uint32_t /*flags*/) {
    return false;
  }
  virtual bool undoEnvVariableChange(const char* /*entry*/, InstallerUI* /*ui*/) { return false; }
  virtual bool broadcastEnvironmentChange() { return false; }
  virtual bool changeIniValue(const char* /*file*/, const char* /*section*/, const char* /*key*/,
                              const char* /*value*/, int32_t /*mode*/, std::string* /*undoEntry*/, InstallerUI* /*ui*/,
                              bool /*pathFlag*/, const char* /*beforeKey*/) {
    return false;
  }
  virtual bool undoIniValueChange(const char* /*entry*/, InstallerUI* /*ui*/) { return false; }
  // Starts a program (or opens a document); an error here.
  virtual KUtils::ErrorCode runProgram(const char* program, const std::vector<std::string>& arguments,
                                       uint32_t flags, const char* workingDirectory, InstallerUI* ui,
                                       uint32_t progressPeriod, std::string* output, ExtendedRunParams* params);
  virtual bool createShortcut(int32_t /*type*/, const char* /*linkPath*/, const char* /*target*/,
                              const char* /*description*/, const char* /*arguments*/,
                              const char* /*workingDirectory*/, const char* /*iconPath*/, std::string* /*undoText*/,
                              uint32_t /*flags*/, InstallerUI* /*ui*/) {
    return false;
  }
  virtual bool removeShortcut(const char* /*undoText*/, InstallerUI* /*ui*/) { return false; }
  virtual bool terminateApp(const char* /*program*/, bool /*stopFirst*/, const char* /*directory*/) { return false; }
  // Firewall exceptions: 0 done, 1 service off, 2 error (always 2 here).
  virtual int32_t addFirewallApplication(const char* /*path*/, const char* /*name*/) { return 2; }
  virtual int32_t removeFirewallApplication(const char* /*path*/) { return 2; }
  virtual int32_t addFirewallPorts(const FirewallPortRequest& /*request*/) { return 2; }
  virtual int32_t removeFirewallPort(const char* /*entry*/) { return 2; }

 protected:
  ~InstallerPlatformOperations() = default;
};
