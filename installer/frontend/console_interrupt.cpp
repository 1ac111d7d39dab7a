#include "console_interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace ConsoleInterrupt {

namespace {

// The queue: a count and a pipe whose read end wakes a waiting poll. Made on
// first use, which the program does before its console thread starts.
struct Queue {
  Queue() {
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
  }
  ~Queue() {
    for (const int fd : fds)
      if (fd >= 0) close(fd);
  }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  int fds[2] = {-1, -1};
  std::atomic<int> pending{0};
};

Queue& queue() {
  static Queue instance;
  return instance;
}

}  // namespace

void post() {
  Queue& q = queue();
  q.pending.fetch_add(1);
  if (q.fds[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(q.fds[1], &byte, 1);
  }
}

int descriptor() { return queue().fds[0]; }

bool take() {
  Queue& q = queue();
  if (q.pending.exchange(0) == 0) return false;
  char drained[64];
  while (q.fds[0] >= 0 && read(q.fds[0], drained, sizeof drained) > 0) {
  }
  return true;
}

}  // namespace ConsoleInterrupt
