/*
 * Runs real worker threads through WinThreadManager and checks what the jobs noted down. A typical
 * test builds a pool, hands it a job object whose callbacks record thread indices, thread ids or
 * items, and reads those records once runJob or runMultiThreaded has returned, so the workers no
 * longer write to them. Where the outcome would depend on scheduling, a latch or an atomic flag
 * holds the workers until the wanted state is reached. Tag names are followed from the workers'
 * records to a fake tracker, and the default thread count is examined in child processes that
 * report through their exit code.
 */
#include "kutils/threads/thread_manager.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <kelo/memory.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "kutils/threads/multithreaded.h"
#include "support/recording_progress.h"
#include "win32/debug_output.h"

using namespace KUtils;
using namespace std::chrono_literals;

namespace {

// Counts the entries of /proc/self/task, which has one directory per thread. A process with its
// main thread and three workers lists six names; "." and ".." are skipped, giving 4. If the
// directory can't be opened the result is 0.
int threadsOfProcess() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// Records, per share, the thread index, the count and the OS thread it ran on.
class ShareJob : public MultiThreaded {
 public:
  // Without a pool, poolIndices stays empty, which suits tests that look only at shares or
  // threads.
  explicit ShareJob(ThreadManager* pool = nullptr, const char* name = nullptr) : pool_(pool), name_(name) {}
  int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t numThreads) override {
    // Shares run at the same time on different workers, so the mutex guards all the containers
    // filled below.
    std::lock_guard lock(mutex);
    shares.push_back({threadIndex, numThreads});
    // A set keeps one entry per OS thread, so a worker that takes two shares is counted once. Its
    // size therefore tells how many workers took part.
    threads.insert(gettid());
    if (pool_) poolIndices.push_back(pool_->getCurrentThreadIndex());
    char threadName[32] = {};
    pthread_getname_np(pthread_self(), threadName, sizeof(threadName));
    names.insert(threadName);
    return 0;
  }
  const char* getName() const override { return name_; }

  std::mutex mutex;
  std::vector<std::pair<uint32_t, int32_t>> shares;
  std::set<pid_t> threads;
  std::vector<int> poolIndices;
  std::set<std::string> names;

 private:
  ThreadManager* pool_;
  const char* name_;
};

class SleepyItems : public MultiThreadedFor {
 public:
  explicit SleepyItems(std::chrono::milliseconds pause) : pause_(pause) {}
  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
    // The pause comes before the lock so that workers sleep side by side. Inside the lock the
    // items would run one after another, and the timing the progress tests count on would be lost.
    std::this_thread::sleep_for(pause_);
    std::lock_guard lock(mutex);
    done.push_back(item);
  }
  std::mutex mutex;
  std::vector<int32_t> done;

 private:
  std::chrono::milliseconds pause_;
};

// Workers finish in no fixed order, so a copy sorted by thread index is compared instead. It reads
// the shares without the mutex, so call it only after runJob has returned.
std::vector<std::pair<uint32_t, int32_t>> sortedShares(ShareJob& job) {
  auto shares = job.shares;
  std::sort(shares.begin(), shares.end());
  return shares;
}

}  // namespace

