#pragma once
// How a host on this machine sees a frame in named shared memory: opened by
// name in another process.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace kldx::testing {

// Opens the block by name in a child process and checks that every byte is
// `expected`; the exit status tells (0 when all match).
inline int readSharedFrameInChild(const std::string& name, uint32_t length, uint8_t expected) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd < 0) ::_exit(2);
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) ::_exit(3);
    for (uint32_t i = 0; i < length; ++i)
      if (static_cast<const uint8_t*>(view)[i] != expected) ::_exit(4);
    ::_exit(0);
  }
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool sharedFrameNameExists(const std::string& name) {
  const int fd = ::shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

}  // namespace kldx::testing
