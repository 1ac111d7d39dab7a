// File sets of the install description and the payload files reached by
// their alias, in this engine's payload or an embedded installation's.

#include "payload/file_sets.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "installer.h"
#include "text_utils.h"
#include "installer_error.h"
#include "installer_file_utils.h"
#include "kutils/files/path_text.h"
#include "kutils/documents/pxml.h"

using KUtils::ErrorCode;

namespace {

constexpr int64_t kMaxFileSize = 2147483647;
// Larger payload files are written as they are, never expanded.
constexpr int64_t kExpansionLimit = 1048576;

// The text after the last separator, or all of it.
const char* afterLastSeparator(const char* text) {
  const char* name = text;
  for (const char* p = text; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

}  // namespace

uint8_t LogMode::parse(const char* list) {
  if (list == nullptr || *list == '\0') return kUninstall;
  uint8_t mode = 0;
  std::string_view rest(list);
  while (true) {
    const size_t end = std::min(rest.find(';'), rest.size());
    const std::string item(rest.substr(0, end));
    if (strcasecmp(item.c_str(), "None") == 0) return 0;
    if (strcasecmp(item.c_str(), "Uninstall") == 0) mode |= kUninstall;
    if (strcasecmp(item.c_str(), "Cleanup") == 0) mode |= kCleanup;
    if (end == rest.size()) return mode;
    rest.remove_prefix(end + 1);
  }
}

int32_t Installer::parseFileSets() {
  const PXML& document = *m_description;
  for (int32_t set = document.findNextByName("FileSet", -1); set >= 0; set = document.findNextByName("FileSet", set)) {
    const char* name = document.getAttribute(set, "Name");
    if (name == nullptr) continue;
    FileSetInfo fileSet;
    fileSet.name = cutText(name, FileSetInfo::kMaxName);
    fileSet.description = cutText(document.getAttribute(set, "Desc"), FileSetInfo::kMaxDescription);
    fileSet.condition = cutText(document.getAttribute(set, "Condition"), FileSetInfo::kMaxCondition);
    if (const ErrorCode error = getZipVarValues(document.getNode(set).getAttributes(), fileSet.zipPathVariables,
                                                &fileSet.zipSkip, &fileSet.installSkip)) {
      log("Error getting ZipVar values for FileSet %s: %s", fileSet.name.c_str(), error.toString().ptr());
      continue;
    }
    m_fileSets.push_back(std::move(fileSet));
    const int32_t setIndex = int32_t(m_fileSets.size() - 1);
    m_diskSpace.addFileSet(m_fileSets.back().condition.c_str());
    // From the last node back: the files of a set are kept (and installed)
    // in reverse document order.
    for (int32_t node = document.getNodeCount() - 1; node > set; --node) {
      const PXMLNode& element = document.getNode(node);
      const char* text = element.getText();
      if (element.getParent() != set || std::strcmp(element.getName(), "FN") != 0 || text == nullptr) continue;
      FileInfo file;
      file.fileSetIndex = setIndex;
      file.fileName = cutText(afterLastSeparator(text), FileInfo::kMaxFileName);
      file.dest = cutText(document.getAttribute(node, "Dest"), FileInfo::kMaxDest);
      if (const char* alias = document.getAttribute(node, "Alias")) {
        file.alias = cutText(alias, FileInfo::kMaxAlias);
      } else {
        std::string derived(text);
        derived.erase(std::remove_if(derived.begin(), derived.end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }),
                      derived.end());
        file.alias = derived.substr(0, FileInfo::kMaxAlias);
      }
      file.condition = cutText(document.getAttribute(node, "Condition"), FileInfo::kMaxCondition);
      if (!isUninstallMode()) {
        ErrorCode error;
        ::FileInfo entry;
        if (m_fileManager) {
          m_fileManager->getFileInfo(error, &entry, file.alias.c_str());
        } else {
          error = ErrorCode("Installer::parseFileSets", -1, "No payload is open");
        }
        if (error) {
          log("ERROR: Could not find info for file: %s", error.toString().ptr());
        } else if (entry.header.uncompressedSize() >= kMaxFileSize) {
          log("WARNING: Unsupported file size encountered with alias %s", file.alias.c_str());
          file.size = int32_t(kMaxFileSize);
        } else {
          file.size = int32_t(std::max<int64_t>(entry.header.uncompressedSize(), 0));
        }
      }
      auto present = [&](const char* attribute) { return document.getAttribute(node, attribute) != nullptr; };
      file.expandVarsInFile = present("ExpandVarsInFile");
      file.executable = present("Executable");
      if (file.executable) {
        const char* strip = document.getAttribute(node, "StripExeExt");
        file.stripExeExt = strip != nullptr && m_variables.evaluateCondition(strip) > 0;
      }
      file.okIfMissing = present("OkIfMissing");
      file.backupExisting = present("BackupExisting");
      file.logMode = LogMode::parse(document.getAttribute(node, "Log"));
      m_diskSpace.addFile(file.dest.c_str(), file.size, file.condition.c_str(), setIndex);
      m_files.push_back(std::move(file));
    }
  }
  return 0;
}

int32_t Installer::getAliasDestination(const char* alias, char* output, int32_t outputSize) {
  if (alias == nullptr || output == nullptr || outputSize < 1) return -1;
  const PXML& document = *m_description;
  int32_t found = -1;
  for (int32_t set = document.findNextByName("FileSet", -1); set >= 0 && found < 0;
       set = document.findNextByName("FileSet", set)) {
    KUtils::Table<int32_t> children;
    document.getChildren(set, children);
    for (int32_t i = 0; i < children.count() && found < 0; ++i) {
      const char* own = document.getAttribute(children[i], "Alias");
      if (own != nullptr && std::strcmp(own, alias) == 0) found = children[i];
    }
  }
  if (found < 0) return -1;
  const char* dest = document.getAttribute(found, "Dest");
  const char* text = document.getNode(found).getText();
  if (dest == nullptr || text == nullptr || *text == '\0') return -1;
  char path[InstallerFileUtils::kPathBufferSize] = {};
  m_variables.expandExpression(dest, path, sizeof path, false);
  const char* name = afterLastSeparator(text);
  // The separator before the name stays with it, as written.
  if (name != text) --name;
  std::string joined = std::string(path) + "/" + name;
  KUtils::setPathSeparators(joined.data(), '/');
  std::snprintf(output, size_t(outputSize), "%s", joined.c_str());
  return 0;
}

void Installer::addEmbeddedInstaller(std::unique_ptr<Installer> installer) {
  if (installer) m_embedded.push_back(std::move(installer));
}

Installer* Installer::findEmbeddedInstaller(std::string_view alias) const {
  for (const auto& installer : m_embedded)
    if (installer->m_ownAlias == alias) return installer.get();
  return nullptr;
}

KUtils::ErrorCode Installer::extractByAlias(const char* where, const char* alias, HeapBlock& data,
                                            ::FileInfo* entryInfo, Installer** usedInstaller) {
  data.reset();
  // "installation/file" goes to that embedded installation when this engine
  // has one of that alias; anything else to the engine itself, whole.
  Installer* target = this;
  std::string fileAlias(alias);
  const std::string_view text(alias);
  if (const size_t slash = text.find('/'); slash != std::string_view::npos && slash > 0 && slash + 1 < text.size()) {
    if (Installer* embedded = findEmbeddedInstaller(text.substr(0, slash))) {
      target = embedded;
      fileAlias = std::string(text.substr(slash + 1));
    }
  }
  if (!target->m_fileManager) {
    return target == this
               ? ErrorCode(where, -1, "FileManager instance is not present - requested alias can not be extracted: %s", alias)
               : ErrorCode(where, -1,
                           "Embedded installer was not initialized or has no FileManager - requested alias can not be "
                           "extracted: %s",
                           alias);
  }
  if (usedInstaller != nullptr) *usedInstaller = target;
  ErrorCode error;
  uint64_t size = 0;
  void* buffer = nullptr;
  target->m_fileManager->extractFile(error, fileAlias.c_str(), &size, &buffer, entryInfo);
  data.data.reset(static_cast<uint8_t*>(buffer));
  if (error) {
    data.reset();
    return error;
  }
  data.size = int64_t(size);
  return {};
}

KUtils::ErrorCode Installer::getFileFromAlias(const char* alias, HeapBlock& data, ::FileInfo* entryInfo,
                                              Installer** usedInstaller) {
  static constexpr const char* kWhere = "Installer::getFileFromAlias";
  if (alias == nullptr || *alias == '\0') {
    data.reset();
    return ErrorCode(kWhere, 3, "Alias is necessary for file extraction - empty alias was used.");
  }
  return extractByAlias(kWhere, alias, data, entryInfo, usedInstaller);
}

KUtils::ErrorCode Installer::GetAliasData(const char* alias, HeapBlock& data) {
  static constexpr const char* kWhere = "Installer::GetAliasData";
  if (alias == nullptr || *alias == '\0') {
    data.reset();
    return ErrorCode(kWhere, 3, "Alias is necessary for data extraction - empty alias was used.");
  }
  return extractByAlias(kWhere, alias, data, nullptr, nullptr);
}

void Installer::extractAliasData(ErrorCode& error, const char* alias, HeapBlock& data) {
  error = getFileFromAlias(alias, data, nullptr, nullptr);
}

std::string Installer::createFileFromAlias(const char* alias, const char* destinationDirectory, bool expandVariables,
                                           bool stripExtension, int /*mode: not applied on this platform*/) {
  if (alias == nullptr || *alias == '\0' || destinationDirectory == nullptr || *destinationDirectory == '\0')
    throw InstallerError("ERROR: Alias and/or destingation are not specified!");
  HeapBlock data;
  ::FileInfo entry;
  Installer* served = this;
  if (const ErrorCode error = getFileFromAlias(alias, data, &entry, &served))
    throw InstallerError("ERROR: Could not decompress alias: %s (%s)", alias, error.toString().ptr());
  struct stat info {};
  if (::stat(KUtils::toNativePath(destinationDirectory).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw InstallerError("ERROR: Destination directory does NOT exist (%s)!", destinationDirectory);
  // The name comes from the payload: it is joined only when it stays below
  // the destination and no link below the destination leads elsewhere.
  const std::string name(entry.header.alias());
  const std::string destination = cutText(destinationDirectory, InstallerFileUtils::kMaxPathLength);
  KUtils::CharString joined;
  if (const ErrorCode error = InstallerFileUtils::joinPayloadPath(destination.c_str(), name.c_str(), joined)) {
    log("ERROR: %s", error.toString().ptr());
    throw InstallerError("ERROR: Could not create file (%s)!", (destination + "/" + name).c_str());
  }
  std::string path = joined.ptr();
  const char* content = reinterpret_cast<const char*>(data.data.get());
  size_t length = size_t(data.size);
  std::string expanded;
  if (expandVariables && data.size < kExpansionLimit) {
    expanded.assign(size_t(kExpansionLimit), '\0');
    const int needed =
        served->m_variables.expandExpression(content ? content : "", expanded.data(), int(kExpansionLimit), false);
    // An expansion that does not fit would install a cut file: the run fails
    // before anything is written.
    if (needed > kExpansionLimit) {
      log("ERROR: The expanded content of %s needs %d bytes, more than %d", alias, needed, int(kExpansionLimit));
      throw InstallerError("ERROR: Could not create file (%s)!", path.c_str());
    }
    expanded.resize(std::strlen(expanded.c_str()));
    content = expanded.data();
    length = expanded.size();
  }
  if (stripExtension) {
    stripFileExtension(path.data());
    path.resize(std::strlen(path.c_str()));
  }
  // O_NOFOLLOW: a link in the file's place is refused, never written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw InstallerError("ERROR: Could not create file (%s)!", path.c_str());
  size_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(fd, content + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += size_t(n);
  }
  const bool closed = ::close(fd) == 0;
  if (written != length || !closed) throw InstallerError("ERROR: Could not create file (%s)!", path.c_str());
  return path;
}
