// The DefValues of an install description (or configuration file): every
// variable's value and default from its source, in the order of precedence
// the sources, the previous installation and the command line give.

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include "installer_file_utils.h"

#include "installer.h"
#include "kutils/documents/pxml.h"
#include "parameters.h"
#include "machine/registry_match.h"
#include "system/material_library.h"

using KUtils::ErrorCode;

namespace {

constexpr int kRegistryOutput = 8192;

bool present(const char* text) { return text != nullptr && *text != '\0'; }

// A DataType selects every source whose keyword it begins with.
bool selects(const char* type, const char* keyword) { return strncasecmp(type, keyword, std::strlen(keyword)) == 0; }

uint32_t flagBits(const char* list) {
  uint32_t bits = 0;
  if (list == nullptr) return 0;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(';'), rest.size());
    const std::string word(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (strcasecmp(word.c_str(), "recalculate") == 0) bits |= VariableManager::kRecalculate;
    if (strcasecmp(word.c_str(), "verbatim") == 0) bits |= VariableManager::kVerbatim;
    if (strcasecmp(word.c_str(), "temporary") == 0) bits |= VariableManager::kTemporary;
  }
  return bits;
}

// '/' separators, runs collapsed: the form paths are compared and tested in.
using InstallerFileUtils::normalPath;
using InstallerFileUtils::pathExists;

// The value of the last argument named `name` (without regard to case), or
// its index -1.
int lastArgument(const ParameterList& list, const char* name) {
  int last = -1;
  if (!present(name)) return -1;
  for (int i = list.findNoCase(name, -1); i >= 0; i = list.findNoCase(name, i)) last = i;
  return last;
}

}  // namespace

bool Installer::conditionHolds(const char* condition) {
  // An empty condition holds, and so does one that cannot be evaluated.
  return !present(condition) || m_variables.evaluateCondition(condition) != 0;
}

void Installer::setUnpackDirectory(const char* directory, const char* bound) {
  m_unpackDirectory = directory ? directory : "";
  m_unpackBound = bound ? bound : "";
  m_unpackOnly = true;
}

int32_t Installer::readDefaultValues(const PXML& document) {
  m_variables.setAutoRefresh(false);
  const int32_t defValues = document.findNextByName("DefValues", -1);
  if (defValues < 0) {
    m_variables.setAutoRefresh(true);
    return -1;
  }
  KUtils::Table<int32_t> children;
  document.getChildren(defValues, children);
  auto attribute = [&](int32_t node, const char* name) { return document.getAttribute(node, name); };

  // Every variable is known before an expression refers to it.
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    if (strcasecmp(document.getNode(node).getName(), "Value") != 0) continue;
    const char* useOld = attribute(node, "UseOld");
    if ((useOld != nullptr && conditionHolds(useOld)) || !conditionHolds(attribute(node, "Condition"))) continue;
    const char* type = attribute(node, "DataType");
    const char* name = attribute(node, "Name");
    const char* firstDefault = document.getNode(node).getText();
    if (type != nullptr && selects(type, "registry"))
      firstDefault = attribute(node, "Default");
    else if (type != nullptr && selects(type, "checkproc"))
      firstDefault = "0";
    else if (type != nullptr && selects(type, "checkfile"))
      firstDefault = attribute(node, "Default") ? attribute(node, "Default") : "0";
    if (firstDefault != nullptr && name != nullptr) m_variables.defineVariable(name, "", "", 0, firstDefault);
  }

  std::vector<TriggerEntry> triggers;
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    const char* tag = document.getNode(node).getName();
    if (strcasecmp(tag, "Value") == 0) {
      const char* type = attribute(node, "DataType");
      const char* name = attribute(node, "Name");
      if (type == nullptr || name == nullptr) {
        log("WARNING: A variable in <DefValues> is missing %s%s%s attribute! (Value index: %d%s%s)",
            type ? "" : "\"Type\"", !type && !name ? " and " : "", name ? "" : "\"Name\"", int(i),
            name ? " with name: " : "", name ? name : "");
      } else if (m_unpackOnly || conditionHolds(attribute(node, "Condition"))) {
        readValue(document, node, name, type);
      }
    } else if (strcasecmp(tag, "Trigger") == 0) {
      TriggerEntry entry;
      if (readDefValuesTrigger(document, node, entry)) triggers.push_back(std::move(entry));
    } else {
      log("WARNING: Unrecognized tag type \"%s\" in <DefValues> tag!", tag);
    }
  }
  m_variables.setAutoRefresh(true);
  if (!triggers.empty()) evaluateTriggers(TriggerEntry::kAllEvents, triggers, nullptr, nullptr);
  return 0;
}

