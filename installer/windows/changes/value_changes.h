#pragma once
// Environment variables and INI keys changed by an installation, each change
// handing back the undo entry the installation log keeps, and the undo of
// such entries at uninstall time.
//
// The environment is the registry store's environment key:
// HKEY_CURRENT_USER\Environment, or HKEY_LOCAL_MACHINE's session-manager
// environment for an elevated engine. Values are read and written as stored
// (a REG_EXPAND_SZ value is never expanded and written back) and keep their
// type. Undo entries are TAB-separated texts led by REPLACE, CREATE, ADD or
// NONE. Undoing an addition removes the added list elements (never a mere
// substring of another element), and a variable left empty is removed.

#include <cstdint>
#include <string>

#include "win32/registry.h"

class ErrorsSummary;
class InstallerUI;
class PConsole;

class ValueChanges {
 public:
  // Environment change modes; any other mode changes nothing.
  static constexpr int32_t kReplace = 1;
  static constexpr int32_t kAppend = 2;
  static constexpr int32_t kInsert = 3;
  static constexpr int32_t kRemove = 4;
  // Environment change flags.
  static constexpr uint32_t kPath = 1;        // the value is a directory
  static constexpr uint32_t kExpandable = 2;  // stored as REG_EXPAND_SZ
  // INI modes: change with an undo entry; direct writes.
  static constexpr int32_t kIniAdd = 1;
  static constexpr int32_t kIniWriteBefore = 2;
  static constexpr int32_t kIniDelete = 3;

  // `errors` and `console` may be null.
  ValueChanges(Win32::Registry registry, bool elevated, ErrorsSummary* errors, PConsole* console);

  // Sets, appends to, inserts into or removes the variable `name`; the undo
  // entry goes to `undoEntry` when given (the remove mode writes none).
  bool changeEnvVariable(const char* name, const char* value, int32_t mode, std::string* undoEntry, InstallerUI* ui,
                         uint32_t flags);
  bool undoEnvVariableChange(const char* entry, InstallerUI* ui);
  // Running programs cannot be told on Linux: the announcement is a log line.
  bool broadcastEnvironmentChange();

  // Writes without an undo entry: mode 1 sets, 2 sets in front of
  // `beforeKey`, 3 deletes; false for other modes.
  bool writeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                     const char* beforeKey);
  // Sets `key` (mode 1 only; other modes succeed doing nothing). With
  // `pathFlag`, a key of the section naming the same directory already makes
  // the entry "NONE".
  bool changeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                      std::string* undoEntry, InstallerUI* ui, bool pathFlag, const char* beforeKey);
  bool undoIniValueChange(const char* entry, InstallerUI* ui);

  // The variable as stored: REG_SZ or REG_EXPAND_SZ only, else absent.
  bool readEnvValue(const std::string& name, std::string& text, uint32_t& type) const;

 private:
  bool writeEnvValue(const std::string& name, const std::string& text, uint32_t type);
  bool deleteEnvValue(const std::string& name);
  void report(InstallerUI* ui, bool ok, const char* verb, const char* failedVerb, const std::string& object,
              size_t maxChars) const;

  Win32::Registry m_registry;
  const Win32::RegistryHive m_hive;
  const char* const m_key;
  ErrorsSummary* const m_errors;
  PConsole* const m_console;
};

// True when both paths name one existing directory (compared by the file
// system's identity of the directory, so other spellings of it count).
bool isSameDirectory(const char* path, const char* other);
// True when an element of the ';'-separated `list` (quotes removed) is the
// directory `path` (itself possibly quoted).
bool pathListContains(const char* path, const char* list);
