#include "command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include <algorithm>

#include "console_log.h"
#include "installer_file_utils.h"
#include "parameters.h"

namespace {

using KUtils::ErrorCode;

constexpr char kMagic[] = "ICO1";
constexpr int kMaxOverrides = 32;

// The field packaging stamps, followed in the image by its end marker.
struct StaticOverrideArea {
  char block[4096];
  char end[33];
};

std::string cut(const std::string& value) { return value.substr(0, CommandLineArguments::kMaxText); }

bool parseInt(const std::string& text, int32_t& out) {
  Parameter parameter;
  parameter.setValue(text.data(), text.size());
  return parameter.getInt(out, nullptr);
}

// The debug log's name: the level adds the minute, then the second.
std::string debugLogName(int level) {
  std::string name = "installer_debug";
  if (level > 1) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_%d_%02d_%02d_%02d_%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    name += stamp;
    if (level > 2) {
      std::snprintf(stamp, sizeof stamp, "_%02d", local.tm_sec);
      name += stamp;
    }
  }
  return name + ".log";
}

// Makes the log file anew, owner-only and never through a link: an earlier
// log of ours under the same name is replaced, anything else refused.
bool createPrivateFile(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || unlink(path.c_str()) != 0) return false;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

extern "C" {
// Kept by the linker and writable, so that packaging finds and overwrites it.
__attribute__((used)) volatile StaticOverrideArea installerStaticOverrideArea = {"_INSTALL_STATIC_CMD_OVERRIDE_",
                                                                                 "_INSTALL_CMD_OVERRIDE_BUFFER_END"};
}
// The block itself, under the name the program reads it by.
extern "C" volatile char installerStaticOverrides[4096] __attribute__((alias("installerStaticOverrideArea")));

void CommandLineArguments::initDebug(ErrorCode& errors, const ParameterList& parameters, PConsole& logger) {
  static constexpr const char* kWhere = "CommandLineArguments::initDebug";
  int level = 0;
  const int index = parameters.findNoCase("debug", -1);
  if (index >= 0) {
    level = 1;
    const std::string& value = parameters.at(index).value();
    int32_t parsed = 0;
    if (!value.empty()) {
      if (parseInt(value, parsed)) {
        level = parsed;
      } else {
        ErrorCode::addError(errors, kWhere, index + 1, "Invalid value set to argument -debug parameter");
      }
    }
  }
  debug = openDebugLog(level, logger);
}

int CommandLineArguments::openDebugLog(int level, PConsole& logger) {
  if (const char* forced = std::getenv("MORVO_INSTALLER_DEBUG")) {
    const int fromEnvironment = strcasecmp(forced, "true") == 0 ? 1 : std::atoi(forced);
    level = std::max(level, fromEnvironment);
  }
  if (level > 0) {
    char folder[4096];
    if (InstallerFileUtils::getTempPath(folder, sizeof folder) != 0) {
      std::printf("ERROR: Failed to obtain temp directory for Installer debug log");
    } else {
      const std::string path = std::string(folder) + "/" + debugLogName(level);
      const bool opened = createPrivateFile(path) && !logger.open(path.c_str(), 1);
      std::printf(opened ? "Installer debug log file:\n\t%s\n" : "ERROR: Failed to create installer debug log file:\n\t%s\n",
                  path.c_str());
    }
  }
  return std::clamp(level, 0, 4);
}

int CommandLineArguments::parseOption(const Parameter& parameter) {
  const std::string& value = parameter.value();
  const auto text = [&](std::string& field, bool& given) {
    field = cut(value);
    given = true;
    return 1;
  };
  // 1, or the value's integer when one is given.
  const auto toggle = [&](int32_t& field) {
    field = 1;
    if (value.empty()) return 1;
    int32_t parsed = 0;
    if (!parseInt(value, parsed)) return 0;
    field = parsed;
    return 1;
  };
  const auto integer = [&](int32_t& field) { return !value.empty() && parseInt(value, field) ? 1 : 0; };
  const auto is = [&](const char* name) { return parameter.isNamed(name); };

  if (is("bin")) return text(bin, binGiven);
  if (is("fileTree")) return text(fileTree, fileTreeGiven);
  if (is("configFile")) return text(configFile, configFileGiven);
  if (is("uninstallApp")) return text(uninstallApp, uninstallAppGiven);
  if (is("log") || is("uninstall")) return text(log, logGiven);
  if (is("unpackInstall")) return text(unpackInstall, unpackInstallGiven);
  if (is("prefix")) return text(prefix, prefixGiven);
  if (is("gui")) return toggle(gui);
  if (is("auto")) return autoMode = 1;
  if (is("quiet")) return toggle(quiet);
  if (is("child")) return child = 1;
  if (is("testRun")) return testRun = 1;
  if (is("help") || is("h")) return toggle(help);
  if (is("binaryOffset")) return integer(binaryOffset);
  if (is("backup")) return integer(backup);
  if (is("ignoreErrors")) return toggle(ignoreErrors);
  return 1;  // unknown options (and "debug") are accepted silently
}

