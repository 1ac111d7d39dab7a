#include "installer.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "console_log.h"
#include "installer_error.h"
#include "installer_file_utils.h"
#include "logs/installs_cleanup_log.h"
#include "text_utils.h"
#include "installer_ui.h"
#include "kutils/strings/number_text.h"
#include "kutils/processes/process.h"
#include "kutils/streams/pbuf_stream.h"
#include "kutils/documents/pxml.h"

using KUtils::ErrorCode;

namespace {

constexpr const char* kProductDesc = "MorvoGroupInstallation/Desc/ProductDesc/";
constexpr const char* kVersionDesc = "MorvoGroupInstallation/ProductDesc/";
constexpr const char* kUninstall = "MorvoGroupInstallation/Installation/Uninstall/";
constexpr const char* kGlobalSettings = "MorvoGroupInstallation/Installation/GlobalSettings/";
constexpr int32_t kMaxControlName = 199;
constexpr int64_t kMaxDescriptionSize = 2147483647;

// The control variable tags, by index - 1.
constexpr std::array<const char*, Installer::kControlVariableCount> kControlTags = {
    "PreviousInstallation", "LegacyInstallation", "ShouldUninstall",  "CustomizeSettings",
    "ProgressDetails",      "InstallError",       "UninstallError",   "DlgCondition",
    "ExternalLegacyInstallation", "InstallationsCount", "CleanupLogFile", "MtllibDldStatus",
    "MtllibDldDir",         "InstallerLanguage"};

// A missing tag is reported only when the description holds what it serves.
constexpr std::array<const char*, Installer::kControlVariableCount> kControlTagNeeds = {
    nullptr, "MorvoGroupInstallation/ProductDesc/LegacyApplication", nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, "MorvoGroupInstallation/ProductDesc/ExternalLegacyApplication", "InstallationCleanup",
    "InstallationCleanup", "MtllibDownload", "MtllibDownload", "Localization"};

struct FixedExclusion {
  Installer::ControlVariable index;
  int32_t bits;
};
constexpr FixedExclusion kFixedExclusions[] = {
    {Installer::kPreviousInstallation, 2}, {Installer::kLegacyInstallation, 2}, {Installer::kProgressDetails, 3},
    {Installer::kInstallError, 2},         {Installer::kUninstallError, 2},     {Installer::kCustomizeSettings, 3},
    {Installer::kDlgCondition, 3},         {Installer::kExternalLegacyInstallation, 2},
    {Installer::kInstallationsCount, 3}};

constexpr const char* kUIVersionNames[] = {"DialogButtonsVersion", "LinkButtonsVersion",    "CheckBoxVersion",
                                           "ProgressBarVersion",   "RadioButtonVersion",    "DirectoryFieldVersion",
                                           "EditBoxFieldVersion",  "DropDownFieldVersion"};

int32_t copyText(const char* text, char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return -1;
  std::memset(buffer, 0, size_t(size));
  if (text == nullptr) return -1;
  std::strncpy(buffer, text, size_t(size - 1));
  return 0;
}

void appendBounded(char* buffer, int32_t size, const char* text) {
  const size_t used = std::strlen(buffer);
  if (used + 1 >= size_t(size)) return;
  std::strncat(buffer, text, size_t(size) - used - 1);
}

// The exclusion bits of an ExcludeFrom list.
int32_t excludeBits(const char* list) {
  if (list == nullptr) return 3;
  int32_t bits = 0;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(';'), rest.size());
    const std::string word(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (strcasecmp(word.c_str(), "all") == 0) return 3;
    if (strcasecmp(word.c_str(), "log") == 0) bits |= 1;
    if (strcasecmp(word.c_str(), "config") == 0) bits |= 2;
  }
  return bits;
}

}  // namespace

InstallerState::InstallerState(bool elevated) : m_description(std::make_unique<PXML>()), m_elevated(elevated) {}

