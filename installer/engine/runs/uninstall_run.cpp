// The uninstallation: an installation log replayed backwards (files,
// directories, registry, environment, INI keys, shortcuts, firewall
// entries), the integrated uninstallation of another product, and the
// revert of a failed installation.

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "runs/confined_tree.h"
#include "console_log.h"
#include "installer.h"
#include "installer_error.h"
#include "installer_file_utils.h"
#include "installer_ui.h"
#include "kutils/files/path_text.h"
#include "kutils/streams/pbuf_stream.h"
#include "kutils/documents/pxml.h"
#include "changes/registry_changes.h"
#include "processes/running_apps.h"
#include "system/system_dirs.h"
#include "text_utils.h"

using KUtils::ErrorCode;

namespace {

constexpr int64_t kMaxDescriptionBytes = 2147483647;

// The fields of a record after its kind; runs of TABs are one separator.
std::vector<std::string> fields(const std::string& record) {
  std::vector<std::string> out;
  for (const std::string& field : splitText(record, '\t'))
    if (!field.empty()) out.push_back(field);
  if (!out.empty()) out.erase(out.begin());
  return out;
}

// The text after the first field and the TABs behind it.
std::string afterFirstField(const std::string& text) {
  const size_t tab = text.find('\t');
  if (tab == std::string::npos) return {};
  const size_t start = text.find_first_not_of('\t', tab);
  return start == std::string::npos ? std::string() : text.substr(start);
}

using InstallerFileUtils::entryExists;

}  // namespace

void Installer::initUninstall(InstallerUI*, PConsole* console) {
  auto say = [&](const char* text) {
    if (console) console->print("%s", text);
  };
  if (!m_logData.parsed) throw InstallerError("ERROR: Uninstallation action file is NOT opened!");
  say("Uninstall: Reading installation file");
  const char* path = m_logData.uninstallDescriptionPath.c_str();
  if (!InstallerFileUtils::isTrustedFile(path))
    throw InstallerError("ERROR: Installation file %s is not a regular file that only its owner can change!", path);
  int64_t size = 0;
  char* buffer = nullptr;
  if (const ErrorCode error = InstallerFileUtils::readFileBuf(path, &size, &buffer))
    throw InstallerError("ERROR: Unable to read installation file %s (error: %s)!", path, error.toString().ptr());
  std::unique_ptr<char, decltype(&std::free)> data(buffer, &std::free);
  if (size > kMaxDescriptionBytes)
    throw InstallerError("ERROR: Installation file too big to be processed (size: %lld)!", static_cast<long long>(size));
  say("Uninstall: Parsing installation file");
  m_description = std::make_unique<PXML>();
  PBufStream stream;
  ErrorCode error = stream.setBuffer(data.get(), int32_t(size));
  if (!error) error = m_description->ParseAndInsertStreamStrict(stream, -1, 0);
  if (error) {
    m_description = std::make_unique<PXML>();
    throw InstallerError("ERROR: Error parsing installation file: %s", error.toString().ptr());
  }
  say("Uninstall: Getting product description");
  if (getProductDescription() != 0) throw InstallerError("ERROR: Unable to get product description");
  say("Uninstall: Getting file sets");
  m_fileSets.clear();
  m_files.clear();
  if (parseFileSets() != 0) throw InstallerError("ERROR: Unable to get file sets");
  say("Uninstall: Initializing values from previous log");
  if (const ErrorCode values = initValuesFromLogFile()) {
    say(values.toString().ptr());
    say("Uninstall: Initializing default values");
    if (initDefaultValues() != 0) throw InstallerError("ERROR: Unable to initialize default values");
  }
}

int32_t Installer::runPreUninstall(InstallerUI* ui) {
  if (m_preUninstallStep) return 0;
  m_preUninstallStep = true;
  if (!m_preUninstallActions) {
    m_preUninstallActions = true;
    runActions("PreUninstall", ui);
  }
  return 0;
}

int32_t Installer::uninstallFromLog(InstallerUI* ui, bool halfRange) {
  runPreUninstall(ui);
  return undoLoggedChanges(ui, m_logData, m_logData.backupFilePath, halfRange, true);
}

