// Embedded installations: installers carried inside the payload.

#include "installer.h"

KUtils::ErrorCode Installer::loadPayloadTables() {
  return KUtils::ErrorCode("Installer::loadPayloadTables", -1, "Not available");
}

KUtils::ErrorCode Installer::initEmbeddedInstallations() {
  return KUtils::ErrorCode("Installer::initEmbeddedInstallations", -1, "Not available");
}

KUtils::ErrorCode Installer::installEmbedded(const char*, InstallerUI*) {
  return KUtils::ErrorCode("Installer::installEmbedded", -1, "Not available");
}
