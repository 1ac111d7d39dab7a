#include "kutils/processes/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kutils/files/path_text.h"

namespace KUtils {
namespace {

constexpr mode_t kOwnerOnly = 0600;

// A block someone else made may not be trusted: it must be ours and closed
// to everybody else.
bool isPrivateToUs(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

bool SharedMemory::create(const char* name, uint32_t size, bool /*global*/) {
  close();
  size_ = size;
  if (name == nullptr || size == 0) return false;

  // One '/' and the name, whose own separators cannot stand in a block name.
  name_[0] = '/';
  int length = 0;
  for (; length < kMaxNameLength && name[length] != '\0'; ++length) {
    name_[length + 1] = isPathSeparator(name[length]) ? '_' : name[length];
  }
  name_[length + 1] = '\0';

  handle_ = shm_open(name_, O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
  createdName_ = handle_ >= 0;
  if (createdName_) {
    if (ftruncate(handle_, size) != 0) {
      close();
      return false;
    }
  } else if (errno == EEXIST) {
    handle_ = shm_open(name_, O_RDWR, 0);
    struct stat info;
    if (handle_ < 0 || fstat(handle_, &info) != 0 || !isPrivateToUs(info)) {
      close();
      return false;
    }
    if (info.st_size == 0) {
      // Left empty by a creator that died before sizing it: take it over, so
      // the name is not blocked until someone removes it by hand.
      createdName_ = true;
      if (ftruncate(handle_, size) != 0) {
        close();
        return false;
      }
    } else if (info.st_size < size) {
      close();
      return false;
    }
  } else {
    return false;
  }

  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, handle_, 0);
  if (view == MAP_FAILED) {
    close();
    return false;
  }
  view_ = view;
  mapped_ = true;
  owned_ = true;
  return true;
}

void SharedMemory::close() {
  if (view_ != nullptr) munmap(view_, size_);
  if (handle_ >= 0) ::close(handle_);
  if (createdName_) shm_unlink(name_);
  view_ = nullptr;
  handle_ = -1;
  createdName_ = false;
  mapped_ = false;
  owned_ = false;
}

}  // namespace KUtils