bool Installer::deleteFileAfterTermination(InstallerUI* ui, const ConfinedTree& tree, const std::string& path,
                                           int32_t timeoutMs) {
  // Only a process running this very file, a plain file inside the tree
  // reached without links, is ended; a program of the same name elsewhere,
  // or one a link points at, is left alone.
  if (!tree.isPlainFile(path) || !isFileRunning(path.c_str())) return false;
  terminateFileProcesses(path.c_str());
  const int32_t step = timeoutMs >= 1000 ? 50 : std::max(1, timeoutMs / 20);
  for (int32_t waited = 0; isFileRunning(path.c_str()) && waited <= timeoutMs; waited += step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
    if (ui) ui->processEvents();
  }
  return tree.removeFile(path) == 0;
}

bool Installer::undoFirewallAction(const char* entry, InstallerUI* ui) {
  if (entry == nullptr) return false;
  const std::string text = cutText(entry, 2603);
  const std::string kind = text.substr(0, text.find('\t'));
  const std::string rest = afterFirstField(text);
  int32_t result = 0;
  std::string line;
  if (kind.rfind("APP", 0) == 0) {
    result = removeFirewallApplication(rest.c_str());
    line = std::string(result == 0 ? "Removed" : "FAILED to remove") + " application from firewall: " + rest;
  } else if (kind.rfind("PORT", 0) == 0) {
    result = removeFirewallPort(rest.c_str());
    line = std::string(result == 0 ? "Removed" : "FAILED to remove") + " port from firewall: " + rest;
  } else {
    return false;
  }
  if (result == 1) line = "Firewall: Service is NOT switched on and no exceptions can be removed!";
  if (ui) ui->addProgressDetail(line.c_str(), false);
  return result != 2;
}