InstallerState::~InstallerState() = default;

Installer::Installer(bool elevated) : InstallerState(elevated) {
  m_variables.init("HostInstallation", this, nullptr);
}

Installer::~Installer() = default;

void Installer::log(const char* format, ...) const {
  if (m_console == nullptr) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_console->print("%s", text);
}

void Installer::setConsole(PConsole* console, int32_t verbosity) {
  m_console = console;
  m_verbosity = verbosity;
  m_variables.init("HostInstallation", this, console);
}

void Installer::setErrorsSummary(ErrorsSummary* summary, bool owned) {
  if (m_ownedErrors.get() != summary) m_ownedErrors.reset(owned ? summary : nullptr);
  m_errors = summary;
}

bool Installer::isDescriptionParsed() const { return m_description->getNodeCount() > 0; }

void Installer::init(ErrorCode& error, const char* path, int64_t offset, uint8_t modeFlags, int32_t type) {
  static constexpr const char* kWhere = "Installer::init";
  error = ErrorCode();
  m_modeFlags = modeFlags;
  m_initType = type;
  if (!(modeFlags & kUninstallMode)) {
    m_installerPath = path ? std::string(path).substr(0, kMaxPath) : std::string();
    m_payloadOffset = offset;
  }
  switch (type) {
    case kFromLog:
    case kFromLogIntegrated:
      error = parseInstallationLog(path);
      return;
    case kFromFileTree:
      error = ErrorCode(kWhere, -1, "The file tree manager is supported only on MacOS");
      return;
    case kFromPayload: {
      m_fileManager = std::make_unique<DecompressManager>();
      ErrorCode inner;
      m_fileManager->init(inner, m_installerPath.c_str(), m_payloadOffset, FileManager::kLoadFirst);
      if (inner) {
        ErrorCode::wrap(error, inner, kWhere, -1, "Failed to initialize decompression.");
        return;
      }
      unpackAndParseXML(error);
      return;
    }
    default:
      error = ErrorCode(kWhere, -1, "Failed to initialize the file manager, \"%d\" initialization type is not supported",
                        int(type));
  }
}

void Installer::unpackAndParseXML(ErrorCode& error) {
  static constexpr const char* kWhere = "Installer::unpackAndParseXML";
  error = ErrorCode();
  if (isDescriptionParsed()) return;
  HeapBlock data;
  int32_t flags = PXML::FlagsStrict;
  if (!m_logData.parsed) {
    log("Decompressing installation file");
    extractAliasData(error, "install.xml", data);
    if (error) return;
  } else {
    char* buffer = nullptr;
    error = InstallerFileUtils::readFileBuf(m_logData.uninstallDescriptionPath.c_str(), &data.size, &buffer);
    data.data.reset(reinterpret_cast<uint8_t*>(buffer));
    if (error) return;
    flags = 0;
  }
  log("Parsing installation file");
  if (data.size > kMaxDescriptionSize) {
    error = ErrorCode(kWhere, -1, "Installation file too big for parsing. (size: %lld)", static_cast<long long>(data.size));
    return;
  }
  PBufStream stream;
  ErrorCode inner = stream.setBuffer(data.data.get(), int32_t(data.size));
  if (!inner) inner = m_description->ParseAndInsertStreamStrict(stream, -1, flags);
  if (inner) {
    // A failed parse leaves part of the document: drop it, so the
    // description never counts as parsed after a failure.
    m_description = std::make_unique<PXML>();
    ErrorCode::wrap(error, inner, kWhere, -1, "Failed parsing the installation file!");
  }
}

