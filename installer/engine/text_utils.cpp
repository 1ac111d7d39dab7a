#include "text_utils.h"

#include <cctype>
#include <cstring>
#include <mutex>

#include "installer_file_utils.h"
#include "kutils/strings/cstring.h"
#include "kutils/files/path_text.h"
#include "kutils/documents/pxml.h"

#ifndef INSTALLER_BUILD_REVISION
#define INSTALLER_BUILD_REVISION "00000000"
#endif

namespace {

constexpr const char* kZipWhere = "getZipVarValues";

bool nameIs(const char* name, const char* wanted) { return name != nullptr && strcasecmp(name, wanted) == 0; }

// The program path, set once at start and read afterwards.
char g_programPath[InstallerFileUtils::kPathBufferSize] = "<program path not set>";
std::mutex g_programPathLock;

}  // namespace

KUtils::ErrorCode getZipVarValues(const PXMLAttributeList* attributes, ZipVarPairs& pairs, bool* zipSkip,
                                  bool* installSkip) {
  pairs.clear();
  *zipSkip = false;
  *installSkip = false;
  const int count = attributes ? attributes->count() : 0;
  for (int i = 0; i < count; ++i) {
    const PXMLAttribute& a = (*attributes)[i];
    const char* value = a.value ? a.value : "";
    if (nameIs(a.name, "ZipSkip")) {
      if (std::strcmp(value, "1") == 0) {
        *zipSkip = true;
        pairs.clear();
        return {};
      }
      if (std::strcmp(value, "0") != 0)
        return KUtils::ErrorCode(kZipWhere, -1, "ZipSkip attribute must be either \"0\" or \"1\", not \"%s\"", value);
    } else if (nameIs(a.name, "InstallSkip")) {
      if (std::strcmp(value, "1") == 0)
        *installSkip = true;
      else if (std::strcmp(value, "0") != 0)
        return KUtils::ErrorCode(kZipWhere, -1, "InstallSkip attribute must be either \"0\" or \"1\", not \"%s\"", value);
    } else if (nameIs(a.name, "ZipPathVar")) {
      if (i + 1 >= count || !nameIs((*attributes)[i + 1].name, "ZipPathValue"))
        return KUtils::ErrorCode(kZipWhere, -1, "ZipPathVar (%s) does not have a corresponding ZipPathValue exactly after it",
                                 value);
      const char* next = (*attributes)[i + 1].value;
      pairs.emplace_back(KUtils::CharString(value), KUtils::CharString(next ? next : ""));
      ++i;
    }
  }
  if (*zipSkip) pairs.clear();
  return {};
}

int bytesToHex(char* buffer, int bufferSize, const uint8_t* data, int length) {
  if (buffer == nullptr || data == nullptr || bufferSize <= 0 || length < 0 || bufferSize < 2 * length + 1) return -1;
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < length; ++i) {
    buffer[2 * i] = kDigits[data[i] >> 4];
    buffer[2 * i + 1] = kDigits[data[i] & 15];
  }
  buffer[2 * length] = '\0';
  return 0;
}

int hexToBytes(uint8_t* buffer, int length, const char* text) {
  if (buffer == nullptr || text == nullptr) return -1;
  auto digit = [](char c) { return (c & 0x0f) + ((c & 0x40) ? 9 : 0); };
  for (int i = 0; i < length; ++i) {
    const char high = text[2 * i];
    if (high == '\0') return 0;
    const char low = text[2 * i + 1];
    if (low == '\0') return -1;
    buffer[i] = uint8_t(digit(high) * 16 + digit(low));
  }
  return 0;
}

bool stripFileExtension(char* path) {
  if (path == nullptr || *path == '\0') return false;
  for (int i = int(std::strlen(path)) - 1; i >= 0; --i) {
    const char c = path[i];
    if (c == '/' || c == '\\') return false;
    if (c != '.') continue;
    if (i == 0) return false;
    const char before = path[i - 1];
    if (before == '.' || before == '/' || before == '\\') return false;
    path[i] = '\0';
    return true;
  }
  return false;
}

void toLowerInPlace(char* text) {
  if (text == nullptr) return;
  for (; *text; ++text) *text = char(std::tolower(static_cast<unsigned char>(*text)));
}

std::string cutText(const char* text, size_t limit) {
  return text ? std::string(text).substr(0, limit) : std::string();
}

std::vector<std::string> splitText(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

int appendBounded(char* buffer, const char* text, int size) { return KUtils::strAppend(buffer, text, size); }

const char* getBuildRevision() { return INSTALLER_BUILD_REVISION; }

bool setProgramPath(const char* path) {
  if (path == nullptr || std::strlen(path) > size_t(InstallerFileUtils::kMaxPathLength)) return false;
  std::lock_guard<std::mutex> lock(g_programPathLock);
  KUtils::strCopy(g_programPath, path, sizeof g_programPath);
  return true;
}

const char* getProgramPath() { return g_programPath; }

std::string collapseSeparators(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(KUtils::isPathSeparator(text[i]) && i + 1 < text.size() && KUtils::isPathSeparator(text[i + 1])))
      out += text[i];
  return out;
}

std::string correctPath(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  std::string out = collapseSeparators(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}
