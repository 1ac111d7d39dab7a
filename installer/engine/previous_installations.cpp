// What of the product is on the machine already: its own registration or
// log, legacy applications and their logs, manual uninstall procedures and
// other vendors' products; and the file of a run's variable values.

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "installer.h"
#include "kutils/pxml.h"

namespace {

constexpr const char* kGuidPattern =
    "^\\{[0-9a-fA-F]{8}[-]?[0-9a-fA-F]{4}[-]?[0-9a-fA-F]{4}[-]?[0-9a-fA-F]{4}[-]?[0-9a-fA-F]{12}\\}$";

bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string normalPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string out;
  for (char c : path)
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  return out;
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
    } else if (found == 0 && fileExists(normalPath(path))) {
      m_previousState = 2;
      m_previousInstallations.push_back({product, normalPath(path), 0});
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
    if (!fileExists(normalPath(path.ptr()))) continue;
    ++m_legacyLogCount;
    m_previousInstallations.push_back({application, normalPath(path.ptr()), 0});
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

int32_t Installer::findInstalledApplications(std::vector<std::string>*, const char*, const char*, uint32_t) { return 0; }
