// The default bodies of the platform operations, for a platform without
// them, and the plain file copy every platform shares.

#include "platform_operations.h"

#include <cstdio>

#include "installer_file_utils.h"

int32_t InstallerPlatformOperations::uninstallIntegrated(InstallerUI*, const char*, const char*, bool) { return -1; }

bool InstallerPlatformOperations::isApplicationInstalled(const char*, uint32_t) { return false; }

int32_t InstallerPlatformOperations::findInstalledApplications(std::vector<std::string>*, const char*, const char*,
                                                               uint32_t) {
  return 0;
}

KUtils::ErrorCode InstallerPlatformOperations::unInstallApplication(const char*, uint32_t, InstallerUI*, const char*) {
  return {};
}

int32_t InstallerPlatformOperations::countProductInstallations() { return 0; }

bool InstallerPlatformOperations::isAppRunning(const char*, const char*) { return false; }

bool InstallerPlatformOperations::copyFile(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return false;
  FILE* in = InstallerFileUtils::openFile(source, "rb");
  if (in == nullptr) return false;
  FILE* out = InstallerFileUtils::openFile(destination, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  char block[1024];
  bool ok = true;
  for (size_t read; (read = std::fread(block, 1, sizeof block, in)) > 0;)
    if (std::fwrite(block, 1, read, out) != read) {
      ok = false;
      break;
    }
  ok = ok && !std::ferror(in) && !std::ferror(out);
  std::fclose(in);
  // A failed close loses buffered data: the copy failed.
  return std::fclose(out) == 0 && ok;
}

KUtils::ErrorCode InstallerPlatformOperations::getConfigFile(KUtils::CharString& path) {
  path = KUtils::CharString();
  return {};
}

KUtils::ErrorCode InstallerPlatformOperations::getInstallLogPath(const char*, KUtils::CharString&) {
  return KUtils::ErrorCode("Installer::getInstallLogPath", 2, "No installed applications are known");
}

KUtils::ErrorCode InstallerPlatformOperations::runProgram(const char*, const std::vector<std::string>&, uint32_t,
                                                          const char*, InstallerUI*, uint32_t, std::string*,
                                                          ExtendedRunParams*) {
  return KUtils::ErrorCode("Installer::runProgram", -1, "Not available on this platform");
}
