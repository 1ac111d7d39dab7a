#pragma once
// File-system operations of the installer on UTF-8 paths ('/' written, both
// separators read). Symbolic links are never followed by the operations that
// delete or walk trees, directories are removed one level at a time with
// rmdir, temporary files are made with mkstemp, and over-long paths are
// refused rather than cut. Nothing here starts a shell.

#include <cstdint>
#include <cstdio>
#include <string>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"

class PStream;

// A value or the error that stands in its place.
template <class T>
class ValueOrError {
 public:
  ValueOrError(T value) : m_hasValue(true), m_value(value) {}
  ValueOrError(KUtils::ErrorCode error) : m_hasValue(false), m_error(std::move(error)) {}
  bool hasValue() const { return m_hasValue; }
  const T& value() const { return m_value; }
  const KUtils::ErrorCode& error() const { return m_error; }

 private:
  bool m_hasValue;
  T m_value{};
  KUtils::ErrorCode m_error;
};

namespace InstallerFileUtils {

// Path buffers hold at most this many characters; longer paths are refused.
inline constexpr int kPathBufferSize = 1560;
inline constexpr int kMaxPathLength = kPathBufferSize - 1;
// Prefix of the installer's temporary files.
inline constexpr const char* kTempPrefix = "klinstall";

// Whether the process may read and write in `dir`.
ValueOrError<bool> directoryAccessCheck(const char* dir);
// Free bytes (all free blocks, not the caller's quota) of the volume of the
// nearest existing directory of `path`.
KUtils::ErrorCode getDiskFreeSpace(const char* path, uint64_t* freeBytes);
// The nearest existing directory of `path` (possibly `path` itself), cutting
// at '/'; "/" for an absolute path none of whose parents exists below the
// root; empty when nothing exists.
KUtils::CharString findExistingParent(const char* path);
// The common leading directory of two paths; empty when they share none
// (the root alone does not count).
KUtils::CharString commonRoot(const KUtils::CharString& a, const KUtils::CharString& b);
// Opens `path` for reading when it is a regular file, not a link, owned by
// this user or root and writable by its owner alone: a file that decides
// what an uninstallation deletes or puts back. A descriptor, else -1.
int openTrusted(const char* path);
bool isTrustedFile(const char* path);
// Reads a whole file into a new buffer (NUL after the data) that replaces
// *outBuffer; the caller frees it with free().
KUtils::ErrorCode readFileBuf(const char* path, int64_t* outSize, char** outBuffer);
// Reads exactly `count` bytes from an open stream; a stream that ends before
// fails with -3.
KUtils::ErrorCode readStream(PStream* stream, int64_t count, void* buffer);
// Creates the missing directories along `path`; a last component without a
// trailing separator is not created. *created counts the new directories.
int createDirectories(const char* path, int* created);
int createDirectoriesSimple(const char* path);
// The number of levels and the topmost directory of the chain of otherwise
// empty directories ending at `dir`. Entries are inspected with lstat: a
// symbolic link is never a plain directory.
int findTopmostEmptyDirectory(const char* dir, char* outPath, int outSize);
// Removes `dir` and the ancestors it alone kept, bottom-up with rmdir (which
// refuses a directory that became non-empty); the number of levels removed.
int removeEmptyDirectoryChain(const char* dir);
// Deletes the entries matching `pattern` (fnmatch) below `dir`, recursing
// into real directories only; the number of matches, -1 on bad arguments.
int deleteFilesRecursive(const char* dir, const char* pattern, bool removeEmptyDirs);
// The temporary directory without trailing separators; 0, or 1 on failure.
int getTempPath(char* buffer, int size);
// A new, empty temporary file (mkstemp, mode 0600) named with the prefix
// "klinstall" in the temporary directory; 0 with its path, -1 on failure.
int createTemporaryFile(KUtils::CharString& path);
// The character test for paths typed by the user.
bool isValidPathText(const char* path);

FILE* openFile(const char* path, const char* mode);
// `path` with '/' separators and no doubled ones ("" for null).
std::string normalPath(const char* path);
// Whether something exists at `path`: pathExists follows a final symbolic
// link, entryExists sees the link itself.
bool pathExists(const std::string& path);
bool entryExists(const std::string& path);
int deleteFileUtf8(const char* path);
int unlinkFile(const char* path);
int renameFile(const char* oldPath, const char* newPath);
int removeDirectory(const char* path);

// Checks a file name taken from the payload or an install description:
// relative (no leading separator, drive or UNC form), no empty, "." or ".."
// component, not over-long.
KUtils::ErrorCode checkPayloadName(const char* name);
// The one way a payload-derived name becomes a path: `name` checked as
// above, joined under `destination` with '/', and refused when an existing
// component below `destination` is a symbolic link.
KUtils::ErrorCode joinPayloadPath(const char* destination, const char* name, KUtils::CharString& result);
// Creates the file `name` below `destination` exclusively (it must not
// exist), creating the missing directories on the way, without following a
// symbolic link at any level below `destination`. Returns the open
// descriptor (write-only, close-on-exec) in `fd`.
KUtils::ErrorCode createPayloadFile(const char* destination, const char* name, int mode, int& fd);

}  // namespace InstallerFileUtils
