#include "kutils/files/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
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

// The first number of a line "<name> <number> kB" of /proc/meminfo, in
// bytes; 0 when absent.
uint64_t meminfoBytes(const char* name) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib) {
    std::getline(meminfo, unit);
    if (key == name) return kib << 10;
  }
  return 0;
}

// A number the memory group's file holds ("max" or absent: 0).
uint64_t groupValue(const char* name) {
  std::ifstream file(std::string("/sys/fs/cgroup/") + name);
  uint64_t value = 0;
  return file >> value ? value : 0;
}

std::string readDescriptor(int fd, uint64_t maxBytes, std::string& contents, FirstBytesCheck starts,
                           const char* what) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return systemText(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // What a whole read may hold: the cap, or a quarter of the memory left.
  const uint64_t left = size > kFirstBytes ? memoryLeftBytes() / 4 : 0;
  const bool memoryBinds = left > 0 && left < maxBytes;
  if (memoryBinds) maxBytes = left;
  const auto tooLarge = [maxBytes, memoryBinds] {
    return "larger than " + std::to_string(maxBytes) + " bytes" +
           (memoryBinds ? ", a quarter of the memory left" : "");
  };
  if (size > maxBytes) return tooLarge();
  if (starts) {
    if (!readUpTo(fd, contents, static_cast<size_t>(std::min<uint64_t>(size, kFirstBytes)))) return systemText(errno);
    if (!starts(contents)) return std::string("does not start as ") + what;
  }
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

uint64_t memoryLeftBytes() {
  uint64_t left = meminfoBytes("MemAvailable:");
  const uint64_t groupMax = groupValue("memory.max");
  const uint64_t groupUsed = groupValue("memory.current");
  if (groupMax > 0) {
    const uint64_t groupLeft = groupMax > groupUsed ? groupMax - groupUsed : 1;
    left = left == 0 ? groupLeft : std::min(left, groupLeft);
  }
  return left;
}

bool startsAsJsonObject(std::string_view first) {
  if (first.substr(0, 3) == "\xEF\xBB\xBF") first.remove_prefix(3);
  const size_t at = first.find_first_not_of(" \t\r\n");
  return at != std::string_view::npos && first[at] == '{';
}

std::string readOutsideFile(const char* path, uint64_t maxBytes, std::string& contents) {
  return readOutsideFile(path, maxBytes, contents, nullptr, "");
}

std::string readOutsideFile(const char* path, uint64_t maxBytes, std::string& contents, FirstBytesCheck starts,
                            const char* what) {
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
    failure = readDescriptor(fd.get(), maxBytes, contents, starts, what);
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::length_error&) {
    failure = "out of memory";
  }
  if (!failure.empty()) std::string().swap(contents);
  return failure;
}

}  // namespace KUtils
