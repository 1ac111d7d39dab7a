// Previous, legacy and external applications, and running programs.

#include "installer.h"

int32_t Installer::uninstallPreviousInstallations(InstallerUI*) { return 1; }

int32_t Installer::uninstallPreviousAndLegacy(InstallerUI*) { return 1; }

void Installer::uninstallExternalApplications(std::vector<ExternalApplication>&, int32_t, InstallerUI*) {}

void Installer::processRunningApps(Installer&, RunningAppsQuery&, InstallerUI*, int32_t) {}

bool Installer::runningAppsShowsDialog(int32_t) { return false; }
