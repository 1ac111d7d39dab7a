#include "win32/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace Win32 {
namespace {

constexpr std::string_view kComputerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
constexpr std::string_view kComputerNameValue = "ComputerName";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string sectionName(RegistryHive hive, std::string_view key) {
  std::string name(hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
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
  const std::vector<std::string> lines = readLines(storePath_);
  const std::string section = sectionName(hive, key);
  const auto start = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return isSection(l, section); });
  if (start == lines.end()) return std::nullopt;
  bool found;
  const size_t at = findValue(lines, static_cast<size_t>(start - lines.begin()) + 1, name, found);
  if (!found) return std::nullopt;
  return unescape(std::string_view(lines[at]).substr(lines[at].find('=') + 1));
}

bool Registry::writeString(RegistryHive hive, std::string_view key, std::string_view name, std::string_view data) {
  if (isSystemKey(hive, key) || key.find(']') != std::string_view::npos || hasLineBreak(key) || name.empty() ||
      name.find('=') != std::string_view::npos || hasLineBreak(name)) {
    return false;
  }
  std::vector<std::string> lines = readLines(storePath_);
  const std::string section = sectionName(hive, key);
  const std::string entry = std::string(name) + "=" + escape(data);
  const auto start = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return isSection(l, section); });
  if (start == lines.end()) {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  } else {
    bool found;
    const size_t at = findValue(lines, static_cast<size_t>(start - lines.begin()) + 1, name, found);
    if (found) {
      lines[at] = entry;
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
  }

  // Written beside the store and renamed over it, so that readers never see
  // a half-written file.
  std::error_code error;
  const std::filesystem::path store(storePath_);
  if (store.has_parent_path()) std::filesystem::create_directories(store.parent_path(), error);
  const std::string temporary = storePath_ + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, store, error);
  if (!error) return true;
  std::filesystem::remove(temporary, error);
  return false;
}

}  // namespace Win32
