// What of the product is on the machine already: its own registration or
// log, legacy applications and their logs, manual uninstall procedures and
// other vendors' products; their uninstallation before an installation,
// running programs, the descriptions installed products keep; and the file
// of a run's variable values.

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer.h"
#include "installer_error.h"
#include "installer_file_utils.h"
#include "installer_ui.h"
#include "kutils/documents/pxml.h"
#include "processes/running_apps.h"
#include "text_utils.h"

using KUtils::ErrorCode;

namespace {

constexpr const char* kGuidPattern =
    "^\\{[0-9a-fA-F]{8}[-]?[0-9a-fA-F]{4}[-]?[0-9a-fA-F]{4}[-]?[0-9a-fA-F]{4}[-]?[0-9a-fA-F]{12}\\}$";

bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string slashedPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string out;
  for (char c : path)
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  return out;
}

// A whole decimal number; false for anything else.
bool parseNumber(const char* text, long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *end == '\0';
}

}  // namespace

uint32_t Installer::parseDetectionDetails(const char* details, bool& substring, bool& regex) {
  uint32_t flags = 2;
  substring = regex = false;
  std::string_view rest(details ? details : "");
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(';'), rest.size());
    const std::string token(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (token.empty()) continue;
    if (strcasecmp(token.c_str(), "substring") == 0) {
      substring = true;
    } else if (strcasecmp(token.c_str(), "regex_match") == 0) {
      regex = true;
      flags |= 4;
    } else if (strcasecmp(token.c_str(), "x86") == 0) {
      flags |= 1;
    } else if (strcasecmp(token.c_str(), "msi_package") == 0) {
      flags |= 8;
    } else {
      log("WARNING: Unknown details flag in installation detection: %s", token.c_str());
    }
  }
  return flags;
}

int32_t Installer::detectPreviousInstallations(bool skip) {
  if (m_previousHandled) return -1;
  if (skip) return 0;
  m_previousState = 0;
  m_legacyCount = 0;
  for (int32_t node = -1; (node = nextAtPath("MorvoGroupInstallation/ProductDesc/LegacyApplication", node)) >= 0;) {
    const char* text = m_description->getNode(node).getText();
    if (text == nullptr || *text == '\0') continue;
    const std::string name = std::string(text).substr(0, 511);
    if (isApplicationInstalled(name.c_str(), 0)) {
      ++m_legacyCount;
      log("Found installed legacy app: \"%s\"", name.c_str());
    }
  }
  char product[512];
  if (getFullName(product, sizeof product) != 0) return -1;
  if (isApplicationInstalled(product, 0)) m_previousState = 1;
  if (m_legacyCount > 0) setControlVariable(kLegacyInstallation, "1");
  if (m_previousState != 0) setControlVariable(kPreviousInstallation, "1");
  return m_previousState == 1;
}

bool Installer::detectPreviousInstallationLogs(bool skip) {
  m_previousInstallations.clear();
  if (skip) return false;
  char product[512] = {};
  getFullName(product, sizeof product);
  if (m_previousState != 1) {
    char path[kMaxPath + 1];
    const int32_t found = getInstallLogFile(path, sizeof path);
    if (found < 0) {
      log("ERROR: Installation does not have specified uninstall log file!");
    } else if (found == 0 && fileExists(slashedPath(path))) {
      m_previousState = 2;
      m_previousInstallations.push_back({product, slashedPath(path), 0});
      log("WARNING: Previous installation log detected with no previous installation in registry (%s)", path);
    }
  }
  m_legacyLogCount = 0;
  for (int32_t node = -1; (node = nextAtPath("MorvoGroupInstallation/Installation/Uninstall/LegacyInstallLogFile", node)) >= 0;) {
    const char* application = m_description->getAttribute(node, "AppName");
    if (application == nullptr) {
      log("WARNING: No Application name specified to a legacy application!");
      continue;
    }
    KUtils::CharString path;
    const char* text = m_description->getNode(node).getText();
    if (text == nullptr || m_variables.expandToString(text, path, false) <= 0) continue;
    if (!fileExists(slashedPath(path.ptr()))) continue;
    ++m_legacyLogCount;
    m_previousInstallations.push_back({application, slashedPath(path.ptr()), 0});
  }
  for (int32_t node = -1; (node = nextAtPath("MorvoGroupInstallation/Installation/Uninstall/ManualUninstall", node)) >= 0;) {
    const char* text = m_description->getNode(node).getText();
    if (!conditionHolds(m_description->getAttribute(node, "Condition")) || text == nullptr || *text == '\0') continue;
    const char* application = m_description->getAttribute(node, "AppName");
    ++m_legacyLogCount;
    m_previousInstallations.push_back({application ? application : "", text, 1});
  }
  if (m_legacyCount < m_legacyLogCount)
    log("WARNING: Count of legacy installation log files is more than detected from registry (%d > %d)",
        int(m_legacyLogCount), int(m_legacyCount));
  return m_previousState == 2;
}

