// Embedded installations: installers carried inside the payload.

#include "installer.h"

KUtils::ErrorCode Installer::loadPayloadTables() {
  if (!m_fileManager) return KUtils::ErrorCode("Installer::loadPayloadTables", -1, "No payload is open");
  KUtils::ErrorCode error;
  // The payload read again: its file section and installations table.
  m_fileManager->init(error, nullptr, 0, FileManager::kLoadSecond | FileManager::kLoadInstallations);
  return error;
}

KUtils::ErrorCode Installer::initEmbeddedInstallations() {
  return KUtils::ErrorCode("Installer::initEmbeddedInstallations", -1, "Not available");
}

KUtils::ErrorCode Installer::installEmbedded(const char*, InstallerUI*) {
  return KUtils::ErrorCode("Installer::installEmbedded", -1, "Not available");
}
