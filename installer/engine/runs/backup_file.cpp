#include "runs/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runs/confined_tree.h"
#include "console_log.h"
#include "logs/errors_summary.h"
#include "installer_file_utils.h"
#include "installer_ui.h"
#include "changes/replacement_file.h"

using KUtils::ErrorCode;

namespace {

constexpr int32_t kChunk = 32768;
constexpr size_t kHeaderTextLength = sizeof kBackupHeader - 1;  // 38, the LF included
constexpr const char* kAddWhere = "BackupFile::addFile";

// Folds `count` bytes taken at `offset` bytes from the file's start.
uint32_t fold(uint32_t sum, const unsigned char* data, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4)
    sum ^= uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 | uint32_t(data[i + 3]) << 24;
  for (; i < count; ++i) sum ^= data[i];
  return sum;
}

bool canOpenForReading(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Copies `size` bytes of `source` through a replacement of `target`,
// keeping the permissions of the file it replaces.
ErrorCode restoreFile(PStream& source, const std::string& target, int64_t size) {
  static constexpr const char* kWhere = "BackupFile::restore";
  mode_t mode = 0644;
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  ReplacementFile file(target, mode);
  if (!file.isOpen()) return ErrorCode(kWhere, errno, "Cannot create a file beside %s: %s", target.c_str(), std::strerror(errno));
  std::vector<char> chunk(size_t(std::min<int64_t>(size, kChunk)));
  for (int64_t left = size; left > 0; left -= kChunk) {
    const int32_t n = int32_t(std::min<int64_t>(left, kChunk));
    if (ErrorCode error = source.ReadBuffer(chunk.data(), n)) return error;
    if (!file.write(chunk.data(), size_t(n))) return ErrorCode(kWhere, errno, "Error writing %s", target.c_str());
  }
  if (!file.commit()) return ErrorCode(kWhere, errno, "Cannot replace %s: %s", target.c_str(), std::strerror(errno));
  return {};
}

}  // namespace

