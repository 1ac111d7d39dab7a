#pragma once
// The registry, kept in a text file. Each key is a section named by its hive
// and path, each value a "name=data" line below it:
//
//   [HKEY_CURRENT_USER\Environment]
//   KELO_NUM_THREADS=4
//
// Key paths and value names compare without regard to letter case, as in the
// Windows registry. In the data, a backslash, newline and carriage return are
// written as \\, \n and \r. Keys that the operating system owns on Windows
// are answered from the system instead: the computer name under
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\ComputerName\ComputerName
// is the host name. The values of the Windows release under
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion
// ("CurrentMajorVersionNumber", "CurrentMinorVersionNumber",
// "CurrentBuildNumber") are answered from the presented release
// (win32/windows_version.h) where the store holds none of its own; with a
// release presented, that key and its parents exist even in an empty store:
// they open, enumerate with it and its answered values, and are not created
// anew. Deleting works on the store's own keys and values only.
//
// Values of other types than a plain string are written as "name=\T<type>:
// <hex bytes>" (an escape no plain string produces, so files of either form
// read alike), the unnamed default value as "@". A key exists when its
// section or a section below it exists. The 32-bit view of
// HKEY_LOCAL_MACHINE\SOFTWARE is its "WOW6432Node" subkey. Changes take a
// lock file beside the store and replace the store by a rename, so several
// processes share it; results of the typed operations are Windows error
// numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Win32 {

enum class RegistryHive { LocalMachine, CurrentUser, ClassesRoot, Users };

// Value types, numbered as Windows numbers them.
enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegString = 1,
  kRegExpandString = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiString = 7,
  kRegQword = 11,
};

// Windows error numbers the typed operations answer.
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorAccessDenied = 5;
inline constexpr long kErrorInvalidParameter = 87;
inline constexpr long kErrorNoMoreItems = 259;
inline constexpr long kErrorCannotWrite = 1013;  // ERROR_REGISTRY_IO_FAILED

// A typed value: strings hold their UTF-8 text without terminator, numbers
// their little-endian bytes, other types their raw bytes.
struct RegistryValue {
  uint32_t type = kRegNone;
  std::string data;
};

class Registry {
 public:
  // A registry kept in the file at `storePath` (read on every call, so that
  // changes by other processes are seen).
  explicit Registry(std::string storePath);

  // "pellorn/registry.ini" in the user's configuration folder
  // ($XDG_CONFIG_HOME, else ~/.config).
  static std::string defaultStorePath();

  // The text of value `name` of `key`, or nothing when the key or value is
  // missing or the store cannot be read.
  std::optional<std::string> readString(RegistryHive hive, std::string_view key, std::string_view name) const;

  // Sets value `name` of `key`, creating both as needed; the file is replaced
  // as a whole. False for keys owned by the system, for a key containing ']'
  // or a line break, for an empty name or one containing '=' or a line break,
  // and when the store cannot be written.
  bool writeString(RegistryHive hive, std::string_view key, std::string_view name, std::string_view data);

  // Typed operations. `view32` selects the 32-bit view. An empty value name
  // is the key's default value.
  // Creates the key and its parents; *created tells whether it was new.
  long createKey(RegistryHive hive, std::string_view key, bool view32, bool* created);
  // 0 when the key exists, else kErrorFileNotFound.
  long openKey(RegistryHive hive, std::string_view key, bool view32) const;
  long queryValue(RegistryHive hive, std::string_view key, std::string_view name, RegistryValue& value,
                  bool view32) const;
  // Creates the key when missing.
  long setValue(RegistryHive hive, std::string_view key, std::string_view name, const RegistryValue& value,
                bool view32);
  long deleteValue(RegistryHive hive, std::string_view key, std::string_view name, bool view32);
  // Refused with kErrorAccessDenied while the key has subkeys.
  long deleteKey(RegistryHive hive, std::string_view key, bool view32);
  // Immediate subkeys and value names, sorted without regard to case.
  long enumKeys(RegistryHive hive, std::string_view key, std::vector<std::string>& names, bool view32) const;
  long enumValues(RegistryHive hive, std::string_view key, std::vector<std::string>& names, bool view32) const;

 private:
  std::string storePath_;
};

}  // namespace Win32