TEST(ThreadManagerConcurrency, JobRunsOnceOnEachWorker) {
  WinThreadManager pool(nullptr);
  ShareJob job(&pool, "KUtilsShareJobWithALongName");
  EXPECT_EQ(pool.runJob(4, &job, nullptr, 0), 0);
  EXPECT_EQ(sortedShares(job), (std::vector<std::pair<uint32_t, int32_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
  // The calling thread takes no share itself; it only waits for the workers.
  EXPECT_FALSE(job.threads.count(gettid()));
  std::sort(job.poolIndices.begin(), job.poolIndices.end());
  EXPECT_EQ(job.poolIndices, (std::vector<int>{0, 1, 2, 3}));
  // The test's own thread is not a worker of the pool, hence -1 rather than an index.
  EXPECT_EQ(pool.getCurrentThreadIndex(), -1);
  EXPECT_EQ(job.names, std::set<std::string>{"KUtilsShareJobW"});  // cut to the kernel's 15 characters
}

TEST(ThreadManagerConcurrency, SecondJobReusesTheWorkers) {
  // Shares that wait for each other need three workers at once.
  class GatheringJob : public ShareJob {
   public:
    int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t index, int32_t count) override {
      // No share goes on until three have arrived, which rules out one fast worker taking several.
      // A job started with fewer than three shares would block here for good.
      gathered_.arrive_and_wait();
      return ShareJob::run(stop, progress, index, count);
    }

   private:
    // A latch can't be reset, so an object of this class serves a single runJob. That is why the
    // test has two of them.
    std::latch gathered_{3};
  };
  WinThreadManager pool(nullptr);
  GatheringJob first, second;
  pool.runJob(3, &first, nullptr, 0);
  // Taken after the first job, when its three workers exist; an equal count after the second job
  // means that no thread was added.
  const int threadsAfterFirst = threadsOfProcess();
  pool.runJob(3, &second, nullptr, 0);
  EXPECT_EQ(threadsOfProcess(), threadsAfterFirst);
  EXPECT_EQ(first.threads.size(), 3u);
  EXPECT_EQ(second.threads, first.threads);
}

// The job runs on workers of one pool but asks the other for its index. An index belongs to the
// pool that is asked, so both shares get -1.
TEST(ThreadManagerConcurrency, WorkerOfAnotherPoolHasNoIndex) {
  WinThreadManager pool(nullptr), other(nullptr);
  ShareJob job(&other);
  pool.runJob(2, &job, nullptr, 0);
  EXPECT_EQ(job.poolIndices, (std::vector<int>{-1, -1}));
}

TEST(ThreadManagerConcurrency, ItemsAreEachProcessedOnce) {
  WinThreadManager pool(nullptr);
  SleepyItems job(0ms);
  EXPECT_EQ(runMultiThreaded(&job, &pool, 500, 4, nullptr, 0), 0);
  std::sort(job.done.begin(), job.done.end());
  ASSERT_EQ(job.done.size(), 500u);
  // After sorting, position i must hold item i. A skipped or repeated item would shift what
  // follows it or change the size checked above.
  for (int32_t i = 0; i < 500; ++i) ASSERT_EQ(job.done[static_cast<size_t>(i)], i);

  SleepyItems none(0ms);
  // With zero items the call still succeeds, and processItem is not called.
  EXPECT_EQ(runMultiThreaded(&none, &pool, 0, 4, nullptr, 0), 0);
  EXPECT_TRUE(none.done.empty());
}

// Notes which worker took each item, in the order each worker took them.
class ClaimedItems : public MultiThreadedFor {
 public:
  // The worker count given here must be at least the thread count passed to runMultiThreaded,
  // because processItem indexes byWorker with the thread index unchecked.
  explicit ClaimedItems(int workers) : byWorker(static_cast<size_t>(workers)) {}
  void processItem(int32_t item, std::atomic<int32_t>* stop, uint32_t threadIndex, int32_t) override {
    // No lock is needed: each worker appends only to the vector at its own index, and the outer
    // vector keeps its size during the run.
    byWorker[threadIndex].push_back(item);
    // Any non-zero stop value would do; this one comes back as the result of runMultiThreaded. The
    // default stopAt of -1 matches no item, so such a job runs to its end.
    if (item == stopAt) stop->store(3);
  }
  std::vector<std::vector<int32_t>> byWorker;
  int32_t stopAt = -1;
};

TEST(ThreadManagerConcurrency, FineItemsAreClaimedInAscendingRunsEachOnce) {
  WinThreadManager pool(nullptr);
  constexpr int32_t kItems = 100000;
  ClaimedItems job(4);
  EXPECT_EQ(runMultiThreaded(&job, &pool, kItems, 4, nullptr, 0), 0);
  std::vector<int32_t> all;
  size_t runs = 0;
  for (const std::vector<int32_t>& items : job.byWorker) {
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
    // A run starts at a worker's first item and wherever an item does not follow its predecessor
    // by one. Items 0, 1, 2, 7, 8 make two runs, starting at 0 and 7.
    for (size_t i = 0; i < items.size(); ++i) runs += i == 0 || items[i] != items[i - 1] + 1;
    all.insert(all.end(), items.begin(), items.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kItems));
  for (int32_t i = 0; i < kItems; ++i) ASSERT_EQ(all[static_cast<size_t>(i)], i);
  // Claimed one at a time, four workers would interleave into tens of
  // thousands of runs; shrinking shares of what is left take a few hundred.
  EXPECT_LT(runs, 600u);
}

TEST(ThreadManagerConcurrency, AStopEndsTheRunAWorkerHasClaimed) {
  WinThreadManager pool(nullptr);
  ClaimedItems job(1);
  job.stopAt = 10;
  EXPECT_EQ(runMultiThreaded(&job, &pool, 1000, 1, nullptr, 0), 3);
  // Item 10 is recorded before it sets the stop word, so items 0 to 10 remain, eleven in all. A
  // single worker makes this exact, as no other one can add items in the meantime.
  std::vector<int32_t> expected(11);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(job.byWorker[0], expected);
}

TEST(ThreadManagerConcurrency, CallbackSeesSetUpProgressAndCompletion) {
  WinThreadManager pool(nullptr);
  RecordingProgress progress;
  // Ten items of 60 ms on two workers last about 300 ms, long enough for at least one progress
  // report to fall within the run.
  SleepyItems job(60ms);
  EXPECT_EQ(runMultiThreaded(&job, &pool, 10, 2, &progress, 1), 0);
  const auto setUp = progress.textsAt(30000);
  EXPECT_EQ(setUp, (std::vector<std::string>{"Setting up 2 thread(s)\n", "Threads completed\n"}));
  const auto info = progress.textsAt(39998);
  ASSERT_FALSE(info.empty());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves the rest of the text open.
  EXPECT_EQ(info[0].rfind("[WinThreadManager] Using ", 0), 0u) << info[0];
  // The sums reported every 200 ms only grow and never pass the item count.
  ASSERT_FALSE(progress.progressValues.empty());
  EXPECT_TRUE(std::is_sorted(progress.progressValues.begin(), progress.progressValues.end()));
  EXPECT_GT(progress.progressValues.front(), 0);
  EXPECT_LE(progress.progressValues.back(), 10);
}

TEST(ThreadManagerConcurrency, AbortCodeStopsTheJob) {
  WinThreadManager pool(nullptr);
  RecordingProgress progress;
  progress.abortCode = 5;
  // Left alone, 200 items of 10 ms on two workers would take about a second, so many are still
  // open when the abort code arrives.
  SleepyItems job(10ms);
  EXPECT_EQ(runMultiThreaded(&job, &pool, 200, 2, &progress, 0), 5);
  EXPECT_LT(job.done.size(), 200u);
  // The callback's code also lands in the job's stop word, the same word through which an item can
  // end the run.
  EXPECT_EQ(job.stopWord.load(), 5);
}

// Both outer shares occupy a worker while each waits for a job of its own. If inner jobs could use
// only those two workers, the test would hang. Two outer shares with two inner shares each give 4.
TEST(ThreadManagerConcurrency, JobStartedInsideAWorkerCompletes) {
  WinThreadManager pool(nullptr);
  class Outer : public MultiThreaded {
   public:
    explicit Outer(ThreadManager* pool) : pool_(pool) {}
    int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t, int32_t) override {
      // The inner job may live on the worker's stack because runJob returns only after its shares
      // are done.
      ShareJob inner;
      pool_->runJob(2, &inner, nullptr, 0);
      // Both outer shares may add at the same moment, hence the atomic counter.
      innerShares.fetch_add(static_cast<int>(inner.shares.size()));
      return 0;
    }
    std::atomic<int> innerShares{0};

   private:
    ThreadManager* pool_;
  } outer(&pool);
  EXPECT_EQ(pool.runJob(2, &outer, nullptr, 0), 0);
  EXPECT_EQ(outer.innerShares.load(), 4);
}