int32_t Installer::undoLoggedChanges(InstallerUI* ui, const InstallationLogData& data, const std::string& backupPath,
                                     bool halfRange, bool wildcards) {
  using Kind = InstallationLogData::Kind;
  // Lines meant for a console that is never opened are dropped.
  PFileConsole dropped;
  // Files and folders are removed and restored only inside the install
  // prefix the log names; a log from before it was recorded is held to the
  // prefix this run has.
  const ConfinedTree tree(data.installPrefix.empty() ? getInstallPrefix() : data.installPrefix);
  // The folders of shortcuts (menu entries and desktop links) lie outside
  // it; only folders are removed there, and only empty ones.
  const ConfinedTree menus(getApplicationsFolder());
  const ConfinedTree desktop(getDesktopFolder());
  int32_t restored = -1;
  {
    BackupFile backup;
    // A backup puts files back wherever it names: only a trusted one is used.
    if (!backupPath.empty() && InstallerFileUtils::isTrustedFile(backupPath.c_str()) &&
        backup.openForRead(backupPath.c_str()) == 0) {
      restored = backup.restore(&dropped, ui, &tree);
    }
    backup.close();
  }
  bool failed = false;
  const int32_t total = data.recordCount - int32_t(data.records[Kind::kVar].size());
  int32_t n = 0;
  auto advance = [&] {
    ++n;
    const int32_t p = total > 0 ? int32_t(std::ceil(float(n) / float(total) * 100.0f)) : 100;
    if (ui) ui->setProgress(halfRange ? p / 2 + 50 : p);
  };
  auto backwards = [&](Kind kind, auto&& undo) {
    const auto& list = data.records[kind];
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      undo(*it);
      advance();
    }
  };
  backwards(Kind::kRegVal, [&](const std::string& record) {
    const std::vector<std::string> parts = fields(record);
    if (parts.size() == 3)
      deleteRegistryValue(parts[0].c_str(), parts[1].c_str(), parts[2].c_str());
    else if (parts.size() == 2)
      deleteRegistryValue(parts[0].c_str(), parts[1].c_str(), "");
    else
      log("WARNING: Wrong number of tokens in the installation log for removing registry value: %s",
          afterFirstField(record).c_str());
  });
  backwards(Kind::kRegKey, [&](const std::string& record) {
    const std::vector<std::string> parts = fields(record);
    if (parts.size() != 3) {
      log("WARNING: Wrong number of tokens in the installation log for removing registry key: %s",
          afterFirstField(record).c_str());
      return;
    }
    char* end = nullptr;
    long levels = std::strtol(parts[0].c_str(), &end, 10);
    if (*end != '\0') levels = 0;
    const int count = int(uint16_t(levels));
    if (count > 0) deleteRegistryKeyLevels(parts[1].c_str(), parts[2].c_str(), count);
  });
  backwards(Kind::kFirewall, [&](const std::string& record) {
    const std::string entry = afterFirstField(record);
    if (!undoFirewallAction(entry.c_str(), ui)) {
      failed = true;
      log("ERROR: Uninstall: Failed to undo a FirwallAction (%s)!", entry.c_str());
    }
  });
  backwards(Kind::kShortcut, [&](const std::string& record) { removeShortcut(afterFirstField(record).c_str(), ui); });
  backwards(Kind::kModifyFile, [&](const std::string& record) {
    if (!undoModifyFile(afterFirstField(record).c_str(), ui)) failed = true;
  });
  backwards(Kind::kIni, [&](const std::string& record) { undoIniValueChange(afterFirstField(record).c_str(), ui); });
  backwards(Kind::kEnv, [&](const std::string& record) { undoEnvVariableChange(afterFirstField(record).c_str(), ui); });
  backwards(Kind::kFile, [&](const std::string& record) {
    const std::string body = afterFirstField(record);
    const std::string mode = body.substr(0, body.find('\t'));
    const bool act = mode.rfind("CREATE", 0) == 0 || (restored != 0 && mode.rfind("OVER", 0) == 0);
    if (!act) return;
    const bool flush = n % 32 == 0;
    if (ui) ui->keepResponsive();
    const std::string path = correctPath(afterFirstField(body));
    const char* outcome = "ok";
    std::string line = "Delete " + path;
    if (!tree.contains(path)) {
      failed = true;
      outcome = "refused";
      line = "Refused to delete " + path + ": not inside " + tree.prefix();
      m_errors->add(line.c_str());
    } else if (const int error = tree.removeFile(path); error != 0) {
      if (!tree.exists(path) && error == ENOENT) {
        outcome = "missing";
        line = "Missing " + path;
      } else if (!deleteFileAfterTermination(ui, tree, path, 2000)) {
        failed = true;
        outcome = "failed";
        line = "FAILED to delete " + path;
        line += " (" + std::to_string(error) + " - " + std::strerror(error) + ")";
        m_errors->add(line.c_str());
      }
    }
    dropped.print("File: %s (%s)", path.c_str(), outcome);
    if (m_verbosity >= 3) log("- %s", line.c_str());
    if (ui) ui->addProgressDetail(line.c_str(), flush);
  });
  if (wildcards) {
    const PXML& document = *m_description;
    const int32_t list = document.findNextByName("UninstallWildcards", -1);
    if (list > 0) {
      KUtils::Table<int32_t> children;
      document.getChildren(list, children);
      for (int32_t i = 0; i < children.count(); ++i) {
        const int32_t node = children[i];
        const char* pattern = document.getNode(node).getText();
        if (pattern == nullptr || !nodeConditionHolds(node)) continue;
        const std::string dest = correctPath(expandedAttribute(node, "Dest"));
        const bool deleteDirs = document.getAttribute(node, "DeleteDirs") != nullptr && attributeHolds(node, "DeleteDirs");
        if (!dest.empty()) InstallerFileUtils::deleteFilesRecursive(dest.c_str(), pattern, deleteDirs);
        if (attributeHolds(node, "DeleteParentDirs")) {
          const KUtils::CharString nearest = InstallerFileUtils::findExistingParent(dest.c_str());
          if (nearest.ptr() && *nearest.ptr() != '\0' && std::strcmp(nearest.ptr(), "/") != 0)
            InstallerFileUtils::removeEmptyDirectoryChain(nearest.ptr());
        }
        if (ui) ui->addProgressDetail((dest + "/" + pattern).insert(0, "Delete: ").c_str(), n % 32 == 31);
      }
      if (ui) ui->addProgressDetail(nullptr, true);
    }
  }
  backwards(Kind::kDir, [&](const std::string& record) {
    const std::string body = afterFirstField(record);
    const int levels = std::atoi(body.c_str());
    std::string path = afterFirstField(body);
    if (path.empty() || levels <= 0) return;
    // At most the levels the installation created, never anything above
    // them; rmdir removes only empty directories and never follows a link.
    bool dirFailed = false;
    if (!KUtils::isPathSeparator(path.back())) path += '/';
    std::string current = path;
    const ConfinedTree* within = nullptr;
    for (const ConfinedTree* candidate : {&tree, &menus, &desktop})
      if (within == nullptr && candidate->contains(path)) within = candidate;
    for (int level = 0; level < levels; ++level) {
      while (!current.empty() && KUtils::isPathSeparator(current.back())) current.pop_back();
      if (current.empty()) break;
      // Climbing ends with the top of the tree; a folder the record names
      // outside every tree is refused.
      if (within == nullptr || !(within->contains(current) || within->isTop(current))) {
        if (level > 0) break;
        const std::string line = "Refused to remove " + current + ": not inside " + tree.prefix();
        m_errors->add(line.c_str());
        dirFailed = true;
        if (ui) ui->addProgressDetail(line.c_str(), false);
        break;
      }
      const int error = within->removeDirectory(current);
      const bool gone = error == 0 || (error == ENOENT && !within->exists(current));
      dropped.print("Dir: %s (%s)", current.c_str(), gone ? "ok" : "failed");
      if (ui) ui->keepResponsive();
      const std::string line = (gone ? "Remove " : "FAILED to remove ") + current;
      if (!gone) {
        m_errors->add(line.c_str());
        dirFailed = true;
      }
      if (ui) ui->addProgressDetail(line.c_str(), false);
      if (!gone) break;
      const size_t cut = current.find_last_of("/\\");
      if (cut == std::string::npos) break;
      current.erase(cut);
    }
    if (dirFailed) failed = true;
    if (m_verbosity >= 3)
      log("- %sRemoving director%s (levels: %d) : \"%s\"", dirFailed ? "FAILED " : "", levels > 1 ? "ies" : "y", levels,
          path.c_str());
  });
  if (ui) {
    ui->addProgressDetail(nullptr, true);
    ui->setProgress(100);
    ui->endFileInstall();
  }
  if (!data.records[Kind::kEnv].empty()) {
    if (ui) ui->setProgressTitle("Updating environment");
    broadcastEnvironmentChange();
  }
  if (failed) {
    if (ui) ui->setProgressTitle("There were errors during the uninstall.");
    setControlVariable(kUninstallError, "1");
  } else if (ui) {
    ui->setProgressTitle("The uninstall was successful.");
  }
  return failed ? -1 : 0;
}