uint32_t backupChecksum(const char* path) {
  if (path == nullptr) return 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return 0;
  }
  uint32_t sum = uint32_t(uint64_t(st.st_size));
  std::vector<unsigned char> chunk(kChunk);
  for (int64_t left = st.st_size; left > 0;) {
    // Whole chunks keep the words aligned to the file's start.
    const size_t want = size_t(std::min<int64_t>(left, kChunk));
    size_t got = 0;
    while (got < want) {
      const ssize_t n = read(fd, chunk.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    sum = fold(sum, chunk.data(), got);
    if (got < want) break;
    left -= int64_t(want);
  }
  ::close(fd);
  return sum;
}

uint32_t backupChecksum(const void* data, int64_t size) {
  if (data == nullptr || size <= 0) return 0;
  return fold(uint32_t(uint64_t(size)), static_cast<const unsigned char*>(data), size_t(size));
}

bool isBackupFile(const char* path) {
  if (path == nullptr) return false;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char line[512] = "";
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  return read && std::strncmp(line, kBackupHeader, kHeaderTextLength) == 0;
}

BackupFile::~BackupFile() { close(); }

int32_t BackupFile::openForWrite(const char* path) {
  if (m_mode != kClosed) return -1;
  m_mode = kWriting;
  // Owner-only: the copies may hold the user's settings.
  if (path == nullptr || open(path, GenericWrite, 0, ModeCreateAlways) || chmod(path, 0600) != 0 ||
      WriteBuffer(kBackupHeader, kBackupHeaderSize)) {
    m_failed = true;
    return -1;
  }
  return 0;
}

ErrorCode BackupFile::addFile(const char* path, int32_t maxLength, uint32_t checksum, bool checksumGiven) {
  if (m_mode != kWriting) return ErrorCode(kAddWhere, -1, "Not in write mode");
  if (m_failed) return ErrorCode(kAddWhere, -1, "There is a previous error");
  if (path == nullptr) return ErrorCode(kAddWhere, -1, "Error writing file name");
  if (isBackupFile(path)) return {};
  const int64_t start = GetPosition();
  ErrorCode error;
  const std::string name(path, std::min(std::strlen(path), size_t(std::max(maxLength, 0))));
  const size_t length = name.size() + 1;
  int32_t written = 0;
  struct stat st {};
  const int64_t size = stat(path, &st) == 0 ? int64_t(st.st_size) : -1;
  // A name the reader would refuse is refused here, not stored unreadable.
  if (length > kMaxNameBytes || WritePascalStr(name.c_str(), uint16_t(length), written) ||
      written != int32_t(length) + 2) {
    error = ErrorCode(kAddWhere, -1, "Error writing file name");
  } else if (WriteBuffer(&size, sizeof size)) {
    error = ErrorCode(kAddWhere, -1, "Error writing file size");
  } else {
    if (!checksumGiven) checksum = backupChecksum(path);
    if (WriteBuffer(&checksum, sizeof checksum)) error = ErrorCode(kAddWhere, -1, "Error writing check sum");
  }
  if (!error && size != 0) {
    PFileStream source;
    if (size < 0 || source.open(path, GenericRead, ShareRead, ModeOpenExisting)) {
      error = ErrorCode(kAddWhere, -1, "Error opening file");
    } else {
      std::vector<char> chunk(size_t(std::min<int64_t>(size, kChunk)));
      int64_t read = 0, put = 0;
      ErrorCode copyError;
      while (read < size && !copyError) {
        int32_t got = 0, out = 0;
        copyError = source.Read(chunk.data(), int32_t(std::min<int64_t>(size - read, kChunk)), got);
        if (copyError || got == 0) break;
        read += got;
        copyError = Write(chunk.data(), got, out);
        put += out;
      }
      if (copyError)
        ErrorCode::wrap(error, copyError, kAddWhere, -1, "Error copying stream");
      else if (read != size || put != size)
        error = ErrorCode(kAddWhere, -1, "Copy stream mismatch: wanted %i bytes, read %i, written %i", int32_t(size),
                          int32_t(read), int32_t(put));
    }
  }
  if (error) {
    m_failed = true;
    Seek(start);
  }
  return error;
}

int32_t BackupFile::close() {
  int32_t result = 0;
  if (m_mode == kWriting && IsOpen()) {
    static constexpr unsigned char kEnd[3] = {1, 0, 0};
    if (WriteBuffer(kEnd, sizeof kEnd) || Truncate()) result = -1;
  }
  if (m_mode != kClosed && IsOpen()) Close();
  m_mode = kClosed;
  return result;
}

int32_t BackupFile::openForRead(const char* path) {
  if (m_mode != kClosed) return -1;
  m_mode = kReading;
  char header[kBackupHeaderSize];
  if (path == nullptr || open(path, GenericRead, ShareRead, ModeOpenExisting)) {
    m_mode = kClosed;
    return -1;
  }
  if (ReadBuffer(header, kBackupHeaderSize) || std::memcmp(header, kBackupHeader, kBackupHeaderSize) != 0) {
    Close();
    m_mode = kClosed;
    return -1;
  }
  return 0;
}

int32_t BackupFile::restore(PConsole* console, InstallerUI* ui, const ConfinedTree* tree) {
  if (m_mode != kReading || Seek(kBackupHeaderSize)) return -1;
  const int64_t total = GetSize();
  int32_t k = 0;
  std::vector<char> name(kMaxNameBytes + 1);
  for (;;) {
    uint16_t length = 0;
    if (ReadBuffer(&length, sizeof length)) return -1;
    if (length == 1) {
      char nul = 1;
      if (ReadBuffer(&nul, 1) || nul != 0) return -1;
      if (ui) ui->addProgressDetail(nullptr, true);
      return 0;
    }
    if (length < 2 || length > kMaxNameBytes || ReadBuffer(name.data(), length) || name[length - 1] != '\0') return -1;
    const std::string path(name.data());
    int64_t size = 0;
    uint32_t saved = 0;
    if (ReadBuffer(&size, sizeof size) || ReadBuffer(&saved, sizeof saved) || size < 0) return -1;
    const int64_t recordEnd = GetPosition() + size;
    if (recordEnd > total) return -1;
    const bool flush = k % 32 == 31;
    // Within a tree, the file is reached through its directory as opened
    // from the tree's top without following links.
    const std::optional<ConfinedTree::Parent> parent = tree != nullptr ? tree->openParent(path) : std::nullopt;
    if (tree != nullptr && !parent) {
      ++m_failedRecords;
      if (console) console->print("Refused to restore %s: not inside %s", path.c_str(), tree->prefix().c_str());
      if (ui) ui->addProgressDetail(("Refused to restore " + path).substr(0, 1559).c_str(), flush);
      if (Seek(recordEnd)) return -1;
      k = (k + 1) % 32;
      continue;
    }
    const std::string target = parent ? parent->throughDescriptor() : path;
    const uint32_t current = backupChecksum(target.c_str());
    const bool exists = current != 0 || canOpenForReading(target.c_str());
    if (ui) ui->keepResponsive();
    if (size != 0) {
      const char* verb = "Restore ";
      if (exists && current != saved) {
        if (console) console->print("Saved check sum different than existing one for %s; skipping", path.c_str());
        if (Seek(recordEnd)) return -1;
        verb = "Left ";
      } else if (ErrorCode error = restoreFile(*this, target, size)) {
        // Whatever failed, reading goes on at the next record, never inside
        // this one's data.
        ++m_failedRecords;
        if (console) console->print("FAILED to restore %s: %s", path.c_str(), error.toString().ptr());
        if (Seek(recordEnd)) return -1;
        verb = "FAILED to restore ";
      } else if (console) {
        console->print("Restored %s", path.c_str());
      }
      if (ui) {
        ui->addProgressDetail((verb + path).substr(0, 1559).c_str(), flush);
        ui->setProgress(int(std::ceil(double(GetPosition()) / double(total) * 100.0)));
      }
    } else if (!exists) {
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd >= 0) ::close(fd);
      if (ui) ui->addProgressDetail(("Restore " + path).substr(0, 511).c_str(), flush);
      if (console) console->print("Zero saved size for %s; creating blank file", path.c_str());
    }
    k = (k + 1) % 32;
  }
}