void Installer::readValue(const PXML& document, int32_t node, const char* name, const char* type) {
  auto attribute = [&](const char* attributeName) { return document.getAttribute(node, attributeName); };
  const char* text = document.getNode(node).getText();
  const char* fallback = attribute("Default");
  const char* useOld = attribute("UseOld");
  char current[1024] = {};
  const int prior = m_variables.getVariable(name, current, sizeof current);
  uint32_t flags = flagBits(attribute("Flags"));
  if (present(attribute("Recalculate")) && conditionHolds(attribute("Recalculate"))) flags |= VariableManager::kRecalculate;
  bool maySet = !(prior == VariableManager::kFoundStored && useOld != nullptr && conditionHolds(useOld));
  auto setDefault = [&](const char* value) { m_variables.setDefaultValue(name, value); };
  auto setValue = [&](const char* value) { m_variables.setVariable(name, value); };
  auto setBoth = [&](const char* value) {
    setDefault(value);
    if (maySet) setValue(value);
  };
  // Sources that can fail fall back to Default only over an empty value.
  auto fallBack = [&] {
    if (fallback != nullptr && current[0] == '\0') setBoth(fallback);
  };

  if (selects(type, "registry")) {
    const char* place = attribute("RegPlace");
    const char* key = attribute("RegKey");
    if (place != nullptr && key != nullptr) {
      KUtils::CharString expanded;
      const std::string keyPath = m_variables.expandToString(key, expanded, true) > 0 ? expanded.ptr() : key;
      std::string output(kRegistryOutput, '\0');
      const int read = keyPath.find('*') != std::string::npos
                           ? readRegistryValueWildcard(place, keyPath.c_str(), text ? text : "", output.data(),
                                                       kRegistryOutput, attribute("PreferredKey"), '*', false)
                           : readRegistryValueText(place, keyPath.c_str(), text ? text : "", output.data(),
                                                   kRegistryOutput, false);
      if (read == 0)
        setBoth(output.c_str());
      else
        fallBack();
    }
  }
  if (selects(type, "registry_match")) {
    const char* place = attribute("RegPlace");
    const char* key = attribute("RegKey");
    const char* matchKey = attribute("MatchKey");
    if (!present(place) || !present(key) || !present(matchKey)) {
      log("WARNING: Missing required attributes 'RegPlace', 'RegKey' and/or 'MatchKey' for registry value extraction "
          "(Variable: [%s])",
          name);
    } else {
      KUtils::CharString found;
      const ErrorCode error = WinRegistryOperations::getWinRegStrMatch(
          found, place, key, matchKey, text, attribute("MatchValueName"), attribute("MatchValue"));
      if (error && error.getErrorCode(0) != 2)
        log("ERROR: Failed reading registry for registry_match value: %s", error.toString().ptr());
      else if (found.length() > 0)
        setBoth(found.ptr());
      else
        fallBack();
    }
  }
  if (selects(type, "installvar")) {
    const char* application = attribute("AppName");
    if (application != nullptr && text != nullptr) {
      KUtils::CharString logPath;
      char logged[1024];
      if (!getInstallLogPath(application, logPath) &&
          InstallationLog::readLogVariable(logPath.ptr(), text, logged, sizeof logged))
        setBoth(logged);
      else if (fallback != nullptr)
        setBoth(fallback);
    }
  }
  if (selects(type, "install_app") && text != nullptr) {
    if (fallback != nullptr) setDefault(fallback);
    setValue(isApplicationInstalled(text, 0) ? "1" : fallback ? fallback : "0");
  }
  if (selects(type, "value")) {
    const char* changedDefault = attribute("ChangedDefault");
    if (present(changedDefault) && conditionHolds(changedDefault)) {
      std::string old;
      getOldDefaultFromXml(name, old);
      if (!old.empty() && old != (text ? text : "")) maySet = true;
    }
    char expanded[1024];
    if (m_variables.expandDollarReferences(text ? text : "", expanded, sizeof expanded)) {
      const char* recalculate = attribute("Recalculate");
      bool recalculateOn = recalculate != nullptr && recalculate[0] != '0';
      if (recalculateOn && prior == VariableManager::kFoundStored && useOld != nullptr && useOld[0] != '0')
        recalculateOn = normalPath(expanded).substr(0, 1024) == normalPath(current).substr(0, 1024);
      const uint32_t valueFlags = (flags & ~VariableManager::kRecalculate) | (recalculateOn ? VariableManager::kRecalculate : 0);
      m_variables.defineVariable(name, maySet || current[0] == '\0' ? expanded : nullptr, text ? text : "", valueFlags,
                                 expanded);
    }
  }
  if (selects(type, "expandvar") && text != nullptr) {
    if (!maySet) {
      m_variables.defineVariable(name, nullptr, text, flags, fallback);
    } else if (KUtils::CharString expanded; m_variables.expandToString(text, expanded, fallback != nullptr) > 0) {
      m_variables.defineVariable(name, expanded.length() > 0 ? expanded.ptr() : fallback, text, flags, fallback);
    } else if (fallback != nullptr) {
      KUtils::CharString value;
      m_variables.expandToString(fallback, value, false);
      m_variables.defineVariable(name, value.ptr() ? value.ptr() : "", text, flags, fallback);
      if (value.length() == 0) log("WARNING: Could not expand default variable: %s with expression: %s", name, text);
    } else {
      log("WARNING: Could not expand variable (and no default provided): %s with expression: %s", name, text);
    }
  }
  if (selects(type, "checkproc")) {
    std::string directory;
    if (const char* pattern = attribute("Directory"); pattern != nullptr) {
      KUtils::CharString expanded;
      if (m_variables.expandToString(pattern, expanded, true) > 0) directory = normalPath(expanded.ptr());
    }
    setValue(isAppRunning(text ? text : "", directory.empty() ? nullptr : directory.c_str()) ? "1" : "0");
  }
  if (selects(type, "cmdlinearg")) {
    int found = -1;
    if (m_commandLine != nullptr) {
      const char* argName = attribute("ArgName");
      found = std::max(lastArgument(*m_commandLine, argName ? argName : name),
                       lastArgument(*m_commandLine, attribute("ArgAlias")));
    }
    if (found >= 0) {
      const std::string& value = m_commandLine->at(found).value();
      setValue(value.empty() ? "1" : value.c_str());
    } else if (text != nullptr) {
      setBoth(text);
    }
  }
  if (selects(type, "checkfile") && text != nullptr) {
    char expanded[InstallerFileUtils::kPathBufferSize];
    if (m_variables.expandDollarReferences(text, expanded, sizeof expanded)) {
      const std::string path = normalPath(expanded);
      const char* otherwise = fallback ? fallback : "0";
      if (pathExists(path)) {
        setValue(path.c_str());
        setDefault(otherwise);
      } else {
        setValue(otherwise);
        if (!maySet) {
          setDefault(otherwise);
          log("WARNING: File check variables should NOT be used from previous installations!");
        }
      }
    }
  }
  if (selects(type, "envvar")) {
    if (fallback != nullptr) setDefault(fallback);
    const char* environment = text ? std::getenv(text) : nullptr;
    setValue(environment ? environment : fallback ? fallback : "");
  }
  if (selects(type, "install_xml_data") || selects(type, "compare_version")) {
    const bool version = selects(type, "compare_version");
    const char* application = attribute("AppName");
    if (!present(application) || !present(text)) {
      log(version ? "WARNING: Missing AppName attribute or tag data for initializing value %s"
                  : "WARNING: Missing AppName attribute or data path for initializing value %s",
          name);
    } else {
      if (fallback != nullptr) setDefault(fallback);
      KUtils::CharString data;
      const ErrorCode error =
          version ? compareAppVersion(application, text, data) : getAppXMLData(application, text, data);
      if (error) log("WARNING: Failed extracting data from application XML: %s", error.toString().ptr());
      const char* otherwise = fallback ? fallback : version ? "0" : "";
      setValue(data.length() > 0 ? data.ptr() : otherwise);
    }
  }
  if (m_unpackOnly && prior == VariableManager::kNotFound) {
    char probe[2];
    if (m_variables.getVariable(name, probe, sizeof probe) == VariableManager::kNotFound) setBoth(fallback ? fallback : "");
  }
}

