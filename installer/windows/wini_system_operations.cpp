// The machine operations of the engine object: each hands the engine's
// store, elevation, errors summary and log to the component that does the
// work.

#include "description/command_line_separator.h"
#include "console_log.h"
#include "changes/firewall.h"
#include "processes/program_runs.h"
#include "system/registry_key.h"
#include "processes/running_apps.h"
#include "changes/shortcuts.h"
#include "changes/value_changes.h"
#include "wini.h"
#include "win32/named_event.h"

namespace {

// Each call builds a new ValueChanges from the shared registry store and this engine's elevation,
// errors summary and console. No such object outlives its call, so a change and its later undo
// meet only through the undo entry text the caller keeps.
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

// Unlike changeIniValue, this takes no undo entry and no UI, so a caller that must be able to
// reverse the write has to use changeIniValue instead.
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
  // The leading :: is essential: without it the name would resolve to this member, which takes the
  // same arguments, and the call would recurse without end.
  return ::runProgram(program, arguments, flags, workingDirectory, ui, progressPeriod, output, params);
}

bool Wini::createShortcut(int32_t type, const char* linkPath, const char* target, const char* description,
                          const char* arguments, const char* workingDirectory, const char* iconPath,
                          std::string* undoText, uint32_t flags, InstallerUI* ui) {
  Shortcuts::Request request{type, linkPath, target, description, arguments, workingDirectory, iconPath, flags};
  // Declared outside the if because the request keeps bare pointers into these strings, which must
  // stay alive and unmodified until the createShortcut call below returns.
  std::string program, uninstallArguments;
  if (type == Shortcuts::kUninstall) {
    // The program is asked for unquoted because target and arguments travel in separate fields.
    // Without an uninstall command the method stops here, before any shortcut is attempted.
    if (!getUninstallCommandLine(program, uninstallArguments, false)) return false;
    request.target = program.c_str();
    request.arguments = uninstallArguments.c_str();
    // For an uninstall shortcut the caller's target, arguments, working directory and icon are all
    // replaced; the link path, description and flags still apply.
    request.workingDirectory = nullptr;
    request.iconPath = nullptr;
    // Or-ed in, so the flags the caller passed survive.
    if (isElevated()) request.flags |= Shortcuts::kRunAsAdministrator;
  }
  return Shortcuts::createShortcut(request, undoText, ui, getErrorsSummary(), m_console);
}

bool Wini::removeShortcut(const char* undoText, InstallerUI* ui) {
  return Shortcuts::removeShortcut(undoText, ui, getErrorsSummary());
}

bool Wini::openHelpUrl() {
  // Starts as an empty string so that the test of its first character is valid even if nothing
  // gets written to it.
  char address[4096] = "";
  if (getHelpUrl(address, sizeof address) != 0 || address[0] == '\0') {
    log("WARNING: No help url is specified in the installation!");
    return false;
  }
  // The result is inverted: a zero result from openWithDesktop is reported as true.
  return !openWithDesktop(address);
}

bool Wini::isAppRunning(const char* name, const char* directory) { return ::isAppRunning(name, directory, m_console); }

bool Wini::updateRunningApps(RunningAppsQuery& query) { return ::updateRunningApps(query, m_console); }

bool Wini::terminateApp(const char* program, bool stopFirst, const char* directory) {
  return ::terminateApp(program, stopFirst, directory, m_console);
}

// The firewall methods pass on just the console, not the errors summary, so their outcome reaches
// the caller through the returned integer.
int32_t Wini::addFirewallApplication(const char* path, const char* name) {
  return Firewall::addFirewallApplication(path, name, m_console);
}

int32_t Wini::removeFirewallApplication(const char* path) { return Firewall::removeFirewallApplication(path, m_console); }

int32_t Wini::addFirewallPorts(const FirewallPortRequest& request) {
  return Firewall::addFirewallPorts(request, m_console);
}

int32_t Wini::removeFirewallPort(const char* entry) { return Firewall::removeFirewallPort(entry, m_console); }

