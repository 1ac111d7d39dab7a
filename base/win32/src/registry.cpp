#include "win32/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "win32/windows_version.h"

namespace Win32 {
namespace {

constexpr std::string_view kComputerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
constexpr std::string_view kComputerNameValue = "ComputerName";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

const char* hiveName(RegistryHive hive) {
  switch (hive) {
    case RegistryHive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegistryHive::CurrentUser: return "HKEY_CURRENT_USER";
    case RegistryHive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegistryHive::Users: return "HKEY_USERS";
  }
  return "HKEY_CURRENT_USER";
}

std::string sectionName(RegistryHive hive, std::string_view key) {
  std::string name(hiveName(hive));
  if (!key.empty()) name.append("\\").append(key);
  return name;
}

bool isSystemKey(RegistryHive hive, std::string_view key) {
  return hive == RegistryHive::LocalMachine && equalsIgnoringCase(key, kComputerNameKey);
}

std::optional<std::string> hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

std::string escape(std::string_view data) {
  std::string out;
  for (const char c : data) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\\' || i + 1 == data.size()) {
      out += data[i];
      continue;
    }
    const char next = data[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

bool isSectionLine(std::string_view line) { return line.size() >= 2 && line.front() == '[' && line.back() == ']'; }

bool isSection(std::string_view line, std::string_view section) {
  return isSectionLine(line) && equalsIgnoringCase(line.substr(1, line.size() - 2), section);
}

// The line of value `name` from `begin` to the end of its section, or the
// section's end (the next section line or the end of the file).
size_t findValue(const std::vector<std::string>& lines, size_t begin, std::string_view name, bool& found) {
  found = false;
  for (size_t i = begin; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (isSectionLine(line)) return i;
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && equalsIgnoringCase(line.substr(0, eq), name)) {
      found = true;
      return i;
    }
  }
  return lines.size();
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

Registry::Registry(std::string storePath) : storePath_(std::move(storePath)) {}

std::string Registry::defaultStorePath() {
  std::filesystem::path base(".");
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
    base = std::filesystem::path(user->pw_dir) / ".config";
  }
  return (base / "pellorn" / "registry.ini").string();
}

std::optional<std::string> Registry::readString(RegistryHive hive, std::string_view key, std::string_view name) const {
  if (isSystemKey(hive, key)) {
    return equalsIgnoringCase(name, kComputerNameValue) ? hostName() : std::nullopt;
  }
  RegistryValue value;
  if (queryValue(hive, key, name, value, false) != kErrorSuccess) return std::nullopt;
  if (value.type != kRegString && value.type != kRegExpandString) return std::nullopt;
  return value.data;
}

bool Registry::writeString(RegistryHive hive, std::string_view key, std::string_view name, std::string_view data) {
  if (isSystemKey(hive, key) || key.find(']') != std::string_view::npos || hasLineBreak(key) || name.empty() ||
      name.find('=') != std::string_view::npos || hasLineBreak(name)) {
    return false;
  }
  return setValue(hive, key, name, RegistryValue{kRegString, std::string(data)}, false) == kErrorSuccess;
}

namespace {

// Keys as sections: the hive's name and the path, without separators at the
// ends; the 32-bit view moves HKEY_LOCAL_MACHINE\SOFTWARE below WOW6432Node.
std::string keySection(RegistryHive hive, std::string_view key, bool view32) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  std::string path(key);
  constexpr std::string_view kSoftware = "SOFTWARE";
  constexpr std::string_view kWow = "WOW6432Node";
  if (view32 && hive == RegistryHive::LocalMachine && path.size() >= kSoftware.size() &&
      equalsIgnoringCase(std::string_view(path).substr(0, kSoftware.size()), kSoftware) &&
      (path.size() == kSoftware.size() || path[kSoftware.size()] == '\\')) {
    const std::string_view rest = std::string_view(path).substr(kSoftware.size());
    const bool already = rest.size() > kWow.size() && equalsIgnoringCase(rest.substr(1, kWow.size()), kWow) &&
                         (rest.size() == kWow.size() + 1 || rest[kWow.size() + 1] == '\\');
    if (!already) path = std::string(kSoftware) + "\\" + std::string(kWow) + std::string(rest);
  }
  return sectionName(hive, path);
}

constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The values the presented release answers under the version key.
constexpr std::array<std::string_view, 3> kVersionNames = {"CurrentMajorVersionNumber", "CurrentMinorVersionNumber",
                                                           "CurrentBuildNumber"};

// Whether `section` is the Windows version key, in either view.
bool isWindowsVersionSection(std::string_view section) {
  return equalsIgnoringCase(section, keySection(RegistryHive::LocalMachine, kVersionKey, false)) ||
         equalsIgnoringCase(section, keySection(RegistryHive::LocalMachine, kVersionKey, true));
}

// The presented release's value `name` of the version key's `section`.
std::optional<RegistryValue> presentedVersionValue(std::string_view section, std::string_view name) {
  if (!isWindowsVersionSection(section)) return std::nullopt;
  const std::optional<WindowsVersion> version = presentedWindowsVersion();
  if (!version) return std::nullopt;
  const auto dword = [](uint32_t number) {
    std::string bytes(4, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return RegistryValue{kRegDword, bytes};
  };
  if (equalsIgnoringCase(name, kVersionNames[0])) return dword(version->major);
  if (equalsIgnoringCase(name, kVersionNames[1])) return dword(version->minor);
  if (equalsIgnoringCase(name, kVersionNames[2])) return RegistryValue{kRegString, std::to_string(version->build)};
  return std::nullopt;
}

bool validKey(std::string_view key) { return key.find(']') == std::string_view::npos && !hasLineBreak(key); }
bool validName(std::string_view name) {
  return name.find('=') == std::string_view::npos && !hasLineBreak(name) && name != "@";
}
std::string storedName(std::string_view name) { return name.empty() ? std::string("@") : std::string(name); }

size_t findSection(const std::vector<std::string>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (isSection(lines[i], section)) return i;
  return lines.size();
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The immediate subkey names of `section` named by any section line.
std::vector<std::string> subkeys(const std::vector<std::string>& lines, std::string_view section) {
  const std::string prefix = std::string(section) + "\\";
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    if (!isSectionLine(line)) continue;
    const std::string_view name = std::string_view(line).substr(1, line.size() - 2);
    if (!startsWithIgnoringCase(name, prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    const std::string child(rest.substr(0, rest.find('\\')));
    if (child.empty()) continue;
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return equalsIgnoringCase(n, child); }))
      names.push_back(child);
  }
  return names;
}

bool keyExists(const std::vector<std::string>& lines, std::string_view section) {
  return findSection(lines, section) < lines.size() || !subkeys(lines, section).empty();
}

// The store's lines as readers see them: with a release presented, the
// version key's sections (both views) are added where the store lacks them, so
// the key and its parents exist to every reader. Never written back.
std::vector<std::string> withPresentedKeys(std::vector<std::string> lines) {
  if (!presentedWindowsVersion()) return lines;
  for (const bool view32 : {false, true}) {
    const std::string section = keySection(RegistryHive::LocalMachine, kVersionKey, view32);
    if (findSection(lines, section) == lines.size()) lines.push_back("[" + section + "]");
  }
  return lines;
}

void sortIgnoringCase(std::vector<std::string>& names) {
  const auto lower = [](std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return s;
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
}

std::string encodeValue(const RegistryValue& value) {
  if (value.type == kRegString) return escape(value.data);
  static const char* digits = "0123456789abcdef";
  std::string out = "\\T" + std::to_string(value.type) + ":";
  for (const unsigned char c : value.data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool decodeValue(std::string_view text, RegistryValue& value) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'T') {
    value = {kRegString, unescape(text)};
    return true;
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 2) return false;
  uint32_t type = 0;
  for (const char c : text.substr(2, colon - 2)) {
    if (c < '0' || c > '9') return false;
    type = type * 10 + uint32_t(c - '0');
  }
  const std::string_view hex = text.substr(colon + 1);
  if (hex.size() % 2 != 0) return false;
  std::string data;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    data += char(high * 16 + low);
  }
  value = {type, std::move(data)};
  return true;
}

// Runs `change` over the store's lines under the store's lock file and
// replaces the store when it reports a change. The result of `change`, or
// kErrorCannotWrite when the store cannot be locked or written.
template <class Change>
long changeStore(const std::string& storePath, Change change) {
  std::error_code error;
  const std::filesystem::path store(storePath);
  if (store.has_parent_path()) std::filesystem::create_directories(store.parent_path(), error);
  const int lockFd = open((storePath + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lockFd < 0) return kErrorCannotWrite;
  if (flock(lockFd, LOCK_EX) != 0) {
    close(lockFd);
    return kErrorCannotWrite;
  }
  std::vector<std::string> lines = readLines(storePath);
  bool changed = false;
  long result = change(lines, changed);
  if (result == kErrorSuccess && changed) {
    // Written beside the store and renamed over it, so that readers never
    // see a half-written file.
    const std::string temporary = storePath + ".tmp" + std::to_string(getpid());
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    out.close();
    if (!out) {
      result = kErrorCannotWrite;
    } else {
      std::filesystem::rename(temporary, store, error);
      if (error) result = kErrorCannotWrite;
    }
    if (result != kErrorSuccess) std::filesystem::remove(temporary, error);
  }
  close(lockFd);  // releases the lock
  return result;
}

// Adds the section when missing; its index.
size_t ensureSection(std::vector<std::string>& lines, const std::string& section) {
  const size_t at = findSection(lines, section);
  if (at < lines.size()) return at;
  lines.push_back("[" + section + "]");
  return lines.size() - 1;
}

}  // namespace

long Registry::createKey(RegistryHive hive, std::string_view key, bool view32, bool* created) {
  if (!validKey(key) || key.empty()) return kErrorInvalidParameter;
  if (isSystemKey(hive, key)) return kErrorAccessDenied;
  const std::string section = keySection(hive, key, view32);
  bool isNew = false;
  const long result = changeStore(storePath_, [&](std::vector<std::string>& lines, bool& changed) {
    isNew = !keyExists(withPresentedKeys(lines), section);
    const size_t before = lines.size();
    ensureSection(lines, section);
    changed = lines.size() != before;
    return kErrorSuccess;
  });
  if (created) *created = result == kErrorSuccess && isNew;
  return result;
}

long Registry::openKey(RegistryHive hive, std::string_view key, bool view32) const {
  if (!validKey(key)) return kErrorInvalidParameter;
  if (key.empty() || isSystemKey(hive, key)) return kErrorSuccess;
  const std::string section = keySection(hive, key, view32);
  return keyExists(withPresentedKeys(readLines(storePath_)), section) ? kErrorSuccess : kErrorFileNotFound;
}

long Registry::queryValue(RegistryHive hive, std::string_view key, std::string_view name, RegistryValue& value,
                          bool view32) const {
  if (!validKey(key) || !validName(name)) return kErrorInvalidParameter;
  if (isSystemKey(hive, key)) {
    const std::optional<std::string> text = readString(hive, key, name);
    if (!text) return kErrorFileNotFound;
    value = {kRegString, *text};
    return kErrorSuccess;
  }
  const std::vector<std::string> lines = readLines(storePath_);
  const std::string section = keySection(hive, key, view32);
  const size_t start = findSection(lines, section);
  bool found = false;
  const size_t at = start < lines.size() ? findValue(lines, start + 1, storedName(name), found) : start;
  if (!found) {
    // The store's own value wins; without one the system's release answers.
    std::optional<RegistryValue> presented = presentedVersionValue(section, name);
    if (!presented) return kErrorFileNotFound;
    value = std::move(*presented);
    return kErrorSuccess;
  }
  RegistryValue read;
  if (!decodeValue(std::string_view(lines[at]).substr(lines[at].find('=') + 1), read)) return kErrorFileNotFound;
  value = std::move(read);
  return kErrorSuccess;
}

long Registry::setValue(RegistryHive hive, std::string_view key, std::string_view name, const RegistryValue& value,
                        bool view32) {
  if (!validKey(key) || !validName(name)) return kErrorInvalidParameter;
  if (isSystemKey(hive, key)) return kErrorAccessDenied;
  const std::string section = keySection(hive, key, view32);
  const std::string entry = storedName(name) + "=" + encodeValue(value);
  return changeStore(storePath_, [&](std::vector<std::string>& lines, bool& changed) {
    const size_t start = ensureSection(lines, section);
    bool found = false;
    const size_t at = findValue(lines, start + 1, storedName(name), found);
    if (found)
      lines[at] = entry;
    else
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    changed = true;
    return kErrorSuccess;
  });
}

long Registry::deleteValue(RegistryHive hive, std::string_view key, std::string_view name, bool view32) {
  if (!validKey(key) || !validName(name)) return kErrorInvalidParameter;
  if (isSystemKey(hive, key)) return kErrorAccessDenied;
  const std::string section = keySection(hive, key, view32);
  return changeStore(storePath_, [&](std::vector<std::string>& lines, bool& changed) {
    const size_t start = findSection(lines, section);
    if (start == lines.size()) return kErrorFileNotFound;
    bool found = false;
    const size_t at = findValue(lines, start + 1, storedName(name), found);
    if (!found) return kErrorFileNotFound;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    changed = true;
    return kErrorSuccess;
  });
}

long Registry::deleteKey(RegistryHive hive, std::string_view key, bool view32) {
  if (!validKey(key) || key.empty()) return kErrorInvalidParameter;
  if (isSystemKey(hive, key)) return kErrorAccessDenied;
  const std::string section = keySection(hive, key, view32);
  return changeStore(storePath_, [&](std::vector<std::string>& lines, bool& changed) {
    if (!subkeys(lines, section).empty()) return kErrorAccessDenied;
    const size_t start = findSection(lines, section);
    if (start == lines.size()) return kErrorFileNotFound;
    size_t end = start + 1;
    while (end < lines.size() && !isSectionLine(lines[end])) ++end;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(start), lines.begin() + static_cast<std::ptrdiff_t>(end));
    changed = true;
    return kErrorSuccess;
  });
}

long Registry::enumKeys(RegistryHive hive, std::string_view key, std::vector<std::string>& names, bool view32) const {
  if (!validKey(key)) return kErrorInvalidParameter;
  const std::vector<std::string> lines = withPresentedKeys(readLines(storePath_));
  const std::string section = keySection(hive, key, view32);
  if (!key.empty() && !keyExists(lines, section)) return kErrorFileNotFound;
  names = subkeys(lines, section);
  sortIgnoringCase(names);
  return kErrorSuccess;
}

long Registry::enumValues(RegistryHive hive, std::string_view key, std::vector<std::string>& names,
                          bool view32) const {
  if (!validKey(key)) return kErrorInvalidParameter;
  const std::vector<std::string> lines = withPresentedKeys(readLines(storePath_));
  const std::string section = keySection(hive, key, view32);
  if (!keyExists(lines, section)) return kErrorFileNotFound;
  names.clear();
  const size_t start = findSection(lines, section);
  for (size_t i = start + 1; i < lines.size() && !isSectionLine(lines[i]); ++i) {
    const size_t eq = lines[i].find('=');
    if (eq == std::string::npos) continue;
    const std::string name = lines[i].substr(0, eq);
    names.push_back(name == "@" ? std::string() : name);
  }
  // The presented release's values the store does not hold itself; the key
  // and the release are checked once for all of them.
  if (isWindowsVersionSection(section) && presentedWindowsVersion()) {
    for (const std::string_view presented : kVersionNames) {
      const bool stored = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& n) { return equalsIgnoringCase(n, presented); });
      if (!stored) names.emplace_back(presented);
    }
  }
  sortIgnoringCase(names);
  return kErrorSuccess;
}

}  // namespace Win32
