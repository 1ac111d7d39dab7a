#pragma once
// What an install engine holds (installer.h): its variables and logs, where
// its description came from and the description itself, the dialogs, file
// tables, languages and colours read from it, the earlier installations
// found, and the state of the running installation. Installer takes it as
// its own, as the engine's parts in description/, runs/, logs/ and machine/
// read and write it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "description/colour_theme.h"
#include "description/dialog_description.h"
#include "install_exchange_info.h"
#include "installer_definitions.h"
#include "logs/errors_summary.h"
#include "logs/installation_log.h"
#include "logs/installs_cleanup_log.h"
#include "machine/disk_space_evaluator.h"
#include "payload/decompress_manager.h"
#include "runs/backup_file.h"
#include "variable_manager.h"

class Installer;
class ParameterList;
class PConsole;
class PXML;

struct InstallerState : InstallerDefinitions {
  // What the engine's other parts and the tests read of it.
  int32_t initializationType() const { return m_initType; }
  uint8_t modeFlags() const { return m_modeFlags; }
  const std::string& installerPath() const { return m_installerPath; }
  int64_t payloadOffset() const { return m_payloadOffset; }
  const FileManager* fileManager() const { return m_fileManager.get(); }
  const PXML& description() const { return *m_description; }
  bool isElevated() const { return m_elevated; }
  const std::vector<ExcludedVariable>& excludedVariables() const { return m_excluded; }

  // The action log of the running installation (null between runs).
  PConsole* actionLog() const { return m_actionLog; }
  InstallsCleanupLog& installsCleanupLog() { return m_installsCleanup; }
  const std::vector<UninstallBackup>& uninstallBackups() const { return m_uninstallBackups; }
  bool installationFailed() const { return m_installationError; }

  ErrorsSummary* getErrorsSummary() { return m_errors; }

 protected:
  // Out of line, where the types held by pointer are complete.
  explicit InstallerState(bool elevated);
  ~InstallerState();

  VariableManager m_variables;
  PConsole* m_console = nullptr;
  int32_t m_verbosity = 0;

  int32_t m_initType = kFromPayload;
  uint8_t m_modeFlags = kBackupFiles;
  std::string m_installerPath;
  std::string m_installerDirectory;
  int64_t m_payloadOffset = 0;
  std::unique_ptr<FileManager> m_fileManager;
  std::unique_ptr<PXML> m_description;
  InstallationLogData m_logData;
  int32_t m_graphical = 0;
  const bool m_elevated;
  bool m_unpackOnly = false;
  std::vector<DialogDescription> m_dialogs;
  bool m_hasExitConfirmation = false;
  DialogDescription m_exitConfirmation;
  std::vector<FileSetInfo> m_fileSets;
  std::vector<FileInfo> m_files;
  std::string m_ownAlias;
  std::vector<std::unique_ptr<Installer>> m_embedded;
  std::string m_unpackDirectory;
  std::string m_unpackBound;  // empty: m_unpackDirectory
  const ParameterList* m_commandLine = nullptr;
  std::array<std::string, kControlVariableCount> m_controlVariables;
  std::vector<ExcludedVariable> m_excluded;
  int32_t m_previousState = 0;
  int32_t m_legacyCount = 0;
  int32_t m_legacyLogCount = 0;
  int32_t m_externalLegacyCount = 0;
  bool m_previousHandled = false;
  std::vector<PreviousInstallation> m_previousInstallations;
  std::atomic<int32_t> m_state{0};
  UIConfiguration m_uiConfiguration;
  DiskSpaceEvaluator m_diskSpace{m_variables};
  bool m_hasLocalization = false;
  ColourTheme m_theme;
  bool m_hasColourTheme = false;
  bool m_customColours = false;
  int32_t m_defaultLanguage = -1;
  std::vector<Language> m_languages;
  int32_t m_appliedLanguage = -1;
  PConsole* m_actionLog = nullptr;
  InstallsCleanupLog m_installsCleanup;
  bool m_previousUninstallRan = false;
  bool m_preUninstallStep = false;
  bool m_preUninstallActions = false;
  bool m_installationError = false;
  bool m_postInstallDone = false;
  std::vector<UninstallBackup> m_uninstallBackups;
  std::vector<CopiedBackup> m_copiedBackups;
  // Installed applications' descriptions by application name.
  std::unordered_map<std::string, std::unique_ptr<PXML>> m_installedDescriptions;
  std::unique_ptr<ErrorsSummary> m_ownedErrors = std::make_unique<ErrorsSummary>();
  ErrorsSummary* m_errors = m_ownedErrors.get();
};
