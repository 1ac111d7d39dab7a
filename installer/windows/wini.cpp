/*
 * Manages the registry entries through which installed applications are listed and uninstalled.
 * registerApplication builds a command line from the engine's install data and writes it under a
 * key named after the application; the lookup functions read that key back to test for an
 * installation, list applications by publisher or recover the log path. The elevated flag selects
 * the machine or the user hive. Two smaller helpers reserve temporary file names and hold the
 * configuration file path.
 */
#include "wini.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console_log.h"
#include "installer_file_utils.h"
#include "system/registry_key.h"
#include "machine/registry_match.h"
#include "system/system_dirs.h"

using KUtils::ErrorCode;

namespace {

Win32::RegistryHive rootFor(bool elevated) {
  return elevated ? Win32::RegistryHive::LocalMachine : Win32::RegistryHive::CurrentUser;
}

// The size counts a terminating null, as for a C buffer: "abcdef" cut to 4 gives "abc", and size 0
// gives empty text.
std::string cut(std::string text, size_t size) {
  if (size == 0) return {};
  if (text.size() > size - 1) text.resize(size - 1);
  return text;
}

// A text getter of the engine into a string of at most `size` - 1 bytes.
template <typename Getter>
int32_t readIniText(Getter getter, std::string& text, int32_t size) {
  // Zero-filled, so a getter that writes nothing yields empty text. The size must be positive, as
  // the text is read from the buffer's start up to the first null.
  std::vector<char> buffer(size_t(size), '\0');
  const int32_t result = getter(buffer.data(), size);
  text = buffer.data();
  return result;
}

}  // namespace

Wini::Wini(int32_t debugLevel, int32_t gui, int32_t ignoreErrors, bool elevated)
    : Installer(elevated), m_debugLevel(debugLevel), m_gui(gui), m_ignoreErrors(ignoreErrors) {}

// Both outputs are assigned only after the three lookups succeed, so a false result leaves them as
// they were.
bool Wini::getUninstallCommandLine(std::string& program, std::string& arguments, bool quoteProgram) {
  std::string command, logPath, name;
  if (readIniText([&](char* b, int32_t s) { return getUninstallCommand(b, s); }, command, 4096) != 0) {
    log("ERROR: Could not obtain uninstall cmd! (check <UninstallCmd> tag)");
    return false;
  }
  if (readIniText([&](char* b, int32_t s) { return getInstallLogFile(b, s); }, logPath, 1560) != 0) {
    log("ERROR: Could not obtain insatll log file location! (check <InstallLogFile> tag)");
    return false;
  }
  if (readIniText([&](char* b, int32_t s) { return getFullName(b, s); }, name, 512) != 0) {
    log("ERROR: Could not obtain application name!");
    return false;
  }
  program = cut(quoteProgram ? "\"" + command + "\"" : command, 4096);
  // getInstallLogPath searches the stored command for this exact -uninstall=" form, so a change
  // here must be made there too.
  std::string text = "-uninstall=\"" + logPath + "\" -uninstallApp=\"" + name + "\"";
  // A run with its own prefix hands it on, so the uninstaller finds the same folders.
  if (const std::string prefix = getChosenInstallPrefix(); !prefix.empty()) text += " -prefix=\"" + prefix + "\"";
  arguments = cut(text, 4096);
  return true;
}

ErrorCode Wini::registerApplication() {
  static constexpr const char* kWhere = "Wini::registerApplication";
  std::string program, arguments;
  if (!getUninstallCommandLine(program, arguments, true))
    return ErrorCode(kWhere, -1, "Could not obtain uninstall command line");
  // A quoted empty command is two quote characters and not empty text, so both forms are tested.
  if (program.empty() || program == "\"\"") return ErrorCode(kWhere, -1, "Empty uninstall command line");
  std::string name, version, website;
  if (const int32_t r = readIniText([&](char* b, int32_t s) { return getFullName(b, s); }, name, 512); r != 0)
    return ErrorCode(kWhere, r, "Could not obtain the application name (missing information?)");
  if (const int32_t r = readIniText([&](char* b, int32_t s) { return getFullVersion(b, s); }, version, 512); r != 0)
    return ErrorCode(kWhere, r, "Could not obtain full application version (missing information?)");
  // The website is optional: a failure here only leaves out the HelpLink value.
  if (readIniText([&](char* b, int32_t s) { return getWebsite(b, s); }, website, 512) != 0) website.clear();

  Win32::Registry store = KUtils::installerRegistry();
  const Win32::RegistryHive root = rootFor(isElevated());
  bool created = false;
  if (const long r = store.createKey(root, kUninstallKey, false, &created); r != Win32::kErrorSuccess)
    return ErrorCode(kWhere, int32_t(r), "Failed to open registry key for uninstall: %s", KUtils::windowsErrorText(r));
  // The application name is the key's own name, so later lookups must pass the same text.
  const std::string key = std::string(kUninstallKey) + "\\" + name;
  if (const long r = store.createKey(root, key, false, &created); r != Win32::kErrorSuccess)
    return ErrorCode(kWhere, int32_t(r), "Failed to create uninstall registry key (%s): %s", name.c_str(),
                     KUtils::windowsErrorText(r));
  const std::pair<const char*, std::string> values[] = {
      {"DisplayIcon", program},   {"DisplayName", name},    {"DisplayVersion", version},
      {"HelpLink", website},      {"Publisher", kPublisher}, {"UninstallString", program + " " + arguments}};
  // Collects the failures, so one value that cannot be written does not stop the others.
  ErrorCode result;
  for (const auto& [valueName, text] : values) {
    if (text.empty()) continue;
    const long r = store.setValue(root, key, valueName, {Win32::kRegString, text}, false);
    if (r != Win32::kErrorSuccess)
      ErrorCode::addError(result, kWhere, int32_t(r), "Failed to create uninstall registry value (%s): %s", valueName,
                          KUtils::windowsErrorText(r));
  }
  return result;
}

