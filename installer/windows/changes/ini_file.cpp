#include "changes/ini_file.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "changes/replacement_file.h"

namespace {

// Key and value of a new line together, and a section name, fit the
// writer's 4096-byte line buffer.
constexpr size_t kMaxKeyLine = 4094;
constexpr size_t kMaxSectionName = 4093;

std::optional<std::vector<std::string>> readIniLines(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

bool isComment(const std::string& line) { return !line.empty() && line[0] == ';'; }

// The section name of a header line.
std::optional<std::string> headerName(const std::string& line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string::npos) return std::nullopt;
  return line.substr(1, close - 1);
}

// The key of a key line.
std::optional<std::string> keyOf(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return line.substr(0, eq);
}

bool equalsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Writes the lines through a replacement of the file, keeping the
// permissions of the file it replaces. A link is rewritten at its target.
bool replaceFile(const char* file, const std::vector<std::string>& lines) {
  std::string target = file;
  if (char* resolved = realpath(file, nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  mode_t mode = 0644;
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return ReplacementFile::replaceWith(target, text, mode);
}

// Appends `name` and its NUL to the list in `buffer`, cut to the room left
// before the final NUL.
void addName(const std::string& name, char* buffer, int32_t size, int32_t& count) {
  const int32_t room = size - 1 - count;
  if (room <= 0) return;
  const int32_t n = std::min<int32_t>(int32_t(name.size()), room - 1);
  std::memcpy(buffer + count, name.data(), size_t(n));
  buffer[count + n] = '\0';
  count += n + 1;
}

std::string trimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

int32_t readIniString(const char* file, const char* section, const char* key, const char* defaultValue, char* buffer,
                      int32_t size) {
  if (file == nullptr || buffer == nullptr || size < 2) return 0;
  const std::optional<std::vector<std::string>> lines = readIniLines(file);
  if (!lines) return 0;
  int32_t count = 0;
  bool found = false;
  std::string current;
  for (const std::string& line : *lines) {
    if (isComment(line)) continue;
    if (const std::optional<std::string> name = headerName(line)) {
      current = *name;
      if (section == nullptr) addName(current, buffer, size, count);
      continue;
    }
    const std::optional<std::string> lineKey = keyOf(line);
    if (!lineKey || section == nullptr) continue;
    if (key != nullptr) {
      if (*lineKey == key && current == section) {
        const std::string value = line.substr(lineKey->size() + 1);
        const int32_t n = std::min<int32_t>(int32_t(value.size()), size - 2);
        std::memcpy(buffer, value.data(), size_t(n));
        buffer[n] = '\0';
        count = n + 1;
        found = true;
        break;
      }
    } else if (equalsNoCase(current, section)) {
      addName(*lineKey, buffer, size, count);
    }
  }
  if (section != nullptr && key != nullptr && !found && defaultValue != nullptr) {
    const int32_t n = std::min<int32_t>(int32_t(std::strlen(defaultValue)), size - 2);
    std::memcpy(buffer, defaultValue, size_t(n));
    buffer[n] = '\0';
    count = n + 1;
  }
  buffer[std::min(count, size - 1)] = '\0';
  return count;
}

bool writeIniString(const char* file, const char* section, const char* key, const char* value, const char* beforeKey) {
  if (file == nullptr || section == nullptr) return false;
  if (key != nullptr && value != nullptr && std::strlen(key) + std::strlen(value) > kMaxKeyLine) return false;
  if (std::strlen(section) > kMaxSectionName) return false;
  std::vector<std::string> lines = readIniLines(file).value_or(std::vector<std::string>{});
  const std::string newLine = key != nullptr && value != nullptr ? std::string(key) + "=" + value : std::string();

  std::string current, previous;
  size_t last = 0;
  std::optional<size_t> before;
  bool done = false;
  for (size_t i = 0; i < lines.size() && !done;) {
    const std::string& line = lines[i];
    if (isComment(line)) {
      ++i;
      continue;
    }
    if (const std::optional<std::string> name = headerName(line)) {
      previous = current;
      current = *name;
      if (key == nullptr) {
        if (equalsNoCase(current, section)) {
          lines.erase(lines.begin() + std::ptrdiff_t(i));
          continue;
        }
      } else if (value != nullptr && equalsNoCase(previous, section)) {
        // The target section ends here without the key: add it at its end.
        const size_t at = std::min(beforeKey != nullptr && before ? *before : last + 1, i);
        lines.insert(lines.begin() + std::ptrdiff_t(at), newLine);
        done = true;
        break;
      }
      last = i++;
      continue;
    }
    const std::optional<std::string> lineKey = keyOf(line);
    if (!lineKey || !equalsNoCase(current, section)) {
      ++i;
      continue;
    }
    if (key == nullptr) {
      lines.erase(lines.begin() + std::ptrdiff_t(i));
      continue;
    }
    if (beforeKey != nullptr && *lineKey == beforeKey) {
      before = i;
      last = i;
    }
    if (*lineKey == key) {
      if (value != nullptr && beforeKey == nullptr) {
        lines[i] = newLine;
        done = true;
        break;
      }
      lines.erase(lines.begin() + std::ptrdiff_t(i));
      if (beforeKey == nullptr) done = true;
      continue;
    }
    if (beforeKey == nullptr || *lineKey != beforeKey) last = i;
    ++i;
  }
  if (!done && key != nullptr && value != nullptr) {
    // Only an exact spelling counts as the file's last section here.
    if (current != section) lines.push_back("[" + std::string(section) + "]");
    if (before)
      lines.insert(lines.begin() + std::ptrdiff_t(*before), newLine);
    else
      lines.push_back(newLine);
  }
  return replaceFile(file, lines);
}

std::string readProfileString(const char* file, const char* section, const char* key) {
  if (file == nullptr || section == nullptr || key == nullptr) return {};
  const std::optional<std::vector<std::string>> lines = readIniLines(file);
  if (!lines) return {};
  std::string current;
  bool inSection = false;
  for (const std::string& raw : *lines) {
    const std::string line = trimBlanks(raw);
    if (isComment(line)) continue;
    if (const std::optional<std::string> name = headerName(line)) {
      current = trimBlanks(*name);
      inSection = equalsNoCase(current, section);
      continue;
    }
    const std::optional<std::string> lineKey = keyOf(line);
    if (!inSection || !lineKey || !equalsNoCase(trimBlanks(*lineKey), key)) continue;
    std::string value = trimBlanks(line.substr(lineKey->size() + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}
