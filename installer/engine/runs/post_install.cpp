// The post-install step: the description's post-install actions, the
// installation log's variables brought up to date, and for an unattended
// console installation a configuration file that repeats it elsewhere.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "installer.h"
#include "installer_error.h"
#include "installer_file_utils.h"
#include "installer_ui.h"

namespace {

// Front-end text: emphasised lines are shown as warnings.
void printText(InstallerUI* ui, const std::string& text, bool emphasis) {
  ui->showMessage(text.substr(0, InstallerFileUtils::kMaxPathLength).c_str(), nullptr, emphasis ? 1 : 0, 1);
}

}  // namespace

int32_t Installer::writeConfigFile(const char* path) const {
  if (path == nullptr) return -1;
  // Owner-only before anything is written: the file holds the run's answers.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const bool restricted = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!restricted) return -1;
  return writeDefaultValuesFile(path);
}

int32_t Installer::postInstall(InstallerUI* ui) {
  if (m_postInstallDone) return 0;
  m_postInstallDone = true;
  runActions("PostInstall", ui);
  try {
    updateLogVariables();
  } catch (const GenericError& error) {
    log("%s", error.getMessage());
  }
  KUtils::CharString configFile;
  getConfigFile(configFile);
  if (m_graphical != 0 || m_commandLine == nullptr || (configFile.ptr() != nullptr && *configFile.ptr() != '\0'))
    return 0;
  if (const std::optional<std::string> setting = getGlobalSetting("CreateConfigFile");
      setting && !setting->empty() && m_variables.evaluateCondition(setting->c_str()) <= 0)
    return 0;
  char directory[InstallerFileUtils::kPathBufferSize] = {};
  getInstallerDirectory(directory, sizeof directory);
  const std::string path = std::string(directory) + "config.xml";
  if (path.size() > size_t(InstallerFileUtils::kMaxPathLength)) return 0;
  const int32_t result = writeConfigFile(path.c_str());
  if (ui != nullptr) {
    if (result != 0) {
      printText(ui, "The installer could not create configuration file!", true);
    } else {
      printText(ui, "Successfully created configuration file:\n\t\"" + path + "\"", false);
      printText(ui,
                "You can use the file to automatically install the same product on different machine with the same "
                "settings, by running the installer with the following arguments:",
                false);
      printText(ui, " -configFile=\"" + path + "\" {-ignoreErrors=1}", true);
    }
  }
  return 0;
}
