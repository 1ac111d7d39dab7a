#pragma once
// The user's Internet proxy configuration, read from the registry key
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings" of the
// current user once per process and kept in a process-wide cache.

#include <string>
#include <vector>

#include "kutils/errors/error_code.h"

struct SystemProxySettings {
  int enabled = 0;
  std::string httpProxy;
  std::string httpsProxy;
  std::string ftpProxy;
  std::string bypassText;
  std::vector<std::string> bypassList;
};

// Copies the cached settings, reading the registry on the first call or
// when `refresh` is set; the error of that read, else none.
KUtils::ErrorCode getSystemProxySettings(SystemProxySettings& settings, bool refresh);
