// Registry actions of the description's action groups.

#include "installer.h"

void Installer::runRegistryActions(InstallerUI*, int32_t) {}
