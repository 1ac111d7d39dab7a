#pragma once
// The installation log: two header lines (the uninstall description and the
// backup file), the VAR block led by NUMVARS, the PREFIX record naming the
// install prefix, then one TAB-separated record per change, newest last.
// Lines end in CR LF; lines of no known kind are passed over.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kutils/errors/error_code.h"

class PConsole;

struct InstallationLogData {
  // Record kinds, in the order a line's beginning is tested against them.
  enum Kind { kModifyFile, kDir, kFile, kEnv, kIni, kShortcut, kFirewall, kVar, kRegKey, kRegVal, kKindCount };
  static constexpr std::array<const char*, kKindCount> kKindNames = {
      "MODIFYFILE", "DIR", "FILE", "ENV", "INI", "SHORTCUT", "FIREWALL", "VAR", "REGKEY", "REGVAL"};

  std::string uninstallDescriptionPath;
  std::string backupFilePath;
  // The install prefix the installation ran with (its first PREFIX record);
  // empty in logs written before it was recorded.
  std::string installPrefix;
  // Whole trimmed record lines, kind included, in file order.
  std::array<std::vector<std::string>, kKindCount> records;
  int32_t recordCount = 0;
  bool parsed = false;

  void clear();
};

struct LoggedVariable {
  std::string name;
  std::string value;
};

namespace InstallationLog {

// Lines are read in pieces of at most this many characters.
constexpr size_t kMaxLine = 2603;
constexpr size_t kMaxName = 1023;
constexpr size_t kMaxValue = 1559;
constexpr const char* kTemporaryName = "templog.log";

// Reads the log at `path` into `data` (cleared first).
KUtils::ErrorCode parse(const char* path, InstallationLogData& data);
// Whether a variable can be logged as one VAR record that reads back as it
// was: a line break or TAB in its name or value would end the record early
// (and let the rest become a record of another kind, a FILE that uninstall
// deletes), and a name or value beyond the reader's limits would be cut.
bool isLoggable(const LoggedVariable& variable);
// Whether `text` holds a CR, LF or TAB: written into a record a line break
// would end the line early and let the rest read as a record of its own, and
// a TAB would move the fields after it (no field is escaped).
bool breaksLine(std::string_view text);
// Whether any of `texts` holds one: the fields of one record.
bool breaksLine(std::initializer_list<std::string_view> texts);
// The record that names the install prefix: "PREFIX" TAB path.
constexpr const char* kPrefixRecord = "PREFIX";
void writePrefix(PConsole& log, const std::string& prefix);
// "NUMVARS" TAB n, then n lines "VAR" TAB name TAB value.
void writeVariables(PConsole& log, const std::vector<LoggedVariable>& variables);
// Replaces the VAR block of the log at `path` with `variables`, keeping
// every other byte. The new log replaces the old one in one rename; on
// failure the log is unchanged. Throws InstallerError.
void rewriteVariables(const char* path, const std::vector<LoggedVariable>& variables);
// The name and value of a VAR record line; false when the line holds no name.
bool scanVariable(const std::string& line, std::string& name, std::string& value);

// The value of the VAR record named `name` among the NUMVARS records of the
// log at `path`, cut to `size` - 1 bytes. A record with an empty value is
// never found.
bool readLogVariable(const char* path, const char* name, char* output, int size);

}  // namespace InstallationLog