bool unpackBackup(InstallerUI* ui, const UninstallBackup& record, PConsole* log) {
  if (record.productName.empty() || record.backupPath.empty() || record.directoriesPath.empty()) return false;
  if (log) log->print("Unpacking backup for application: \"%s\"", record.productName.c_str());
  FILE* directories = InstallerFileUtils::openFile(record.directoriesPath.c_str(), "rb");
  if (directories == nullptr) {
    if (log) log->print("ERROR: Could not open backup dirs file (%s)!", record.directoriesPath.c_str());
    return false;
  }
  char line[1560];
  while (std::fgets(line, sizeof line, directories) != nullptr) {
    std::string path = line;
    while (!path.empty() && std::strchr(" \t\n\v\f\r", path.back()) != nullptr) path.pop_back();
    if (path.empty()) continue;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    InstallerFileUtils::createDirectoriesSimple(path.c_str());
  }
  std::fclose(directories);
  // The restore's per-file lines are not wanted in the installer log.
  BackupFile backup;
  const int32_t result = backup.openForRead(record.backupPath.c_str()) == 0 ? backup.restore(nullptr, ui) : -1;
  if (result != 0 && log) log->print("ERROR: Unpacking backup file (%s)!", record.backupPath.c_str());
  backup.close();
  return result == 0;
}

namespace {

// The field after the kind and the action word of a log record.
std::string thirdField(const std::string& line) {
  const size_t first = line.find('\t');
  if (first == std::string::npos) return {};
  const size_t second = line.find('\t', line.find_first_not_of('\t', first));
  if (second == std::string::npos) return {};
  const size_t start = line.find_first_not_of('\t', second);
  if (start == std::string::npos) return {};
  return line.substr(start, line.find('\t', start) - start);
}

void trimTrailing(std::string& line) {
  while (!line.empty() && (line.back() == ' ' || (line.back() >= 9 && line.back() <= 13))) line.pop_back();
}

}  // namespace

