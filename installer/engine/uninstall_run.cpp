// The uninstallation: replaying an installation log backwards, and the
// revert of a failed installation.

#include "installer.h"
#include "installer_error.h"

void Installer::initUninstall(InstallerUI*, PConsole*) {
  throw InstallerError("ERROR: Uninstallation action file is NOT opened!");
}

int32_t Installer::runPreUninstall(InstallerUI*) { return 0; }

int32_t Installer::uninstallFromLog(InstallerUI*, bool) { return -1; }

int32_t Installer::integratedUninstall(Installer&, InstallerUI*, const char*, const char*, bool) { return -1; }

int32_t Installer::revertInstallation(InstallerUI*) { return -1; }

int32_t Installer::revertUninstallation(InstallerUI*) { return 0; }
