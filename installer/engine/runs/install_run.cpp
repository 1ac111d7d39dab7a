// The installation run: the files of the enabled file sets, each change in
// the action log, then the system steps. A run whose file loop fails undoes
// its own changes from its temporary log and backup and publishes neither.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "payload/checksum_trailer.h"
#include "runs/confined_tree.h"
#include "console_log.h"
#include "installer.h"
#include "installer_error.h"
#include "logs/installation_log.h"
#include "installer_file_utils.h"
#include "installer_ui.h"
#include "kutils/files/path_text.h"
#include "changes/replacement_file.h"
#include "system/system_dirs.h"
#include "text_utils.h"

using KUtils::ErrorCode;

namespace {

// Runs an installation or, in unpack-only mode, writes the files below one folder. installFiles
// opens a temporary action log and backup, lets installFileRecords extract and write the files,
// and then runs the system steps, whose failures are collected as bits. Both temporary files have
// to be closed before they are used again: they are published under their final names, or after a
// failed file loop they feed the roll-back. In unpack-only mode no system step runs, nothing is
// published and embedded installations are unpacked by the same method.
constexpr int64_t kMaxInstalledSize = 2147483647;
constexpr int64_t kCompareLimit = 1073741824;
constexpr int64_t kSmallExpansionLimit = 8192;

// `console` goes to the log when a step starts. `status` is the title in the user interface and
// returns in the error text if the step fails.
struct StepInfo {
  const char* status;
  const char* console;
};
// The index is the number installFiles passes to its step helper and the bit it sets in
// stepErrors. The order here, the calls there and the loop bound of 6 in the error report have to
// change together.
constexpr StepInfo kSteps[] = {
    {"Updating environment variables", "Updating environment variables"},
    {"Updating .ini files", "Updating INI files"},
    {"Modifying files", "Modifying files"},
    {"Creating shortcuts", "Creating shortcuts"},
    {"Updating Firewall", "Updating firewall rules"},
    {"Running additional installations", "Performing additional installations"},
};

// 16 bytes give 32 digits, and the 33rd character is the terminating NUL.
std::string hex(const uint8_t digest[16]) {
  char text[33];
  bytesToHex(text, sizeof text, digest, 16);
  return text;
}

// A Windows destination ("C:\..." or "\\server\...") names nothing here: it
// would otherwise become a folder "C:" below the working folder.
bool isForeignPath(const std::string& path) {
  // The colon test does not look at the first character, so a relative name such as a:b is refused
  // as well.
  return (path.size() >= 2 && path[1] == ':') ||
         (path.size() >= 2 && KUtils::isPathSeparator(path[0]) && KUtils::isPathSeparator(path[1]));
}

// The MD5 of the file at `path` when it is a regular file below the size
// limit; `exists` tells whether anything is there.
bool existingDigest(const std::string& path, bool& exists, uint8_t digest[16], int64_t& size) {
  struct stat st {};
  // lstat looks at a link itself: it exists but is no regular file, so the result is false and the
  // caller treats the target as different.
  exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists || !S_ISREG(st.st_mode) || st.st_size >= kCompareLimit) return false;
  size = st.st_size;
  int64_t read = 0;
  char* buffer = nullptr;
  if (InstallerFileUtils::readFileBuf(path.c_str(), &read, &buffer)) return false;
  md5Buffer(buffer, read, digest);
  std::free(buffer);
  // The number of bytes read replaces the size from lstat, so that size and digest describe the
  // same data even if the file changed in between.
  size = read;
  return true;
}

}  // namespace

