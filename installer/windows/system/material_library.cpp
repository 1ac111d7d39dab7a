#include "system/material_library.h"

#include "kutils/system/environment.h"
#include "system/registry_key.h"
#include "system/system_dirs.h"

namespace {
constexpr const char* kMaterialLibraryKey = "Software\\Morvo Group\\Kelo Material Library";
constexpr const char* kValue = "Download Path";
constexpr size_t kMaxValueBytes = 4096;
}  // namespace

void getMTLLibDir(KUtils::ErrorCode& error, std::string& path) {
  static constexpr const char* kWhere = "getMTLLibDir";
  error = {};
  path.clear();
  const Win32::Registry registry = KUtils::installerRegistry();
  const long opened = registry.openKey(Win32::RegistryHive::CurrentUser, kMaterialLibraryKey, false);
  if (opened != Win32::kErrorSuccess) {
    error = KUtils::ErrorCode(kWhere, -1, "getRegKeyHandle: %s", KUtils::windowsErrorText(opened));
    return;
  }
  Win32::RegistryValue value;
  const long read = registry.queryValue(Win32::RegistryHive::CurrentUser, kMaterialLibraryKey, kValue, value, false);
  if (read != Win32::kErrorSuccess && read != Win32::kErrorFileNotFound) {
    error = KUtils::ErrorCode(kWhere, -1, "Query Target Dir Size: %s", KUtils::windowsErrorText(read));
    return;
  }
  // The stored size counts the text and its terminator.
  const unsigned long size = read == Win32::kErrorSuccess ? (unsigned long)(value.data.size() + 1) : 0;
  const unsigned long type = read == Win32::kErrorSuccess ? value.type : 0;
  if (size > kMaxValueBytes || type != Win32::kRegString) {
    error = KUtils::ErrorCode(kWhere, -1, "Unexpected registry key (len=%lu, type=%lu)", size, type);
    return;
  }
  path = value.data.substr(0, value.data.find('\0'));
}

void getPathToMTLLib(KUtils::ErrorCode& error, std::string& path) {
  error = {};
  const KUtils::CharString fromEnvironment = KUtils::getEnv("KELO_MTLIB_DOWNLOAD_DIR");
  path = fromEnvironment.ptr() ? fromEnvironment.ptr() : "";
  if (path.empty()) {
    KUtils::ErrorCode ignored;
    getMTLLibDir(ignored, path);
  }
  if (!path.empty()) return;
  // A folder that is not absolute would depend on where the installer runs.
  const std::string documents = getDocumentsFolder();
  if (documents.empty() || documents[0] != '/') {
    error = KUtils::ErrorCode("getPathToMTLLib", -1, "SHGetSpecialFolderPathW() failed");
    return;
  }
  path = documents + "/Kelo Material Library";
}
