/*
 * Wraps the system's file calls, converting paths with toNativePath first. Operations that change
 * something return an ErrorCode: -1 marks an argument refused before any call, and other numbers
 * come from errno, either translated by systemErrorFromErrno or as they are. Queries report
 * failure through their plain result instead. No state is kept between calls.
 */
#include "kutils/files/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "kutils/files/path_text.h"
#include "kutils/errors/system_error.h"

namespace KUtils {
namespace {

// The path without separators at its end (but "/" stays "/"), as the
// system calls take it.
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
  return path;
}

bool statPath(const char* path, struct stat& info) {
  // stat follows symbolic links, so a link whose target is gone counts as missing for the
  // functions built on this.
  return path != nullptr && *path != '\0' && stat(toNativePath(path).c_str(), &info) == 0;
}

bool isNullOrEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// An error carrying the system error number of `errnoValue` and its text.
ErrorCode systemError(const char* where, int errnoValue, const char* context) {
  // The caller passes errno by value, so the calls made here cannot change the number being
  // reported.
  const unsigned long error = systemErrorFromErrno(errnoValue);
  const CharString text = getSystemErrorText(error);
  if (context == nullptr) return ErrorCode(where, static_cast<int32_t>(error), "%s", text.ptr());
  return ErrorCode(where, static_cast<int32_t>(error), "'%s' %s", context, text.ptr());
}

// An error carrying a C run-time error number and its text.
ErrorCode runTimeError(const char* where, int errnoValue) {
  // The number is not translated, unlike in systemError. The temporary text lives until the end of
  // the statement, long enough for the constructor to format it.
  return ErrorCode(where, errnoValue, "%s", getCRuntimeErrorText(errnoValue).ptr());
}

}  // namespace

ErrorCode createPath(const char* path) {
  static constexpr const char* kWhere = "createPathImpl";
  if (isNullOrEmpty(path)) return ErrorCode(kWhere, -1, "Empty string argument");
  const std::string native = toNativePath(path);
  // A length equal to the limit is refused too, which leaves room for a terminator within it.
  if (native.size() >= static_cast<size_t>(kMaxPathLength)) {
    return ErrorCode(kWhere, -1, "Path length exceeds MAX_PATH");
  }

  // Skip the root: a drive ("C:"), a server ("//server"), then the
  // separators after it.
  size_t i = 0;
  if (native.size() >= 3 && native[1] == ':' && native[2] == kPathSeparator) {
    // Starting at the separator keeps "C:" itself from being created: for "C:/a" the first
    // directory tried is "C:/a".
    i = 2;
  } else if (native.size() >= 2 && native[0] == kPathSeparator && native[1] == kPathSeparator) {
    // In "//server/share" the search finds the separator at 8, so creation starts with "share".
    // For a bare "//server" it finds none, and the clamp to the size leaves nothing to create.
    i = std::min(native.find(kPathSeparator, 2), native.size());
  }
  while (i < native.size() && native[i] == kPathSeparator) ++i;

  // A failure is remembered until a deeper directory turns out to exist, so
  // that unreadable or unwritable parents of an existing directory do not
  // count.
  int pendingErrno = 0;
  size_t pendingLength = 0;
  for (; i < native.size(); ++i) {
    // A prefix ends at each separator and at the last character: "a/b/c" is handled as "a/",
    // "a/b/" and "a/b/c". A doubled separator only checks the same directory again.
    if (native[i] != kPathSeparator && i + 1 != native.size()) continue;
    const std::string prefix = native.substr(0, i + 1);
    const std::string directory = withoutTrailingSeparators(prefix);
    struct stat info;
    if (stat(directory.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) {
        return ErrorCode(kWhere, static_cast<int32_t>(kErrorAlreadyExists),
                         "%s already exists, but is not a valid directory", prefix.c_str());
      }
      pendingErrno = 0;
    } else if (mkdir(directory.c_str(), 0777) == 0 || errno == EEXIST) {
      // EEXIST after a failed stat counts as success, as when another process makes the directory
      // between the two calls.
      pendingErrno = 0;
    } else if (pendingErrno == 0) {
      // Only the first failure in a row is kept, as directories below it usually fail because of
      // it. The final message then names the topmost one.
      pendingErrno = errno;
      pendingLength = prefix.size();
    }
  }
  if (pendingErrno == 0) return ErrorCode();
  const unsigned long error = systemErrorFromErrno(pendingErrno);
  return ErrorCode(kWhere, static_cast<int32_t>(error), "%s %s", native.substr(0, pendingLength).c_str(),
                   getSystemErrorText(error).ptr());
}