TEST(ThreadManagerConcurrency, WorkRunsUnderTheCallersAllocationTag) {
  WinThreadManager pool(nullptr);
  const uint64_t callerTag = 0xC0FFEE;
  // The caller gets a tag but null thread data. The job must then see this tag together with
  // non-null thread data, which can only be the worker's own.
  kelo::memSetThreadData(nullptr, &callerTag);
  class TagJob : public MultiThreaded {
   public:
    int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t, int32_t) override {
      uint64_t tag = 0;
      kelo::memGetCurrentTag(&tag);
      tags[0] = tag;
      tracked = kelo::memGetThreadData() != nullptr;
      return 0;
    }
    uint64_t tags[1] = {};
    bool tracked = false;
  } job;
  pool.runJob(1, &job, nullptr, 0);
  // Clears the tag and data of the test's thread, so that later tests in the same process don't
  // start with them.
  kelo::memSetThreadData(nullptr, nullptr);
  EXPECT_EQ(job.tags[0], callerTag);
  EXPECT_TRUE(job.tracked);
}

TEST(ThreadManagerConcurrency, ProcedureRunsOnAWorkerWithoutWaiting) {
  WinThreadManager pool(nullptr);
  class Procedure : public ThreadProcedure {
   public:
    explicit Procedure(ThreadManager* pool) : pool_(pool) {}
    void run(void* argument) override {
      // Blocks while the flag is false and returns at once if it is already true, so a release
      // that comes before the worker gets here is not lost.
      released.wait(false);
      index = pool_->getCurrentThreadIndex();
      seen = argument;
      // Set last: once the test sees finished as true, the index and argument stored before it are
      // visible too.
      finished = true;
      finished.notify_all();
    }
    std::atomic<bool> released{false}, finished{false};
    // Starts at -2 because -1 is a real answer, the one given to threads that are not workers of
    // the pool.
    std::atomic<int> index{-2};
    std::atomic<void*> seen{nullptr};

   private:
    ThreadManager* pool_;
  } procedure(&pool);
  int argument = 0;
  EXPECT_EQ(pool.startThread(&procedure, &argument, 6), 0);  // returns while the procedure waits
  procedure.released = true;
  procedure.released.notify_all();
  procedure.finished.wait(false);
  // The index passed to startThread is what the pool reports inside the procedure, although only
  // one worker was started.
  EXPECT_EQ(procedure.index.load(), 6);
  EXPECT_EQ(procedure.seen.load(), &argument);
}

