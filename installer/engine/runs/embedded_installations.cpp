// Embedded installations: installers carried in the payload's
// installations table, each run by an engine of its own that the host owns.

#include <strings.h>

#include <string>

#include "installer.h"
#include "installer_file_utils.h"
#include "text_utils.h"
#include "kutils/files/path_text.h"
#include "kutils/documents/pxml.h"

using KUtils::ErrorCode;

namespace {

constexpr const char* kEmbeddedInitWhere = "Installer::initEmbeddedInstallations";
constexpr const char* kCommonWhere = "Installer::commonInitEmbeddedInstaller";
constexpr const char* kInstallWhere = "Installer::installEmbedded";
constexpr const char* kAdoptWhere = "Installer::adoptEmbeddedInstaller";

}  // namespace

ErrorCode Installer::loadPayloadTables() {
  if (!m_fileManager) return ErrorCode("Installer::loadPayloadTables", -1, "No payload is open");
  ErrorCode error;
  // The payload read again: its file section and installations table.
  m_fileManager->init(error, nullptr, 0, FileManager::kLoadSecond | FileManager::kLoadInstallations);
  return error;
}

ErrorCode Installer::initEmbeddedInstallations() {
  const PXML& document = *m_description;
  for (int32_t node = document.findNextByName("InstallationBinary", -1); node >= 0;
       node = document.findNextByName("InstallationBinary", node)) {
    const char* file = document.getNode(node).getText();
    const char* alias = document.getAttribute(node, "Alias");
    if (file == nullptr || *file == '\0')
      return ErrorCode(kEmbeddedInitWhere, -1, "A tag \"InstallationBinary\" has unspecified file name of the installation binary");
    if (alias == nullptr || *alias == '\0')
      return ErrorCode(kEmbeddedInitWhere, -1, "A tag \"InstallationBinary\" has unspecified alias of installation");
    bool elevated = m_elevated;
    if (const char* wanted = document.getAttribute(node, "WithElevatedPrivileges"); wanted != nullptr && *wanted != '\0')
      elevated = m_variables.evaluateCondition(wanted) > 0;
    if (elevated && !m_elevated)
      return ErrorCode(kEmbeddedInitWhere, -1,
                       "An embedded installation could not be with elevated privileges if the host installer is without "
                       "privileges");
    const char* unpackText = document.getAttribute(node, "Unpack");
    const bool unpack = unpackText != nullptr && *unpackText != '\0' && m_variables.evaluateCondition(unpackText) > 0;
    const char* unpackRoot = document.getAttribute(node, "UnpackRoot");
    if (unpack && unpackRoot == nullptr)
      return ErrorCode(kEmbeddedInitWhere, -1,
                       "An embedded installation with alias \"%s\" is marked for unpack and is missing mandatory "
                       "attribute \"UnpackRoot\"",
                       alias);
    if (!m_fileManager || !m_fileManager->hasInstallation(alias))
      return ErrorCode(kEmbeddedInitWhere, -1, "Embedded installation with alias \"%s\" does not exist in the provided binary image file",
                       alias);
    ErrorCode inner;
    int64_t length = 0;
    const void* data = nullptr;
    Payload::InstallationRecord record;
    m_fileManager->extractInstallationFile(inner, alias, &length, &data, &record);
    ErrorCode error;
    if (inner) {
      ErrorCode::wrap(error, inner, kEmbeddedInitWhere, -1, "Error occurred during extraction of information about embedded installation");
      return error;
    }
    if ((inner = createEmbeddedInstaller(record, elevated, unpack, unpackRoot ? unpackRoot : ""))) {
      ErrorCode::wrap(error, inner, kEmbeddedInitWhere, -1, "Error occurred during initialization of embedded installation \"%s\"",
                      alias);
      return error;
    }
  }
  return {};
}

ErrorCode Installer::createEmbeddedInstaller(const Payload::InstallationRecord& record, bool elevated, bool unpack,
                                             const char* unpackRoot) {
  return adoptEmbeddedInstaller(std::make_unique<Installer>(elevated), record, unpack, unpackRoot);
}

ErrorCode Installer::adoptEmbeddedInstaller(std::unique_ptr<Installer> engine, const Payload::InstallationRecord& record,
                                            bool unpack, const char* unpackRoot) {
  if (m_unpackOnly && unpack) {
    // The embedded installation unpacks into a folder inside this one, by
    // name: an absolute root or one that climbs out is refused.
    const std::string parent = KUtils::normalizePath(m_unpackDirectory.c_str()).ptr();
    // Joined as text and then normalised, so that each ".." removes a
    // component of the unpack folder's own path.
    const std::string directory = KUtils::normalizePath((m_unpackDirectory + "/" + unpackRoot).c_str()).ptr();
    const bool inside = directory == parent || (directory.size() > parent.size() &&
                                                directory.compare(0, parent.size(), parent) == 0 &&
                                                (parent.back() == '/' || directory[parent.size()] == '/'));
    if (KUtils::isAbsolutePath(unpackRoot) || !inside)
      return ErrorCode(kAdoptWhere, -1,
                       "The unpack root \"%s\" of embedded installation \"%s\" is not inside the unpack folder \"%s\"",
                       unpackRoot, std::string(record.alias()).c_str(), m_unpackDirectory.c_str());
    if (KUtils::pathsEqual(directory.c_str(), parent.c_str()))
      log("WARNING: Using the same directory \"%s\" for unpacking of parent and embedded installer. File overwrites are "
          "possible.",
          directory.c_str());
    // Its files are reached from this folder without following links.
    engine->setUnpackDirectory(directory.c_str(), (m_unpackBound.empty() ? m_unpackDirectory : m_unpackBound).c_str());
  }
  return commonInitEmbeddedInstaller(std::move(engine), record);
}