int32_t Installer::detectExternalLegacyInstallations() {
  m_externalLegacyCount = 0;
  for (int32_t node = -1; (node = nextAtPath("MorvoGroupInstallation/ProductDesc/ExternalLegacyApplication", node)) >= 0;) {
    const char* text = m_description->getNode(node).getText();
    if (text == nullptr) continue;
    bool substring = false, regex = false;
    const uint32_t flags = parseDetectionDetails(m_description->getAttribute(node, "Details"), substring, regex);
    if (!substring && !regex) {
      if (isApplicationInstalled(text, flags)) ++m_externalLegacyCount;
    } else {
      const char* pattern = regex && std::strcmp(text, "{GUID}") == 0 ? kGuidPattern : text;
      m_externalLegacyCount +=
          findInstalledApplications(nullptr, pattern, m_description->getAttribute(node, "Publisher"), flags);
    }
  }
  if (m_externalLegacyCount > 0) {
    if (*getControlVariableName(kExternalLegacyInstallation) != '\0') {
      setControlVariable(kExternalLegacyInstallation, "1");
      log("Found %d external legacy installations.", int(m_externalLegacyCount));
    } else {
      log("WARNING: External legacy installation variable is not specified and installations were found!");
    }
  }
  return m_externalLegacyCount;
}

int32_t Installer::writeDefaultValuesFile(const char* path) const {
  if (path == nullptr) return -1;
  PXML document;
  const int32_t root = document.addPath(-1, "DefValues", nullptr, 0);
  std::vector<VariableEntry> entries;
  m_variables.copyVariables(entries);
  for (const VariableEntry& entry : entries) {
    // Secrets are never written out, whatever the description excludes.
    if (!isVariableIncluded(entry.name.c_str(), kExcludeFromConfig) || (entry.flags & VariableManager::kSecret)) continue;
    const int32_t node = document.addPath(root, "Value", entry.value.ptr() ? entry.value.ptr() : "", 1);
    document.setAttribute(node, "Name", entry.name.c_str());
    document.setAttribute(node, "DataType", "value");
  }
  return document.saveFile(path);
}

int32_t Installer::uninstallPreviousInstallations(InstallerUI* ui) {
  int32_t result = 0;
  try {
    result = uninstallPreviousAndLegacy(ui);
  } catch (const GenericError& error) {
    log("%s", error.getMessage());
    if (ui) ui->addProgressDetail(error.getMessage(), true);
    m_errors->add(error.getMessage());
    result = 1;
  }
  if (result != 0) setControlVariable(kUninstallError, "1");
  return result;
}

int32_t Installer::uninstallPreviousAndLegacy(InstallerUI* ui) {
  m_previousUninstallRan = true;
  m_previousHandled = true;
  char should[32] = {};
  const char* shouldName = getControlVariableName(kShouldUninstall);
  if (*shouldName == '\0' || m_variables.getVariable(shouldName, should, sizeof should) < 0 || std::atoi(should) == 0)
    return 0;
  int32_t result = 0;
  for (int32_t node = -1; (node = nextAtPath("MorvoGroupInstallation/ProductDesc/LegacyApplication", node)) >= 0;) {
    const char* text = m_description->getNode(node).getText();
    if (text == nullptr || !nodeConditionHolds(node)) continue;
    const std::string name = cutText(text, 511);
    if (!isApplicationInstalled(name.c_str(), 0)) continue;
    result |= uninstallIntegrated(ui, name.c_str(), nullptr, false);
    deleteUninstallEntry(name.c_str());
  }
  char product[512] = {};
  if (getFullName(product, sizeof product) != 0) throw InstallerError("ERROR: Could not obtain Application name");
  if (isApplicationInstalled(product, 0)) result |= uninstallIntegrated(ui, product, nullptr, true);
  if (m_previousState == 2 || m_legacyCount < m_legacyLogCount) {
    for (const PreviousInstallation& entry : m_previousInstallations) {
      if (entry.manual != 0) {
        log("Manual uninstallation with label: %s", entry.name.empty() ? "<unknown>" : entry.name.c_str());
        result |= runActions(entry.logPath.c_str(), ui);
      } else if (fileExists(entry.logPath)) {
        result |= uninstallIntegrated(ui, entry.name.c_str(), entry.logPath.c_str(), false);
        log("WARNING: Uninstalling previous installation using fallback logic : %s (%s)", entry.name.c_str(),
            entry.logPath.c_str());
      }
    }
  }
  if (result != 0) setControlVariable(kUninstallError, "1");
  return result;
}