// Handles the files in the order of m_files and goes on after a failure, so the log names each
// refused file while `firstError` keeps the text of the first. One failure is enough to make the
// result false. `backup` is null in unpack-only mode, and existing files are then not backed up.
bool Installer::installFileRecords(InstallerUI* ui, PConsole& actionLog, BackupFile* backup,
                                   std::string& firstError) {
  bool ok = true;
  auto fail = [&](std::string text) {
    log("%s", text.c_str());
    if (firstError.empty()) firstError = std::move(text);
    ok = false;
  };
  // Unpack-only: nothing is written outside the unpack folder, whatever a
  // destination's variables, absolute parts or ".." parts make of it, and
  // folders and files are reached from the outermost unpack folder (an
  // embedded installation's host's) without following links, so a link
  // inside the folder leads nowhere else.
  std::optional<ConfinedTree> unpackTree;
  std::optional<ConfinedTree> unpackWalk;
  if (m_unpackOnly) {
    // An installation without an outer bound is its own outermost one, so its unpack folder
    // becomes the bound.
    const std::string& bound = m_unpackBound.empty() ? m_unpackDirectory : m_unpackBound;
    int made = 0;
    (void)InstallerFileUtils::createDirectories((bound + "/").c_str(), &made);
    unpackTree.emplace(m_unpackDirectory);
    unpackWalk.emplace(bound);
  }
  const auto outsideUnpackFolder = [&](const std::string& path) {
    // Without an unpack tree nothing counts as outside, which leaves ordinary installations
    // unrestricted. The unpack folder itself is allowed along with what lies in it.
    return unpackTree && !unpackTree->contains(path) && !unpackTree->isTop(path);
  };
  int32_t previousSet = -1;
  const int32_t count = int32_t(m_files.size());
  for (int32_t i = 0; i < count; ++i) {
    const FileInfo& file = m_files[size_t(i)];
    if (file.dest.empty()) continue;
    const FileSetInfo& set = m_fileSets[size_t(file.fileSetIndex)];
    // Conditions and installSkip belong to an installation. Unpacking disregards them and asks
    // zipSkip alone.
    if (!m_unpackOnly) {
      if (!file.condition.empty() && m_variables.evaluateCondition(file.condition.c_str()) <= 0) continue;
      if (!set.condition.empty() && m_variables.evaluateCondition(set.condition.c_str()) <= 0) continue;
      if (set.installSkip) continue;
    } else if (set.zipSkip) {
      continue;
    }
    // The variables have to be set before the destinations of this set are expanded. Neighbouring
    // files of one set share the setting; coming back to a set after another one sets them again.
    if (m_unpackOnly && file.fileSetIndex != previousSet) {
      for (const auto& [variable, value] : set.zipPathVariables) {
        // Brackets and blanks are dropped, so [ DATA_DIR ] and DATA_DIR name the same variable.
        std::string name;
        for (const char* c = variable.ptr() ? variable.ptr() : ""; *c; ++c)
          if (*c != '[' && *c != ']' && *c != ' ' && *c != '\t') name += *c;
        if (name.empty()) {
          log("ERROR: Empty ZipPathVar is not allowed");
          continue;
        }
        char current[8];
        // What matters is the sign of the result, negative for an undefined variable. The text in
        // the short buffer is not used.
        if (m_variables.getVariable(name.c_str(), current, sizeof current) < 0) {
          log("ERROR: ZipPathVar %s is not defined as an installer variable", name.c_str());
          continue;
        }
        std::string_view rest(value.ptr() ? value.ptr() : "");
        while (!rest.empty() && KUtils::isPathSeparator(rest.front())) rest.remove_prefix(1);
        // The value is taken relative to the unpack folder, even when it begins with a separator:
        // /data under /tmp/u gives /tmp/u/data.
        const KUtils::CharString joined = KUtils::joinPath(m_unpackDirectory.c_str(), std::string(rest).c_str());
        m_variables.setVariable(name.c_str(), joined.ptr());
      }
    }
    previousSet = file.fileSetIndex;

    char expanded[InstallerFileUtils::kPathBufferSize] = {};
    const int needed = m_variables.expandExpression(file.dest.c_str(), expanded, sizeof expanded, false);
    // A result above the buffer size means the path was cut, and a cut path would put the file
    // into a different folder.
    if (needed <= 0 || needed > int(sizeof expanded)) {
      fail("ERROR: Expanding full destination of a file: " + file.dest + " (alias: " + file.alias + ")");
      continue;
    }
    if (isForeignPath(expanded)) {
      fail(std::string("ERROR: The destination is not a path of this system: ") + expanded + " (alias: " +
           file.alias + ")");
      continue;
    }
    // The folder and the name go into DIR and FILE records of the log: a
    // line break would let the rest of the path read as a record of its own,
    // which an uninstallation or a roll-back then carries out.
    if (InstallationLog::breaksLine(expanded) || InstallationLog::breaksLine(file.fileName)) {
      fail("ERROR: The destination of a file holds a line break or TAB (alias: " + file.alias + ")");
      continue;
    }
    // The normalized form is the one that is checked, created and logged, so these cannot disagree
    // about the folder.
    const std::string directory = KUtils::normalizePath(expanded).ptr();
    if (outsideUnpackFolder(directory)) {
      fail("ERROR: The destination " + directory + " is not inside the unpack folder " + m_unpackDirectory +
           " (alias: " + file.alias + ")");
      continue;
    }
    int created = 0;
    std::string blocked;
    if (unpackWalk) {
      // ELOOP and ENOTDIR come from one part of the path, which `blocked` names; the message then
      // points to that part instead of giving the general system text.
      if (const int error = unpackWalk->makeDirectories(directory, created, blocked); error != 0) {
        fail("ERROR: Could not create the directory " + directory + ": " +
             (error == ELOOP || error == ENOTDIR ? blocked + " is a link or no folder" : std::strerror(error)) +
             " (alias: " + file.alias + ")");
        continue;
      }
    } else if (InstallerFileUtils::createDirectories((directory + "/").c_str(), &created) != 0) {
      fail("ERROR: Could not create the directory " + directory);
      continue;
    }
    // Comes ahead of the FILE record of what goes into the folder, and is written even if that
    // file fails later, because the folder exists from here on.
    if (created > 0) actionLog.print("DIR\t%d\t%s/", created, directory.c_str());
    KUtils::CharString joined;
    if (const ErrorCode error = InstallerFileUtils::joinPayloadPath(directory.c_str(), file.fileName.c_str(), joined)) {
      fail(std::string("ERROR: ") + error.toString().ptr());
      continue;
    }
    std::string path = joined.ptr();
    if (file.stripExeExt) {
      // The name is shortened in place, which leaves the length of the string unchanged. Without
      // the resize the remains behind the NUL would go into the paths built from it.
      stripFileExtension(path.data());
      path.resize(std::strlen(path.c_str()));
    }
    if (ui) ui->setDestinationText(path.c_str());

    bool exists = false;
    uint8_t oldDigest[16] = {};
    int64_t oldSize = -1;
    // Has to run before the write: afterwards neither the old digest nor the fact that something
    // was there could be found out. It also decides between OVER and CREATE in the record below.
    const bool compared = existingDigest(path, exists, oldDigest, oldSize);
    // Printed before the data is extracted, so the record is in the log whatever happens to the
    // file afterwards. A file whose log mode lacks kUninstall gets none.
    if (file.logMode & LogMode::kUninstall) actionLog.print("FILE\t%s\t%s", exists ? "OVER" : "CREATE", path.c_str());
    if (file.logMode & LogMode::kCleanup) m_installsCleanup.addFile(path.c_str());

    ErrorCode error;
    uint64_t size = 0;
    void* buffer = nullptr;
    uint8_t digest[16] = {};
    if (!m_fileManager) {
      error = ErrorCode("Installer::installFiles", -1, "No payload is open");
    } else {
      m_fileManager->extractFileWithDigest(error, file.alias.c_str(), &size, &buffer, digest);
    }
    // Owns the extracted buffer from here, so each of the `continue` statements below releases it
    // too.
    std::unique_ptr<char, decltype(&std::free)> data(static_cast<char*>(buffer), &std::free);
    if (error && error.getErrorCode(0) == 2) {
      // An empty payload entry is an empty file.
      error = ErrorCode();
      size = 0;
      // The comparison with the existing file and the log lines below need a digest for this case
      // as well.
      md5Buffer("", 0, digest);
    } else if (error) {
      // A code below 1 means the alias is not in the payload, which okIfMissing lets pass without
      // an error. Higher codes are failed decompressions and count as failures in spite of the
      // WARNING in their text. No file is written in either case.
      if (error.getErrorCode(0) < 1) {
        if (!file.okIfMissing)
          fail("ERROR: File missing from the compressed cabinet! (alias: " + file.alias +
               ", error: " + error.toString().ptr() + ")");
      } else {
        fail("WARNING: Internal decompress error (alias: " + file.alias + ", code: " +
             std::to_string(error.getErrorCode(0)) + ", full-error: " + error.toString().ptr() + ")");
      }
      continue;
    } else {
      // The data must be what was packed: a damaged payload installs nothing.
      uint8_t actual[16];
      md5Buffer(data.get(), int64_t(size), actual);
      if (std::memcmp(actual, digest, 16) != 0) {
        fail("ERROR: The data of alias " + file.alias + " does not match its checksum");
        continue;
      }
    }
    if (int64_t(size) > kMaxInstalledSize) {
      fail("ERROR: File too big to be installed (size: " + std::to_string(size) + ").");
      continue;
    }
    // The digests are compared last, once the sizes agree. A target that is no regular file, is
    // too large to compare or could not be read counts as different.
    const bool differs = !exists || !compared || oldSize != int64_t(size) || std::memcmp(oldDigest, digest, 16) != 0;
    bool fileFailed = false;
    // Takes a copy of the old file, so it has to come before the replacement below. If it fails,
    // fileFailed suppresses the write and the old file stays.
    if (!m_unpackOnly && exists && differs && file.backupExisting && backup != nullptr) {
      if (ui) ui->keepResponsive();
      const ErrorCode added =
          backup->addFile(path.c_str(), InstallerFileUtils::kMaxPathLength, backupChecksum(data.get(), int64_t(size)), true);
      const std::string line = added ? "FAILED to back up " + path + ": " + added.toString().ptr() : "Back up " + path;
      if (added) {
        m_errors->add(line.c_str());
        fail(line);
        fileFailed = true;
      }
      if (ui) ui->addProgressDetail(line.c_str(), i % 32 == 31);
    }
    const char* content = data.get() ? data.get() : "";
    std::string expandedContent;
    // Applies to packed sizes from 1 to 8191 bytes; a larger file is installed as packed even with
    // the flag set. The result has its own limit: a needed size of 8192 passes and 8193 fails.
    if (!m_unpackOnly && file.expandVarsInFile && size >= 1 && int64_t(size) < kSmallExpansionLimit) {
      expandedContent.assign(size_t(kSmallExpansionLimit), '\0');
      const int needed =
          m_variables.expandExpression(content, expandedContent.data(), int(kSmallExpansionLimit), false);
      // A cut expansion would install a short file as if it were whole.
      if (needed <= 0 || needed > kSmallExpansionLimit) {
        fail("ERROR: Expanding the variables of file \"" + path + "\" failed or outgrew " +
             std::to_string(kSmallExpansionLimit) + " bytes");
        fileFailed = true;
      }
      expandedContent.resize(std::strlen(expandedContent.c_str()));
      content = expandedContent.data();
      // From here on size and content describe the expanded text, while `digest` remains that of
      // the packed data, also in the log line below.
      size = expandedContent.size();
    }
    // An expanded file is written even when `differs` is false, because that comparison was made
    // with the packed text and not with the expanded one.
    if (!fileFailed && (differs || !expandedContent.empty())) {
      // Written beside the target and renamed over it: a running program
      // keeps its old file, and a failed write leaves the target as it was.
      // Unpacking writes through the folder opened without links.
      const std::optional<ConfinedTree::Parent> parent =
          unpackWalk ? unpackWalk->openParent(path) : std::optional<ConfinedTree::Parent>();
      ReplacementFile out(parent ? parent->throughDescriptor() : path, file.executable ? 0755 : 0644);
      // Each call runs after the one before it succeeded, so an incomplete write is not committed.
      const bool written = out.isOpen() && out.write(content, size_t(size)) && out.commit();
      if (!written) {
        if (m_verbosity > 2) log("- ERROR: Failed creating file \"%s\" (iores: %s)", path.c_str(), std::strerror(errno));
        fail("ERROR: Failed creating file \"" + path + "\"");
        fileFailed = true;
      } else if (m_verbosity > 2) {
        log("+ Creating file \"%s\" (size: %lld, MD5: %s)", path.c_str(), static_cast<long long>(size),
            hex(digest).c_str());
      }
    } else if (!fileFailed && m_verbosity > 2) {
      log("= Skipping file \"%s\", because it exists and is the same file. (size: %lld, MD5: %s)", path.c_str(),
          static_cast<long long>(size), hex(digest).c_str());
    }
    // Also reached by a file skipped as identical, which counts as installed like a written one.
    if (!fileFailed) onFileInstalled(path.c_str(), file);
    if (ui) {
      // Index 50 of 200 files gives 25, and the last one gives 99; installFiles sets 100 itself.
      // The 64-bit product matters for an index above 21474836, where an int would overflow.
      ui->setProgress(int(int64_t(i) * 100 / count));
      std::string line = fileFailed ? "FAILED to " : "";
      line += exists ? "Overwrite " : "Create ";
      line += path;
      if (fileFailed) m_errors->add(line.c_str());
      ui->addProgressDetail(line.c_str(), i % 32 == 31);
    }
  }
  return ok;
}

