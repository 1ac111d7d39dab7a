#include "system/registry_key.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace KUtils {

Win32::Registry installerRegistry() { return Win32::Registry(Win32::Registry::defaultStorePath()); }

const char* windowsErrorText(long code) {
  switch (code) {
    case Win32::kErrorFileNotFound: return "The system cannot find the file specified.";
    case Win32::kErrorAccessDenied: return "Access is denied.";
    case Win32::kErrorInvalidParameter: return "The parameter is incorrect.";
    case Win32::kErrorCannotWrite: return "The configuration registry database is corrupt.";
    default: return "<unknown>";
  }
}

std::string expandEnvironmentStrings(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    if (close == std::string::npos || close == i + 1) {
      out += text[i++];
      continue;
    }
    const std::string name = text.substr(i + 1, close - i - 1);
    if (const char* value = std::getenv(name.c_str())) {
      out += value;
      i = close + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

void RegistryKey::open(ErrorCode& error, const RegistryKey& base, const char* path, uint32_t flags) {
  static constexpr const char* kWhere = "KUtils::RegistryKey::open";
  error = {};
  if (path == nullptr || *path == '\0') {
    error = ErrorCode(kWhere, -1, "Can not key with empty sub key path");
    return;
  }
  if (!base.m_predefined && base.m_openFlags == 0) {
    error = ErrorCode(kWhere, -2, "Can not open a key with invalid base key (not opened or is not predefined)");
    return;
  }
  const std::string full = base.m_path.empty() ? std::string(path) : base.m_path + "\\" + path;
  close();
  const long result = installerRegistry().openKey(base.m_hive, full, (flags & kView32) != 0);
  if (result != Win32::kErrorSuccess) {
    error = ErrorCode(kWhere, int32_t(result), "Failed to open registry sub key: %s", path);
    return;
  }
  m_hive = base.m_hive;
  m_path = full;
  m_openFlags = flags;
}

void RegistryKey::close() {
  if (m_openFlags == 0) return;
  m_openFlags = 0;
  m_path.clear();
}

void readRegistryValue(ErrorCode& error, const RegistryKey& key, const char* name, RegistryValue& value) {
  static constexpr const char* kWhere = "KUtils::readRegistryValue";
  error = {};
  if (!(key.openFlags() & RegistryKey::kRead)) {
    error = ErrorCode(kWhere, -1, "Invalid registry key");
    return;
  }
  Win32::RegistryValue stored;
  const long result = installerRegistry().queryValue(key.hive(), key.path(), name ? name : "", stored,
                                                     (key.openFlags() & RegistryKey::kView32) != 0);
  if (result != Win32::kErrorSuccess) {
    error = ErrorCode(kWhere, int32_t(result), "Error in registry value query of %s (%s)", name ? name : "",
                      windowsErrorText(result));
    return;
  }
  value.type = stored.type;
  value.size = uint32_t(stored.data.size());
  if (stored.type == Win32::kRegDword || stored.type == Win32::kRegQword) {
    value.number = 0;
    // Never more than the 8 bytes of the number field.
    std::memcpy(&value.number, stored.data.data(), std::min<size_t>(stored.data.size(), sizeof value.number));
    value.data.clear();
  } else {
    value.data = std::move(stored.data);
  }
}

int RegistryValue::toString(CharString& text) const {
  if (type != Win32::kRegString && type != Win32::kRegExpandString) return 1;
  if (data.empty()) return 2;
  // Texts end at their first terminator, as the stored data may carry one.
  const std::string value = data.substr(0, data.find('\0'));
  if (type == Win32::kRegString) {
    text = CharString(value.c_str());
    return 0;
  }
  const std::string expanded = expandEnvironmentStrings(value);
  if (expanded.empty()) return 3;
  text = CharString(expanded.c_str());
  return 0;
}

int RegistryValue::toDword(uint32_t& out) const {
  if (type != Win32::kRegDword) return 1;
  out = uint32_t(number);
  return 0;
}

}  // namespace KUtils