TEST(ThreadManagerConcurrency, PriorityAppliesToLaterWork) {
  WinThreadManager pool(nullptr);
  class PriorityJob : public MultiThreaded {
   public:
    int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t, int32_t) override {
      index = getThreadPriorityIndex(gettid());
      return 0;
    }
    std::atomic<int> index{-1};
  } job;
  // Two values in turn show that a change also reaches work started after an earlier job on the
  // same pool.
  for (int priority : {1, 2}) {
    pool.setThreadPriority(priority);
    pool.runJob(1, &job, nullptr, 0);
    EXPECT_EQ(job.index.load(), priority);
  }
  // The setting concerns the pool's workers; the calling thread keeps its own priority.
  EXPECT_EQ(getThreadPriorityIndex(gettid()), 0);
}

TEST(ThreadManagerConcurrency, StackSizeAppliesToNewWorkers) {
  WinThreadManager pool(nullptr);
  // Set before the first job, since the size counts when a worker is created. The value is 24 MiB,
  // or 25165824 bytes.
  pool.setStackSize(24 << 20);
  class StackJob : public MultiThreaded {
   public:
    int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t, int32_t) override {
      pthread_attr_t attr;
      // Reads the attributes of the running thread, not the defaults for new ones. The call may
      // allocate memory inside attr, so it is paired with the destroy below.
      pthread_getattr_np(pthread_self(), &attr);
      size_t size = 0;
      pthread_attr_getstacksize(&attr, &size);
      pthread_attr_destroy(&attr);
      bytes = size;
      return 0;
    }
    std::atomic<size_t> bytes{0};
  } job;
  pool.runJob(1, &job, nullptr, 0);
  // A lower bound, because the system may round a stack size up.
  EXPECT_GE(job.bytes.load(), size_t{24} << 20);
}