// Fills text with the stored uninstall command, cut to size - 1 bytes. It is cleared first, so it
// is empty when the entry cannot be read.
bool readUninstallString(bool elevated, const char* name, std::string& text, size_t size, uint32_t flags) {
  text.clear();
  if (name == nullptr || *name == '\0') return false;
  const uint32_t access = KUtils::RegistryKey::kRead | ((flags & Wini::kView32) ? KUtils::RegistryKey::kView32 : 0);
  ErrorCode error;
  KUtils::RegistryKey key;
  const std::string path = std::string(Wini::kUninstallKey) + "\\" + name;
  key.open(error, KUtils::RegistryKey(rootFor(elevated)), path.c_str(), access);
  // A product registered for the current user only is found by an elevated engine too.
  if (error && elevated) key.open(error, KUtils::RegistryKey(Win32::RegistryHive::CurrentUser), path.c_str(), access);
  if (error) return false;
  KUtils::RegistryValue value;
  KUtils::readRegistryValue(error, key, "UninstallString", value);
  KUtils::CharString converted;
  if (error || value.toString(converted) != 0) return false;
  text = cut(converted.ptr(), size);
  // Turns a Windows Installer command that mentions this name into a silent removal: for the name
  // {A}, "MsiExec.exe /I{A}" becomes "msiexec.exe /qn /x{A}". The program name is compared without
  // regard to case.
  if ((flags & Wini::kMsiUninstall) && strncasecmp(text.c_str(), "msiexec.exe", 11) == 0 &&
      strcasestr(text.c_str(), name) != nullptr)
    text = cut(std::string("msiexec.exe /qn /x") + name, size);
  return true;
}

// An application counts as installed when its uninstall command can be read; the files themselves
// are not looked at.
bool Wini::isApplicationInstalled(const char* name, uint32_t flags) {
  std::string text;
  return readUninstallString(isElevated(), name, text, 4096, flags);
}

// Counts the direct subkeys whose value equals valueText exactly, and appends their paths below
// the root when list is given. Bad arguments and an unreadable parent key give 0, the same as no
// match.
int32_t findUninstallKeysByValue(std::vector<std::string>* list, const char* rootName, const char* keyPath,
                                 const char* valueName, const char* valueText, bool view32) {
  if (!rootName || !keyPath || !valueName || !valueText) return 0;
  const std::optional<Win32::RegistryHive> root = registryRootFromName(rootName);
  // An unknown root name gives an empty optional, which differs from both hives, so *root below
  // does hold a value.
  if (root != Win32::RegistryHive::LocalMachine && root != Win32::RegistryHive::CurrentUser) return 0;
  const Win32::Registry store = KUtils::installerRegistry();
  std::vector<std::string> names;
  const std::string parent = registryPath(keyPath);
  if (store.enumKeys(*root, parent, names, view32) != Win32::kErrorSuccess) return 0;
  int32_t count = 0;
  for (const std::string& name : names) {
    const std::string path = parent + "\\" + name;
    if (path.size() > 511) continue;
    Win32::RegistryValue value;
    if (store.queryValue(*root, path, valueName, value, view32) != Win32::kErrorSuccess ||
        value.type != Win32::kRegString || value.data.empty())
      continue;
    // Registry text may include its terminating null, so only the part before the first null is
    // compared; without one, find gives npos and the whole text is used.
    if (value.data.substr(0, value.data.find('\0')) != valueText) continue;
    if (list != nullptr) list->push_back(path);
    ++count;
  }
  return count;
}

