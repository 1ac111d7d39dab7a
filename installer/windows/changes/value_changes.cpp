#include "changes/value_changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "console_log.h"
#include "changes/ini_file.h"
#include "installer_ui.h"
#include "changes/outcome_report.h"
#include "text_utils.h"

namespace {

constexpr size_t kEnvLine = 511;
constexpr size_t kEnvEraseLine = 1559;
constexpr size_t kIniLine = 1559;
constexpr size_t kIniValue = 511;

// The type a value that did not exist before is written with.
uint32_t newValueType(const std::string& text, bool expandable) {
  if (expandable) return Win32::kRegExpandString;
  if (text.empty()) return Win32::kRegNone;
  return text.find('%') != std::string::npos ? Win32::kRegExpandString : Win32::kRegString;
}

std::string joinList(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? ";" : "") + parts[i];
  return text;
}

// current;value with runs of ';' reduced to one and no ';' at either end.
std::string appendToList(const std::string& current, const std::string& value) {
  std::string joined = current + ";" + value, out;
  for (const char c : joined)
    if (c != ';' || (!out.empty() && out.back() != ';')) out += c;
  if (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

// Removes the elements `added` stands for from the list `current`: the last
// such run of elements for an append, the first for an insert (whose entry
// ends in ';'). Whole elements only, so that removing "C:\Tools" leaves
// "C:\Tools\bin" alone. The list comes back unchanged when it lacks them.
std::string removeListElements(const std::string& current, std::string added) {
  const bool inserted = !added.empty() && added.back() == ';';
  if (inserted) added.pop_back();
  const std::vector<std::string> list = splitText(current, ';');
  const std::vector<std::string> run = splitText(added, ';');
  if (run.size() > list.size()) return current;
  std::vector<size_t> starts;
  for (size_t i = 0; i + run.size() <= list.size(); ++i)
    if (std::equal(run.begin(), run.end(), list.begin() + std::ptrdiff_t(i))) starts.push_back(i);
  if (starts.empty()) return current;
  const size_t at = inserted ? starts.front() : starts.back();
  std::vector<std::string> kept(list.begin(), list.begin() + std::ptrdiff_t(at));
  kept.insert(kept.end(), list.begin() + std::ptrdiff_t(at + run.size()), list.end());
  return joinList(kept);
}

// Splits an undo entry into its verb and the text after the TABs that
// follow it.
void splitVerb(const char* entry, std::string& verb, std::string& rest) {
  const char* tab = std::strchr(entry, '\t');
  verb.assign(entry, tab ? size_t(tab - entry) : std::strlen(entry));
  if (!tab) {
    rest.clear();
    return;
  }
  while (*tab == '\t') ++tab;
  rest = tab;
}

// The next field up to a TAB, moving `at` past the TAB run after it.
std::string nextField(const std::string& text, size_t& at) {
  while (at < text.size() && text[at] == '\t') ++at;
  const size_t end = std::min(text.find('\t', at), text.size());
  std::string field = text.substr(at, end - at);
  at = end;
  while (at < text.size() && text[at] == '\t') ++at;
  return field;
}

std::string iniObject(const std::string& file, const std::string& section, const std::string& key) {
  return "[" + section + "]/" + key + " in " + file;
}

// With the path flag: whether any key of the section names the directory
// `value` (whatever key the change is for).
bool sectionNamesDirectory(const char* file, const char* section, const char* value) {
  std::vector<char> names(2048, '\0');
  const int32_t count = readIniString(file, section, nullptr, nullptr, names.data(), int32_t(names.size()));
  for (int32_t at = 0; at < count;) {
    const std::string key = names.data() + at;
    at += int32_t(key.size()) + 1;
    if (key.empty()) continue;
    char keyValue[512] = "";
    readIniString(file, section, key.c_str(), "", keyValue, sizeof keyValue);
    if (isSameDirectory(keyValue, value)) return true;
  }
  return false;
}

}  // namespace

bool isSameDirectory(const char* path, const char* other) {
  // The directories' identities are compared instead of writing a probe file
  // into one and looking for it through the other: the answer is the same,
  // and no file in a listed folder is ever created, truncated or deleted.
  struct stat a {}, b {};
  if (path == nullptr || other == nullptr || stat(path, &a) != 0 || stat(other, &b) != 0) return false;
  return S_ISDIR(a.st_mode) && S_ISDIR(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool pathListContains(const char* path, const char* list) {
  if (path == nullptr || list == nullptr) return false;
  std::string wanted = path;
  if (!wanted.empty() && wanted.front() == '"') wanted = wanted.substr(1, wanted.size() >= 2 ? wanted.size() - 2 : 0);
  for (std::string element : splitText(list, ';')) {
    element.erase(std::remove(element.begin(), element.end(), '"'), element.end());
    if (!element.empty() && isSameDirectory(wanted.c_str(), element.c_str())) return true;
  }
  return false;
}

ValueChanges::ValueChanges(Win32::Registry registry, bool elevated, ErrorsSummary* errors, PConsole* console)
    : m_registry(std::move(registry)),
      m_hive(elevated ? Win32::RegistryHive::LocalMachine : Win32::RegistryHive::CurrentUser),
      m_key(elevated ? "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment" : "Environment"),
      m_errors(errors),
      m_console(console) {}

bool ValueChanges::readEnvValue(const std::string& name, std::string& text, uint32_t& type) const {
  Win32::RegistryValue value;
  if (m_registry.queryValue(m_hive, m_key, name, value, false) != Win32::kErrorSuccess) return false;
  if (value.type != Win32::kRegString && value.type != Win32::kRegExpandString) return false;
  text = value.data;
  type = value.type;
  return true;
}

bool ValueChanges::writeEnvValue(const std::string& name, const std::string& text, uint32_t type) {
  return m_registry.setValue(m_hive, m_key, name, Win32::RegistryValue{type, text}, false) == Win32::kErrorSuccess;
}

bool ValueChanges::deleteEnvValue(const std::string& name) {
  const long result = m_registry.deleteValue(m_hive, m_key, name, false);
  return result == Win32::kErrorSuccess || result == Win32::kErrorFileNotFound;
}

void ValueChanges::report(InstallerUI* ui, bool ok, const char* verb, const char* failedVerb,
                          const std::string& object, size_t maxChars) const {
  reportOutcome(ui, m_errors, ok, (ok ? verb : failedVerb) + object, maxChars);
}

bool ValueChanges::changeEnvVariable(const char* name, const char* value, int32_t mode, std::string* undoEntry,
                                     InstallerUI* ui, uint32_t flags) {
  if (name == nullptr) return false;
  const std::string text = value ? value : "";
  const bool expandable = (flags & kExpandable) != 0;
  auto setEntry = [&](const std::string& entry) {
    if (undoEntry) *undoEntry = entry;
  };
  if (mode == kRemove) {
    const bool ok = deleteEnvValue(name);
    if (ui) ui->addProgressDetail(((ok ? "Removed " : "FAILED to remove ") + std::string(name)).substr(0, kEnvLine).c_str(), false);
    return ok;
  }
  if (mode != kReplace && mode != kAppend && mode != kInsert) {
    setEntry("NONE");
    return true;
  }
  if (ui) ui->keepResponsive();
  std::string current;
  uint32_t type = 0;
  const bool present = readEnvValue(name, current, type);
  bool ok = false;
  if (mode == kReplace) {
    if (present) {
      // The old value goes into the log's record; one holding a line break
      // would split it into records an uninstallation carries out.
      if (current.find_first_of("\r\n") != std::string::npos) {
        report(ui, false, "Replace ", "FAILED to replace ", name, kEnvLine);
        return false;
      }
      setEntry("REPLACE\t" + std::string(name) + "\t" + current);
      ok = writeEnvValue(name, text, expandable ? uint32_t(Win32::kRegExpandString) : type);
      report(ui, ok, "Replace ", "FAILED to replace ", name, kEnvLine);
    } else {
      setEntry("CREATE\t" + std::string(name));
      ok = writeEnvValue(name, text, newValueType(text, expandable));
      report(ui, ok, "Create ", "FAILED to create ", name, kEnvLine);
    }
    return ok;
  }
  if (present) {
    if ((flags & kPath) != 0 && pathListContains(text.c_str(), current.c_str())) {
      if (!expandable || type == Win32::kRegExpandString) {
        setEntry("NONE");
        return true;
      }
      return writeEnvValue(name, current, Win32::kRegExpandString);
    }
    const std::string changed = mode == kAppend ? appendToList(current, text) : text + ";" + current;
    setEntry("ADD\t" + std::string(name) + "\t" + text + (mode == kInsert ? ";" : ""));
    ok = writeEnvValue(name, changed, expandable ? uint32_t(Win32::kRegExpandString) : type);
  } else {
    setEntry("ADD\t" + std::string(name) + "\t" + text);
    ok = writeEnvValue(name, text, newValueType(text, expandable));
  }
  report(ui, ok, "Add to ", "FAILED to add to ", name, kEnvLine);
  return ok;
}

bool ValueChanges::undoEnvVariableChange(const char* entry, InstallerUI* ui) {
  if (entry == nullptr) return false;
  std::string verb, rest;
  splitVerb(entry, verb, rest);
  const bool restore = verb.compare(0, 7, "REPLACE") == 0;
  const bool remove = verb.compare(0, 6, "CREATE") == 0;
  const bool erase = verb.compare(0, 3, "ADD") == 0;
  if (!restore && !remove && !erase) return false;
  if (ui) ui->keepResponsive();

  if (remove) {
    const bool ok = deleteEnvValue(rest);
    report(ui, ok, "Remove ", "FAILED to remove ", rest, kEnvLine);
    return ok;
  }
  size_t at = 0;
  const std::string name = nextField(rest, at);
  if (name.empty()) return true;
  const std::string text = rest.substr(at);
  std::string current;
  uint32_t type = 0;
  const bool present = readEnvValue(name, current, type);
  bool ok = false;
  if (restore) {
    ok = writeEnvValue(name, text, present ? type : newValueType(text, false));
    report(ui, ok, "Restore ", "FAILED to restore ", name, kEnvLine);
  } else {
    if (present) {
      // A list that held nothing but the added text goes as a whole: the
      // installation created it, and an empty variable is not what was there.
      const std::string rest = current.empty() ? current : removeListElements(current, text);
      ok = rest.empty() ? deleteEnvValue(name) : writeEnvValue(name, rest, type);
    }
    report(ui, ok, "Erase from ", "FAILED to erase from ", name, kEnvEraseLine);
  }
  return ok;
}

bool ValueChanges::broadcastEnvironmentChange() {
  if (m_console) m_console->print("Environment change announced (WM_SETTINGCHANGE \"Environment\")");
  return true;
}

bool ValueChanges::writeIniValue(const char* file, const char* section, const char* key, const char* value,
                                 int32_t mode, const char* beforeKey) {
  switch (mode) {
    case kIniAdd: return writeIniString(file, section, key, value, nullptr);
    case kIniWriteBefore: return writeIniString(file, section, key, value, beforeKey);
    case kIniDelete: return writeIniString(file, section, key, nullptr, nullptr);
    default: return false;
  }
}

bool ValueChanges::changeIniValue(const char* file, const char* section, const char* key, const char* value,
                                  int32_t mode, std::string* undoEntry, InstallerUI* ui, bool pathFlag,
                                  const char* beforeKey) {
  if (mode != kIniAdd) return true;
  if (file == nullptr || section == nullptr || key == nullptr || value == nullptr) return false;
  if (pathFlag && sectionNamesDirectory(file, section, value)) {
    if (undoEntry) *undoEntry = "NONE";
    return true;
  }
  if (ui) ui->keepResponsive();
  std::string previous = readProfileString(file, section, key);
  if (previous.size() > kIniValue) previous.resize(kIniValue);
  const std::string fields = std::string(file) + "\t" + section + "\t" + key + "\t";
  const bool existed = !previous.empty();
  if (undoEntry) *undoEntry = (existed ? "REPLACE\t" + fields + previous : "CREATE\t" + fields + value);
  const bool ok = writeIniString(file, section, key, value, beforeKey);
  if (existed)
    report(ui, ok, "Replace ", "FAILED to replace ", iniObject(file, section, key), kIniLine);
  else
    report(ui, ok, "Create ", "FAILED to create ", iniObject(file, section, key), kIniLine);
  return ok;
}

bool ValueChanges::undoIniValueChange(const char* entry, InstallerUI* ui) {
  if (entry == nullptr) return false;
  std::string verb, rest;
  splitVerb(entry, verb, rest);
  const bool restore = verb.compare(0, 7, "REPLACE") == 0;
  if (!restore && verb.compare(0, 6, "CREATE") != 0) return false;
  size_t at = 0;
  const std::string file = nextField(rest, at);
  const std::string section = nextField(rest, at);
  const std::string key = nextField(rest, at);
  const std::string old = restore ? nextField(rest, at) : std::string();
  if (ui) ui->keepResponsive();
  const bool ok = writeIniString(file.c_str(), section.c_str(), key.c_str(), restore ? old.c_str() : nullptr, nullptr);
  if (restore)
    report(ui, ok, "Restore ", "FAILED to restore ", iniObject(file, section, key), kIniLine);
  else
    report(ui, ok, "Remove ", "FAILED to remove ", iniObject(file, section, key), kIniLine);
  return ok;
}
