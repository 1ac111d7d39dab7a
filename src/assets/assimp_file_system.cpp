#include "assets/assimp_file_system.h"

#include <sys/stat.h>

#include <assimp/IOStream.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "assets/ply_header_check.h"
#include "kutils/files/outside_file.h"

namespace kldx {

namespace {

// A file's bytes held in memory, read as Assimp reads a file.
class HeldFileStream final : public Assimp::IOStream {
 public:
  explicit HeldFileStream(std::string bytes) : bytes_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0) return 0;
    const size_t items = std::min(count, (bytes_.size() - position_) / size);
    std::memcpy(buffer, bytes_.data() + position_, items * size);
    position_ += items * size;
    return items;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    const size_t size = bytes_.size();
    size_t target = 0;
    if (origin == aiOrigin_SET) {
      target = offset;
    } else if (origin == aiOrigin_CUR) {
      if (offset > size - position_) return aiReturn_FAILURE;
      target = position_ + offset;
    } else {
      // From the end backwards, as Assimp's memory streams count.
      if (offset > size) return aiReturn_FAILURE;
      target = size - offset;
    }
    if (target > size) return aiReturn_FAILURE;
    position_ = target;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return position_; }
  size_t FileSize() const override { return bytes_.size(); }
  void Flush() override {}

 private:
  std::string bytes_;
  size_t position_ = 0;
};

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
  std::string bytes;
  const std::string failure = KUtils::readOutsideFile(path, KUtils::kMaxSceneFileBytes, bytes);
  if (!failure.empty()) {
    leftOut(path, failure);
    return nullptr;
  }
  if (const std::string fault = plyHeaderFault(bytes); !fault.empty()) {
    leftOut(path, fault);
    return nullptr;
  }
  return new HeldFileStream(std::move(bytes));
}

void OutsideFileIOSystem::leftOut(const char* path, const std::string& reason) const {
  if (report_ && reported_.insert(path).second) report_(std::string(path) + " not read: " + reason);
}

void OutsideFileIOSystem::Close(Assimp::IOStream* stream) { delete stream; }

}  // namespace kldx