int32_t Installer::initInstallerData() {
  ErrorCode error;
  unpackAndParseXML(error);
  if (error) {
    log("ERROR: Failed parsing the XML installation file: %s", error.toString().ptr());
    return error.getErrorCode(0);
  }
  if (m_logData.parsed) {
    log("Reading previous installation variables");
    error = initValuesFromLogFile();
    if (error) {
      log("%s", error.toString().ptr());
      return -1;
    }
  }
  log("Getting product description");
  if (getProductDescription() != 0) return -1;
  log("Getting information about the disk space evaluation");
  if (const int32_t info = m_description->findNextByName("DiskSpaceInfo", -1); info >= 0) {
    for (int32_t track = -1; (track = m_description->findNext(info, "Track", track < 0 ? info : track)) >= 0;)
      m_diskSpace.addTrackedVariable(m_description->getNode(track).getText());
  }
  log("Getting file sets");
  if (parseFileSets() != 0) return -1;
  if (m_graphical) {
    log("Getting GUI colour theme info");
    readColourTheme();
  }
  if (readLocalization() != 0) log("WARNING: Parsing XML Localization failed");
  readUIConfiguration();
  log("Getting UI dialogs");
  if (readDialogs(m_logData.parsed) != 0) {
    log("ERROR: Getting dialogs info. Aborting!");
    return -1;
  }
  log("Getting control variables names");
  if (readControlVariableNames() != 0) log("WARNING: There are no control variable names provided in the installation xml!");
  initExcludedVariables();
  if (m_graphical) {
    log("Initializing GUI colour theme");
    m_customColours = m_hasColourTheme;
    if (m_hasColourTheme) {
      for (DialogDescription& dialog : m_dialogs) applyDialogColours(dialog);
      applyDialogColours(m_exitConfirmation);
    } else {
      m_customColours = std::any_of(m_dialogs.begin(), m_dialogs.end(), [](const DialogDescription& d) {
        return d.background != ColourTheme::kUnset || d.foreground != ColourTheme::kUnset;
      });
    }
  }
  const bool checkPrevious = previousInstallationCheckApplies();
  if (checkPrevious) checkPreviousInstallations();
  log("Initializing default values");
  if (initDefaultValues() != 0) {
    log("ERROR: Parsing XML Default values (This may indicate wrong configuration file format)");
    return -1;
  }
  if (checkPrevious) {
    detectPreviousInstallationLogs(m_logData.parsed);
    if (m_legacyCount > 0 || m_legacyLogCount > 0) setControlVariable(kLegacyInstallation, "1");
    if (m_previousState != 0) {
      const char state[2] = {char('0' + m_previousState), '\0'};
      setControlVariable(kPreviousInstallation, state);
      setControlVariable(kShouldUninstall, "1");
    }
    detectExternalLegacyInstallations();
  }
  return 0;
}

bool Installer::previousInstallationCheckApplies() {
  if (m_unpackOnly) return false;
  const std::optional<std::string> setting = getGlobalSetting("PreviousInstallationCheck");
  return !setting || setting->empty() || m_variables.evaluateCondition(setting->c_str()) > 0;
}

void Installer::checkPreviousInstallations() {
  const int32_t installations = countProductInstallations();
  log("MorvoGroup installations found: %d", int(installations));
  setControlVariable(kInstallationsCount, std::to_string(installations).c_str());
  if (installations > 0 && *getControlVariableName(kCleanupLogFile) != '\0') {
    const std::string path = InstallsCleanupLog().cleanupLogPath();
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) setControlVariable(kCleanupLogFile, path.c_str());
  }
  log("Checking for previous and legacy installations for this product");
  detectPreviousInstallations(m_logData.parsed);
  if (m_previousState != 0 || m_legacyCount > 0) setControlVariable(kShouldUninstall, "1");
  if (m_previousState != 0) {
    log("Initializing previous install's variable values from log");
    if (const ErrorCode error = initValuesFromLogWrapper()) log("ERROR: %s", error.toString().ptr());
  }
}

const char* Installer::getControlVariableName(int32_t index) const {
  if (index < 1 || index > kControlVariableCount) return "";
  return m_controlVariables[size_t(index - 1)].c_str();
}

