#include "assets/assimp_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/IOStream.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "assets/ply_header_check.h"
#include "kutils/files/outside_file.h"
#include "kutils/files/path_text.h"

namespace kldx {

namespace {

// An open regular file, read where Assimp reads it: a reader that looks at
// a file's first bytes to tell whether it is its kind reads only those,
// and only the reader that takes the file reads it whole.
class OutsideFileStream final : public Assimp::IOStream {
 public:
  OutsideFileStream(int fd, size_t size) : fd_(fd), size_(size) {}
  ~OutsideFileStream() override { ::close(fd_); }
  OutsideFileStream(const OutsideFileStream&) = delete;
  OutsideFileStream& operator=(const OutsideFileStream&) = delete;

  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0) return 0;
    const size_t items = std::min(count, (size_ - position_) / size);
    const size_t got = readAt(static_cast<char*>(buffer), items * size, position_);
    position_ += got;
    return got / size;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    size_t target = 0;
    if (origin == aiOrigin_SET) {
      target = offset;
    } else if (origin == aiOrigin_CUR) {
      if (offset > size_ - position_) return aiReturn_FAILURE;
      target = position_ + offset;
    } else {
      // From the end backwards, as Assimp's memory streams count.
      if (offset > size_) return aiReturn_FAILURE;
      target = size_ - offset;
    }
    if (target > size_) return aiReturn_FAILURE;
    position_ = target;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return position_; }
  size_t FileSize() const override { return size_; }
  void Flush() override {}

  // Up to `count` bytes at `offset`; fewer where the file ends or fails.
  size_t readAt(char* buffer, size_t count, size_t offset) const {
    size_t at = 0;
    while (at < count) {
      const ssize_t got = ::pread(fd_, buffer + at, count - at, static_cast<off_t>(offset + at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      at += static_cast<size_t>(got);
    }
    return at;
  }

 private:
  int fd_;
  size_t size_;
  size_t position_ = 0;
};

// The most of a PLY file's start read for its header.
constexpr size_t kMaxPlyHeaderBytes = size_t{1} << 20;

}  // namespace

bool OutsideFileIOSystem::isRegularFile(const char* path) {
  struct stat info{};
  return path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool OutsideFileIOSystem::Exists(const char* path) const {
  struct stat info{};
  if (!path || ::stat(path, &info) != 0) return false;
  if (S_ISREG(info.st_mode)) return true;
  // Named by the file but not readable as one: say why it is left out.
  leftOut(path, "not a regular file");
  return false;
}

Assimp::IOStream* OutsideFileIOSystem::Open(const char* path, const char* mode) {
  if (!path || (mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+')))) return nullptr;
  // Not blocking: opening a pipe for reading would otherwise wait for a
  // writer. The name as given first, then with either separator, as names
  // written on Windows use backslashes.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(path, kFlags);
  if (fd < 0 && errno == ENOENT) {
    const std::string native = KUtils::toNativePath(path);
    if (native != path) fd = ::open(native.c_str(), kFlags);
  }
  if (fd < 0) {
    leftOut(path, std::strerror(errno));
    return nullptr;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    leftOut(path, "not a regular file");
    return nullptr;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size > KUtils::kMaxSceneFileBytes) {
    ::close(fd);
    leftOut(path, "larger than " + std::to_string(KUtils::kMaxSceneFileBytes) + " bytes");
    return nullptr;
  }
  auto stream = std::make_unique<OutsideFileStream>(fd, static_cast<size_t>(size));
  std::string head(static_cast<size_t>(std::min<uint64_t>(size, kMaxPlyHeaderBytes)), '\0');
  head.resize(stream->readAt(head.data(), head.size(), 0));
  if (const std::string fault = plyHeaderFault(head, size); !fault.empty()) {
    leftOut(path, fault);
    return nullptr;
  }
  return stream.release();
}

void OutsideFileIOSystem::leftOut(const char* path, const std::string& reason) const {
  if (report_ && reported_.insert(path).second) report_(std::string(path) + " not read: " + reason);
}

void OutsideFileIOSystem::Close(Assimp::IOStream* stream) { delete stream; }

}  // namespace kldx
