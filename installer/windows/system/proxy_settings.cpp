#include "system/proxy_settings.h"

#include <strings.h>

#include <mutex>

#include "system/registry_key.h"
#include "text_utils.h"

namespace {

constexpr const char* kInternetSettingsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A text value, or empty when it cannot be read or is of another type.
std::string readRegistryText(const KUtils::RegistryKey& key, const char* name) {
  KUtils::ErrorCode error;
  KUtils::RegistryValue value;
  KUtils::readRegistryValue(error, key, name, value);
  KUtils::CharString text;
  if (error || value.toString(text) != 0 || text.ptr() == nullptr) return {};
  return text.ptr();
}

KUtils::ErrorCode load(SystemProxySettings& cache) {
  cache = SystemProxySettings();
  KUtils::RegistryKey key;
  KUtils::ErrorCode error;
  key.open(error, KUtils::RegistryKey(Win32::RegistryHive::CurrentUser), kInternetSettingsKey, KUtils::RegistryKey::kRead);
  if (error) return error;
  KUtils::RegistryValue enable;
  KUtils::readRegistryValue(error, key, "ProxyEnable", enable);
  if (error) return error;
  uint32_t on = 0;
  if (enable.toDword(on) != 0 || on == 0) return {};
  cache.enabled = 1;
  const std::string server = readRegistryText(key, "ProxyServer");
  if (server.find(';') != std::string::npos) {
    for (const std::string& entry : splitText(server, ';')) {
      const size_t eq = entry.find('=');
      if (eq == std::string::npos || eq + 1 == entry.size()) continue;
      const std::string name = entry.substr(0, eq);
      const std::string proxy = "http://" + entry.substr(eq + 1);
      if (strcasecmp(name.c_str(), "http") == 0) cache.httpProxy = proxy;
      if (strcasecmp(name.c_str(), "https") == 0) cache.httpsProxy = proxy;
      if (strcasecmp(name.c_str(), "ftp") == 0) cache.ftpProxy = proxy;
    }
  } else if (!server.empty()) {
    cache.httpProxy = cache.httpsProxy = cache.ftpProxy = "http://" + server;
  }
  const std::string bypass = readRegistryText(key, "ProxyOverride");
  if (!bypass.empty()) {
    cache.bypassText = bypass;
    cache.bypassList = splitText(bypass, ';');
  }
  return {};
}

}  // namespace

KUtils::ErrorCode getSystemProxySettings(SystemProxySettings& settings, bool refresh) {
  static std::mutex lock;
  static SystemProxySettings cache;
  static bool loaded = false;
  std::lock_guard<std::mutex> guard(lock);
  KUtils::ErrorCode error;
  if (!loaded || refresh) {
    loaded = true;
    error = load(cache);
  }
  settings = cache;
  return error;
}
