#pragma once
// File-system operations on UTF-8 paths. Both separators are accepted (see
// path_text.h). Operations that can fail return an ErrorCode whose record
// names the operation, carries the error number and its text; they never
// throw for a failure of the file system.

#include <cstdint>
#include <cstdio>

#include "kutils/errors/error_code.h"

namespace KUtils {

// The longest path the file operations take (the platform's PATH_MAX).
inline constexpr int kMaxPathLength = 4096;

// Creates every directory of `path` that does not exist yet.
ErrorCode createPath(const char* path);
// Deletes a file; a file that does not exist counts as deleted.
ErrorCode deleteFile(const char* path);
// Moves a file, replacing an existing destination.
ErrorCode moveFile(const char* source, const char* destination);
// Removes an empty directory.
ErrorCode removeDirectory(const char* path);
// Makes the path readable and writable by its owner (a directory stays
// searchable).
ErrorCode setPathRWByAll(const char* path);

// The path names an existing file or directory.
bool pathExists(const char* path);
// The path names an existing directory.
bool isDirectory(const char* path);

struct FileStat {
  int64_t size;
  int64_t modificationTime;  // seconds since 1970-01-01 UTC
  int64_t accessTime;
  int64_t changeTime;
};

// Fills `result`; returns 0 or the C run-time error number.
int getFileStat(const char* path, FileStat& result);
// The size in bytes, or -1 for a null or empty path or a failed stat.
int64_t getFileSize(const char* path);
// The modification time, or 0 for a null or empty path or a failed stat.
int64_t getFileModificationTime(const char* path);
// Sets the modification time (seconds since 1970-01-01 UTC); the access time
// is left as it is.
ErrorCode setFileModificationTime(const char* path, int64_t seconds);

// fopen on a UTF-8 path; null for a null path or mode.
FILE* fopenUtf8(const char* path, const char* mode);

}  // namespace KUtils
