#include "kutils/streams/pfile_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "kutils/files/path_text.h"
#include "kutils/errors/system_error.h"

using KUtils::ErrorCode;

namespace {

// The error of a failed system call, "(number) text". Creating a file that
// exists reports ERROR_FILE_EXISTS, as the file open does on Windows, which
// callers test for.
ErrorCode streamSystemError(const char* where, int errnum) {
  const unsigned long code =
      errnum == EEXIST ? KUtils::kErrorFileExists : KUtils::systemErrorFromErrno(errnum);
  return ErrorCode(where, static_cast<int32_t>(code), "%s", KUtils::getSystemErrorText(code).ptr());
}

int accessFlags(uint32_t access) {
  const bool read = access & PFileStream::GenericRead;
  const bool write = access & PFileStream::GenericWrite;
  if (read && write) return O_RDWR;
  return write ? O_WRONLY : O_RDONLY;
}

// The file attribute bits of the opening flags.
int attributeFlags(uint32_t flags) { return flags & PFileStream::FlagWriteThrough ? O_DSYNC : 0; }

bool isEmpty(const KUtils::CharString& name) { return name.length() == 0; }

// Size of the file at `path`; directories count 0 bytes. -1 when it cannot be read.
int64_t statSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  return S_ISDIR(info.st_mode) ? 0 : static_cast<int64_t>(info.st_size);
}

// Runs a read or write call again when a signal interrupted it.
template <class Call>
ssize_t retryInterrupted(Call call) {
  ssize_t result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

PFileStream::~PFileStream() { Close(); }

ErrorCode PFileStream::setParams(const char* path, uint32_t access, uint32_t shareMode, uint32_t flags) {
  m_fileName.assign(path);
  m_access = access;
  m_shareMode = shareMode;
  m_flags = flags;
  return {};
}

ErrorCode PFileStream::open(const char* path, uint32_t access, uint32_t shareMode, uint32_t flags) {
  setParams(path, access, shareMode, flags);
  return Open();
}

ErrorCode PFileStream::Open() {
  int disposition = 0;
  if (m_flags & FlagCreateNew) {
    disposition = O_CREAT | O_EXCL;
  } else if ((m_flags & ModeMask) == ModeOpenAlways) {
    disposition = O_CREAT;
  } else if ((m_flags & ModeMask) == ModeCreateAlways) {
    disposition = O_CREAT | O_TRUNC;
  }
  const bool toEnd = !(m_flags & FlagCreateNew) && (m_flags & ModeMask) == ModeAppend &&
                     (m_access & GenericWrite);
  return openFile("PFileStream::Open", accessFlags(m_access) | disposition, toEnd);
}

ErrorCode PFileStream::Create(const char* path, uint32_t flags) {
  if (path) m_fileName.assign(path);
  m_flags = flags;
  int disposition = O_CREAT | O_TRUNC;
  bool toEnd = false;
  if (flags & FlagCreateNew) {
    disposition = O_CREAT | O_EXCL;
  } else if ((flags & ModeMask) == ModeAppend) {
    disposition = O_CREAT;
    toEnd = true;
  }
  return openFile("PFileStream::Create", O_RDWR | disposition, toEnd);
}

ErrorCode PFileStream::openFile(const char* where, int openFlags, bool toEnd) {
  if (isEmpty(m_fileName)) return ErrorCode(where, -1, "Empty file name");
  if (m_fd >= 0) {
    ErrorCode err = Close();
    if (err) return err;
  }
  const bool regularOnly = (m_flags & FlagRegularFile) != 0;
  // Opening a pipe without O_NONBLOCK would wait for its writer.
  const int fd = ::open(KUtils::toNativePath(m_fileName.ptr()).c_str(),
                        openFlags | attributeFlags(m_flags) | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0), 0666);
  if (fd < 0) return streamSystemError(where, errno);
  if (regularOnly) {
    struct stat info{};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return ErrorCode(where, -1, "\"%s\" is not a regular file", m_fileName.ptr());
    }
  }
  if (toEnd && lseek(fd, 0, SEEK_END) < 0) {
    const int errnum = errno;
    ::close(fd);
    return streamSystemError(where, errnum);
  }
  if (m_flags & FlagSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  m_fd = fd;
  ++m_openCount;
  return {};
}

ErrorCode PFileStream::Close() {
  if (m_fd < 0) return {};
  // The descriptor is released even when close reports an error.
  const int result = ::close(m_fd);
  const int errnum = errno;
  m_fd = -1;
  --m_openCount;
  if (result != 0 && errnum != EINTR) return streamSystemError("PFileStream::Close", errnum);
  return {};
}

ErrorCode PFileStream::Flush() {
  if (fsync(m_fd) != 0) return streamSystemError("PFileStream::Flush", errno);
  return {};
}

ErrorCode PFileStream::Write(const void* data, int32_t size, int32_t& written) {
  written = 0;
  if (size < 0) return streamSystemError("PFileStream::Write", EINVAL);
  const ssize_t result = retryInterrupted([&] { return ::write(m_fd, data, static_cast<size_t>(size)); });
  if (result < 0) return streamSystemError("PFileStream::Write", errno);
  written = static_cast<int32_t>(result);
  return {};
}

ErrorCode PFileStream::WriteStr(const char* text) {
  return WriteBuffer(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

ErrorCode PFileStream::Read(void* buffer, int32_t size, int32_t& read) {
  read = 0;
  if (size < 0) return streamSystemError("PFileStream::Read", EINVAL);
  const ssize_t result = retryInterrupted([&] { return ::read(m_fd, buffer, static_cast<size_t>(size)); });
  if (result < 0) return streamSystemError("PFileStream::Read", errno);
  read = static_cast<int32_t>(result);
  return {};
}

ErrorCode PFileStream::seekFile(const char* where, int64_t distance, int whence) {
  if (lseek(m_fd, distance, whence) < 0) return streamSystemError(where, errno);
  return {};
}

ErrorCode PFileStream::Seek(int64_t position) { return seekFile("PFileStream::Seek", position, SEEK_SET); }

ErrorCode PFileStream::SeekOff(int64_t distance) {
  return seekFile("PFileStream::SeekOff", distance, SEEK_CUR);
}

ErrorCode PFileStream::SeekEnd(int64_t distance) {
  return seekFile("PFileStream::SeekEnd", distance, SEEK_END);
}

int64_t PFileStream::GetSize() const {
  struct stat info {};
  if (fstat(m_fd, &info) != 0) return -1;
  return info.st_size;
}

int64_t PFileStream::GetPosition() const { return lseek(m_fd, 0, SEEK_CUR); }

ErrorCode PFileStream::Truncate() {
  const off_t position = lseek(m_fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(m_fd, position) != 0) return streamSystemError("PFileStream::Truncate", errno);
  return {};
}

int64_t PFileStream::getFileSize(const char* path) const {
  if (!path || !*path) return -1;
  const std::string native = KUtils::toNativePath(path);
  const size_t slash = native.rfind('/');
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (name.find_first_of("*?") == std::string::npos) return statSize(native);

  // The wildcards are * and ? alone: a bracket is an ordinary character.
  std::string pattern;
  for (const char c : name) {
    if (c == '[') pattern += '\\';
    pattern += c;
  }
  const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return -1;
  while (const dirent* entry = readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0) {
      return statSize(slash == std::string::npos ? std::string(entry->d_name) : folder + entry->d_name);
    }
  }
  return -1;
}