void Installer::setControlVariable(int32_t index, const char* value) {
  const char* name = getControlVariableName(index);
  if (*name != '\0') m_variables.setVariable(name, value);
}

int32_t Installer::readControlVariableNames() {
  const int32_t parent = m_description->findNextByName("InstallerControlVariables", -1);
  if (parent < 0) return 1;
  for (size_t i = 0; i < kControlTags.size(); ++i) {
    m_controlVariables[i].clear();
    const int32_t child = m_description->findNext(parent, kControlTags[i], parent);
    if (child >= 0) {
      const char* text = m_description->getNode(child).getText();
      if (text != nullptr && *text != '\0')
        m_controlVariables[i] = std::string(text).substr(0, kMaxControlName);
      else
        log("WARNING: Missing tag data for variable specifier in the installation template. (tag %s)", kControlTags[i]);
    } else if (kControlTagNeeds[i] != nullptr &&
               (std::strchr(kControlTagNeeds[i], '/') ? m_description->findPath(kControlTagNeeds[i], -1, nullptr)
                                                      : m_description->findNextByName(kControlTagNeeds[i], -1)) >= 0) {
      log("WARNING: Missing control variable specifier in the installation template. (tag %s)", kControlTags[i]);
    }
  }
  return 0;
}

void Installer::initExcludedVariables() {
  for (const FixedExclusion& fixed : kFixedExclusions) {
    const char* name = getControlVariableName(fixed.index);
    if (*name != '\0') m_excluded.push_back({name, fixed.bits});
  }
  // Validation variables of the fields are the wizard's own bookkeeping;
  // what a password field edits is never written anywhere.
  auto excludeValidation = [&](const DialogDescription& dialog) {
    for (const auto& field : dialog.fields) {
      if (field->type == FieldDescription::kPassword && !field->variable.empty()) {
        m_excluded.push_back({field->variable, 3});
        m_variables.markSecret(field->variable.c_str());
      }
      if (field->validationVariable.empty()) continue;
      m_excluded.push_back({field->validationVariable, 3});
      m_variables.defineVariable(field->validationVariable.c_str(), "1", nullptr, 0, "1");
    }
  };
  for (const DialogDescription& dialog : m_dialogs) {
    excludeValidation(dialog);
    if (dialog.special & DialogDescription::kHasSubDialogs)
      for (const DialogDescription& sub : dialog.subDialogs) excludeValidation(sub);
  }
  const int32_t list = m_description->findNextByName("InstallerExcludeVariables", -1);
  if (list > 0) {
    KUtils::Table<int32_t> children;
    m_description->getChildren(list, children);
    for (int32_t i = 0; i < children.count(); ++i) {
      const char* name = m_description->getNode(children[i]).getText();
      if (name == nullptr) continue;
      m_excluded.push_back({name, excludeBits(m_description->getAttribute(children[i], "ExcludeFrom"))});
    }
  }
  std::vector<VariableEntry> entries;
  m_variables.copyVariables(entries);
  for (const VariableEntry& entry : entries)
    if (entry.flags & (VariableManager::kTemporary | VariableManager::kSecret)) m_excluded.push_back({entry.name, 3});
}

bool Installer::isVariableIncluded(const char* name, int32_t bits) const {
  if (name == nullptr) return false;
  for (const ExcludedVariable& entry : m_excluded)
    if ((entry.bits & bits) && entry.name == name) return false;
  return true;
}

int32_t Installer::nextAtPath(const char* path, int32_t after) const {
  if (after < 0) return m_description->findPath(path, -1, nullptr);
  const char* slash = std::strrchr(path, '/');
  return m_description->findNext(m_description->getNode(after).getParent(), slash ? slash + 1 : path, after);
}

const char* Installer::pathText(const char* path) const {
  const int32_t node = m_description->findPath(path, -1, nullptr);
  return node >= 0 ? m_description->getNode(node).getText() : nullptr;
}

