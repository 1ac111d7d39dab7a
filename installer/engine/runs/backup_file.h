#pragma once
// Backup files: copies of files kept so that an installation or an
// uninstallation can be undone. Little-endian binary layout:
//
//   header      "Morvo Software installer backup file.\n" and a NUL (39 bytes)
//   records     name length L (uint16, NUL counted), the name's L bytes,
//               size (int64), checksum (uint32), the size bytes of content
//   end record  01 00 00 (an empty name)
//
// A record is restored only over a file that is missing or still holds
// exactly the content whose checksum was saved, so a file the user changed
// since is left alone.

#include <cstdint>
#include <string>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/streams/pfile_stream.h"

class ConfinedTree;
class ErrorsSummary;
class InstallerUI;
class PConsole;

inline constexpr char kBackupHeader[] = "Morvo Software installer backup file.\n";
inline constexpr int32_t kBackupHeaderSize = 39;  // the text and its NUL

// The weak XOR checksum of a file's content: its size in 32 bits, each
// little-endian 32-bit word and each trailing byte folded in. 0 for an
// empty file and for one that cannot be read.
uint32_t backupChecksum(const char* path);
// The same checksum of content held in memory.
uint32_t backupChecksum(const void* data, int64_t size);
// Whether the file's first line is the backup header.
bool isBackupFile(const char* path);

class BackupFile : public PFileStream {
 public:
  static constexpr int32_t kClosed = 0;
  static constexpr int32_t kReading = 1;
  static constexpr int32_t kWriting = 2;
  // The longest stored name, its NUL counted.
  static constexpr uint16_t kMaxNameBytes = 1559;

  BackupFile() = default;
  ~BackupFile() override;

  // Creates the file (owner-only) and writes the header: 0, or -1 when the
  // object is open or the file or its header cannot be written (every later
  // add then fails).
  int32_t openForWrite(const char* path);
  // Appends a record for the file at `path` (cut to `maxLength` characters);
  // without `checksumGiven` the checksum is the file's own. A backup file is
  // never added (success without a record). After a failure the broken
  // record is overwritten by the next write and further adds are refused.
  KUtils::ErrorCode addFile(const char* path, int32_t maxLength, uint32_t checksum, bool checksumGiven);
  // Writes the end record when writing; 0, or -1 when that write failed.
  int32_t close();

  // 0 when the file opens and carries the whole header, else -1.
  int32_t openForRead(const char* path);
  // Puts the saved files back (each through a file renamed over the
  // target). 0 when the end record was reached, -1 on a read error. A record
  // that cannot be written out is reported, counted and passed over whole;
  // with a `tree`, so is one whose file is not inside it.
  int32_t restore(PConsole* console, InstallerUI* ui, const ConfinedTree* tree = nullptr);

  int32_t mode() const { return m_mode; }
  bool failed() const { return m_failed; }
  int32_t failedRecords() const { return m_failedRecords; }

 private:
  int32_t m_mode = kClosed;
  bool m_failed = false;
  int32_t m_failedRecords = 0;
};

// An uninstall backup: the saved files and the list of directories the
// product's installation created.
struct UninstallBackup {
  std::string productName;
  std::string backupPath;
  std::string directoriesPath;
};

// Recreates the listed directories and restores the backup; true when it
// was replayed to its end record. Lines go to `log` when given.
bool unpackBackup(InstallerUI* ui, const UninstallBackup& record, PConsole* log);

// A backup file that an earlier installation's log named, copied aside
// because a backup is never stored inside another.
struct CopiedBackup {
  std::string original;
  std::string copy;
};

// Before an earlier installation is uninstalled: saves every file and
// shortcut its log at `logPath` names into the backup at `backupPath`, and
// the directories it created into the list at `directoriesPath`. A missing
// file is reported and passed over; a file that cannot be saved stops the
// backup. Failure lines go to `errors`, progress to `ui` (both may be
// null). False when the backup is not complete, including when the backup
// or the directory list cannot be created.
bool backupLoggedFiles(InstallerUI* ui, ErrorsSummary* errors, PConsole* console, const char* backupPath,
                       const char* directoriesPath, const char* logPath, std::vector<CopiedBackup>& copiedBackups);
// Deletes the temporary backups once the installation no longer needs them.
void deleteTemporaryBackups(std::vector<UninstallBackup>& backups, std::vector<CopiedBackup>& copies);