bool isProgramOption(const std::string& name) {
  static constexpr const char* kOptions[] = {"bin",  "fileTree", "configFile", "uninstallApp", "log",
                                             "uninstall", "unpackInstall", "prefix", "gui", "auto",
                                             "quiet", "child", "testRun", "help", "h", "binaryOffset",
                                             "backup", "ignoreErrors", "debug"};
  return std::any_of(std::begin(kOptions), std::end(kOptions),
                     [&](const char* option) { return strcasecmp(option, name.c_str()) == 0; });
}

void CommandLineArguments::initArguments(ErrorCode& errors, const ParameterList& parameters, PConsole& logger) {
  static constexpr const char* kWhere = "CommandLineArguments::initArguments";
  logger.print("Parsing command line arguments");
  bool failed = false;
  for (int i = 0; i < parameters.count(); ++i) {
    const Parameter& p = parameters.at(i);
    if (debug > 0) {
      if (i == 0) logger.print("Installation command line arguments (%d):", parameters.count());
      // Other arguments set installer variables, which may be secret: their
      // values never reach the log.
      const char* shown = p.value().empty() || isProgramOption(p.name()) ? p.value().c_str() : "********";
      logger.print("  [ARG %02d] -%s%s%s", i, p.name().c_str(), p.value().empty() ? "" : "=", shown);
    }
    if (!parseOption(p)) {
      ErrorCode::addError(errors, kWhere, i + 1, "Invalid value set to parameter %d (%s)", i + 1, p.name().c_str());
      failed = true;
    }
  }
  if (failed || !hasStaticOverrides()) return;

  CommandLineOverride overrides;
  if (ErrorCode inner = readStaticOverrides(overrides)) {
    ErrorCode wrapped;
    ErrorCode::wrap(wrapped, inner, kWhere, -1, "Error reading command line overrides");
    ErrorCode::copy(errors, wrapped);
    return;
  }
  ParamList implied;
  overrides.applyOverrides(implied, parameters);
  if (debug > 0 && !implied.empty()) logger.print("Evaluating command line overrides (count: %d)", int(implied.size()));
  // Implied options come after the user's, so they win.
  for (const OverrideParam& option : implied) {
    const std::string value = option.value.value_or("");
    if (debug > 1) logger.print("  [Override]: -%s%s%s", option.name.c_str(), option.value ? "=" : "", value.c_str());
    Parameter parameter;
    parameter.setName(option.name.data(), option.name.size());
    parameter.setValue(value.data(), value.size());
    if (!parseOption(parameter)) {
      ErrorCode::addError(errors, kWhere, -2, "Invalid value set to parameter %s from override (value: %s)",
                          option.name.c_str(), option.value ? option.value->c_str() : "<null>");
    }
  }
}

ErrorCode readParamList(ParamList& list, const char* text, size_t available, int count, size_t& consumed) {
  consumed = 0;
  for (int n = 0; n < count; ++n) {
    const size_t left = available - consumed;
    const char* start = text + consumed;
    const auto* end = static_cast<const char*>(std::memchr(start, '\0', left));
    // A string running past the block is refused rather than read beyond it.
    if (!end) return ErrorCode("readParamList", -2, "Unterminated param info read");
    if (end == start) return ErrorCode("readParamList", -1, "Empty param info read");
    const std::string entry(start, end);
    const size_t equals = entry.find('=');
    OverrideParam param;
    param.name = entry.substr(0, equals);
    if (equals != std::string::npos) param.value = entry.substr(equals + 1);
    list.push_back(std::move(param));
    consumed += entry.size() + 1;
  }
  return {};
}

