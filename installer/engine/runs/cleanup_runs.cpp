// The machine's installs clean-up log: brought up to date at the end of an
// installation, shown to the user, and worked through by the clean-up run.

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "installer.h"
#include "installer_file_utils.h"
#include "installer_ui.h"
#include "kutils/files/path_text.h"
#include "kutils/documents/pxml.h"
#include "changes/value_changes.h"

namespace {

using InstallerFileUtils::pathExists;

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Adds (or removes) the File, Dir and EnvironmentVar items of the Add (or
// Remove) children of `cleanup` whose condition holds.
void Installer::applyCleanupItems(int32_t cleanup, bool add) {
  const PXML& document = *m_description;
  const char* group = add ? "Add" : "Remove";
  KUtils::Table<int32_t> groups;
  document.getChildren(cleanup, groups);
  for (int32_t g = 0; g < groups.count(); ++g) {
    if (std::strcmp(document.getNode(groups[g]).getName(), group) != 0 || !nodeConditionHolds(groups[g])) continue;
    for (const int32_t item : childrenThatHold(groups[g])) {
      if (document.getNode(item).getText() == nullptr) continue;
      const std::string text = expandedText(item);
      const char* tag = document.getNode(item).getName();
      const std::string path = KUtils::normalizePath(text.c_str()).ptr();
      if (strcasecmp(tag, "File") == 0) {
        add ? m_installsCleanup.addFile(path.c_str()) : m_installsCleanup.removeFile(path.c_str());
      } else if (strcasecmp(tag, "Dir") == 0) {
        add ? m_installsCleanup.addDir(path.c_str()) : m_installsCleanup.removeDir(path.c_str());
      } else if (strcasecmp(tag, "EnvironmentVar") == 0) {
        add ? m_installsCleanup.addEnv(text.c_str()) : m_installsCleanup.removeEnv(text.c_str());
      } else {
        log("WARNING: Unknown Cleanup %s tag: %s", add ? "add" : "remove", tag);
      }
    }
  }
}

int32_t Installer::updateCleanupLog() {
  if (const std::optional<std::string> setting = getGlobalSetting("UpdateCleanupLog");
      setting && !setting->empty() && m_variables.evaluateCondition(setting->c_str()) <= 0)
    return 0;
  const std::string path = m_installsCleanup.cleanupLogPath();
  if (const KUtils::CharString folder = KUtils::getPathDirectory(path.c_str()); folder.ptr() != nullptr)
    m_installsCleanup.addDir(folder.ptr());
  std::vector<int32_t> sections;
  for (int32_t node = -1; (node = nextAtPath("MorvoGroupInstallation/Installation/Cleanup", node)) >= 0;) {
    if (!nodeConditionHolds(node)) continue;
    sections.push_back(node);
    applyCleanupItems(node, true);
  }
  if (pathExists(path)) {
    InstallsCleanupLog existing;
    existing.setPath(path);
    if (existing.read() != 0)
      log("ERROR: Could not read existing installation cleanup log (%s)", path.c_str());
    else
      m_installsCleanup.merge(existing);
  }
  for (const int32_t node : sections) applyCleanupItems(node, false);
  m_installsCleanup.setPath(path);
  if (m_installsCleanup.write() != 0) log("ERROR: Unable to write cleanup log (%s)", path.c_str());
  return 0;
}

void Installer::showCleanupDetails(InstallerUI* ui) {
  if (ui == nullptr) return;
  InstallsCleanupLog cleanup;
  if (cleanup.read() != 0) {
    ui->addProgressDetail("ERROR: Could not read cleanup log", true);
    return;
  }
  struct Group {
    int list;
    const char* heading;
  };
  static constexpr Group kGroups[] = {{InstallsCleanupLog::Files, "Files:"},
                                      {InstallsCleanupLog::Dirs, "Directories:"},
                                      {InstallsCleanupLog::Env, "Environment variables:"},
                                      {InstallsCleanupLog::Free, "Unknown items (manual cleanup required):"}};
  for (const Group& group : kGroups) {
    const std::vector<std::string>& items = cleanup.list(group.list);
    bool shown = false;
    for (size_t j = 0; j < items.size(); ++j) {
      const std::string& item = items[j];
      const bool show = group.list == InstallsCleanupLog::Files  ? pathExists(item) && !isDirectory(item)
                        : group.list == InstallsCleanupLog::Dirs ? isDirectory(item)
                        : group.list == InstallsCleanupLog::Env  ? std::getenv(item.c_str()) != nullptr
                                                                 : true;
      if (!show) continue;
      if (!shown) ui->addProgressDetail(group.heading, true);
      shown = true;
      ui->addProgressDetail(item.c_str(), j % 32 == 31);
    }
    if (shown) ui->addProgressDetail("", true);
  }
}

int32_t Installer::runInstallationCleanup(InstallerUI* ui) {
  m_installsCleanup.clear();
  if (m_installsCleanup.read() != 0) return 0;
  const std::string path = m_installsCleanup.cleanupLogPath();
  InstallsCleanupLog kept;
  kept.setPath(path);
  bool rewrite = false;
  const auto& freeLines = m_installsCleanup.list(InstallsCleanupLog::Free);
  if (freeLines.empty()) {
    if (InstallerFileUtils::deleteFileUtf8(path.c_str()) != 0 && ui != nullptr) {
      const std::string line = "FAILED to remove cleanup log " + path;
      ui->addProgressDetail(line.c_str(), true);
      m_errors->add(line.c_str());
    }
  } else {
    rewrite = true;
    for (size_t k = 0; k < freeLines.size(); ++k) {
      kept.addFree(freeLines[k].c_str());
      if (ui) ui->addProgressDetail(("Unknown action " + freeLines[k]).c_str(), k % 32 == 31);
    }
  }
  const auto& files = m_installsCleanup.list(InstallsCleanupLog::Files);
  const auto& dirs = m_installsCleanup.list(InstallsCleanupLog::Dirs);
  const auto& environment = m_installsCleanup.list(InstallsCleanupLog::Env);
  const size_t total = files.size() + dirs.size() + environment.size();
  auto progress = [&](size_t done) {
    if (ui) ui->setProgress(int(done * 100 / std::max<size_t>(total, 1)));
  };
  for (size_t k = 0; k < files.size(); ++k) {
    if (ui) ui->keepResponsive();
    std::string line;
    if (InstallerFileUtils::deleteFileUtf8(files[k].c_str()) == 0) {
      line = "Delete " + files[k];
    } else if (pathExists(files[k])) {
      line = "FAILED to delete " + files[k];
      kept.addFile(files[k].c_str());
      m_errors->add(line.c_str());
      rewrite = true;
    } else {
      line = "Missing " + files[k];
    }
    progress(k + 1);
    if (ui) ui->addProgressDetail(line.c_str(), k % 32 == 31);
  }
  if (ui) ui->addProgressDetail(nullptr, true);
  // Last listed first: nested folders listed parent first go child first.
  for (size_t j = 0; j < dirs.size(); ++j) {
    const std::string& folder = dirs[dirs.size() - 1 - j];
    if (ui) ui->keepResponsive();
    if (InstallerFileUtils::removeDirectory(folder.c_str()) != 0 && isDirectory(folder)) {
      kept.addDir(folder.c_str());
      m_errors->add(("FAILED to remove " + folder).c_str());
      rewrite = true;
    }
    progress(files.size() + 1 + j);
  }
  if (ui) ui->addProgressDetail(nullptr, true);
  for (size_t k = 0; k < environment.size(); ++k) {
    if (ui) ui->keepResponsive();
    const bool removed = changeEnvVariable(environment[k].c_str(), "", ValueChanges::kRemove, nullptr, ui, 0);
    if (!removed) {
      m_errors->add(("FAILED to remove " + environment[k]).c_str());
      kept.addEnv(environment[k].c_str());
      rewrite = true;
    }
    progress(files.size() + dirs.size() + 1 + k);
    if (ui) ui->addProgressDetail(removed ? "" : ("FAILED to remove " + environment[k]).c_str(), k % 32 == 31);
  }
  if (ui) ui->addProgressDetail(nullptr, true);
  if (rewrite) kept.write();
  return 0;
}
