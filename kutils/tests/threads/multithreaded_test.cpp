/*
 * Checks running jobs without a thread pool: everything happens on the calling thread, which acts
 * as thread 0 of 1. RecordingFor notes the items it is given and can raise the stop word, and
 * CountingJob shows what a job without items receives and returns.
 */
#include "kutils/threads/multithreaded.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <vector>

namespace {

// The vectors have no lock, so this job suits runs on a single thread only.
class RecordingFor : public KUtils::MultiThreadedFor {
 public:
  void processItem(int32_t item, std::atomic<int32_t>* stop, uint32_t threadIndex, int32_t numThreads) override {
    items.push_back(item);
    threads.push_back({threadIndex, numThreads});
    if (item == stopAt) stop->store(stopCode);
  }
  std::vector<int32_t> items;
  std::vector<std::pair<uint32_t, int32_t>> threads;
  // Items count from 0, so -1 means that no item stops the run.
  int32_t stopAt = -1;
  int32_t stopCode = 0;
};

class CountingJob : public KUtils::MultiThreaded {
 public:
  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
              int32_t numThreads) override {
    ++calls;
    seen = {threadIndex, numThreads};
    progress->store(3);
    progressSeen = progress->load();
    // A result of 11 shows both that the stop word arrived as 0 and that the job's return value is
    // passed on.
    return stop->load() + 11;
  }
  int calls = 0;
  // Starts with values that no run here gives, so a missing call cannot look like thread 0 of 1.
  std::pair<uint32_t, int32_t> seen{99, 99};
  int32_t progressSeen = 0;
};

// Restores the caller's SSE control word after a test changed it.
class CsrGuard {
 public:
  CsrGuard() : saved_(_mm_getcsr()) {}
  ~CsrGuard() { _mm_setcsr(saved_); }
  unsigned saved() const { return saved_; }

 private:
  unsigned saved_;
};

}  // namespace

TEST(RunMultiThreaded, WithoutPoolRunsItemsInOrderOnTheCaller) {
  CsrGuard csr;
  RecordingFor job;
  // Must be reset by the run: 40 lies beyond the 5 items, so none would be handed out.
  job.nextItem = 40;  // left over from an earlier run
  EXPECT_EQ(KUtils::runMultiThreaded(&job, nullptr, 5, 8, nullptr, 0), 0);
  EXPECT_EQ(job.items, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  for (const auto& t : job.threads) EXPECT_EQ(t, (std::pair<uint32_t, int32_t>{0, 1}));
  // The run leaves the control word changed: the six exception flags are cleared, and
  // flush-to-zero (0x8000), all exception masks (0x1F80) and denormals-are-zero (0x40) are set.
  // The rounding bits remain the caller's.
  EXPECT_EQ(_mm_getcsr(), (csr.saved() & ~0x3Fu) | 0x9FC0u);
}

TEST(RunMultiThreaded, StopWordEndsTheItemsAndIsReturned) {
  RecordingFor job;
  job.stopAt = 2;
  job.stopCode = 6;
  EXPECT_EQ(KUtils::runMultiThreaded(&job, nullptr, 5, 1, nullptr, 0), 6);
  // The item that sets the stop word still completes; items 3 and 4 are not started.
  EXPECT_EQ(job.items, (std::vector<int32_t>{0, 1, 2}));
}

TEST(RunMultiThreaded, NoItemsMeansNoCalls) {
  RecordingFor job;
  EXPECT_EQ(KUtils::runMultiThreaded(&job, nullptr, 0, 1, nullptr, 0), 0);
  EXPECT_TRUE(job.items.empty());
}

TEST(RunMultiThreaded, ForCountsProgressPerItem) {
  RecordingFor job;
  // Set by hand, because run is called directly here.
  job.itemCount = 5;
  std::atomic<int32_t> stop{0}, progress{0};
  EXPECT_EQ(job.run(&stop, &progress, 0, 1), 0);
  EXPECT_EQ(progress.load(), 5);
}

TEST(RunMultiThreaded, PlainJobRunsOnceAsThreadZeroOfOne) {
  CsrGuard csr;
  CountingJob job;
  EXPECT_EQ(KUtils::runMultiThreaded(&job, nullptr, 4, nullptr, 0), 11);
  EXPECT_EQ(job.calls, 1);
  EXPECT_EQ(job.seen, (std::pair<uint32_t, int32_t>{0, 1}));
  EXPECT_EQ(job.progressSeen, 3);
}
