#pragma once
// The install engine: where its install description comes from (payload or
// installation log), the description's readers behind the front-ends'
// exchange operations (install_exchange_info.h), the initialisation sequence run before the first
// dialog, the variable exclusion list and the installation log.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "description/colour_theme.h"
#include "payload/decompress_manager.h"
#include "description/dialog_description.h"
#include "machine/disk_space_evaluator.h"
#include "logs/errors_summary.h"
#include "payload/file_sets.h"
#include "runs/backup_file.h"
#include "logs/installation_log.h"
#include "system/instruction_sets.h"
#include "logs/installs_cleanup_log.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "install_exchange_info.h"
#include "installer_definitions.h"
#include "installer_state.h"
#include "platform_operations.h"
#include "text_utils.h"
#include "description/trigger_entry.h"
#include "variable_manager.h"

class ConfinedTree;
class InstallerUI;
class ParameterList;
struct ExtendedRunParams;
struct FirewallPortRequest;
struct RunningAppsQuery;
class PConsole;
class PXML;

class Installer : public InstallExchangeInfo,
                  public PredefinedVariablesCallback,
                  public InstallerPlatformOperations,
                  public InstallerState {
 public:
  explicit Installer(bool elevated);
  ~Installer() override;
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // Start-up.
  void init(KUtils::ErrorCode& error, const char* path, int64_t offset, uint8_t modeFlags, int32_t type);
  void unpackAndParseXML(KUtils::ErrorCode& error);
  int32_t initInstallerData();
  void initExcludedVariables();
  bool isVariableIncluded(const char* name, int32_t bits) const;
  const char* getControlVariableName(int32_t index) const;
  // 1 without an InstallerControlVariables element, else 0.
  int32_t readControlVariableNames();
  void setConsole(PConsole* console, int32_t verbosity);
  void setGraphicalFrontEnd(int32_t graphical) { m_graphical = graphical; }
  void setCommandLine(const ParameterList* list) { m_commandLine = list; }
  // Puts the engine into unpack mode: it only unpacks into `directory`,
  // reached from `bound` (an embedded installation's: its host's unpack
  // folder; else `directory` itself) without following links.
  void setUnpackDirectory(const char* directory, const char* bound = nullptr);
  // Extracts a payload file into memory.
  void extractAliasData(KUtils::ErrorCode& error, const char* alias, HeapBlock& data);

  // File sets and payload files by alias.
  // Fills the file-set and file tables from the description; always 0.
  int32_t parseFileSets();
  const std::vector<FileSetInfo>& fileSets() const { return m_fileSets; }
  const std::vector<FileInfo>& files() const { return m_files; }
  KUtils::ErrorCode GetAliasData(const char* alias, HeapBlock& data) override;
  int32_t getAliasDestination(const char* alias, char* output, int32_t outputSize) override;
  // "installation/file" reaches the embedded installation of that alias;
  // `entryInfo` and `usedInstaller` may be null.
  KUtils::ErrorCode getFileFromAlias(const char* alias, HeapBlock& data, ::FileInfo* entryInfo,
                                     Installer** usedInstaller);
  // Writes the payload file of `alias` into `destinationDirectory`; the path
  // written. Throws InstallerError.
  std::string createFileFromAlias(const char* alias, const char* destinationDirectory, bool expandVariables,
                                  bool stripExtension, int mode);
  // Embedded installations, owned by this engine and found by their alias.
  void addEmbeddedInstaller(std::unique_ptr<Installer> installer);
  Installer* findEmbeddedInstaller(std::string_view alias) const;
  void setOwnAlias(const char* alias) { m_ownAlias = alias ? alias : ""; }
  const std::string& ownAlias() const { return m_ownAlias; }

  // Description readers.
  int32_t getProductDescription() const;
  int32_t readUIConfiguration();
  std::optional<std::string> getGlobalSetting(const char* name) const;

  // Exchange operations.
  int32_t getFullName(char* buffer, int32_t size) override;
  int32_t getTitle(char* buffer, int32_t size) override;
  int32_t getMajorVersion(char* buffer, int32_t size) override;
  int32_t getFullVersion(char* buffer, int32_t size) override;
  int32_t getWebsite(char* buffer, int32_t size) override;
  int32_t getSupportEmail(char* buffer, int32_t size) override;
  int32_t getInstallLogFile(char* buffer, int32_t size) override;
  int32_t getInstallBackupFile(char* buffer, int32_t size) override;
  int32_t getUninstallCommand(char* buffer, int32_t size) override;
  int32_t getUninstallXmlFile(char* buffer, int32_t size) override;
  int32_t getHelpUrl(char* buffer, int32_t size) override;
  int32_t getPreviousInstallationState() override { return m_previousState; }
  bool isUninstallMode() override { return (m_modeFlags & kUninstallMode) != 0; }
  void getAbortMessage(KUtils::CharString& text, int32_t kind, int32_t& skip) override;
  void getLanguageNames(std::vector<std::string>& names) override;
  int32_t getLanguageId() override;
  bool setLanguageId(int32_t id) override;
  // The override when set, else the running program's folder with its separator.
  int32_t setInstallerDirectory(const char* path) override;
  int32_t getInstallerDirectory(char* buffer, int32_t size) override;
  int32_t setInstallerState(int32_t state) override;
  // Hands the description's splash image to a graphical front-end.
  void showSplashScreen(InstallerUI* ui);
  int32_t getInstallerState() override { return m_state.load(); }
  bool hasCustomColours() override { return m_customColours; }
  int32_t getThemeColour(int32_t index) override {
    return index >= 0 && index < ColourTheme::kColourCount ? m_theme.colours[size_t(index)] : ColourTheme::kUnset;
  }
  const ColourTheme& colourTheme() const { return m_theme; }
  const UIConfiguration* getUIConfiguration() override { return &m_uiConfiguration; }
  DiskSpaceEvaluator* getDiskSpaceTracker() override { return &m_diskSpace; }
  VariableManager* getVariableManager() override { return &m_variables; }

  // Default values: 0, or -1 when the document has no DefValues.
  int32_t readDefaultValues(const PXML& document);
  void applyVariableArguments();
  int32_t initDefaultValues();
  // Stores the material library's download folder for a description that
  // declares a variable for it.
  void offerMaterialLibraryFolder();
  // The tag text that declared `name` in the installed product's description.
  KUtils::ErrorCode getOldDefaultFromXml(const char* name, std::string& value);
  // Dialog readers: each appends what the dialog's element holds and
  // answers the number of records of that kind the dialog has afterwards.
  int32_t readButton(DialogDescription& dialog);
  int32_t readControl(DialogDescription& dialog);
  int32_t readField(DialogDescription& dialog);
  int32_t readTrigger(DialogDescription& dialog);
  // The record's own attributes; the empty record for a bad element.
  void readDialogAttributes(DialogDescription& dialog, int32_t element);
  // 0, or -1 without HasSubDialogs or a task list.
  int32_t readTaskList(DialogDescription& dialog, bool& fromTaskList);
  // The buttons of all sub-dialogs, or -1.
  int32_t readSubDialogs(DialogDescription& dialog);
  // The install (or uninstall) dialogs and the exit confirmation; 0 or -1.
  int32_t readDialogs(bool uninstall);
  // Fills the unset colours of a dialog, its sub-dialogs, controls, fields
  // and buttons from the colour theme.
  void applyDialogColours(DialogDescription& dialog);
  void applyButtonColours(ButtonDescription& button);

  const DialogDescription* getExitConfirmationDialog() override {
    return m_hasExitConfirmation ? &m_exitConfirmation : nullptr;
  }
  const DialogDescription* getDialog(int32_t dialog, int32_t sub) override;
  int32_t getDialogCount() override { return int32_t(m_dialogs.size()); }
  int32_t getDialogWidth(int32_t dialog) override;
  int32_t getDialogHeight(int32_t dialog) override;
  int32_t getSubDialogCount(int32_t dialog) override;
  int32_t dialogUsesVariable(const char* variable, int32_t dialog, int32_t sub) override;
  std::shared_ptr<const ControlDescription> getDialogControl(int32_t dialog, int32_t control, int32_t sub) override;
  int32_t getDialogControlCount(int32_t dialog, int32_t sub) override;
  std::shared_ptr<const ButtonDescription> getDialogButton(int32_t dialog, int32_t button, int32_t sub) override;
  int32_t getDialogButtonCount(int32_t dialog, int32_t sub) override;
  std::shared_ptr<const FieldDescription> getDialogField(int32_t dialog, int32_t field, int32_t sub) override;
  int32_t getDialogTaskCount(int32_t dialog) override;
  const TaskDescription* getDialogTask(int32_t dialog, int32_t task) override;
  int32_t getDialogFieldCount(int32_t dialog, int32_t sub) override;
  std::pair<int32_t, int32_t> getDialogColours(int32_t dialog, int32_t sub) override;
  // Runs the triggers sharing a bit with `mask` whose condition holds; notes
  // the variables they change in `changed` when given. Returns `mask`.
  int32_t evaluateTriggers(int32_t mask, const std::vector<TriggerEntry>& list, InstallerUI* ui,
                           std::unordered_set<std::string>* changed);

  // The description's rules for the installer's command line, the
  // instruction sets the product requires, and the chosen language. The
  // first two fail with code 1 (or 3) after telling the front-end the exit
  // code; a null front-end shows nothing.
  void executeCommandLineOverrides(KUtils::ErrorCode& error, InstallerUI* ui);
  void runCommandLineOverride(KUtils::ErrorCode& error, InstallerUI* ui, int32_t element,
                              std::unordered_set<std::string>* accepted);
  void showOverrideMessage(KUtils::ErrorCode& error, InstallerUI* ui, const char* body, const char* title,
                           const char* exitCode, uint32_t details, int32_t kind);
  void checkProductSystemRequirements(KUtils::ErrorCode& error, InstallerUI* ui,
                                      const CpuidQuery& cpuid = executeCpuid);
  // True when a language was newly applied to the dialogs' texts.
  bool applyLanguage(InstallerUI* ui);
  void applyLanguageTexts(DialogDescription& dialog, const Language& language);
  void setConsoleFontForLanguage(const Language& language);
  // Whether the condition attribute `name` of `node` is absent, empty or holds.
  bool conditionAttributeHolds(int32_t node, const char* name);

  // Every ColourTheme whose condition holds, later ones over earlier ones; 0.
  int32_t readColourTheme();
  // Languages: always 0, problems are logged.
  int32_t readLocalization();
  const std::vector<Language>& languages() const { return m_languages; }
  int32_t defaultLanguage() const { return m_defaultLanguage; }
  bool hasLocalization() const { return m_hasLocalization; }

  // Earlier installations. 1 when the product is registered, 0 when not or
  // `skip`, -1 when they were handled already or the product has no name.
  int32_t detectPreviousInstallations(bool skip);
  // True when only the product's installation log is there.
  bool detectPreviousInstallationLogs(bool skip);
  int32_t detectExternalLegacyInstallations();
  // Detection flags of a Details list (they start at 2).
  uint32_t parseDetectionDetails(const char* details, bool& substring, bool& regex);
  // The run's variables as a DefValues file; -1 for a null path, else the save result.
  int32_t writeDefaultValuesFile(const char* path) const;

  const std::vector<PreviousInstallation>& previousInstallations() const { return m_previousInstallations; }
  int32_t legacyCount() const { return m_legacyCount; }
  int32_t legacyLogCount() const { return m_legacyLogCount; }
  int32_t externalLegacyCount() const { return m_externalLegacyCount; }

  // 1 with the value of a predefined variable, 2 when `name` is none.
  int getPredefinedVariable(const char* name, std::string& value) override;

  // Installation log.
  void writeLogVariables(PConsole& log);
  // Throws InstallerError; the log is unchanged on failure.
  void updateLogVariables();
  KUtils::ErrorCode parseInstallationLog(const char* path);
  KUtils::ErrorCode initValuesFromLogFile();
  KUtils::ErrorCode initValuesFromLogWrapper();
  const InstallationLogData& installationLogData() const { return m_logData; }

  // Platform operations over the engine's records and state; the others
  // are InstallerPlatformOperations'.
  // Told of every file the installation wrote; nothing here.
  virtual void onFileInstalled(const char* /*path*/, const FileInfo& /*file*/) {}
  // Data at `dataPath` of the description kept by the installed application.
  virtual KUtils::ErrorCode getAppXMLData(const char* application, const char* dataPath, KUtils::CharString& data);
  virtual KUtils::ErrorCode compareAppVersion(const char* application, const char* version, KUtils::CharString& result);
  // The description kept by the installed application, parsed once and kept
  // by the engine; `document` is null when the application keeps none.
  virtual KUtils::ErrorCode getAppXMLHelper(const char* application, const PXML*& document);
  // Runs the run actions of the description element `element`; non-zero on failure.
  virtual int32_t runActions(const char* element, InstallerUI* ui);

  // Installation runs. The front-end may be null (a silent run).
  // Writes the files of the enabled file sets and applies the system
  // changes, logging each; in unpack mode only extracts. 0, or -1 when
  // anything failed.
  int32_t installFiles(InstallerUI* ui);
  // Loads the description the installation saved and the variables it
  // logged, for an uninstallation. Throws InstallerError.
  void initUninstall(InstallerUI* ui, PConsole* log);
  // Runs the "PreUninstall" actions, at most once per engine; 0.
  int32_t runPreUninstall(InstallerUI* ui);
  // Undoes the parsed installation log, newest change first; with
  // `halfRange` the progress runs from 50 to 100. 0, or -1 when anything failed.
  int32_t uninstallFromLog(InstallerUI* ui, bool halfRange);
  // Uninstalls another installed product with the temporary engine `child`.
  // Throws InstallerError.
  int32_t integratedUninstall(Installer& child, InstallerUI* ui, const char* product, const char* logPath,
                              bool ownProduct);
  // Sets variables of the uninstaller engine of `application` from this
  // description's UninstallOverrides.
  void applyUninstallOverrides(Installer& uninstaller, const char* application);
  // Undoes a failed installation and brings back what it uninstalled first.
  int32_t revertInstallation(InstallerUI* ui);
  // Brings back the products the installation uninstalled; 1 when a backup
  // was unpacked, else 0.
  int32_t revertUninstallation(InstallerUI* ui);
  // The post-install actions, the logged variables and, for an unattended
  // console run, the configuration file; always 0.
  int32_t postInstall(InstallerUI* ui);
  // Saves the run's variables as an owner-only DefValues file; 0 on success.
  int32_t writeConfigFile(const char* path) const;
  // Embedded installations of the payload.
  KUtils::ErrorCode loadPayloadTables();
  KUtils::ErrorCode initEmbeddedInstallations();
  // Installs the embedded installation `alias` with its own engine.
  KUtils::ErrorCode installEmbedded(const char* alias, InstallerUI* ui);
  // Makes the engine of one embedded installation and adds it to this
  // engine's list; Wini makes one of its own kind.
  virtual KUtils::ErrorCode createEmbeddedInstaller(const Payload::InstallationRecord& record, bool elevated,
                                                    bool unpack, const char* unpackRoot);
  // Frees the payload data, the file tables and the temporary backups once
  // the installation is finished.
  void releaseInstallData();
  // Puts the path variables of the dialogs' folder fields into this
  // system's form (trimmed, '/' separators, no doubled separators).
  void normalizeDirectoryFields();
  // Whether the engine was started on an installation log.
  bool isInitializedFromLog() const { return m_initType == kFromLog || m_initType == kFromLogIntegrated; }
  // Earlier installations of this product and the maker's legacy products;
  // non-zero when an uninstall failed.
  int32_t uninstallPreviousInstallations(InstallerUI* ui);
  int32_t uninstallPreviousAndLegacy(InstallerUI* ui);
  // The ExternalLegacyApplication entries of the dialog-action element
  // `element`: those installed are uninstalled and listed in `applications`.
  void uninstallExternalApplications(std::vector<ExternalApplication>& applications, int32_t element,
                                     InstallerUI* ui);
  // The RunningApps entries of `element` of `source`'s description (this
  // engine or an embedded one): programs to stop, run groups to run, and
  // programs to watch added to `query`.
  void processRunningApps(Installer& source, RunningAppsQuery& query, InstallerUI* ui, int32_t element);
  // Whether the RunningApps element needs its dialog (a terminate sequence
  // to show or an embedded installation's entries).
  bool runningAppsShowsDialog(int32_t element);
  // The machine's installs clean-up log: deletes what it lists, keeping
  // what could not be removed; always 0.
  int32_t runInstallationCleanup(InstallerUI* ui);
  // Writes the product's clean-up log for the current user; always 0.
  int32_t updateCleanupLog();
  // Shows the lines of the clean-up log on the front-end.
  void showCleanupDetails(InstallerUI* ui);
  bool removeUninstallEntry(const char* name) { return deleteUninstallEntry(name); }
  // The Registry element `element` of the description: AddValue, AddKey,
  // RemoveValue and RemoveKey, logged for the uninstall.
  void runRegistryActions(InstallerUI* ui, int32_t element);

  // Whether the description was read; an engine working for another one is
  // given the host's errors summary, not owned.
  bool isDescriptionParsed() const;
  void setErrorsSummary(ErrorsSummary* summary, bool owned);

 protected:
  void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Sets the installer variable named by a control variable, when named.
  void setControlVariable(int32_t index, const char* value);
  // The first element at `path` (after < 0), or the next one after `after`.
  int32_t nextAtPath(const char* path, int32_t after) const;
  // The text of the element at `path`, or null.
  const char* pathText(const char* path) const;
  int32_t copyPathText(const char* path, char* buffer, int32_t size) const;
  int32_t expandPathText(const char* path, char* buffer, int32_t size);
  // The variables the installation log keeps, in the manager's order.
  std::vector<LoggedVariable> loggedVariables() const;
  bool conditionHolds(const char* condition);
  KUtils::ErrorCode extractByAlias(const char* where, const char* alias, HeapBlock& data, ::FileInfo* entryInfo,
                                   Installer** usedInstaller);
  bool previousInstallationCheckApplies();
  // Counts the maker's products and finds this product's registration.
  void checkPreviousInstallations();
  void readValue(const PXML& document, int32_t node, const char* name, const char* type);
  bool readDefValuesTrigger(const PXML& document, int32_t node, TriggerEntry& entry);
  // FontSize of an element: -1 when missing, or not a number (with a warning).
  int32_t readFontSize(int32_t node) const;
  int32_t colourAttribute(int32_t node, const char* name) const;
  // Attributes, retained variables, fields, controls, buttons and triggers
  // of one dialog element; its number of buttons.
  int32_t readDialogContent(DialogDescription& dialog, int32_t element);
  void runTrigger(const TriggerEntry& trigger, InstallerUI* ui, std::unordered_set<std::string>* changed);
  // The system steps of an installation; each non-zero when a change failed.
  int32_t updateEnvironmentVariables(PConsole& log, InstallerUI* ui);
  int32_t updateIniFiles(PConsole& log, InstallerUI* ui);
  int32_t createShortcuts(PConsole& log, InstallerUI* ui);
  int32_t updateFirewall(PConsole& log, InstallerUI* ui);
  bool undoFirewallAction(const char* entry, InstallerUI* ui);
  // The file modifications of the description; true when one failed.
  bool installModifyFiles(PConsole& log, InstallerUI* ui);
  bool undoModifyFile(const char* entry, InstallerUI* ui);
  void applyCleanupItems(int32_t cleanup, bool add);
  // Deletes `path` after ending the program that runs exactly that file.
  bool deleteFileAfterTermination(InstallerUI* ui, const ConfinedTree& tree, const std::string& path, int32_t timeoutMs);
  // Replays `data` backwards with the backup at `backupPath`; the
  // description's wildcard removals only for a full uninstallation.
  int32_t undoLoggedChanges(InstallerUI* ui, const InstallationLogData& data, const std::string& backupPath,
                            bool halfRange, bool wildcards);
  // The file loop of an installation; false when a file failed, with the
  // first error in `firstError`.
  bool installFileRecords(InstallerUI* ui, PConsole& log, BackupFile* backup, std::string& firstError);
  // One run action; its effect on the result of its list.
  int32_t runAction(int32_t node, InstallerUI* ui);
  // The RunProgramEx element `node`: its description read, the program run
  // and its streams stored; the run's error code.
  int32_t runProgramEx(int32_t node, std::vector<std::string> arguments, uint32_t flags, const char* workingDirectory,
                       InstallerUI* ui, uint32_t progressPeriod);
  KUtils::ErrorCode extractExtendedRunParams(ExtendedRunParams& params, std::vector<std::string>& arguments,
                                             std::string& fileName, int32_t element);
  bool expandStrictly(const char* text, std::string& out);
  // Expands the description text of `node` (absent: empty).
  std::string expandedText(int32_t node);
  std::string expandedAttribute(int32_t node, const char* name);
  // A present attribute whose condition holds.
  bool attributeHolds(int32_t node, const char* name);
  bool nodeConditionHolds(int32_t node);
  // The child elements of `element` whose Condition holds, in document
  // order; none for an index outside the description.
  std::vector<int32_t> childrenThatHold(int32_t element);
  // Sets the unpack folder of a new embedded engine and initialises it.
  KUtils::ErrorCode adoptEmbeddedInstaller(std::unique_ptr<Installer> engine, const Payload::InstallationRecord& record,
                                           bool unpack, const char* unpackRoot);
  KUtils::ErrorCode commonInitEmbeddedInstaller(std::unique_ptr<Installer> engine,
                                                const Payload::InstallationRecord& record);
};
