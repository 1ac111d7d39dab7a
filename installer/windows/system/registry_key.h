#pragma once
// Registry keys and values of the installer over the project's registry
// store (win32/registry.h). Texts are UTF-8.

#include <cstdint>
#include <string>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "win32/registry.h"

namespace KUtils {

class RegistryKey {
 public:
  // Access flags.
  static constexpr uint32_t kRead = 1;
  static constexpr uint32_t kWrite = 2;
  static constexpr uint32_t kView32 = 4;  // the 32-bit registry view

  RegistryKey() = default;
  // A predefined root key.
  explicit RegistryKey(Win32::RegistryHive root) : m_predefined(true), m_hive(root) {}

  // Opens `path` under `base` into this key (closing a key it held).
  void open(ErrorCode& error, const RegistryKey& base, const char* path, uint32_t flags);
  void close();

  bool predefined() const { return m_predefined; }
  uint32_t openFlags() const { return m_openFlags; }
  Win32::RegistryHive hive() const { return m_hive; }
  const std::string& path() const { return m_path; }

 private:
  bool m_predefined = false;
  uint32_t m_openFlags = 0;
  Win32::RegistryHive m_hive = Win32::RegistryHive::CurrentUser;
  std::string m_path;
};

struct RegistryValue {
  uint32_t type = 0;
  uint32_t size = 0;
  uint64_t number = 0;  // REG_DWORD and REG_QWORD data
  std::string data;     // the data of every other type

  // 0; 1 for a type other than REG_SZ and REG_EXPAND_SZ; 2 without data; 3
  // when the expansion of a REG_EXPAND_SZ value is empty.
  int toString(CharString& text) const;
  // 0 with the number of a REG_DWORD value, else 1.
  int toDword(uint32_t& number) const;
};

void readRegistryValue(ErrorCode& error, const RegistryKey& key, const char* name, RegistryValue& value);

// The store the installer's registry operations use.
Win32::Registry installerRegistry();
// The system's text for a Windows error number.
const char* windowsErrorText(long code);
// "%NAME%" references replaced by the process environment; unknown names
// stay as they are.
std::string expandEnvironmentStrings(const std::string& text);

}  // namespace KUtils