ErrorCode CommandLineOverride::readOverrides(const void* block, int size) {
  static constexpr const char* kWhere = "CommandLineOverride::readOverrides";
  entries.clear();
  if (!block || size <= 0) return ErrorCode(kWhere, -1, "Empty override buffer!");
  const std::string data(static_cast<const char*>(block), static_cast<size_t>(size));
  size_t at = 0;
  const auto readInt = [&](int32_t& value) {
    if (data.size() - at < 4) return false;
    std::memcpy(&value, data.data() + at, 4);
    at += 4;
    return true;
  };
  const auto shortRead = [&] { return ErrorCode(kWhere, -5, "Override buffer ends early"); };
  if (data.size() < 4 || data.compare(0, 4, kMagic) != 0) {
    const std::string read = data.substr(0, std::min<size_t>(4, data.size()));
    return ErrorCode(kWhere, -2, "Binary header mismatch (expected: %s, read: %s)", kMagic, read.c_str());
  }
  at = 4;
  int32_t count = 0;
  if (!readInt(count)) return shortRead();
  if (count < 1 || count > kMaxOverrides) return ErrorCode(kWhere, -3, "Invalid number of overrides read: %d", count);
  entries.reserve(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    int32_t conditions = 0;
    int32_t implications = 0;
    if (!readInt(conditions) || !readInt(implications)) return shortRead();
    if (conditions < 0 || conditions > kMaxOverrides || implications < 1 || implications > kMaxOverrides) {
      return ErrorCode(kWhere, -4, "Invalid number of conditions or implications read: conds: %d, imp: %d",
                       conditions, implications);
    }
    OverrideEntry entry;
    size_t consumed = 0;
    if (ErrorCode error = readParamList(entry.conditions, data.data() + at, data.size() - at, conditions, consumed)) {
      return error;
    }
    at += consumed;
    if (ErrorCode error =
            readParamList(entry.implications, data.data() + at, data.size() - at, implications, consumed)) {
      return error;
    }
    at += consumed;
    entries.push_back(std::move(entry));
  }
  return {};
}

void CommandLineOverride::applyOverrides(ParamList& implied, const ParameterList& parameters) const {
  const auto holds = [&](const OverrideParam& condition) {
    int last = -1;
    for (int i = parameters.findNoCase(condition.name.c_str(), -1); i >= 0;
         i = parameters.findNoCase(condition.name.c_str(), i)) {
      last = i;
    }
    if (last < 0) return false;
    if (!condition.value || condition.value->empty()) return true;
    // The last parameter of that name counts.
    return strcasecmp(parameters.at(last).value().c_str(), condition.value->c_str()) == 0;
  };
  for (const OverrideEntry& entry : entries) {
    bool applies = entry.conditions.empty();
    for (size_t c = 0; c < entry.conditions.size() && !applies; ++c) applies = holds(entry.conditions[c]);
    if (applies) implied.insert(implied.end(), entry.implications.begin(), entry.implications.end());
  }
}

bool hasStaticOverrides() {
  return installerStaticOverrides[0] == 'I' && installerStaticOverrides[1] == 'C' &&
         installerStaticOverrides[2] == 'O' && installerStaticOverrides[3] == '1';
}

ErrorCode readStaticOverrides(CommandLineOverride& overrides) {
  char copy[sizeof installerStaticOverrides];
  for (size_t k = 0; k < sizeof copy; ++k) copy[k] = installerStaticOverrides[k];
  return overrides.readOverrides(copy, sizeof copy);
}

std::string usageText(int level) {
  static constexpr const char* kBasic[] = {
      "    -help - prints this help and exit.\r\n         Use -help=2 to print the advanced options also",
      "    -unpackInstall=<directory_path> - Unpack the installation in the specified directory",
      "    -configFile - specifies path to a installation configuration file.",
      "    -gui=0/1 - specifies if a Graphic User Interface will be used or a command\r\n         line one. (default is "
      "1 - use GUI)",
      "    -debug=<level> - specifies level of debug logging by installer. (defaults\r\n         to 0, and assumes "
      "value of 1 if argument is provided with no value",
      "    -auto - specifies if the installation will be automatic and forces -quiet",
      "    -quiet=0/1 - specifies whether the automatic installation will be quiet.\r\n         (defaults to 1, when "
      "-auto is present, 0 otherwise)",
      "    -backup=0/1 - specifies whether the installer will perform backup on\r\n         previous installations "
      "(defaults to 1)",
      "    -prefix=<directory_path> - the folder below which the installation and its\r\n         menu entries are "
      "made (default: the user's own folders)"};
  static constexpr const char* kAdvanced[] = {
      "    -bin=<filename> - binary image containing compressed installation data\r\n         to be used for the "
      "current installation run.",
      "    -binaryOffset=<offset> - offset in bytes of the binary image - to be\r\n         used with packed "
      "installation executables.",
      "    -fileTree=<directory_path> - directory containing all installation files\r\n         with relative paths "
      "corresponding to the ones in the installation XML\r\n         to be used for the current installation run",
      "    -log=<filename> or -uninstall=<filename> - filename of an install log\r\n         to be used for "
      "performing uninstallation - no uninstallApp required",
      "    -uninstallApp=<name_of_application> - name of an application to be\r\n         uninstalled by the installer",
      "    -ignoreErrors=0/1 - the installation process will ignore errors during\r\n         installation and behave "
      "as if the process completed successfully"};
  std::string text;
  for (const char* line : kBasic) text += std::string(line) + "\r\n\r\n";
  if (level > 1) {
    for (const char* line : kAdvanced) text += std::string(line) + "\r\n\r\n";
  }
  return text;
}