int32_t Installer::copyPathText(const char* path, char* buffer, int32_t size) const {
  return copyText(pathText(path), buffer, size);
}

int32_t Installer::expandPathText(const char* path, char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return -1;
  buffer[0] = '\0';
  const char* text = pathText(path);
  if (text == nullptr) return -1;
  return m_variables.expandExpression(text, buffer, size, false) > 1 ? 0 : 1;
}

int32_t Installer::getProductDescription() const {
  return m_description->findNextByName("ProductDesc", -1) >= 0 ? 0 : -1;
}

std::optional<std::string> Installer::getGlobalSetting(const char* name) const {
  if (name == nullptr || *name == '\0') return std::nullopt;
  const int32_t node = m_description->findPath((std::string(kGlobalSettings) + name).c_str(), -1, nullptr);
  if (node < 0) return std::nullopt;
  const char* text = m_description->getNode(node).getText();
  return std::string(text ? text : "");
}

int32_t Installer::readUIConfiguration() {
  const int32_t parent = m_description->findNextByName("UIConfiguration", -1);
  if (parent < 0) return 0;
  const int32_t style = m_description->findNext(parent, "DialogsStyle", parent);
  if (style >= 0) {
    const char* text = m_description->getNode(style).getText();
    m_uiConfiguration.frameless = text != nullptr && std::strcmp(text, "Frameless") == 0;
  }
  int32_t* versions[] = {&m_uiConfiguration.dialogButtonsVersion, &m_uiConfiguration.linkButtonsVersion,
                         &m_uiConfiguration.checkBoxVersion,      &m_uiConfiguration.progressBarVersion,
                         &m_uiConfiguration.radioButtonVersion,   &m_uiConfiguration.directoryFieldVersion,
                         &m_uiConfiguration.editBoxFieldVersion,  &m_uiConfiguration.dropDownFieldVersion};
  for (size_t i = 0; i < std::size(kUIVersionNames); ++i) {
    const int32_t child = m_description->findNext(parent, kUIVersionNames[i], parent);
    if (child < 0) continue;
    int32_t value = 0;
    const char* text = m_description->getNode(child).getText();
    if (text != nullptr && !KUtils::parseInt32(value, text)) {
      log("WARNING: Failed parsing value of %s (integer expected, got: %s)", kUIVersionNames[i], text);
      value = 0;
    }
    *versions[i] = value;
  }
  return 0;
}

int32_t Installer::getFullName(char* buffer, int32_t size) {
  return copyPathText((std::string(kProductDesc) + "Fullname").c_str(), buffer, size);
}

int32_t Installer::getMajorVersion(char* buffer, int32_t size) {
  return copyPathText((std::string(kProductDesc) + "MajorVersion").c_str(), buffer, size);
}

int32_t Installer::getWebsite(char* buffer, int32_t size) {
  return copyPathText((std::string(kProductDesc) + "Website").c_str(), buffer, size);
}

int32_t Installer::getSupportEmail(char* buffer, int32_t size) {
  return copyPathText((std::string(kProductDesc) + "Supportemail").c_str(), buffer, size);
}

int32_t Installer::getHelpUrl(char* buffer, int32_t size) {
  return copyPathText((std::string(kProductDesc) + "InstallHelpURL").c_str(), buffer, size);
}

int32_t Installer::getInstallLogFile(char* buffer, int32_t size) {
  return expandPathText((std::string(kUninstall) + "InstallLogFile").c_str(), buffer, size);
}

int32_t Installer::getInstallBackupFile(char* buffer, int32_t size) {
  return expandPathText((std::string(kUninstall) + "InstallBackupFile").c_str(), buffer, size);
}

int32_t Installer::getUninstallCommand(char* buffer, int32_t size) {
  return expandPathText((std::string(kUninstall) + "UninstallCmd").c_str(), buffer, size);
}

