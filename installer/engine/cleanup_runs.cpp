// The installs clean-up run and the product's clean-up log.

#include "installer.h"

int32_t Installer::runInstallationCleanup(InstallerUI*) { return 0; }

int32_t Installer::updateCleanupLog() { return 0; }

void Installer::showCleanupDetails(InstallerUI*) {}
