/*
 * Wraps POSIX file calls for the installer: access and free-space checks, whole-file reading,
 * making and removing directories, temporary files, and placing payload files below a destination.
 * Paths mostly go through KUtils::toNativePath before they reach the system, and results come back
 * as an ErrorCode, a count, or 0 and -1. Removal works in two steps: findTopmostEmptyDirectory
 * counts the levels that may go, then removeEmptyDirectoryChain deletes that many from the bottom
 * up. Payload names pass checkPayloadName, then joinPayloadPath, before createPayloadFile walks
 * the same components by descriptor. No state is kept between calls.
 */
#include "installer_file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kutils/files/file_utils.h"
#include "kutils/files/path_text.h"
#include "kutils/streams/pfile_stream.h"
#include "kutils/files/temp_files.h"

using KUtils::CharString;
using KUtils::ErrorCode;

namespace InstallerFileUtils {
namespace {

// strnlen stops at kPathBufferSize, so an overlong text is not scanned to its end. The path must
// not be null; callers test that first.
bool tooLong(const char* path) { return strnlen(path, kPathBufferSize) > size_t(kMaxPathLength); }

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
bool existsNoFollow(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The directory entries of `dir` except "." and ".."; false when it cannot
// be listed.
bool listDirectory(const std::string& dir, std::vector<std::string>& names) {
  // Names are appended, so a caller that reuses its vector must clear it first. On failure the
  // vector may hold part of the listing.
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it has
  // to be zero before the loop.
  errno = 0;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  // Taken before closedir, which may change errno.
  const bool ok = errno == 0;
  closedir(d);
  return ok;
}

// A link to a directory gives false, which keeps the recursive deletion from descending into a
// tree outside its base.
bool isPlainDirectory(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The size test keeps a lone "/" intact: "/opt//" becomes "/opt", but "/" stays "/".
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && KUtils::isPathSeparator(path.back())) path.pop_back();
  return path;
}

}  // namespace

// Has three outcomes: true for readable and writable, false when permissions or a read-only file
// system forbid it, and an error for anything else, such as a missing directory.
ValueOrError<bool> directoryAccessCheck(const char* dir) {
  if (dir == nullptr || *dir == '\0')
    return ErrorCode("InstallerFileUtils::directoryAccessCheck", -1, "Can not check the access of empty directory name");
  // AT_EACCESS tests with the effective user and group, which later opens will use; without it the
  // real ids would decide.
  if (faccessat(AT_FDCWD, KUtils::toNativePath(dir).c_str(), R_OK | W_OK, AT_EACCESS) == 0) return true;
  if (errno == EACCES || errno == EROFS || errno == EPERM) return false;
  return ErrorCode("InstallerFileUtils::directoryAccessCheck", errno, "%s", std::strerror(errno));
}

// The path itself is the first candidate. With only "/opt" present, "/opt/app/data" is cut to
// "/opt/app" and then to "/opt", which is returned. A relative path with no existing part gives an
// empty string.
CharString findExistingParent(const char* path) {
  if (path == nullptr || *path == '\0') return {};
  std::string current = KUtils::toNativePath(path);
  while (!existsNoFollow(current)) {
    const size_t cut = current.find_last_of('/');
    if (cut == std::string::npos) return {};
    // The only separator left is the leading one; cutting there would leave an empty text, so the
    // root is tested by name.
    if (cut == 0) return existsNoFollow("/") ? CharString("/") : CharString();
    current.resize(cut);
  }
  return CharString(current.c_str());
}

// The directory need not exist yet: its nearest existing parent is measured instead. 1000 free
// blocks of 4096 bytes give 4096000. On an error *freeBytes is left as it was.
ErrorCode getDiskFreeSpace(const char* path, uint64_t* freeBytes) {
  static constexpr const char* kWhere = "InstallerFileUtils::getDiskFreeSpace";
  const CharString dir = findExistingParent(path);
  if (dir.length() == 0)
    return ErrorCode(kWhere, -1, "There is no parent directory of the chosen \"%s\" directory that exists",
                     path ? path : "");
  struct statvfs info;
  if (statvfs(dir.ptr(), &info) != 0)
    return ErrorCode(kWhere, -1, "Could not get the free disk space in directory: \"%s\"", dir.ptr());
  *freeBytes = uint64_t(info.f_bfree) * uint64_t(info.f_frsize);
  return {};
}

// Compares the normalised texts character by character. "/opt/app" and "/opt/apt" agree for 7
// characters; backing up to the separator after "/opt" and dropping it leaves "/opt".
CharString commonRoot(const CharString& a, const CharString& b) {
  if (a.length() == 0 || b.length() == 0) return {};
  const CharString na = KUtils::normalizePath(a.ptr());
  const CharString nb = KUtils::normalizePath(b.ptr());
  const std::string x = na.ptr() ? na.ptr() : "";
  const std::string y = nb.ptr() ? nb.ptr() : "";
  size_t n = 0;
  while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
  const bool xEnded = n == x.size();
  const bool yEnded = n == y.size();
  // A prefix counts only up to a whole component: both texts must end there
  // or continue with a separator.
  // Both texts go on after the equal part: back up to a separator that both
  // hold there and keep what stands before it.
  if (!xEnded && !yEnded) {
    while (n > 0 && !(x[n - 1] == '/' && y[n - 1] == '/')) --n;
    if (n == 0) return {};
    // Drops the separator itself. For "/a" and "/b" this leaves n at 0, so two paths that share
    // just the root give an empty result, not "/".
    --n;
  }
  if (n == 0) return {};
  return CharString((xEnded && yEnded ? y : x).substr(0, n).c_str());
}

// Succeeds only when exactly count bytes have arrived; short reads are continued. On an error the
// buffer may already be partly filled.
ErrorCode readStream(PStream* stream, int64_t count, void* buffer) {
  static constexpr const char* kWhere = "InstallerFileUtils::readStream";
  if (buffer == nullptr || count < 1) return ErrorCode(kWhere, -1, "Empty output buffer");
  if (stream == nullptr || stream->IsOpen() <= 0)
    return ErrorCode(kWhere, -1, "Data stream is not opened (%d)!", stream ? stream->IsOpen() : 0);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Read takes a 32-bit length, so larger requests are split: 5000000000 bytes are asked for as
    // 2147483647, 2147483647 and 705032706 if each read is full.
    const int32_t piece = int32_t(std::min<int64_t>(count - done, INT32_MAX));
    int32_t read = 0;
    ErrorCode error = stream->Read(out + done, piece, read);
    if (error) return error;
    // A read that brings nothing must end the loop, since done would no longer grow.
    if (read <= 0)
      return ErrorCode(kWhere, -3, "Unexpected end of stream (read %lld of %lld bytes)", (long long)done,
                       (long long)count);
    done += read;
  }
  return {};
}

