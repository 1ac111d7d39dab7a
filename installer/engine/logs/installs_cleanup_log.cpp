#include "logs/installs_cleanup_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "installer_file_utils.h"
#include "system/system_dirs.h"

namespace {

constexpr const char* kKeywords[] = {"NONE", "FILE", "DIR", "ENV"};
constexpr const char* kBlanks = " \t\n\r\v\f";

std::string trim(const std::string& line) {
  const size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

// The lists' order: bytes compared as signed values, so that bytes from 0x80
// on sort before ASCII.
bool signedBytesLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<signed char>(x) < static_cast<signed char>(y);
  });
}

}  // namespace

void InstallsCleanupLog::clear() {
  for (auto& l : m_lists) l.clear();
  m_normalised = true;
}

void InstallsCleanupLog::add(int index, const char* text) {
  if (text == nullptr) return;
  m_lists[index].emplace_back(text);
  m_normalised = false;
}

void InstallsCleanupLog::remove(int index, const char* text) {
  if (text == nullptr) return;
  auto& l = m_lists[index];
  const auto it = std::find(l.begin(), l.end(), text);
  if (it != l.end()) l.erase(it);
}

void InstallsCleanupLog::normalise() {
  if (m_normalised) return;
  for (auto& l : m_lists) {
    std::sort(l.begin(), l.end(), signedBytesLess);
    l.erase(std::unique(l.begin(), l.end()), l.end());
  }
  m_normalised = true;
}

void InstallsCleanupLog::merge(InstallsCleanupLog& other) {
  normalise();
  other.normalise();
  for (int i = 0; i < 4; ++i) {
    std::vector<std::string> merged;
    // The merge compares in the order the lists are sorted in: in any other
    // order equal entries would not meet and both would stay.
    std::set_union(m_lists[i].begin(), m_lists[i].end(), other.m_lists[i].begin(), other.m_lists[i].end(),
                   std::back_inserter(merged), signedBytesLess);
    m_lists[i] = std::move(merged);
  }
}

std::string InstallsCleanupLog::cleanupLogPath() const {
  if (!m_path.empty()) return m_path;
  for (const char* maker : {"/MorvoGroup/", "/Morvo Group/"}) {
    KUtils::ErrorCode error;
    std::string folder;
    SystemDirsCollection::instance().getDirectory(error, "PROGRAM_FILES_COMMON", folder, SystemDirsCollection::kCreate);
    if (!error) return folder + maker + kFileName;
  }
  return {};
}

int InstallsCleanupLog::read() {
  const std::string path = cleanupLogPath();
  if (path.empty()) return -1;
  // The log decides what a clean-up deletes: only a regular file of this
  // user (or root) that nobody else may change is taken.
  const int fd = InstallerFileUtils::openTrusted(path.c_str());
  if (fd < 0) return -1;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return -1;
  }
  char buffer[2604];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    const std::string line = trim(buffer);
    if (line.empty()) continue;
    m_normalised = false;
    int list = Free;
    for (int k = Files; k <= Env; ++k) {
      if (line.compare(0, std::strlen(kKeywords[k]), kKeywords[k]) == 0) {
        list = k;
        break;
      }
    }
    if (list == Free) {
      m_lists[Free].push_back(line);
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const size_t start = line.find_first_not_of('\t', tab);
    if (start != std::string::npos) m_lists[list].push_back(line.substr(start));
  }
  std::fclose(file);
  normalise();
  return 0;
}

int InstallsCleanupLog::write() {
  const std::string path = cleanupLogPath();
  if (path.empty()) return -1;
  if (InstallerFileUtils::createDirectoriesSimple(path.c_str()) != 0) return -1;
  normalise();
  std::string text;
  for (int k = Files; k <= Env; ++k)
    for (const std::string& entry : m_lists[k]) text += std::string(kKeywords[k]) + "\t" + entry + "\n";
  for (const std::string& entry : m_lists[Free]) text += entry + "\n";
  // Written beside the log and renamed over it: a link in its place is
  // replaced, never followed, and readers never see half a file.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return -1;
  }
  return 0;
}