bool backupLoggedFiles(InstallerUI* ui, ErrorsSummary* errors, PConsole* console, const char* backupPath,
                       const char* directoriesPath, const char* logPath, std::vector<CopiedBackup>& copiedBackups) {
  auto report = [&](const std::string& line) {
    if (errors) errors->add(line.c_str());
  };
  if (logPath == nullptr || backupPath == nullptr || directoriesPath == nullptr) return false;
  std::ifstream log(logPath, std::ios::binary);
  if (!log) return false;
  BackupFile backup;
  if (backup.openForWrite(backupPath) != 0) {
    report(std::string("FAILED to create the backup file ") + backupPath);
    return false;
  }
  if (ui) ui->setProgressTitle("Creating backup of old files, in case the installation fails");
  std::ofstream directories(directoriesPath, std::ios::binary | std::ios::trunc);
  if (!directories) {
    // Uninstalling without the list could not be reverted.
    report(std::string("FAILED to create the backup directory list ") + directoriesPath);
    return false;
  }
  int32_t fileLines = 0;
  for (std::string line; std::getline(log, line);) {
    trimTrailing(line);
    if (line.rfind("FILE", 0) == 0) ++fileLines;
    if (line.rfind("DIR", 0) != 0) continue;
    size_t at = line.find_first_not_of('\t', line.find('\t'));                  // the count
    at = at == std::string::npos ? at : line.find_first_not_of('\t', line.find('\t', at));  // the path
    if (at != std::string::npos) directories << line.substr(at) << "\n";
  }
  directories.close();
  if (!directories) {
    report(std::string("FAILED to create the backup directory list ") + directoriesPath);
    return false;
  }
  log.clear();
  log.seekg(0);
  if (ui) ui->beginProgressStep();

  bool failed = false;
  int32_t done = 0;
  for (std::string line; !failed && std::getline(log, line);) {
    trimTrailing(line);
    if (line.rfind("FILE", 0) != 0 && line.rfind("SHORTCUT", 0) != 0) continue;
    const std::string path = thirdField(line);
    if (path.empty()) continue;
    std::string message;
    if (!canOpenForReading(path.c_str())) {
      message = "FAILED to back up " + path + ": File does not exist";
      report(message);
    } else if (ErrorCode error = backup.addFile(path.c_str(), InstallerFileUtils::kMaxPathLength, 0, false)) {
      message = "FAILED to back up " + path + ": " + error.toString().ptr();
      report(message);
      failed = true;
    } else {
      message = "Back up " + path;
      if (isBackupFile(path.c_str())) {
        KUtils::CharString copy;
        std::error_code copyError;
        if (InstallerFileUtils::createTemporaryFile(copy) != 0) {
          if (console) console->print("ERROR: Obtaining temp filename for copying a backup file! (%s)", path.c_str());
        } else if (std::filesystem::copy_file(path, copy.ptr(), std::filesystem::copy_options::overwrite_existing,
                                              copyError)) {
          copiedBackups.push_back({path, copy.ptr()});
        }
      }
    }
    ++done;
    if (ui) {
      ui->addProgressDetail(message.c_str(), done % 32 == 0);
      if (fileLines > 0) ui->setProgress(int(done * 100 / fileLines) / 2);
      ui->processEvents();
    }
    if (failed) {
      report("Error in backup: stopping proccess");
      if (ui) ui->addProgressDetail("Error in backup: stopping proccess", true);
    }
  }
  if (ui) ui->addProgressDetail(nullptr, true);
  if (backup.close() != 0) {
    report(std::string("FAILED to finish the backup file ") + backupPath);
    return false;
  }
  return !failed;
}

void deleteTemporaryBackups(std::vector<UninstallBackup>& backups, std::vector<CopiedBackup>& copies) {
  for (const UninstallBackup& b : backups) {
    if (!b.backupPath.empty()) unlink(b.backupPath.c_str());
    if (!b.directoriesPath.empty()) unlink(b.directoriesPath.c_str());
  }
  backups.clear();
  for (const CopiedBackup& c : copies)
    if (!c.copy.empty()) unlink(c.copy.c_str());
  copies.clear();
}
