#include "kutils/system/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kutils/strings/text_helpers.h"
#include "win32/registry.h"

namespace KUtils {
namespace {

constexpr const char* kComputerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";

// Number of times `pattern` occurs in `text` without overlap.
size_t countOccurrences(std::string_view text, std::string_view pattern) {
  size_t count = 0;
  for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size())) {
    ++count;
  }
  return count;
}

}  // namespace

CharString getEnv(const char* name) {
  if (name == nullptr || *name == '\0') return CharString();
  return CharString(std::getenv(name));
}

bool envSwitchOn(const char* name) {
  const CharString value = getEnv(name);
  return value.length() > 0 && std::atoi(value.ptr()) != 0;
}

bool getEnvInto(const char* name, CharString& value) {
  if (name == nullptr || *name == '\0') return false;
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return false;
  value.assign(text);
  return true;
}

int setEnv(const char* name, const char* value) {
  if (name == nullptr || *name == '\0') return -1;
  // As on Windows, setting the empty text removes the variable.
  const int result = value == nullptr || *value == '\0' ? unsetenv(name) : setenv(name, value, 1);
  return result == 0 ? 0 : errno;
}

void expandEnvironmentVariables(CharString& text) {
  for (int round = 0; round < kMaxExpansionRounds && text.ptr() != nullptr; ++round) {
    const std::string_view current(text.ptr());
    const size_t close = current.find('}');
    // The innermost reference: the last "${" that starts before the first '}'.
    const size_t open = current.rfind("${", close);
    if (close == std::string_view::npos || open == std::string_view::npos) return;

    const std::string reference(current.substr(open, close + 1 - open));
    const std::string name(current.substr(open + 2, close - open - 2));
    const CharString value = getEnv(name.c_str());
    const size_t grown = countOccurrences(current, reference) * static_cast<size_t>(value.length());
    if (current.size() + grown > static_cast<size_t>(kMaxExpandedLength)) return;
    replaceAll(text, reference.c_str(), value.ptr());
  }
}

CharString EnvSetting::get() {
  std::call_once(read_, [this] {
    value_ = default_;
    getEnvInto(name_, value_);
  });
  return value_;
}

int getComputerName(char* buffer, uint32_t& size) {
  const Win32::Registry registry(Win32::Registry::defaultStorePath());
  const auto name = registry.readString(Win32::RegistryHive::LocalMachine, kComputerNameKey, "ComputerName");
  if (!name || buffer == nullptr || name->size() + 1 > size) {
    size = 0;
    return -1;
  }
  for (size_t i = 0; i < name->size(); ++i) {
    const char c = (*name)[i];
    buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  buffer[name->size()] = '\0';
  size = static_cast<uint32_t>(name->size() + 1);
  return 0;
}

}  // namespace KUtils