namespace {

// A tracker that keeps the providers registered with it and the tag names it
// received.
class FakeTracker : public MemoryTracker {
 public:
  void registerTagDataProvider(MemoryTrackerTagDataProvider* provider) override { providers.push_back(provider); }
  void unregisterTagDataProvider(MemoryTrackerTagDataProvider* provider) override {
    // Removes the provider wherever it is listed, so an empty list afterwards means that each
    // registered provider has been unregistered.
    providers.erase(std::remove(providers.begin(), providers.end(), provider), providers.end());
  }
  void receiveTagNames(const TagNameTable& names) override {
    // Looks up only the three tags that NamingJob assigns. Names are stored by tag, so a later
    // delivery overwrites an earlier one instead of adding to it.
    for (uint64_t tag : {1, 2, 3}) {
      if (const CharString* name = names.find(tag)) received[tag] = name->ptr();
    }
  }
  std::vector<MemoryTrackerTagDataProvider*> providers;
  std::map<uint64_t, std::string> received;
};

// Plays the renderer core: names a tag in the tag record of the calling worker.
class NamingJob : public MultiThreaded {
 public:
  int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) override {
    // On a pool worker the thread data is that worker's tag record. On a thread without thread
    // data this would be null, and the lock below would fail.
    auto* record = static_cast<ThreadTagRecord*>(kelo::memGetThreadData());
    // Other threads may walk the records while a job runs, as the termination test does, so names
    // are changed only under the record's lock.
    CriticalSectionGuard guard(record->lock);
    // The tag is the thread index plus one: share 0 names tag 1 "mesh", share 1 names tag 2
    // "texture" and also tag 3 below.
    record->names.assign(threadIndex + 1, CharString(threadIndex == 0 ? "mesh" : "texture"));
    if (threadIndex == 1) record->names.assign(3, CharString("later"));
    return 0;
  }
};

}  // namespace

TEST(ThreadManagerConcurrency, TagNamesReachTheTracker) {
  FakeTracker tracker;
  {
    // The pool lives in an inner scope so that its destructor has run before the provider list is
    // checked at the end.
    WinThreadManager pool(&tracker);
    ASSERT_EQ(tracker.providers.size(), 1u);
    EXPECT_EQ(tracker.providers[0], pool.getTagDataProvider());
    NamingJob job;
    pool.runJob(2, &job, nullptr, 0);

    TagNameTable collected;
    pool.getTagDataProvider()->collectTagNames(collected);
    // Names from both workers are merged into one table: tag 1 from share 0, tags 2 and 3 from
    // share 1.
    EXPECT_EQ(collected.size(), 3u);
    ASSERT_NE(collected.find(1), nullptr);
    EXPECT_STREQ(collected.find(1)->ptr(), "mesh");

    pool.runJob(2, &job, nullptr, 0);
    pool.terminateThreads(false);
    // By the time terminateThreads returns, the tracker has the names of all workers, without a
    // call to collectTagNames by the test.
    EXPECT_EQ(tracker.received, (std::map<uint64_t, std::string>{{1, "mesh"}, {2, "texture"}, {3, "later"}}));
  }
  EXPECT_TRUE(tracker.providers.empty());
}

// Tag walks and jobs from other threads while the pool stops never reach a
// worker record that termination has already freed.
TEST(ThreadManagerConcurrency, TagWalksAndJobsDuringTerminationTouchNoFreedWorker) {
  // Whether the threads collide depends on timing, so the scenario is repeated with a fresh pool
  // in each round.
  for (int round = 0; round < 20; ++round) {
    WinThreadManager pool(nullptr);
    NamingJob job;
    // Gives termination up to eight worker records to take down while the walker goes through
    // them.
    pool.runJob(8, &job, nullptr, 0);
    std::atomic<bool> stopping{false};
    std::thread walker([&] {
      while (!stopping.load()) {
        TagNameTable collected;
        pool.getTagDataProvider()->collectTagNames(collected);
      }
    });
    std::thread runner([&] {
      for (int i = 0; i < 3 && !stopping.load(); ++i) {
        ShareJob other;
        pool.runJob(2, &other, nullptr, 0);
        // A job that overlaps with termination must still complete both of its shares rather than
        // be dropped.
        EXPECT_EQ(other.shares.size(), 2u);
      }
    });
    pool.terminateThreads(false);
    // Raised only after termination has returned, so the walker keeps collecting throughout it.
    // Both threads are joined before the pool they use goes out of scope.
    stopping = true;
    walker.join();
    runner.join();
  }
}