void Installer::applyUninstallOverrides(Installer& uninstaller, const char* application) {
  const PXML& document = *m_description;
  for (int32_t node = -1; (node = nextAtPath("MorvoGroupInstallation/Installation/UninstallOverrides", node)) >= 0;) {
    if (!nodeConditionHolds(node)) continue;
    for (const int32_t child : childrenThatHold(node)) {
      if (const char* list = document.getAttribute(child, "AppList"); list != nullptr && application != nullptr) {
        bool listed = false;
        for (const std::string& name : splitText(list, ';')) listed = listed || strcasecmp(name.c_str(), application) == 0;
        if (!listed) continue;
      }
      const char* target = document.getNode(child).getText();
      if (std::strcmp(document.getNode(child).getName(), "Variable") != 0 || target == nullptr) continue;
      const char* from = document.getAttribute(child, "From");
      const char* source = from ? from : target;
      std::string predefined;
      KUtils::CharString value;
      if (getPredefinedVariable(source, predefined) != 2) {
        log("WARNING: Trying to override uninstall variable with a predefined one %s", source);
      } else if (!VariableManager::isStored(m_variables.getVariableString(source, value))) {
        log("WARNING: Trying to override uninstall variable with nonexisting variable name %s", source);
      } else {
        uninstaller.m_variables.setVariable(target, value.ptr() ? value.ptr() : "");
      }
    }
  }
}