int32_t Installer::getUninstallXmlFile(char* buffer, int32_t size) {
  return expandPathText((std::string(kUninstall) + "UninstallXmlFile").c_str(), buffer, size);
}

int32_t Installer::getFullVersion(char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return -1;
  const std::string base(kVersionDesc);
  const char* major = pathText((base + "MajorVersion").c_str());
  const char* minor = pathText((base + "MinorVersion").c_str());
  if (major == nullptr || minor == nullptr) return -1;
  buffer[0] = '\0';
  appendBounded(buffer, size, major);
  appendBounded(buffer, size, ".");
  appendBounded(buffer, size, minor);
  for (const char* optional : {"MinestVersion", "NightlyBuildVersion"}) {
    const char* text = pathText((base + optional).c_str());
    if (text == nullptr) continue;
    appendBounded(buffer, size, ".");
    appendBounded(buffer, size, text);
  }
  return 0;
}

int32_t Installer::getTitle(char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return -1;
  const char* title = pathText((std::string(kProductDesc) + "Title").c_str());
  if (title != nullptr && *title != '\0') {
    if (m_variables.expandExpression(title, buffer, size, false) <= 1) copyText(title, buffer, size);
    return 0;
  }
  char name[200];
  if (getFullName(name, sizeof name) != 0) {
    copyText("Unknown title", buffer, size);
    return -1;
  }
  copyText(name, buffer, size);
  char version[200];
  if (getFullVersion(version, sizeof version) == 0) {
    appendBounded(buffer, size, " - ver. ");
    appendBounded(buffer, size, version);
  }
  return 0;
}

void Installer::getAbortMessage(KUtils::CharString& text, int32_t kind, int32_t& skip) {
  skip = 0;
  text = KUtils::CharString();
  const int32_t messages = m_description->findPath((std::string(kProductDesc) + "AbortMessages").c_str(), -1, nullptr);
  if (messages < 0) return;
  const char* tag = kind == 5 ? "AbortBusy" : kind == 1 ? "AbortInstall" : "Cancel";
  const int32_t child = m_description->findNext(messages, tag, messages);
  if (child < 0) return;
  m_variables.expandToString(m_description->getNode(child).getText(), text, false);
  const char* condition = m_description->getAttribute(child, "Skip");
  if (condition != nullptr && *condition != '\0') skip = m_variables.evaluateCondition(condition);
}

void Installer::getLanguageNames(std::vector<std::string>& names) {
  if (m_languages.size() <= 1) return;
  for (const Language& language : m_languages) names.push_back(language.name);
}

int32_t Installer::getLanguageId() {
  char text[16] = {};
  m_variables.getVariable(getControlVariableName(kInstallerLanguage), text, sizeof text);
  return text[0] == '\0' ? -1 : int32_t(std::atoi(text));
}

bool Installer::setLanguageId(int32_t id) {
  if (id < 0) return false;
  const char* name = getControlVariableName(kInstallerLanguage);
  return *name != '\0' && m_variables.setVariable(name, std::to_string(id).c_str()) >= 0;
}

void Installer::showSplashScreen(InstallerUI* ui) {
  const int32_t node = m_description->findPath("MorvoGroupInstallation/Installation/SplashScreen", -1, nullptr);
  if (node < 0 || ui == nullptr || !ui->isGraphical()) return;
  const char* alias = m_description->getNode(node).getText();
  ErrorCode error;
  HeapBlock image;
  extractAliasData(error, alias ? alias : "", image);
  if (error || image.size < 1) {
    log("WARNING: SplashScreen specified but splash image data was not found or is empty: alias=%s, size=%lld",
        alias ? alias : "", static_cast<long long>(image.size));
    return;
  }
  auto dimension = [&](const char* name) {
    const char* text = m_description->getAttribute(node, name);
    return text ? std::atoi(text) : 0;
  };
  const int width = dimension("width");
  const int height = dimension("height");
  if (width < 1 || height < 1) {
    log("WARNING: SplashScreen dimensions are invalid or not specified.");
    return;
  }
  ui->showSplashScreen(image.data.get(), image.size, width, height);
}

