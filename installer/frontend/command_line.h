#pragma once
// The installer's options: the record the run modes read, filled from the
// named parameters of the command line, the debug level with its log file,
// the override block packaging stamps into the executable (further options
// implied by options the user gave), and the usage text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kutils/errors/error_code.h"

class Parameter;
class ParameterList;
class PConsole;

struct CommandLineArguments {
  std::string bin;
  bool binGiven = false;
  std::string fileTree;
  bool fileTreeGiven = false;
  std::string configFile;
  bool configFileGiven = false;
  std::string log;  // from "log" or "uninstall"
  bool logGiven = false;
  std::string uninstallApp;
  bool uninstallAppGiven = false;
  std::string unpackInstall;
  bool unpackInstallGiven = false;
  // The install prefix on Linux, passed on to the uninstaller.
  std::string prefix;
  bool prefixGiven = false;
  int32_t debug = 0;
  int32_t gui = -1;  // -1: unset, resolved by the run modes
  int32_t autoMode = 0;  // "auto"
  int32_t quiet = -1;
  int32_t child = 0;
  int32_t testRun = 0;
  int32_t help = 0;
  int32_t binaryOffset = 0;
  int32_t backup = 1;
  int32_t ignoreErrors = 0;

  // Texts hold at most this many bytes.
  static constexpr size_t kMaxText = 1559;

  // Sets `debug` from the first "debug" parameter and opens the debug log.
  void initDebug(KUtils::ErrorCode& errors, const ParameterList& parameters, PConsole& logger);
  // Sets every other field, then applies the stamped overrides.
  void initArguments(KUtils::ErrorCode& errors, const ParameterList& parameters, PConsole& logger);
  // 1 when accepted, 0 for an invalid value.
  int parseOption(const Parameter& parameter);
  // Opens the debug log in the temporary folder for the level (raised by
  // MORVO_INSTALLER_DEBUG); the effective level 0..4.
  int openDebugLog(int level, PConsole& logger);
};

// One parameter of an override: a name and, after "=", a value.
struct OverrideParam {
  std::string name;
  std::optional<std::string> value;
};
using ParamList = std::vector<OverrideParam>;

struct OverrideEntry {
  ParamList conditions;    // alternatives; none means always
  ParamList implications;  // options implied when a condition holds
};

class CommandLineOverride {
 public:
  // Parses an override block ("ICO1", counts and strings).
  KUtils::ErrorCode readOverrides(const void* block, int size);
  // Appends the implications of every override whose conditions hold.
  void applyOverrides(ParamList& implied, const ParameterList& parameters) const;

  std::vector<OverrideEntry> entries;
};

// Reads `count` zero-terminated strings from the `available` bytes at
// `text` into the list; `consumed` counts their bytes with terminators.
KUtils::ErrorCode readParamList(ParamList& list, const char* text, size_t available, int count, size_t& consumed);
// The override block stamped into this program.
bool hasStaticOverrides();
KUtils::ErrorCode readStaticOverrides(CommandLineOverride& overrides);

// Whether `name` is one of the program's own options (letter case ignored).
bool isProgramOption(const std::string& name);

// The usage text; the advanced options too above level 1.
std::string usageText(int level);

// The 4096-byte field of the program image that packaging overwrites with an
// override block; it begins "_INSTALL_STATIC_CMD_OVERRIDE_" until then.
extern "C" volatile char installerStaticOverrides[4096];
