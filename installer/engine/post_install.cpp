// The post-install step and the configuration file of an unattended run.

#include "installer.h"

int32_t Installer::postInstall(InstallerUI*) { return 0; }

int32_t Installer::writeConfigFile(const char*) const { return -1; }