// Returns 0 on success and -1 on failure. Early returns leave before a file is installed; after
// that one path runs through to the end, with `failed` collecting errors on the way, so that the
// log is closed, published or undone, and the temporary files are deleted in one place.
int32_t Installer::installFiles(InstallerUI* ui) {
  if (ui != nullptr) {
    const char* name = ui->className();
    log("Installer UI implementation is %s", name ? name : "<unspecified>");
  } else {
    log("No installer UI specified");
  }
  if (m_verbosity > 1) m_variables.dumpVariables();
  if (!m_previousUninstallRan && !m_unpackOnly) {
    // An error thrown while earlier installations are removed is logged, and this installation
    // goes on regardless.
    try {
      uninstallPreviousInstallations(ui);
    } catch (const GenericError& error) {
      log("%s", error.getMessage());
    }
  }
  // The log's first two lines and its PREFIX record: a line break in any
  // would shift every line after it and make records of the rest.
  char xmlPath[InstallerFileUtils::kPathBufferSize] = {};
  getUninstallXmlFile(xmlPath, sizeof xmlPath);
  char backupPath[InstallerFileUtils::kPathBufferSize] = {};
  getInstallBackupFile(backupPath, sizeof backupPath);
  if (InstallationLog::breaksLine(xmlPath) || InstallationLog::breaksLine(backupPath) ||
      InstallationLog::breaksLine(getInstallPrefix())) {
    log("ERROR: The uninstall description, backup path or install prefix holds a line break or TAB");
    return -1;
  }
  char tempLog[InstallerFileUtils::kPathBufferSize];
  if (getTempFileName(tempLog, sizeof tempLog) != 0) {
    log("ERROR: Obtaining temp filename for install temp log!");
    return -1;
  }
  PFileConsole actionLog;
  if (actionLog.open(tempLog, PFileStream::ModeCreateAlways)) {
    InstallerFileUtils::deleteFileUtf8(tempLog);
    log("ERROR: Obtaining temp filename for install temp log!");
    return -1;
  }
  actionLog.flags = 0;
  char tempBackup[InstallerFileUtils::kPathBufferSize];
  if (getTempFileName(tempBackup, sizeof tempBackup) != 0) {
    log("ERROR: Obtaining temp filename for install temp backup!");
    // An early return at this point has to close and delete the temporary log itself, as it does
    // not reach the cleanup at the end.
    actionLog.close();
    InstallerFileUtils::deleteFileUtf8(tempLog);
    return -1;
  }
  BackupFile backup;
  // A failure does not end the run here; backup.failed() is asked after the file loop.
  if (!m_unpackOnly && backup.openForWrite(tempBackup) != 0) log("ERROR: Could not create the backup file %s", tempBackup);
  actionLog.print("%s", xmlPath);
  actionLog.print("%s", backupPath);
  writeLogVariables(actionLog);
  InstallationLog::writePrefix(actionLog, getInstallPrefix());
  // Points to a local object and therefore has to be null again before this method returns.
  m_actionLog = &actionLog;
  if (ui) ui->beginFileInstall();
  if (m_unpackOnly) {
    // Made absolute, so that every destination resolves inside it.
    char cwd[InstallerFileUtils::kPathBufferSize];
    std::string root = m_unpackDirectory;
    if (!KUtils::isAbsolutePath(root.c_str()) && ::getcwd(cwd, sizeof cwd) != nullptr)
      root = KUtils::joinPath(cwd, root.c_str()).ptr();
    m_unpackDirectory = KUtils::normalizePath(root.c_str()).ptr();
    if (!m_unpackBound.empty() && !KUtils::isAbsolutePath(m_unpackBound.c_str()) &&
        ::getcwd(cwd, sizeof cwd) != nullptr)
      m_unpackBound = KUtils::joinPath(cwd, m_unpackBound.c_str()).ptr();
    if (!m_unpackBound.empty()) m_unpackBound = KUtils::normalizePath(m_unpackBound.c_str()).ptr();
    std::vector<VariableEntry> variables;
    m_variables.copyVariables(variables);
    // Each variable now stands for the unpack folder: with /tmp/u, a destination made of a
    // variable and /bin becomes /tmp/u/bin. This has to come before installFileRecords, which then
    // gives the ZipPathVar variables of a file set their own subfolders.
    for (const VariableEntry& variable : variables)
      m_variables.setVariable(variable.name.c_str(), m_unpackDirectory.c_str());
  }

  std::string firstError;
  // The backup is asked after a loop without failures. firstError is still empty then, which is
  // how the next line knows that the backup is the cause.
  const bool filesOk = installFileRecords(ui, actionLog, m_unpackOnly ? nullptr : &backup, firstError) &&
                       (m_unpackOnly || !backup.failed());
  if (!filesOk && firstError.empty()) firstError = "ERROR: The backup file could not be written";
  // Kept apart from filesOk: embedded installations and system steps can still set `failed`, but
  // the roll-back depends on the file loop and backup alone.
  bool failed = !filesOk;
  // An unpack-only run has no finish page: its first refusal is the reason
  // the front-end gives beside its error.
  if (m_unpackOnly && !filesOk) m_errors->add(firstError.c_str());
  if (m_unpackOnly) {
    for (const auto& embedded : m_embedded) {
      if (!embedded->m_unpackOnly) continue;
      log("Unpacking embedded installation with alias: %s",
          embedded->m_ownAlias.empty() ? "<empty>" : embedded->m_ownAlias.c_str());
      // Runs this whole method for the embedded installation, with its own temporary log. A
      // failure marks this run as failed but does not keep the remaining ones from being unpacked.
      if (embedded->installFiles(ui) != 0) failed = true;
    }
  }
  if (ui) ui->addProgressDetail(nullptr, true);
  log("Main installation complete, error=%i", int(failed));
  // If the user interface ignores errors, nothing is undone: the steps still run and the log is
  // published, so what did get installed can be uninstalled.
  const bool rollBack = !filesOk && !m_unpackOnly && (ui == nullptr || ui->ignoresErrors() == 0);
  uint32_t stepErrors = 0;
  if (!m_unpackOnly && !rollBack) {
    // Sets one bit per failed step and goes on with the next. If steps 1 and 3 fail, the INI files
    // and the shortcuts, stepErrors is 2 + 8 = 10.
    auto step = [&](int bit, auto&& run) {
      log("%s", kSteps[bit].console);
      if (ui) ui->setProgressTitle(kSteps[bit].status);
      if (run() != 0) stepErrors |= 1u << bit;
    };
    step(0, [&] { return updateEnvironmentVariables(actionLog, ui); });
    step(1, [&] { return updateIniFiles(actionLog, ui); });
    step(2, [&] { return installModifyFiles(actionLog, ui); });
    step(3, [&] { return createShortcuts(actionLog, ui); });
    step(4, [&] { return updateFirewall(actionLog, ui); });
    step(5, [&] { return runActions("AdditionalInstall", ui); });
    log("error=%i, additionalErrors=%i", int(failed), int(stepErrors));
    if (stepErrors != 0) failed = true;
    // Comes after the steps, because updateEnvironmentVariables adds names to m_installsCleanup
    // just as the file loop adds paths.
    updateCleanupLog();
  }
  if (ui) {
    ui->setProgress(100);
    ui->endFileInstall();
    ui->addProgressDetail(nullptr, true);
    ui->setProgressTitle(failed ? (m_unpackOnly ? "There were errors during the unpacking."
                                                : "There were errors during the installation.")
                                : (m_unpackOnly ? "The unpacking was successful." : "The installation was successful."));
  }
  m_actionLog = nullptr;
  // Log and backup are closed before they are parsed, renamed or copied below, so that buffered
  // data is in the files by then.
  actionLog.close();
  if (backup.close() != 0) {
    log("ERROR: Could not complete the backup file %s", tempBackup);
    // After an earlier failure the run is already marked, and an unpack-only run opened no backup,
    // so neither adds a message here.
    if (!failed && !m_unpackOnly) {
      failed = true;
      m_errors->add("ERROR: Could not complete the backup file");
    }
  }
  // With ignored errors neither the control variable nor m_installationError is set, although the
  // method still returns -1.
  if (!failed) {
    log("No errors occurred.");
  } else if (ui != nullptr && ui->ignoresErrors() != 0) {
    log("There were errors but UI was set to ignore errors");
  } else {
    log("WARNING: An error ocurred during installation");
    for (int bit = 0; bit < 6; ++bit) {
      if (!(stepErrors & (1u << bit))) continue;
      log("ERROR: Encountered an error during %s", kSteps[bit].status);
      m_errors->add((std::string("Error during: ") + kSteps[bit].status).c_str());
    }
    setControlVariable(kInstallError, "1");
    m_installationError = true;
  }
  if (rollBack) {
    // Nothing of a failed file loop stays: its changes are undone from the
    // temporary log and backup, and neither is published.
    log("Reverting the changes of the failed installation: %s", firstError.c_str());
    InstallationLogData written;
    if (const ErrorCode error = InstallationLog::parse(tempLog, written)) {
      log("ERROR: %s", error.toString().ptr());
    } else {
      // Needs both temporary files, closed but not yet deleted, which fixes its place between the
      // two close calls and the deletions at the end.
      undoLoggedChanges(nullptr, written, tempBackup, false, false);
    }
    m_errors->add(("Installation reverted: " + firstError).c_str());
  }
  if (failed && !(ui != nullptr && ui->ignoresErrors() != 0) && ui) m_errors->show(ui, "Encountered errors during installation:");
  // Failed system steps do not prevent publishing: the files and the steps that worked stay, and
  // the log is what an uninstallation goes by.
  if (!m_unpackOnly && !rollBack) {
    char finalLog[InstallerFileUtils::kPathBufferSize] = {};
    getInstallLogFile(finalLog, sizeof finalLog);
    if (*finalLog != '\0') {
      // The old log is removed first, then the rename is tried and after it a copy, since a rename
      // cannot cross from one file system to another.
      InstallerFileUtils::deleteFileUtf8(finalLog);
      // Without its log the installation cannot be uninstalled: a failure.
      if (InstallerFileUtils::renameFile(tempLog, finalLog) != 0 && !copyFile(tempLog, finalLog)) {
        log("ERROR: Could not write the installation log %s", finalLog);
        m_errors->add((std::string("FAILED to write the installation log ") + finalLog).c_str());
        failed = true;
      }
    }
    char finalBackup[InstallerFileUtils::kPathBufferSize] = {};
    getInstallBackupFile(finalBackup, sizeof finalBackup);
    if (*finalBackup != '\0' && !copyFile(tempBackup, finalBackup)) {
      log("ERROR: Could not write the backup file %s", finalBackup);
      m_errors->add((std::string("FAILED to write the backup file ") + finalBackup).c_str());
      failed = true;
    }
  }
  // After a successful rename there is no temporary log left to delete; after a copy, a roll-back
  // or an unpacking this removes it.
  InstallerFileUtils::deleteFileUtf8(tempLog);
  InstallerFileUtils::deleteFileUtf8(tempBackup);
  return failed ? -1 : 0;
}