// Returns a descriptor the caller must close, or -1. The file must be regular, owned by the real
// user or root, and not writable by group or others. A link as the last component is refused by
// O_NOFOLLOW.
int openTrusted(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // The checks use fstat on the open descriptor, so they describe the very file the caller will
  // read, even if the name is pointed elsewhere meanwhile.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_uid != ::getuid() && info.st_uid != 0) ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool isTrustedFile(const char* path) {
  const int fd = openTrusted(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// On success the caller owns *outBuffer and releases it with free. On entry it must be null or a
// malloc block, because the old block is freed here. Both outputs stay untouched on an error.
ErrorCode readFileBuf(const char* path, int64_t* outSize, char** outBuffer) {
  static constexpr const char* kWhere = "InstallerFileUtils::readFileBuf";
  if (path == nullptr || *path == '\0') return ErrorCode(kWhere, -1, "Invalid input arguments - empty file name!");
  PFileStream stream;
  ErrorCode error = stream.open(path, PFileStream::GenericRead, PFileStream::ShareRead, PFileStream::ModeOpenExisting);
  if (error) return error;
  const int64_t size = stream.GetSize();
  char* data = static_cast<char*>(std::malloc(size_t(size) + 1));
  if (data == nullptr)
    return ErrorCode(kWhere, -2, "Failed to allocate memory for file reading (%s, size: %lld)!", std::strerror(ENOMEM),
                     (long long)size + 1);
  // readStream rejects a count below 1, so an empty file skips it and yields just the terminator.
  if (size > 0) {
    error = readStream(&stream, size, data);
    if (error) {
      std::free(data);
      return error;
    }
  }
  // The extra byte lets callers treat the content as a C string; *outSize does not include it.
  data[size] = '\0';
  *outSize = size;
  // The old buffer is released only now, after the last step that can fail.
  std::free(*outBuffer);
  *outBuffer = data;
  return {};
}

// Creates the directories that stand before a '/', so the last component counts as a file name:
// "/opt/app/a.txt" makes "/opt" and "/opt/app", while "/opt/app/" is needed to make "app" itself
// from a bare folder path. On failure, directories already made stay.
int createDirectories(const char* path, int* created) {
  if (path == nullptr || tooLong(path)) return -1;
  int count = 0;
  if (created) *created = 0;
  const std::string text = KUtils::toNativePath(path);
  // Starting at 1 skips a leading '/', which would give an empty prefix.
  for (size_t k = 1; k < text.size(); ++k) {
    if (text[k] != '/') continue;
    const std::string prefix = text.substr(0, k);
    if (existsNoFollow(prefix)) continue;
    // EEXIST is accepted because another process may create the directory between the check and
    // mkdir.
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    ++count;
  }
  if (created) *created = count;
  return 0;
}

int createDirectoriesSimple(const char* path) {
  int created = 0;
  return createDirectories(path, &created);
}

// Only looks and deletes nothing. If "c" is empty, "/a/b" holds only "c", and "/a" holds "b" and
// another entry, then "/a/b/c" gives 2 levels and "/a/b" as topmost. A result of 0 means dir is
// not an empty directory, and outPath is not written.
int findTopmostEmptyDirectory(const char* dir, char* outPath, int outSize) {
  if (dir == nullptr || *dir == '\0' || tooLong(dir)) return 0;
  std::string current = withoutTrailingSeparators(KUtils::toNativePath(dir));
  std::string allowed;  // the child that may stay above the first level
  std::string topmost;
  int levels = 0;
  for (;;) {
    if (!isPlainDirectory(current)) break;
    std::vector<std::string> names;
    if (!listDirectory(current, names)) break;
    // The first level must be empty; each one above may hold just the child already counted, which
    // would be gone by then.
    if (levels == 0 ? !names.empty() : (names.size() != 1 || names[0] != allowed)) break;
    if (levels > 0 && !isPlainDirectory(current + "/" + allowed)) break;
    topmost = current;
    ++levels;
    const size_t cut = current.find_last_of('/');
    // Stops before the root, so "/" is never reached from below, and at the first component of a
    // relative path.
    if (cut == std::string::npos || cut == 0) break;
    allowed = current.substr(cut + 1);
    current.resize(cut);
  }
  if (levels > 0 && outPath != nullptr && outSize > 0) KUtils::strCopy(outPath, topmost.c_str(), outSize);
  return levels;
}

int removeEmptyDirectoryChain(const char* dir) {
  if (dir == nullptr || *dir == '\0') return 0;
  char topmost[kPathBufferSize];
  const int levels = findTopmostEmptyDirectory(dir, topmost, sizeof topmost);
  if (levels == 0) return 0;
  // Bottom-up: rmdir refuses a directory that something entered meanwhile.
  std::string current = withoutTrailingSeparators(KUtils::toNativePath(dir));
  int removed = 0;
  for (int i = 0; i < levels; ++i) {
    // A failure ends the climb, as the parents still hold this directory; the result is the number
    // removed so far.
    if (rmdir(current.c_str()) != 0) return removed;
    ++removed;
    const size_t cut = current.find_last_of('/');
    if (cut == std::string::npos) break;
    current.resize(cut);
  }
  return removed;
}

// Returns the number of matches in the whole tree, or -1 if dir is not a listable directory. The
// pattern is tested against the bare name, not the path. With removeEmptyDirs, dir itself goes too
// if it ends up empty.
int deleteFilesRecursive(const char* dir, const char* pattern, bool removeEmptyDirs) {
  if (dir == nullptr || pattern == nullptr || !isPlainDirectory(KUtils::toNativePath(dir))) return -1;
  const std::string base = withoutTrailingSeparators(KUtils::toNativePath(dir));
  std::vector<std::string> names;
  if (!listDirectory(base, names)) return -1;
  int count = 0;
  for (const std::string& name : names) {
    const std::string child = base + "/" + name;
    if (isPlainDirectory(child)) {
      const int sub = deleteFilesRecursive(child.c_str(), pattern, removeEmptyDirs);
      // A subdirectory that can't be listed returns -1, which must not lower the total.
      if (sub > 0) count += sub;
    }
  }
  // Listed anew because the recursive calls may have removed subdirectories.
  names.clear();
  if (!listDirectory(base, names)) return count;
  for (const std::string& name : names) {
    // With flags 0, a wildcard also matches a leading dot, so "*" includes hidden files.
    if (fnmatch(pattern, name.c_str(), 0) != 0) continue;
    const std::string child = base + "/" + name;
    // Every match counts; files and links (never followed) are removed,
    // directories are not files and stay.
    if (!isPlainDirectory(child)) unlink(child.c_str());
    ++count;
  }
  names.clear();
  if (removeEmptyDirs && listDirectory(base, names) && names.empty()) rmdir(base.c_str());
  return count;
}

// Returns 0 on success and 1 on failure, unlike the 0 and -1 of its neighbours.
int getTempPath(char* buffer, int size) {
  if (buffer == nullptr || size < 2) return 1;
  KUtils::getTempFolder(buffer, size);
  if (buffer[0] == '\0') return 1;
  KUtils::stripTrailingSeparators(buffer, size);
  return 0;
}

// The file stays on disk, empty and closed, and the caller has to delete it. path is set only on
// success.
int createTemporaryFile(CharString& path) {
  char folder[kPathBufferSize];
  if (getTempPath(folder, sizeof folder) != 0) return -1;
  std::string name = std::string(folder) + "/" + kTempPrefix + "XXXXXX";
  if (name.size() > size_t(kMaxPathLength)) return -1;
  // mkstemp replaces the six X in place and creates the file in the same step, so no other process
  // can take the name in between.
  const int fd = mkstemp(name.data());
  if (fd < 0) return -1;
  close(fd);
  path = CharString(name.c_str());
  return 0;
}

bool isValidPathText(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  // Unsigned bytes are needed: as signed char, UTF-8 bytes from 128 up would be negative and fail
  // the test for control characters.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
  // Skips a drive prefix, whose colon would otherwise be refused: "C:/app" passes, "app/b:c" does
  // not.
  if (p[1] == ':') p += 2;
  for (; *p; ++p) {
    const unsigned char c = *p;
    if (c < 32 || c == 127) return false;
    if (std::strchr(":*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

FILE* openFile(const char* path, const char* mode) {
  if (path == nullptr || tooLong(path)) return nullptr;
  return KUtils::fopenUtf8(path, mode);
}
// unlink removes a link itself, not its target.
int deleteFileUtf8(const char* path) { return path && !tooLong(path) && unlink(KUtils::toNativePath(path).c_str()) == 0 ? 0 : -1; }
int unlinkFile(const char* path) { return deleteFileUtf8(path); }
// An existing file at newPath is replaced in one step; a move to another file system fails.
int renameFile(const char* oldPath, const char* newPath) {
  if (oldPath == nullptr || newPath == nullptr || tooLong(oldPath) || tooLong(newPath)) return -1;
  return rename(KUtils::toNativePath(oldPath).c_str(), KUtils::toNativePath(newPath).c_str()) == 0 ? 0 : -1;
}
// rmdir refuses a directory that still has entries.
int removeDirectory(const char* path) {
  return path && !tooLong(path) && rmdir(KUtils::toNativePath(path).c_str()) == 0 ? 0 : -1;
}

// --- payload names -------------------------------------------------------

namespace {

// Shared by the three payload functions, so their errors carry the same origin.
constexpr const char* kPayloadWhere = "InstallerFileUtils::joinPayloadPath";

// The components of a checked name.
std::vector<std::string> splitName(const char* name) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || KUtils::isPathSeparator(*p)) {
      // Empty components are kept so that checkPayloadName can refuse them: "a//b" gives "a", ""
      // and "b", and "a/" gives "a" and "". The list therefore has at least one element.
      parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  return parts;
}

}  // namespace

// Accepts "lib/a.so"; refuses "/a", "C:a", "../a", "a//b" and "a/". The empty test comes first, so
// name[1] is at worst the terminator.
ErrorCode checkPayloadName(const char* name) {
  if (name == nullptr || *name == '\0') return ErrorCode(kPayloadWhere, -1, "Empty file name");
  if (tooLong(name)) return ErrorCode(kPayloadWhere, -1, "File name too long: \"%.64s...\"", name);
  if (KUtils::isPathSeparator(name[0]) || name[1] == ':')
    return ErrorCode(kPayloadWhere, -1, "File name is not relative: \"%s\"", name);
  for (const std::string& part : splitName(name)) {
    if (part.empty() || part == "." || part == "..")
      return ErrorCode(kPayloadWhere, -1, "File name has an empty, \".\" or \"..\" component: \"%s\"", name);
  }
  return {};
}

// Touches no files; result is set only on success. Components that don't exist yet are accepted.
// The destination itself may be a link, as only what is added below it is checked.
ErrorCode joinPayloadPath(const char* destination, const char* name, CharString& result) {
  if (destination == nullptr || *destination == '\0') return ErrorCode(kPayloadWhere, -1, "Empty destination folder");
  if (ErrorCode error = checkPayloadName(name)) return error;
  std::string path = withoutTrailingSeparators(KUtils::toNativePath(destination));
  for (const std::string& part : splitName(name)) {
    // The root already ends in a separator: "/" and "lib" give "/lib", "/usr" and "lib" give
    // "/usr/lib".
    path += (path == "/" ? "" : "/") + part;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      return ErrorCode(kPayloadWhere, -1, "Symbolic link below the destination: \"%s\"", path.c_str());
  }
  if (path.size() > size_t(kMaxPathLength)) return ErrorCode(kPayloadWhere, -1, "Path too long: \"%.64s...\"", path.c_str());
  result = CharString(path.c_str());
  return {};
}

// On success the caller owns fd; on an error it is -1. Folders created on the way remain if a
// later step fails.
ErrorCode createPayloadFile(const char* destination, const char* name, int mode, int& fd) {
  fd = -1;
  CharString joined;
  if (ErrorCode error = joinPayloadPath(destination, name, joined)) return error;
  // From here each component is opened relative to its parent's descriptor, so swapping a folder
  // already passed can't redirect the rest of the walk.
  int dirFd = open(KUtils::toNativePath(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return ErrorCode(kPayloadWhere, errno, "Cannot open destination folder: %s", std::strerror(errno));
  const std::vector<std::string> parts = splitName(name);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (mkdirat(dirFd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      // Saved first, because close may overwrite errno before the message is built.
      const int e = errno;
      close(dirFd);
      return ErrorCode(kPayloadWhere, e, "Cannot create folder \"%s\": %s", parts[i].c_str(), std::strerror(e));
    }
    // O_NOFOLLOW: a link put in place of the folder is refused, not entered.
    const int next = openat(dirFd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    close(dirFd);
    if (next < 0) return ErrorCode(kPayloadWhere, e, "Cannot enter folder \"%s\": %s", parts[i].c_str(), std::strerror(e));
    dirFd = next;
  }
  // O_EXCL refuses an entry that already exists, so an old file must be gone before the call. The
  // process umask still reduces mode.
  fd = openat(dirFd, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  const int e = errno;
  close(dirFd);
  if (fd < 0) return ErrorCode(kPayloadWhere, e, "Cannot create \"%s\": %s", joined.ptr(), std::strerror(e));
  return {};
}

// A null path gives an empty string.
std::string normalPath(const char* path) {
  std::string text(path ? path : "");
  KUtils::setPathSeparators(text.data(), '/');
  KUtils::collapseSeparators(text.data());
  // The helpers edit the characters in place and can't change the string's length, so it is
  // rebuilt up to the first terminator; otherwise leftover characters would remain after a
  // collapse.
  return std::string(text.c_str());
}

// stat follows links, so a link with a missing target gives false here but true in entryExists.
bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Suits checks for whether a name is taken, whatever kind of entry holds it.
bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace InstallerFileUtils