ErrorCode deleteFile(const char* path) {
  // A file that does not exist counts as deleted, so the call can be repeated.
  if (unlink(toNativePath(path).c_str()) == 0 || errno == ENOENT) return ErrorCode();
  return systemError("deleteFileImpl", errno, nullptr);
}

ErrorCode moveFile(const char* source, const char* destination) {
  // rename replaces an existing destination file, but fails when the two paths are on different
  // file systems.
  if (rename(toNativePath(source).c_str(), toNativePath(destination).c_str()) == 0) return ErrorCode();
  return systemError("KUtils::moveFile", errno, source != nullptr ? source : "");
}

ErrorCode removeDirectory(const char* path) {
  static constexpr const char* kWhere = "KUtils::removeDirectory";
  if (isNullOrEmpty(path)) return ErrorCode(kWhere, -1, "Empty string argument");
  // rmdir removes only an empty directory; one with entries gives an error.
  if (rmdir(toNativePath(path).c_str()) == 0) return ErrorCode();
  return runTimeError(kWhere, errno);
}

ErrorCode setPathRWByAll(const char* path) {
  static constexpr const char* kWhere = "KUtils::setPathRWByAll";
  if (isNullOrEmpty(path)) return ErrorCode(kWhere, -1, "Empty string argument");
  const std::string native = toNativePath(path);
  // Read and write for the owner; a directory keeps its search permission,
  // which Windows directories do not need.
  struct stat info;
  // If stat fails, the mode for files is used and chmod then normally reports the problem.
  const mode_t mode = stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 0700 : 0600;
  if (chmod(native.c_str(), mode) == 0) return ErrorCode();
  return runTimeError(kWhere, errno);
}

bool pathExists(const char* path) {
  struct stat info;
  return statPath(path, info);
}

bool isDirectory(const char* path) {
  struct stat info;
  return statPath(path, info) && S_ISDIR(info.st_mode);
}

int getFileStat(const char* path, FileStat& result) {
  struct stat info;
  errno = 0;
  // Zero means success to the caller, so a failure must never return it. The result is left
  // untouched in that case.
  if (stat(toNativePath(path).c_str(), &info) != 0) return errno != 0 ? errno : EINVAL;
  result = {info.st_size, info.st_mtime, info.st_atime, info.st_ctime};
  return 0;
}

int64_t getFileSize(const char* path) {
  struct stat info;
  // -1 tells a missing file from an empty one, whose size is 0.
  return statPath(path, info) ? info.st_size : -1;
}

int64_t getFileModificationTime(const char* path) {
  struct stat info;
  // A missing file gives 0, which is also the time of a file dated at the epoch.
  return statPath(path, info) ? info.st_mtime : 0;
}

ErrorCode setFileModificationTime(const char* path, int64_t seconds) {
  static constexpr const char* kWhere = "KUtils::setFileModificationTime";
  if (isNullOrEmpty(path)) return ErrorCode(kWhere, -1, "Empty string argument");
  // The first element is the access time, which UTIME_OMIT leaves as it is; the second sets the
  // modification time in whole seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (utimensat(AT_FDCWD, toNativePath(path).c_str(), times, 0) == 0) return ErrorCode();
  return runTimeError(kWhere, errno);
}

FILE* fopenUtf8(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return std::fopen(toNativePath(path).c_str(), mode);
}

}  // namespace KUtils
