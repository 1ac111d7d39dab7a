#include "kutils/files/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "kutils/files/path_text.h"

namespace KUtils {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

std::string systemText(int error) { return std::strerror(error); }

// Reads until `contents` holds `wanted` bytes or the file ends; false with
// errno set on a read error.
bool readUpTo(int fd, std::string& contents, size_t wanted) {
  size_t have = contents.size();
  contents.resize(wanted);
  while (have < wanted) {
    const ssize_t got = ::read(fd, contents.data() + have, wanted - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  contents.resize(have);
  return true;
}

std::string readDescriptor(int fd, uint64_t maxBytes, std::string& contents) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return systemText(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  const auto tooLarge = [maxBytes] { return "larger than " + std::to_string(maxBytes) + " bytes"; };
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size > maxBytes) return tooLarge();
  if (!readUpTo(fd, contents, static_cast<size_t>(size))) return systemText(errno);
  if (contents.size() < size) return {};  // it shrank after the stat
  // A file that grew after the stat is read on, but never past the cap.
  char chunk[65536];
  for (;;) {
    const uint64_t room = maxBytes + 1 - contents.size();
    const ssize_t got = ::read(fd, chunk, static_cast<size_t>(std::min<uint64_t>(room, sizeof chunk)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return systemText(errno);
    if (got == 0) break;
    contents.append(chunk, static_cast<size_t>(got));
    if (contents.size() > maxBytes) return tooLarge();
  }
  return {};
}

}  // namespace

std::string readOutsideFile(const char* path, uint64_t maxBytes, std::string& contents) {
  contents.clear();
  if (path == nullptr || *path == '\0') return "no file named";
  std::string failure;
  try {
    // Not blocking: opening a pipe for reading would otherwise wait for a
    // writer. Reads from a regular file ignore the flag.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // The name as given first (a backslash is a valid character of a file
    // name here), then with either separator, as names written on Windows
    // use backslashes.
    int opened = ::open(path, kFlags);
    if (opened < 0 && errno == ENOENT) {
      const std::string native = toNativePath(path);
      if (native != path) opened = ::open(native.c_str(), kFlags);
    }
    const Descriptor fd(opened);
    if (fd.get() < 0) return systemText(errno);
    failure = readDescriptor(fd.get(), maxBytes, contents);
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::length_error&) {
    failure = "out of memory";
  }
  if (!failure.empty()) std::string().swap(contents);
  return failure;
}

}  // namespace KUtils