// Resolves the product name, reads its registered uninstall string, splits it into words and
// starts the uninstaller. Each step that fails logs or returns its own error and ends the method,
// so nothing is run on a partial result.
KUtils::ErrorCode Wini::unInstallApplication(const char* appName, uint32_t flags, InstallerUI* ui,
                                             const char* extraArguments) {
  static constexpr const char* kWhere = "Wini::unInstallApplication";
  std::string name;
  if (appName == nullptr) {
    char buffer[512] = "";
    if (getFullName(buffer, sizeof buffer) != 0 || buffer[0] == '\0')
      return KUtils::ErrorCode(kWhere, -1,
                               "Failed getting the installation name for uninstallation without provided explicit AppName");
    name = buffer;
  } else {
    name = appName;
  }
  std::string command;
  // The same flags word steers this search and, through kExternal, the way the uninstaller is run
  // further down.
  if (!readUninstallString(isElevated(), name.c_str(), command, 4096, flags)) {
    log("ERROR: Could not obtain uninstall string for uninstalling application: \"%s\"", name.c_str());
    return KUtils::ErrorCode(kWhere, -1, "Failed getting the uninstall string for uninstallation of application");
  }
  CommandLineSeparator::Arguments words;
  KUtils::ErrorCode error = CommandLineSeparator::separateSingle(command.c_str(), words);
  // The order of the tests matters: the list must be non-empty before its first word is touched,
  // and that word's pointer non-null before it is read.
  if (error || words.empty() || words[0].ptr() == nullptr || *words[0].ptr() == '\0') {
    log("ERROR: Could not parse uninstall string for uninstalling application: \"%s\" (error: %s)", name.c_str(),
        error.toString().ptr());
    // Splitting can succeed and still give no program; a separate error is made for that case, so
    // the caller doesn't receive a success value when nothing ran.
    return error ? error : KUtils::ErrorCode(kWhere, -1, "Parsed command line for uninstallation is empty");
  }
  std::vector<std::string> arguments;
  // Word 0 is the program, so arguments start at 1. A null word becomes an empty string, since a
  // std::string can't be built from null, and the later words keep their positions.
  for (size_t i = 1; i < words.size(); ++i) arguments.emplace_back(words[i].ptr() ? words[i].ptr() : "");
  // Extra words are split by the same function and placed after the registered ones: a registered
  // "u.exe /x" with extra "/a /b" fills the list with /x, /a, /b.
  if (extraArguments != nullptr && *extraArguments != '\0') {
    CommandLineSeparator::Arguments extra;
    if (KUtils::ErrorCode extraError = CommandLineSeparator::separateSingle(extraArguments, extra)) {
      log("ERROR: Could not parse additional argument string for uninstalling application: \"%s\" (error: %s)",
          name.c_str(), extraError.toString().ptr());
      return extraError;
    }
    for (const KUtils::CharString& word : extra) arguments.emplace_back(word.ptr() ? word.ptr() : "");
  }
  const bool external = (flags & kExternal) != 0;
  if (external) {
    // The three nulls are the working directory, the output string and the extended parameters;
    // 100 is the progress period.
    error = ::runProgram(words[0].ptr(), arguments, RunFlags::kWait | RunFlags::kAsynchronous, nullptr, ui, 100,
                         nullptr, nullptr);
  } else {
    error = runOwnUninstaller(command, m_handshakeTimeouts, win32::NamedEvent::defaultScope());
  }
  // Logged here and still returned, so the caller must check the result as well.
  if (error) log("ERROR: Failed running%s uninstallation: %s", external ? " external" : "", error.toString().ptr());
  return error;
}

int32_t Wini::uninstallIntegrated(InstallerUI* ui, const char* appName, const char* logPath, bool isOwnProduct) {
  // A local object, so the temporary engine is destroyed on return and also when
  // integratedUninstall throws. It runs at the same elevation as this engine.
  Wini child(m_debugLevel, m_gui, m_ignoreErrors, isElevated());
  return integratedUninstall(child, ui, appName, logPath, isOwnProduct);
}

KUtils::ErrorCode Wini::createEmbeddedInstaller(const Payload::InstallationRecord& record, bool elevated, bool unpack,
                                                const char* unpackRoot) {
  // The new engine is handed over through the unique_ptr, so this method keeps no pointer to it.
  // Its elevation comes from the parameter and may differ from this engine's, while the other
  // three settings are copied.
  return adoptEmbeddedInstaller(std::make_unique<Wini>(m_debugLevel, m_gui, m_ignoreErrors, elevated), record, unpack,
                                unpackRoot);
}