void Installer::uninstallExternalApplications(std::vector<ExternalApplication>& applications, int32_t element,
                                              InstallerUI* ui) {
  const PXML& document = *m_description;
  if (element < 0 || element >= document.getNodeCount()) return;
  bool firstFailure = true;
  KUtils::Table<int32_t> children;
  document.getChildren(element, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    const char* text = document.getNode(node).getText();
    if (strcasecmp(document.getNode(node).getName(), "ExternalLegacyApplication") != 0 || text == nullptr ||
        !nodeConditionHolds(node))
      continue;
    bool substring = false;
    bool regex = false;
    const uint32_t flags = parseDetectionDetails(document.getAttribute(node, "Details"), substring, regex);
    std::vector<std::string> products;
    if (!substring && !regex) {
      if (isApplicationInstalled(text, flags)) products.emplace_back(text);
    } else {
      const std::string pattern = (flags & 4) && std::strcmp(text, "{GUID}") == 0 ? kGuidPattern : text;
      findInstalledApplications(&products, pattern.c_str(), document.getAttribute(node, "Publisher"), flags);
    }
    const size_t first = applications.size();
    for (const std::string& product : products) applications.push_back({product, flags, false});
    const std::string arguments = expandedAttribute(node, "Arguments");
    for (size_t k = first; k < applications.size(); ++k) {
      ExternalApplication& product = applications[k];
      log("Starting external uninstallation of \"%s\"", product.name.c_str());
      if (ui) ui->addProgressDetail(("Uninstalling \"" + product.name + "\" ...").c_str(), true);
      if (const ErrorCode error = unInstallApplication(product.name.c_str(), flags, ui, arguments.c_str())) {
        product.failed = true;
        if (ui) ui->addProgressDetail(("FAILED: Uninstalling " + product.name).c_str(), true);
        if (firstFailure) setControlVariable(kUninstallError, std::to_string(error.getErrorCode(0)).c_str());
        firstFailure = false;
      }
    }
  }
}

void Installer::processRunningApps(Installer& source, RunningAppsQuery& query, InstallerUI* ui, int32_t element) {
  const PXML& document = *source.m_description;
  for (const int32_t node : source.childrenThatHold(element)) {
    const char* tag = document.getNode(node).getName();
    const char* text = document.getNode(node).getText();
    const bool hasDirectory = document.getAttribute(node, "Directory") != nullptr;
    const std::string directory = hasDirectory ? correctPath(source.expandedAttribute(node, "Directory")) : "";
    if (strcasecmp(tag, "TerminateApp") == 0 && text != nullptr) {
      const char* service = document.getAttribute(node, "Service");
      terminateApp(text, service != nullptr && strcasecmp(service, "true") == 0, hasDirectory ? directory.c_str() : nullptr);
    } else if (strcasecmp(tag, "TerminateSequence") == 0 && text != nullptr) {
      source.runActions(text, ui);
    } else if (strcasecmp(tag, "TestApp") == 0 && text != nullptr) {
      query.entries.push_back({text, directory, 0});
    } else if (strcasecmp(tag, "ExecuteEmbeddedRunningApps") == 0) {
      Installer* embedded = text ? source.findEmbeddedInstaller(text) : nullptr;
      if (embedded == nullptr) {
        log("WARNING: Could not find embedded installer with alias \"%s\"", text ? text : "");
      } else if (const int32_t list = embedded->m_description->findNextByName("RunningApps", -1); list >= 0) {
        processRunningApps(*embedded, query, ui, list);
      }
    }
  }
}

bool Installer::runningAppsShowsDialog(int32_t element) {
  const PXML& document = *m_description;
  for (const int32_t node : childrenThatHold(element)) {
    const char* tag = document.getNode(node).getName();
    if (strcasecmp(tag, "ExecuteEmbeddedRunningApps") == 0) return true;
    if (strcasecmp(tag, "TerminateSequence") == 0 && conditionHolds(document.getAttribute(node, "ShowDialogCondition")))
      return true;
  }
  return false;
}

