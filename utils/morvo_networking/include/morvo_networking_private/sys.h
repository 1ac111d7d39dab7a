#pragma once
// Small operating-system helpers shared by the library's modules.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace Morvo::Networking::sys {

// The kernel's id of the calling thread; ids are what the library compares
// to tell whether it runs on a given worker.
inline uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // namespace Morvo::Networking::sys