TEST(ThreadManager, NewPoolUsesTheGlobalTracker) {
  FakeTracker tracker;
  kelo::memSetGlobalTracker(&tracker);
  std::unique_ptr<ThreadManager> pool(newThreadManager());
  // Cleared before the checks: the pool took its tracker when it was created and must still
  // unregister from that one when it is destroyed.
  kelo::memSetGlobalTracker(nullptr);
  ASSERT_EQ(tracker.providers.size(), 1u);
  EXPECT_EQ(tracker.providers[0], pool->getTagDataProvider());
  pool.reset();
  EXPECT_TRUE(tracker.providers.empty());
}

TEST(ThreadManagerConcurrency, MainThreadAttachesToTheProvidersRecord) {
  FakeTracker tracker;
  WinThreadManager pool(&tracker);
  auto* provider = pool.getTagDataProvider();
  // Attach and detach answer 1 when they change the state and 0 when there is nothing to do, as
  // here before the first attach.
  EXPECT_EQ(provider->detachMainThread(), 0);
  EXPECT_EQ(provider->attachMainThread(), 1);
  EXPECT_EQ(provider->attachMainThread(), 0);
  EXPECT_TRUE(provider->isAttached());
  EXPECT_TRUE(provider->isCallingThreadAttached());
  int notAttachedElsewhere = -1;
  // Attachment belongs to a thread: another thread gets 0 while the main thread is attached. The
  // starting value of -1 would show that the lambda had not run.
  std::thread([&] { notAttachedElsewhere = provider->isCallingThreadAttached(); }).join();
  EXPECT_EQ(notAttachedElsewhere, 0);
  EXPECT_NE(kelo::memGetThreadData(), nullptr);
  EXPECT_EQ(provider->detachMainThread(), 1);
  EXPECT_EQ(kelo::memGetThreadData(), nullptr);
  EXPECT_FALSE(provider->isAttached());
}

// Two shares that wait for each other: each runs on a worker of its own, since
// a worker that finished its share early could otherwise take the second one.
class PairedShareJob : public ShareJob {
 public:
  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t index, int32_t count) override {
    bothStarted.arrive_and_wait();
    return ShareJob::run(stop, progress, index, count);
  }
  std::latch bothStarted{2};
};

