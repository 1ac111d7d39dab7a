// The variables the engine answers itself: facts about the installer, the
// machine, the install description and an earlier telemetry choice.

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "installer.h"
#include "installer_file_utils.h"
#include "kutils/processes/process.h"
#include "kutils/documents/pxml.h"
#include "system/proxy_settings.h"
#include "system/system_dirs.h"
#include "telemetry/tracker.h"

namespace {

constexpr int kFound = VariableManager::kComputed;
constexpr int kNotPredefined = VariableManager::kNotFound;

struct TelemetryConsent {
  int32_t anonymous = -1;
  int32_t personalized = -1;
  bool loaded = false;
};

// The earlier consent, read once per process from the tracking service.
const TelemetryConsent& loadPreviousTelemetryConsent() {
  static std::mutex lock;
  static TelemetryConsent consent;
  std::lock_guard<std::mutex> guard(lock);
  if (!consent.loaded) {
    if (KUtils::TrackingService* service = KUtils::processTrackingService()) {
      consent.anonymous = service->getAnonymousFeedbackLevel(false);
      consent.personalized = service->getPersonalizedFeedbackLevel(false);
      consent.loaded = true;
    }
  }
  return consent;
}

std::string consentText(int32_t consent) { return consent == -1 ? "undefined" : std::to_string(consent != 0); }

// The text after the last separator of a path.
std::string fileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "PREFIX/rest" or "PREFIX\rest", the prefix without regard to case.
const char* afterPrefix(const char* name, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (strncasecmp(name, prefix, length) != 0 || (name[length] != '/' && name[length] != '\\')) return nullptr;
  return name + length + 1;
}

}  // namespace

int Installer::getPredefinedVariable(const char* name, std::string& value) {
  value.clear();
  if (name == nullptr) return kNotPredefined;
  auto is = [&](const char* predefined) { return strcasecmp(name, predefined) == 0; };
  // Unpack-only: every folder the engine knows is the unpack folder, so a
  // destination built on one stays inside it.
  if (m_unpackOnly && (is("INSTALLER_DIR") || is("TEMP_DIR") || afterPrefix(name, "SHELL"))) {
    value = m_unpackDirectory;
    return kFound;
  }
  if (is("GUI_INSTALL")) {
    value = m_graphical ? "1" : "0";
  } else if (is("INSTALLER_DIR")) {
    char folder[InstallerFileUtils::kPathBufferSize];
    value = KUtils::getModuleFolder(folder, sizeof folder) ? folder : "";
  } else if (is("INSTALLER_FILE_NAME")) {
    char path[InstallerFileUtils::kPathBufferSize];
    value = KUtils::getModuleFileName(path, sizeof path, 0) ? fileNameOf(path) : "";
  } else if (is("INSTALLER_BINARY_NAME")) {
    value = fileNameOf(m_installerPath);
  } else if (is("INSTALLER_FILE_MANAGER")) {
    value = std::to_string(!m_fileManager ? 0 : m_initType == kFromPayload ? 1 : m_initType == kFromFileTree ? 2 : 0);
  } else if (is("INSTALLER_INITIALIZATION_TYPE")) {
    value = std::to_string(m_initType);
  } else if (is("INSTALLER_ADMIN_ACCESS")) {
    value = m_elevated ? "1" : "0";
  } else if (is("TEMP_DIR")) {
    char path[InstallerFileUtils::kPathBufferSize];
    if (InstallerFileUtils::getTempPath(path, sizeof path) != 0 || path[0] == '\0') {
      log("WARNING: Failed to obtain temp directory for variable usage!");
      return kNotPredefined;
    }
    value = path;
    while (value.size() > 1 && (value.back() == '/' || value.back() == '\\')) value.pop_back();
  } else if (is("WX_PORT")) {
    value = "gtk";
  } else if (is("OPERATING_SYSTEM")) {
    value = "linux";
  } else if (is("OS_HTTP_PROXY") || is("OS_HTTPS_PROXY")) {
    SystemProxySettings settings;
    if (const KUtils::ErrorCode error = getSystemProxySettings(settings, false)) {
      log("WARNING: Failed to obtain system proxy settings: ErrorCode(%d): %s", int(error.getErrorCode(0)),
          error.toString().ptr());
    } else if (settings.enabled) {
      value = is("OS_HTTP_PROXY") ? settings.httpProxy : settings.httpsProxy;
    }
  } else if (const char* path = afterPrefix(name, "XML")) {
    const int32_t node = m_description->findPath(path, -1, nullptr);
    if (node < 0) return kNotPredefined;
    const char* text = m_description->getNode(node).getText();
    value = text ? text : "";
  } else if (const char* id = afterPrefix(name, "SHELL")) {
    KUtils::ErrorCode error;
    SystemDirsCollection::instance().getDirectory(error, id, value, 0);
    if (error || value.empty()) {
      const KUtils::CharString text = error.toString();
      log("WARNING: Could not obtain system directory %s : %s", id, error && text.ptr() ? text.ptr() : "<Unknown>");
      value.clear();
      return kNotPredefined;
    }
  } else if (std::strcmp(name, "INSTALLER_STATE") == 0) {
    value = std::to_string(getInstallerState());
  } else if (std::strcmp(name, "INSTALLER_ARCH") == 0) {
    value = "x64";
  } else if (std::strcmp(name, "PREVIOUS_ANONYMOUS_TELEMETRY") == 0) {
    value = consentText(loadPreviousTelemetryConsent().anonymous);
  } else if (std::strcmp(name, "PREVIOUS_PERSONALIZED_TELEMETRY") == 0) {
    value = consentText(loadPreviousTelemetryConsent().personalized);
  } else {
    return kNotPredefined;
  }
  return kFound;
}