ErrorCode Installer::compareAppVersion(const char* application, const char* version, KUtils::CharString& result) {
  static constexpr const char* kWhere = "Installer::compareAppVersion";
  if (application == nullptr || *application == '\0' || version == nullptr || *version == '\0')
    return ErrorCode(kWhere, -1, "Failed to compare app versions");
  result = KUtils::CharString("0");
  static constexpr const char* kPaths[] = {
      "MorvoGroupInstallation/ProductDesc/MajorVersion", "MorvoGroupInstallation/ProductDesc/MinorVersion",
      "MorvoGroupInstallation/ProductDesc/MinestVersion", "MorvoGroupInstallation/ProductDesc/NightlyBuildVersion"};
  long installed[4] = {};
  for (int k = 0; k < 4; ++k) {
    KUtils::CharString text;
    getAppXMLData(application, kPaths[k], text);
    const bool present = text.ptr() != nullptr && *text.ptr() != '\0';
    if (present && !parseNumber(text.ptr(), installed[k]))
      return ErrorCode(kWhere, -1, "Error parsing installed version \"%s\" for app \"%s\"", kPaths[k], application);
    if (!present && k < 2) {
      // The installed version is not known: treat it as older.
      result = KUtils::CharString("1");
      return {};
    }
  }
  const std::vector<std::string> parts = splitText(version, '.');
  if (parts.size() >= 5)
    return ErrorCode(kWhere, -1, "Failed to compare app versions \"%s\" for \"%s\". Too many version numbers.", version,
                     application);
  for (size_t k = 0; k < 4; ++k) {
    long number = 0;
    if (k < parts.size() && !parseNumber(parts[k].c_str(), number))
      return ErrorCode(kWhere, -1, "Error parsing xml version number \"%s\" for app \"%s\"", parts[k].c_str(), application);
    if (number > installed[k]) {
      result = KUtils::CharString("1");
      return {};
    }
    if (number < installed[k]) return {};
  }
  return {};
}

ErrorCode Installer::getAppXMLHelper(const char* application, const PXML*& document) {
  static constexpr const char* kWhere = "Installer::getAppXMLHelper";
  document = nullptr;
  if (const auto cached = m_installedDescriptions.find(application); cached != m_installedDescriptions.end()) {
    document = cached->second.get();
    return {};
  }
  KUtils::CharString logPath;
  if (getInstallLogPath(application, logPath) || logPath.ptr() == nullptr || *logPath.ptr() == '\0') return {};
  std::FILE* file = InstallerFileUtils::openFile(logPath.ptr(), "rb");
  if (file == nullptr) {
    const int error = errno;
    return ErrorCode(kWhere, error, "Failed opening %s for reading: %s", logPath.ptr(),
                     error ? std::strerror(error) : "<Unknown>");
  }
  char line[InstallerFileUtils::kPathBufferSize] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return ErrorCode(kWhere, -1, "Could not read the installation log file");
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == ' ' || (line[length - 1] >= '\t' && line[length - 1] <= '\r')))
    line[--length] = '\0';
  auto parsed = std::make_unique<PXML>();
  if (ErrorCode inner = parsed->ParseFileStrict(line, PXML::FlagsStrict)) {
    ErrorCode error;
    ErrorCode::wrap(error, inner, kWhere, inner.getErrorCode(0), "Failed parsing installation XML file");
    return error;
  }
  document = m_installedDescriptions.emplace(application, std::move(parsed)).first->second.get();
  return {};
}

ErrorCode Installer::getAppXMLData(const char* application, const char* dataPath, KUtils::CharString& data) {
  static constexpr const char* kWhere = "Installer::getAppXMLData";
  data = KUtils::CharString();
  const PXML* document = nullptr;
  ErrorCode inner = getAppXMLHelper(application, document);
  if (inner || document == nullptr || document->getNodeCount() == 0) {
    ErrorCode error;
    if (inner)
      ErrorCode::wrap(error, inner, kWhere, -1, "Could not extract the XML file content for app: %s", application);
    else
      error = ErrorCode(kWhere, -1, "Could not extract the XML file content for app: %s", application);
    return error;
  }
  const int32_t node = document->findPath(dataPath, -1, nullptr);
  if (node < 0)
    return ErrorCode(kWhere, node, "Could not find the requested data in the installation XML file (%s)", dataPath);
  const char* text = document->getNode(node).getText();
  if (text != nullptr) data = KUtils::CharString(text);
  return {};
}