void Installer::applyVariableArguments() {
  if (m_commandLine == nullptr) return;
  static constexpr const char* kPrefix = "VARIABLE_";
  static constexpr size_t kPrefixLength = 9;
  std::vector<std::pair<std::string, std::string>> arguments;
  for (int i = 0; i < m_commandLine->count(); ++i) {
    const Parameter& parameter = m_commandLine->at(i);
    if (parameter.name().size() <= kPrefixLength || strncasecmp(parameter.name().c_str(), kPrefix, kPrefixLength) != 0)
      continue;
    const std::string name = parameter.name().substr(kPrefixLength);
    if (std::any_of(arguments.begin(), arguments.end(), [&](const auto& a) { return a.first == name; })) continue;
    arguments.emplace_back(name, parameter.value().empty() ? "1" : parameter.value());
  }
  for (const auto& [name, value] : arguments) {
    char probe[2];
    const int found = m_variables.getVariable(name.c_str(), probe, sizeof probe);
    if (found == VariableManager::kComputed) continue;
    if (found == VariableManager::kNotFound) m_excluded.push_back({name, kExcludeFromLog | kExcludeFromConfig});
    m_variables.setVariable(name.c_str(), value.c_str());
  }
}

int32_t Installer::initDefaultValues() {
  int32_t result = readDefaultValues(*m_description);
  offerMaterialLibraryFolder();
  if (!m_logData.parsed && result == 0) {
    KUtils::CharString configFile;
    if (!getConfigFile(configFile) && configFile.length() > 0) {
      PXML configuration;
      const ErrorCode error = configuration.ParseFileStrict(configFile.ptr(), PXML::FlagsStrict);
      if (!error) {
        result = readDefaultValues(configuration);
      } else {
        log("Error loading configuration file \"%s\" (%s). Installation can not continue.", configFile.ptr(),
            error.toString().ptr());
        result = -1;
      }
    }
  }
  applyVariableArguments();
  if (m_console != nullptr && m_verbosity > 1) m_variables.dumpVariables();
  return result;
}