ErrorCode Installer::commonInitEmbeddedInstaller(std::unique_ptr<Installer> engine,
                                                 const Payload::InstallationRecord& record) {
  const std::string alias(record.alias());
  engine->m_ownAlias = alias;
  if (ErrorCode error = engine->m_variables.init(alias.c_str(), engine.get(), m_console)) return error;
  engine->setConsole(m_console, m_verbosity);
  engine->m_graphical = m_graphical;
  const auto* manager = dynamic_cast<const DecompressManager*>(m_fileManager.get());
  if (manager == nullptr) return ErrorCode(kCommonWhere, -1, "Failed to upcast the file manager to decompress manager");
  const int64_t offset =
      m_payloadOffset + manager->getHeader().installationsOffset() + Payload::kInstallationsHeaderSize + record.dataOffset;
  ErrorCode error;
  engine->init(error, m_installerPath.c_str(), offset, 0, kFromPayload);
  if (error) return error;
  if ((error = engine->loadPayloadTables())) return error;
  const char* name = alias.c_str();
  log("%s: Start initializing installer", name);
  log("%s: Getting product description", name);
  if (engine->getProductDescription() != 0) return ErrorCode(kCommonWhere, -1, "Problem with getting product description");
  log("%s: Getting file sets", name);
  if (engine->parseFileSets() != 0) return ErrorCode(kCommonWhere, -1, "Problem with getting file infos");
  log("%s: Getting control variables names", name);
  if (engine->readControlVariableNames() != 0)
    log("WARNING: %s: There are no control variable names provided in the installation xml!", name);
  engine->initExcludedVariables();
  log("%s: Initializing default values", name);
  if (engine->initDefaultValues() != 0)
    return ErrorCode(kCommonWhere, -1,
                     "Problem with parsing XML Default values (This may indicate wrong configuration file format)");
  log("%s: End initializing embedded installer", name);
  if (const ErrorCode added = m_variables.addEmbeddedVariableManager(&engine->m_variables)) {
    const KUtils::CharString text = added.toString();
    log("%s", text.length() > 0 ? text.ptr() : "<unknown>");
  }
  addEmbeddedInstaller(std::move(engine));
  return {};
}

ErrorCode Installer::installEmbedded(const char* aliasText, InstallerUI* ui) {
  const char* alias = aliasText ? aliasText : "";
  Installer* engine = findEmbeddedInstaller(alias);
  if (engine == nullptr) return ErrorCode(kInstallWhere, -1, "Could not find embedded installer with alias \"%s\"", alias);
  log("Starting embedded installation of alias: \"%s\"", alias);
  if (engine->installFiles(ui) != 0) return ErrorCode(kInstallWhere, -1, "Problem with installing \"%s\"", alias);
  if (ErrorCode inner = engine->registerApplication()) {
    ErrorCode error;
    ErrorCode::wrap(error, inner, kInstallWhere, -1, "Could not register application \"%s\"", alias);
    return error;
  }
  if (engine->postInstall(ui) != 0)
    return ErrorCode(kInstallWhere, -1, "Problem with post install step of installation \"%s\"", alias);
  engine->releaseInstallData();
  return {};
}

void Installer::releaseInstallData() {
  if (m_fileManager) m_fileManager->freeData();
  m_fileSets.clear();
  m_files.clear();
  deleteTemporaryBackups(m_uninstallBackups, m_copiedBackups);
}

void Installer::normalizeDirectoryFields() {
  auto normalize = [&](const DialogDescription& dialog) {
    for (const auto& field : dialog.fields) {
      if (!field || field->type != FieldDescription::kDirectory) continue;
      char value[InstallerFileUtils::kPathBufferSize] = {};
      // Only stored values: computed variables are not the user's to change.
      if (!VariableManager::isStored(m_variables.getVariable(field->variable.c_str(), value, sizeof value))) continue;
      const std::string corrected = correctPath(value);
      if (corrected != value) m_variables.setVariable(field->variable.c_str(), corrected.c_str());
    }
  };
  for (const DialogDescription& dialog : m_dialogs) {
    normalize(dialog);
    for (const DialogDescription& sub : dialog.subDialogs) normalize(sub);
  }
}