TEST(ThreadManagerConcurrency, StuckProcedureIsReportedAndLeftRunning) {
  WinThreadManager pool(nullptr);
  class Stuck : public ThreadProcedure {
   public:
    void run(void*) override { released.wait(false); }
    const char* getName() const override { return "StuckProc"; }
    std::atomic<bool> released{false};
  } stuck;
  // Occupies one worker until released. The paired job then needs two more, which gives the three
  // threads named in the termination message.
  pool.startThread(&stuck, nullptr);
  PairedShareJob job;
  pool.runJob(2, &job, nullptr, 0);

  const win32::testing::ScopedDebuggerPresent debugger;
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  pool.terminateThreads(true);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string log = testing::internal::GetCapturedStderr();
  // The lower bound shows that the pool did wait for the stuck thread before giving up on it.
  EXPECT_GE(took, 2000ms);
  // It gives up on the stuck thread instead of waiting for it.
  EXPECT_LT(took, 10s);
  EXPECT_NE(log.find("[WinThreadManager] Terminating 3 threads\n"), std::string::npos) << log;
  EXPECT_NE(log.find("did not terminate for the timeout interval"), std::string::npos) << log;
  EXPECT_NE(log.find("with name \"StuckProc\""), std::string::npos) << log;
  EXPECT_NE(log.find("[WinThreadManager] All threads terminated for "), std::string::npos) << log;

  // The pool works on with new workers; the stuck one ends once released.
  const int before = threadsOfProcess();
  // Needs a new object because the latch of the first job is used up.
  PairedShareJob again;
  pool.runJob(2, &again, nullptr, 0);
  EXPECT_EQ(again.shares.size(), 2u);
  stuck.released = true;
  stuck.released.notify_all();
  // A released thread takes a moment to leave /proc, so this polls for up to 2000 rounds of 1 ms.
  // With only the main and the stuck thread, before is 2; two new workers make 4, and the stuck
  // one's end brings it to 3.
  for (int i = 0; i < 2000 && threadsOfProcess() > before + 1; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(threadsOfProcess(), before + 1);  // two new workers, and the stuck thread has ended
}

TEST(ThreadManager, IdlePoolLifeIsLogged) {
  const win32::testing::ScopedDebuggerPresent debugger;
  testing::internal::CaptureStderr();
  { WinThreadManager pool(nullptr); }
  const std::string log = testing::internal::GetCapturedStderr();
  const char* lines[] = {"[WinThreadManager] Constructor.\n", "[WinThreadManager] Destructor.\n",
                         "[WinThreadManager] Terminating 0 threads\n", "[WinThreadManager] All threads terminated for "};
  size_t at = 0;
  for (const char* line : lines) {
    // Each search starts at the previous match, so the lines must appear in this order; other
    // output may stand between them.
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in " << log;
  }
}

// The default thread count is fixed once per process, so each case runs in a
// fresh process.
class ThreadCountConcurrency : public testing::Test {
 protected:
  // In this style the child starts the test program anew and runs only the test concerned, so a
  // count already fixed by earlier tests in the parent is not inherited.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends a child process of a death test with 0 when `ok`.
[[noreturn]] void exitWith(bool ok) { std::exit(ok ? 0 : 1); }

void runDefaultCountJob() {
  WinThreadManager pool(nullptr);
  ShareJob job;
  // A thread count of 0 asks for the default, so three shares are expected when that default is 3.
  pool.runJob(0, &job, nullptr, 0);
  exitWith(getDefaultNumThreads() == 3 &&
           sortedShares(job) == std::vector<std::pair<uint32_t, int32_t>>{{0, 3}, {1, 3}, {2, 3}});
}

void countWithOneProcessor() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  // Must come before the first call of getDefaultNumThreads, which keeps its result. Processor 0
  // has to be available to the process, or the call fails and the affinity stays as it was.
  sched_setaffinity(0, sizeof(one), &one);
  exitWith(getDefaultNumThreads() == 1);
}

TEST_F(ThreadCountConcurrency, KeloNumThreadsSetsTheDefault) {
  // Set in the parent, since the child process inherits the environment.
  setenv("KELO_NUM_THREADS", "3", 1);
  EXPECT_EXIT(runDefaultCountJob(), testing::ExitedWithCode(0), "");
  unsetenv("KELO_NUM_THREADS");
}

TEST_F(ThreadCountConcurrency, NonPositiveValuesFallBackToTheProcessors) {
  // Zero, a negative number and a text without digits are all refused as counts. Each value gets a
  // child of its own.
  for (const char* value : {"0", "-2", "x"}) {
    setenv("KELO_NUM_THREADS", value, 1);
    EXPECT_EXIT(exitWith(getDefaultNumThreads() == getNumProcessors(false)), testing::ExitedWithCode(0), "")
        << value;
  }
  unsetenv("KELO_NUM_THREADS");
}

TEST_F(ThreadCountConcurrency, TheDefaultCountsOnlyTheProcessorsTheProcessMayRunOn) {
  // With workers placed per NUMA node (the default), a process pinned to one
  // processor still runs one worker a job, not one per processor of the machine.
  unsetenv("KELO_USE_THREAD_AFFINITY");
  EXPECT_EXIT(countWithOneProcessor(), testing::ExitedWithCode(0), "");
}

TEST_F(ThreadCountConcurrency, AffinityOffCountsTheProcessorsOfTheProcess) {
  setenv("KELO_USE_THREAD_AFFINITY", "0", 1);
  EXPECT_EXIT(countWithOneProcessor(), testing::ExitedWithCode(0), "");
  unsetenv("KELO_USE_THREAD_AFFINITY");
}
