// The installs clean-up log of an installation run, and the clean-up run
// over the machine's log.

#include "installer.h"

int32_t Installer::updateInstallsCleanupLog() {
  bool empty = true;
  for (int list = 0; list < 4; ++list) empty = empty && m_installsCleanup.list(list).empty();
  if (empty) return 0;
  InstallsCleanupLog machine;
  // A log that does not exist yet starts empty.
  machine.read();
  machine.merge(m_installsCleanup);
  return machine.write();
}

int32_t Installer::runInstallationCleanup(InstallerUI*) { return 0; }

int32_t Installer::updateCleanupLog() { return 0; }

void Installer::showCleanupDetails(InstallerUI*) {}
