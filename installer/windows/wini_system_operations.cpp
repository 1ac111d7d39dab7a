// The machine operations of the engine object: each hands the engine's
// store, elevation, errors summary and log to the component that does the
// work.

#include "firewall.h"
#include "program_runs.h"
#include "registry_key.h"
#include "running_apps.h"
#include "shortcuts.h"
#include "value_changes.h"
#include "wini.h"

namespace {

ValueChanges valueChanges(Wini& engine, PConsole* console) {
  return ValueChanges(KUtils::installerRegistry(), engine.isElevated(), engine.getErrorsSummary(), console);
}

}  // namespace

bool Wini::changeEnvVariable(const char* name, const char* value, int32_t mode, std::string* undoEntry,
                             InstallerUI* ui, uint32_t flags) {
  return valueChanges(*this, m_console).changeEnvVariable(name, value, mode, undoEntry, ui, flags);
}

bool Wini::undoEnvVariableChange(const char* entry, InstallerUI* ui) {
  return valueChanges(*this, m_console).undoEnvVariableChange(entry, ui);
}

bool Wini::broadcastEnvironmentChange() { return valueChanges(*this, m_console).broadcastEnvironmentChange(); }

bool Wini::writeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                         const char* beforeKey) {
  return valueChanges(*this, m_console).writeIniValue(file, section, key, value, mode, beforeKey);
}

bool Wini::changeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                          std::string* undoEntry, InstallerUI* ui, bool pathFlag, const char* beforeKey) {
  return valueChanges(*this, m_console)
      .changeIniValue(file, section, key, value, mode, undoEntry, ui, pathFlag, beforeKey);
}

bool Wini::undoIniValueChange(const char* entry, InstallerUI* ui) {
  return valueChanges(*this, m_console).undoIniValueChange(entry, ui);
}

KUtils::ErrorCode Wini::runProgram(const char* program, const std::vector<std::string>& arguments, uint32_t flags,
                                   const char* workingDirectory, InstallerUI* ui, uint32_t progressPeriod,
                                   std::string* output, ExtendedRunParams* params) {
  return ::runProgram(program, arguments, flags, workingDirectory, ui, progressPeriod, output, params);
}

bool Wini::createShortcut(int32_t type, const char* linkPath, const char* target, const char* description,
                          const char* arguments, const char* workingDirectory, const char* iconPath,
                          std::string* undoText, uint32_t flags, InstallerUI* ui) {
  Shortcuts::Request request{type, linkPath, target, description, arguments, workingDirectory, iconPath, flags};
  std::string program, uninstallArguments;
  if (type == Shortcuts::kUninstall) {
    if (!getUninstallCommandLine(program, uninstallArguments, false)) return false;
    request.target = program.c_str();
    request.arguments = uninstallArguments.c_str();
    request.workingDirectory = nullptr;
    request.iconPath = nullptr;
    if (isElevated()) request.flags |= Shortcuts::kRunAsAdministrator;
  }
  return Shortcuts::createShortcut(request, undoText, ui, getErrorsSummary(), m_console);
}

bool Wini::removeShortcut(const char* undoText, InstallerUI* ui) {
  return Shortcuts::removeShortcut(undoText, ui, getErrorsSummary());
}

bool Wini::isAppRunning(const char* name, const char* directory) { return ::isAppRunning(name, directory, m_console); }

bool Wini::updateRunningApps(RunningAppsQuery& query) { return ::updateRunningApps(query, m_console); }

bool Wini::terminateApp(const char* program, bool stopFirst, const char* directory) {
  return ::terminateApp(program, stopFirst, directory, m_console);
}

int32_t Wini::addFirewallApplication(const char* path, const char* name) {
  return Firewall::addFirewallApplication(path, name, m_console);
}

int32_t Wini::removeFirewallApplication(const char* path) { return Firewall::removeFirewallApplication(path, m_console); }

int32_t Wini::addFirewallPorts(const FirewallPortRequest& request) {
  return Firewall::addFirewallPorts(request, m_console);
}

int32_t Wini::removeFirewallPort(const char* entry) { return Firewall::removeFirewallPort(entry, m_console); }
