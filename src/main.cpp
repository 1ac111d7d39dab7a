// The program `pellorn`.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/process_entry.h"
#include "kldx/accel/process_heap.h"
#include "kldx/accel/task_workers.h"

namespace {

// The process's threads, this one among them; 0 when they cannot be listed.
size_t threadCount() {
  std::error_code error;
  size_t count = 0;
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
       task.increment(error))
    ++count;
  return error ? 0 : count;
}

// Run at exit after the program's statics are gone (it is registered before
// any of them) and before the sanitized builds' leak check, whose tracer
// faults on a thread that is still ending (a pool a static's destructor
// stopped without waiting): waits until this thread is the last or the
// count has held for 10 ms, at most a second.
void waitForEndingThreads() {
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + std::chrono::seconds(1);
  size_t last = threadCount();
  auto heldSince = Clock::now();
  while (last > 1 && Clock::now() < giveUp && Clock::now() - heldSince < std::chrono::milliseconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const size_t now = threadCount();
    if (now != last) heldSince = Clock::now();
    last = now;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(waitForEndingThreads);
  kldx::padProcessHeap();
  kldx::keepSmallPages();
  kldx::startTaskWorkers();
  return processEntry(argc, argv);
}
