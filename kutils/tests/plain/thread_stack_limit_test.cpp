// Tests that only hold without sanitizers: they limit the address space,
// which the sanitizers' shadow memory does not fit in.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"
#include "win32/debug_output.h"

using namespace KUtils;

namespace {

// Records each share's thread index and count and the OS thread it ran on.
class RecordingJob : public MultiThreaded {
 public:
  int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t numThreads) override {
    std::lock_guard lock(mutex);
    shares.insert({threadIndex, numThreads});
    threads.insert(gettid());
    return 0;
  }
  const char* getName() const override { return nullptr; }

  std::mutex mutex;
  std::set<std::pair<uint32_t, int32_t>> shares;
  std::set<pid_t> threads;
};

void runWithoutRoomForStacks() {
  // The refusal goes to the debugger's channel: one is attached here.
  const win32::testing::ScopedDebuggerPresent debugger;
  WinThreadManager pool(nullptr);
  pool.setStackSize(1 << 30);
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = 512u << 20;
  setrlimit(RLIMIT_AS, &limit);
  RecordingJob job;
  const int result = pool.runJob(2, &job, nullptr, 0);
  const bool ok = result == 0 && job.shares == std::set<std::pair<uint32_t, int32_t>>{{0, 2}, {1, 2}} &&
                  job.threads == std::set<pid_t>{gettid()};
  std::exit(ok ? 0 : 1);
}

}  // namespace

// A worker whose stack cannot be mapped is refused: its share runs on the
// calling thread. Each run is a fresh process, as the limit is process-wide.
TEST(ThreadStackLimit, ShareOfAWorkerThatCannotStartRunsInline) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runWithoutRoomForStacks(), testing::ExitedWithCode(0), "Could not start a worker thread");
}
