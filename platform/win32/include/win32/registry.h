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
// is the host name.

#include <optional>
#include <string>
#include <string_view>

namespace Win32 {

enum class RegistryHive { LocalMachine, CurrentUser };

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

 private:
  std::string storePath_;
};

}  // namespace Win32