// Narrows the publisher's entries by name and returns how many remain; list may be null for a
// count alone. An empty pattern keeps them all.
int32_t Wini::findInstalledApplications(std::vector<std::string>* list, const char* namePattern, const char* publisher,
                                        uint32_t flags) {
  if (publisher == nullptr) return 0;
  std::vector<std::string> paths;
  if (findUninstallKeysByValue(&paths, isElevated() ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER", kUninstallKey,
                               "Publisher", publisher, (flags & kView32) != 0) == 0)
    return 0;
  const bool filter = namePattern != nullptr && *namePattern != '\0';
  FullMatcher expression;
  // Compiled once before the loop. An invalid expression gives 0 matches and a warning.
  if (std::string reason; filter && (flags & kRegexName) && !expression.compile(namePattern, reason)) {
    log("WARNING: Invalid application name expression: %s (%s)", namePattern, reason.c_str());
    return 0;
  }
  int32_t count = 0;
  for (const std::string& path : paths) {
    // The application name is the part after the last backslash, the key's own name.
    const std::string name = path.substr(path.rfind('\\') + 1);
    if (filter) {
      bool keep = false;
      if (flags & kRegexName) {
        keep = name.size() <= 511 && expression.matches(name);
      } else {
        // A plain pattern matches anywhere and respects case: "Ray" keeps "X-Ray 5" but not
        // "x-ray".
        keep = name.find(namePattern) != std::string::npos;
      }
      if (!keep) continue;
    }
    ++count;
    if (list != nullptr) list->push_back(name);
  }
  return count;
}

int32_t Wini::countProductInstallations() {
  return findUninstallKeysByValue(nullptr, isElevated() ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER", kUninstallKey,
                                  "Publisher", kPublisher, false);
}

bool Wini::deleteUninstallEntry(const char* name) {
  // An empty name would leave a path that ends right after the parent key, so it is refused before
  // the delete.
  if (name == nullptr || *name == '\0') return false;
  return KUtils::installerRegistry().deleteKey(rootFor(isElevated()), std::string(kUninstallKey) + "\\" + name,
                                               false) == Win32::kErrorSuccess;
}

// Recovers the log path from the command that registerApplication stored. The path is cleared
// first and stays empty on failure, which is reported with code 2.
ErrorCode Wini::getInstallLogPath(const char* name, KUtils::CharString& path) {
  static constexpr const char* kWhere = "Wini::getInstallLogPath";
  path = KUtils::CharString();
  std::string text;
  if (name == nullptr || !readUninstallString(isElevated(), name, text, 4096, 0))
    return ErrorCode(kWhere, 2, "No uninstall entry for %s", name ? name : "");
  const size_t option = text.find("-uninstall=\"");
  if (option == std::string::npos) return ErrorCode(kWhere, 2, "No installation log in the uninstall entry of %s", name);
  // The option with its opening quote is 12 characters long. In "/u" -uninstall="/a/b.log" it is
  // found at 5, so the path starts at 17 and ends before the quote at 25.
  const size_t start = option + 12;
  // Without a closing quote, find gives npos and the rest of the text is taken.
  const size_t end = std::min(text.find('"', start), text.size());
  path = KUtils::CharString(cut(text.substr(start, end - start), InstallerFileUtils::kPathBufferSize).c_str());
  return {};
}

// Leaves an empty file behind under the returned name, which the caller has to remove. The counter
// is a member, so later calls go on from the last number tried.
int32_t Wini::getTempFileName(char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return -1;
  char directory[521];
  if (InstallerFileUtils::getTempPath(directory, sizeof directory) != 0) return -1;
  // Each name is taken by creating its file, never one that exists already.
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    // Only the low 16 bits are used, so a counter of 0x1002A gives 2A in the name. Zero is
    // skipped, also when the count wraps.
    const uint32_t unique = uint32_t(++m_tempCounter) & 0xFFFF;
    if (unique == 0) continue;
    // The longest name fits: 520 for the directory, 1 slash, 3 of the prefix, 4 hex digits and 4
    // for .TMP make 532 characters.
    char name[600];
    std::snprintf(name, sizeof name, "%s/%.3s%X.TMP", directory, kTempPrefix, unsigned(unique));
    // A cut name would name another file: refuse it before creating anything.
    if (std::strlen(name) >= size_t(size)) return -1;
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A taken number leads to the next one; another error, such as a missing directory, would
      // come back for each number, so it ends the search.
      if (errno == EEXIST) continue;
      return -1;
    }
    ::close(fd);
    std::snprintf(buffer, size_t(size), "%s", name);
    return 0;
  }
  return -1;
}

void Wini::setConfigFile(const char* path) {
  // A null path keeps the earlier setting, and a longer one is cut to kMaxPath bytes.
  if (path != nullptr) m_configFile = std::string(path).substr(0, kMaxPath);
}

ErrorCode Wini::getConfigFile(KUtils::CharString& path) {
  path = KUtils::CharString(m_configFile.c_str());
  return {};
}