int32_t Installer::setInstallerDirectory(const char* path) {
  if (path == nullptr) return 1;
  m_installerDirectory = std::string(path).substr(0, kMaxPath);
  return 0;
}

int32_t Installer::getInstallerDirectory(char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return 1;
  if (!m_installerDirectory.empty())
    std::snprintf(buffer, size_t(size), "%s", m_installerDirectory.c_str());
  else if (!KUtils::getModuleFolder(buffer, size))
    buffer[0] = '\0';
  return 0;
}

int32_t Installer::setInstallerState(int32_t state) {
  if (state != m_state.load() && m_console != nullptr && m_verbosity > 1)
    log("\"INSTALLER_STATE\" changed to %d.", int(state));
  m_state.exchange(state);
  return 0;
}

// Installation log.

std::vector<LoggedVariable> Installer::loggedVariables() const {
  std::vector<VariableEntry> entries;
  m_variables.copyVariables(entries);
  std::vector<LoggedVariable> kept;
  for (const VariableEntry& entry : entries) {
    // Secrets never reach the log, whatever the description excludes.
    if (!isVariableIncluded(entry.name.c_str(), kExcludeFromLog) || (entry.flags & VariableManager::kSecret)) continue;
    LoggedVariable variable{entry.name, entry.value.ptr() ? entry.value.ptr() : ""};
    if (!InstallationLog::isLoggable(variable)) {
      log("WARNING: Variable %s is not logged: its name or value holds a line break or TAB, or is too long",
          cutText(entry.name.c_str(), 64).c_str());
      continue;
    }
    kept.push_back(std::move(variable));
  }
  return kept;
}

void Installer::writeLogVariables(PConsole& log) { InstallationLog::writeVariables(log, loggedVariables()); }

void Installer::updateLogVariables() {
  char path[kMaxPath + 1];
  if (getInstallLogFile(path, sizeof path) != 0) throw InstallerError("ERROR: Obtaining install actionlog filename");
  InstallationLog::rewriteVariables(path, loggedVariables());
}

ErrorCode Installer::parseInstallationLog(const char* path) {
  if (path != nullptr && *path != '\0') log("Parsing installation log");
  return InstallationLog::parse(path, m_logData);
}

ErrorCode Installer::initValuesFromLogFile() {
  static constexpr const char* kWhere = "Installer::initValuesFromLogFile";
  if (!m_logData.parsed)
    return ErrorCode(kWhere, -1, "ERROR: Could not initialize values from log file, because the log is not parsed!");
  m_variables.setAutoRefresh(false);
  for (const std::string& line : m_logData.records[InstallationLogData::kVar]) {
    std::string name, value;
    if (!InstallationLog::scanVariable(line, name, value)) {
      m_variables.setAutoRefresh(true);
      return ErrorCode(kWhere, -1, "ERROR: Format error in variable format in log file (Read buff: %s)", line.c_str());
    }
    m_variables.setVariable(name.c_str(), value.c_str());
  }
  m_variables.setAutoRefresh(true);
  m_variables.recalculateVariables(nullptr);
  return {};
}

ErrorCode Installer::initValuesFromLogWrapper() {
  static constexpr const char* kWhere = "Installer::initValuesFromLogWrapper";
  char name[kMaxPath + 1];
  if (getFullName(name, sizeof name) != 0) return ErrorCode(kWhere, -1, "ERROR: Obtaining app name");
  KUtils::CharString path;
  if (getInstallLogPath(name, path)) return ErrorCode(kWhere, -1, "ERROR: Obtaining actionlog filename (%s)", name);
  ErrorCode error = parseInstallationLog(path.ptr());
  if (error) return error;
  error = initValuesFromLogFile();
  m_logData.clear();
  return error;
}