int32_t Installer::integratedUninstall(Installer& child, InstallerUI* ui, const char* product, const char* logPath,
                                       bool ownProduct) {
  if (product == nullptr) return -1;
  child.setConsole(m_console, m_verbosity);
  child.m_graphical = m_graphical;
  child.m_variables.assign(m_variables, &child, m_console);
  log("Uninstalling \"%s\"", product);
  KUtils::CharString installLog;
  if (logPath != nullptr) {
    installLog = KUtils::CharString(cutText(logPath, kMaxPath).c_str());
    log("WARNING: Running integrated uninstallation with custom install log file: \"%s\"", installLog.ptr());
  } else if (getInstallLogPath(product, installLog)) {
    throw InstallerError("ERROR: Obtaining actionlog filename for \"%s\"", product);
  }
  // The copy below is this process's own file: the original is checked.
  if (!InstallerFileUtils::isTrustedFile(installLog.ptr()))
    throw InstallerError("ERROR: Install log \"%s\" is not a regular file that only its owner can change",
                         installLog.ptr());
  char temporary[InstallerFileUtils::kPathBufferSize];
  if (getTempFileName(temporary, sizeof temporary) != 0)
    throw InstallerError("ERROR: Unable to obtain temporary file for uninstall log of %s", product);
  struct TemporaryCopy {
    const char* path;
    ~TemporaryCopy() { InstallerFileUtils::deleteFileUtf8(path); }
  } copyOwner{temporary};
  if (!copyFile(installLog.ptr(), temporary))
    throw InstallerError("ERROR: Unable to copy temporary log file for uninstallation of %s", product);
  ErrorCode error;
  child.init(error, temporary, 0, kUninstallMode, kFromLogIntegrated);
  if (error) throw InstallerError("ERROR: Unable to initialize uninstaller object");
  child.setErrorsSummary(m_errors, false);
  child.initUninstall(ui, m_console);
  applyUninstallOverrides(child, product);
  bool halfRange = false;
  if ((m_modeFlags & kBackupFiles) && ownProduct) {
    char files[InstallerFileUtils::kPathBufferSize];
    char dirs[InstallerFileUtils::kPathBufferSize];
    if (getTempFileName(files, sizeof files) != 0)
      throw InstallerError("ERROR: Unable to obtain temporary file for files backup");
    if (getTempFileName(dirs, sizeof dirs) != 0) {
      InstallerFileUtils::deleteFileUtf8(files);
      throw InstallerError("ERROR: Unable to obtain temporary file for dirs backup");
    }
    if (backupLoggedFiles(ui, m_errors, m_console, files, dirs, temporary, child.m_copiedBackups)) {
      char name[512] = {};
      child.getFullName(name, sizeof name);
      m_uninstallBackups.push_back({name, files, dirs});
      for (CopiedBackup& copy : child.m_copiedBackups) m_copiedBackups.push_back(std::move(copy));
      child.m_copiedBackups.clear();
    } else {
      log("ERROR: Failed to create uninstall backup of files");
      InstallerFileUtils::deleteFileUtf8(files);
      InstallerFileUtils::deleteFileUtf8(dirs);
    }
    halfRange = true;
  } else {
    log("Skipping creation of uninstall backup file for \"%s\"", product);
  }
  return child.uninstallFromLog(ui, halfRange);
}

int32_t Installer::revertUninstallation(InstallerUI* ui) {
  log("Reverting uninstallation");
  if (m_uninstallBackups.empty() || (m_previousState == 0 && m_legacyCount < 1 && m_legacyLogCount < 1)) return 0;
  log("Unpacking backup of previous installation and legacy applications");
  int32_t unpacked = 0;
  for (const UninstallBackup& record : m_uninstallBackups)
    if (unpackBackup(ui, record, m_console)) unpacked = 1;
  for (const CopiedBackup& copy : m_copiedBackups) copyFile(copy.copy.c_str(), copy.original.c_str());
  return unpacked;
}

int32_t Installer::revertInstallation(InstallerUI* ui) {
  log("Reverting installation!");
  int32_t result = 1;
  char path[InstallerFileUtils::kPathBufferSize] = {};
  if (getInstallLogFile(path, sizeof path) == 0 && *path != '\0' && entryExists(path)) {
    if (const ErrorCode error = parseInstallationLog(path)) {
      log("%s", error.toString().ptr());
      result = error.getErrorCode(0);
    } else {
      log("Uninstalling current installation (Revert)");
      result = uninstallFromLog(ui, false);
    }
  }
  return result | revertUninstallation(ui);
}
