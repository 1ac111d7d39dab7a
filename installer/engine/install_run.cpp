// The installation run: files of the enabled file sets, then the system steps.

#include "installer.h"

int32_t Installer::installFiles(InstallerUI*) { return -1; }
