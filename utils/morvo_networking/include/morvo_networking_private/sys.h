#pragma once
// Small operating-system helpers shared by the library's modules.

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

#include "morvo_networking/export.h"

namespace Morvo::Networking::sys {

// The kernel's id of the calling thread; ids are what the library compares
// to tell whether it runs on a given worker.
inline uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// Whether the calling thread runs an event loop of the library (an HTTP
// server or client worker): such a thread must not wait for work that only
// an event loop, perhaps its own, can finish.
MORVO_API bool onEventLoopWorker();

// Whether a time-out is zero, which the library's options read as "none".
inline bool isZero(const timeval& t) { return t.tv_sec == 0 && t.tv_usec == 0; }

}  // namespace Morvo::Networking::sys