void Installer::offerMaterialLibraryFolder() {
  // Only a description that declares the folder's variable as an ordinary one
  // gets the current download folder for its dialogs.
  const char* name = getControlVariableName(kMtllibDldDir);
  char probe[2];
  if (!present(name) || m_variables.getVariable(name, probe, sizeof probe) != VariableManager::kFoundStored) return;
  ErrorCode error;
  std::string folder;
  getPathToMTLLib(error, folder);
  if (error) {
    const KUtils::CharString text = error.toString();
    log("ERROR: failed to obtain default material library path: %s", text.length() > 0 ? text.ptr() : "<unknown>");
  }
  if (!folder.empty()) m_variables.setVariable("MTLLIB_DOWNLOAD_DIR", folder.c_str());
}

ErrorCode Installer::getOldDefaultFromXml(const char* name, std::string& value) {
  static constexpr const char* kWhere = "Installer::getOldDefaultFromXml";
  if (!present(name)) return ErrorCode(kWhere, -1, "Error: empty app name or variable name");
  value.clear();
  char application[kMaxPath + 1];
  if (getFullName(application, sizeof application) != 0)
    return ErrorCode(kWhere, -1, "Failed to get the current installation application name");
  const PXML* document = nullptr;
  ErrorCode inner = getAppXMLHelper(application, document);
  if (inner) {
    ErrorCode error;
    ErrorCode::wrap(error, inner, kWhere, -1, "Could not extract the XML file content for app: %s", application);
    return error;
  }
  const int32_t defValues = document ? document->findNextByName("DefValues", -1) : -1;
  if (defValues < 0) return ErrorCode(kWhere, -1, "Could not find \"DefValues\" tag in \"%s\" app XML", application);
  KUtils::Table<int32_t> children;
  document->getChildren(defValues, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const char* childName = document->getAttribute(children[i], "Name");
    if (childName == nullptr || std::strcmp(childName, name) != 0) continue;
    const char* text = document->getNode(children[i]).getText();
    value = text ? text : "";
    break;
  }
  return {};
}
