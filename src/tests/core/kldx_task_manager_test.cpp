/*
 * Tests the asynchronous task manager with real thread pools, and once with a held-back pool, by
 * submitting small function jobs and checking what they recorded. The jobs write to atomics,
 * mutex-guarded vectors or events that belong to the test body, so these must outlive the manager,
 * and results are read only after waitAll or the manager's destruction. Together the tests fix the
 * rules for keys, ids, thread count, waking, waiting and shutdown. Where jobs must overlap, each
 * waits for a flag or count from the other with a two-second limit, so a failure shows as a false
 * result and not as a hang.
 */
#include "kldx/tasks/kldx_task_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "held_back_thread_manager.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"
#include <win32/event.h>

namespace kldx {
namespace {

using namespace std::chrono_literals;

// A heap job running a function; done() deletes it, as the system's jobs do.
class FunctionJob final : public AsyncTask {
 public:
  // Both pointers are optional and borrowed: the counter and the event belong to the test and must
  // outlive the job. The event goes into the inherited completionEvent field; nothing in this
  // class sets it, so a test that finds it set has seen the manager do so.
  explicit FunctionJob(std::function<void()> work, std::atomic<int>* destroyed = nullptr,
                       win32::Event* event = nullptr)
      : work_(std::move(work)), destroyed_(destroyed) {
    completionEvent = event;
  }
  ~FunctionJob() override {
    // Counting in the destructor, not in execute(), also covers jobs that are destroyed without
    // having run.
    if (destroyed_) ++*destroyed_;
  }
  void execute() override { work_(); }
  // The job must come from new, and nothing may touch it after this call.
  void done() override { delete this; }

 private:
  std::function<void()> work_;
  std::atomic<int>* destroyed_;
};

// Waits until `flag` is set, at most two seconds; true when it was.
bool waitForFlag(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// Counts the jobs of one group that run at the same time.
struct Overlap {
  // `active` is the number of jobs between enter() and leave(); `most` is the highest value it
  // reached and never falls.
  std::atomic<int> active{0};
  std::atomic<int> most{0};

  void enter() {
    const int now = ++active;
    int seen = most.load();
    // A failed exchange reloads `seen`, so the loop ends once the maximum is stored or another
    // thread has stored one at least as high. With most at 2 and now at 3, a rival storing 4 first
    // makes seen 4, and 3 is dropped.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  }
  void leave() { --active; }
};

class CountingCallback final : public AsyncWaitCallback {
 public:
  void onWait() override { ++calls; }
  int calls = 0;
};

TEST(TaskManagerConcurrency, SameKeyJobsRunOneAtATimeInSubmissionOrder) {
  KUtils::WinThreadManager pool(nullptr);
  const char* const keys[] = {"geometry 0", "geometry 1", "geometry 2"};
  constexpr int kPerKey = 40;
  // One counter per key shows whether a key's jobs ever overlap; `all` shows whether jobs of
  // different keys do.
  Overlap overlap[3];
  Overlap all;
  std::mutex orderLock;
  std::vector<int> order[3];
  std::atomic<int> destroyed{0};
  {
    AsyncTaskManager manager(&pool, 8);
    int submitted = 0;
    for (int i = 0; i < kPerKey; ++i) {
      for (int k = 0; k < 3; ++k) {
        // k and i are captured by value because the loops move on before the job runs; the rest is
        // captured by reference.
        const int id = manager.submit(new FunctionJob(
                                          [&, k, i] {
                                            overlap[k].enter();
                                            all.enter();
                                            {
                                              // The lock covers only the push, so that the sleep
                                              // below leaves jobs of other keys free to overlap.
                                              std::lock_guard lock(orderLock);
                                              order[k].push_back(i);
                                            }
                                            std::this_thread::sleep_for(200us);
                                            all.leave();
                                            overlap[k].leave();
                                          },
                                          &destroyed),
                                      keys[k]);
        // Ids count submissions from 0.
        EXPECT_EQ(id, submitted++);
      }
    }
    manager.waitAll(nullptr, 5);
  }
  // Read after the manager is gone: 3 keys times 40 jobs make 120 destructions.
  EXPECT_EQ(destroyed, 3 * kPerKey);
  std::vector<int> expected(kPerKey);
  for (int i = 0; i < kPerKey; ++i) expected[i] = i;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(overlap[k].most, 1) << keys[k];
    EXPECT_EQ(order[k], expected) << keys[k];
  }
  // The keys themselves did not serialise the manager.
  EXPECT_GT(all.most, 1);
}

TEST(TaskManagerConcurrency, PassesOverABusyKeyToRunOtherKeys) {
  KUtils::WinThreadManager pool(nullptr);
  std::atomic<bool> firstStarted{false}, otherStarted{false};
  std::atomic<bool> firstSawOther{false}, otherSawFirst{false};
  std::vector<std::string> log;
  std::mutex logLock;
  // Jobs on two threads may log at once, so each append takes the lock.
  auto note = [&](const char* text) {
    std::lock_guard lock(logLock);
    log.emplace_back(text);
  };
  {
    AsyncTaskManager manager(&pool, 2);
    // The second "a" job waits behind the first; "b", submitted after it,
    // runs beside the first "a" job, each waiting until the other has started.
    manager.submit(new FunctionJob([&] {
                     note("a1");
                     firstStarted = true;
                     // This comes true only if "b" starts while "a1" still holds its thread. A
                     // manager that stopped at the blocked "a2" would let the wait run out and
                     // leave firstSawOther false.
                     firstSawOther = waitForFlag(otherStarted);
                   }),
                   "a");
    manager.submit(new FunctionJob([&] { note("a2"); }), "a");
    manager.submit(new FunctionJob([&] {
                     otherStarted = true;
                     otherSawFirst = waitForFlag(firstStarted);
                     note("b");
                   }),
                   "b");
    manager.waitAll(nullptr, 5);
  }
  EXPECT_TRUE(firstSawOther);
  EXPECT_TRUE(otherSawFirst);
  // The size check comes first, because the order comparison below means something only when all
  // entries are present.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_LT(std::find(log.begin(), log.end(), "a1"), std::find(log.begin(), log.end(), "a2"));
}

// A key is the whole text it held at submission: the caller's buffer may
// change afterwards, a key that begins another is a key of its own, and a
// recycled job record that held a longer key keeps none of it.
TEST(TaskManagerConcurrency, AKeyIsTheWholeTextItHeldAtSubmission) {
  KUtils::WinThreadManager pool(nullptr);
  std::atomic<bool> firstStarted{false}, secondStarted{false}, firstDone{false};
  std::atomic<bool> firstSawSecond{false}, secondSawFirst{false}, thirdAfterFirst{false};
  {
    AsyncTaskManager manager(&pool, 2);
    char key[64];
    // Long keys first, so that the records come back with their storage.
    for (int i = 0; i < 4; ++i) {
      std::snprintf(key, sizeof key, "mesh:1 and a long plug-in name, part %d", i);
      manager.submit(new FunctionJob([] {}), key);
    }
    // The four long-keyed jobs must be finished before the short keys are submitted, or their
    // records could not be reused.
    manager.waitAll(nullptr, 5);
    std::snprintf(key, sizeof key, "mesh:1");
    manager.submit(new FunctionJob([&] {
                     firstStarted = true;
                     firstSawSecond = waitForFlag(secondStarted);
                     // Long enough for a wrongly admitted third job to start.
                     std::this_thread::sleep_for(20ms);
                     firstDone = true;
                   }),
                   key);
    // The buffer is overwritten while the first job may still be queued or running; a manager that
    // kept the pointer would now see "mesh:12" as that job's key.
    std::snprintf(key, sizeof key, "mesh:12");
    manager.submit(new FunctionJob([&] {
                     secondStarted = true;
                     secondSawFirst = waitForFlag(firstStarted);
                   }),
                   key);
    // The literal has another address than the buffer, so only a comparison of the text can match
    // it with the first job. The second job ends soon after both have started, which leaves a
    // thread free during the first job's 20 ms sleep; the key alone then holds this job back.
    manager.submit(new FunctionJob([&] { thirdAfterFirst = firstDone.load(); }), "mesh:1");
    manager.waitAll(nullptr, 5);
  }
  EXPECT_TRUE(firstSawSecond);
  EXPECT_TRUE(secondSawFirst);
  EXPECT_TRUE(thirdAfterFirst);
}

TEST(TaskManagerConcurrency, ThreadCountBelowOneGivesOneThread) {
  KUtils::WinThreadManager pool(nullptr);
  // Requests of -5 and 0 are raised to one thread; 1 and 3 are kept as given.
  const struct {
    int32_t requested;
    int32_t threads;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    Overlap overlap;
    {
      AsyncTaskManager manager(&pool, c.requested);
      EXPECT_EQ(manager.threadCount(), c.threads);
      // Unkeyed jobs overlap only as far as there are threads.
      for (int i = 0; i < 24; ++i) {
        manager.submit(new FunctionJob([&] {
                         overlap.enter();
                         std::this_thread::sleep_for(300us);
                         overlap.leave();
                       }),
                       i % 2 ? "" : nullptr);
      }
      manager.waitAll(nullptr, 5);
    }
    // Only an upper bound holds for several threads, since scheduling may keep the 24 jobs from
    // ever filling all of them. With one thread the maximum is exactly 1, because at least one job
    // ran.
    EXPECT_LE(overlap.most, c.threads);
    if (c.threads == 1) {
      EXPECT_EQ(overlap.most, 1);
    }
  }
}

TEST(TaskManagerConcurrency, ABurstOfJobsWakesEverySleepingThread) {
  KUtils::WinThreadManager pool(nullptr);
  constexpr int kThreads = 4;
  AsyncTaskManager manager(&pool, kThreads);
  // Each round starts with every thread asleep (first since its start, then
  // after the previous round); each job waits until all of its round have
  // started, which they can only when every thread was woken.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Gives the threads time to go to sleep, so that the submissions have to wake them.
    std::this_thread::sleep_for(20ms);
    // The counters live for one round only; the waitAll at its end keeps the jobs from using them
    // afterwards.
    std::atomic<int> started{0};
    std::atomic<int> sawAll{0};
    for (int i = 0; i < kThreads; ++i) {
      manager.submit(new FunctionJob([&] {
                       ++started;
                       const auto deadline = std::chrono::steady_clock::now() + 2s;
                       while (started.load() < kThreads && std::chrono::steady_clock::now() < deadline) {
                         std::this_thread::sleep_for(100us);
                       }
                       if (started.load() == kThreads) ++sawAll;
                     }),
                     nullptr);
    }
    manager.waitAll(nullptr, 5);
    EXPECT_EQ(sawAll, kThreads);
  }
}

TEST(TaskManagerConcurrency, JobsMaySubmitJobs) {
  KUtils::WinThreadManager pool(nullptr);
  std::atomic<int> executed{0};
  std::atomic<int> destroyed{0};
  {
    AsyncTaskManager manager(&pool, 4);
    // Each job of depth below 3 submits two more: 1 + 2 + 4 + 8 jobs.
    std::function<void(int)> spawn = [&](int depth) {
      manager.submit(new FunctionJob(
                         [&, depth] {
                           ++executed;
                           if (depth < 3) {
                             spawn(depth + 1);
                             spawn(depth + 1);
                           }
                         },
                         &destroyed),
                     depth % 2 ? "same key" : nullptr);
    };
    spawn(0);
    // Only the first job is certain to be submitted by now; the wait has to include those added
    // while it is in progress.
    manager.waitAll(nullptr, 5);
    // Every job ran before waitAll returned.
    EXPECT_EQ(executed, 15);
  }
  EXPECT_EQ(destroyed, 15);
}

TEST(TaskManagerConcurrency, WaitAllReturnsAtOnceWhenIdleAndCallsBackWhileBusy) {
  KUtils::WinThreadManager pool(nullptr);
  AsyncTaskManager manager(&pool, 2);
  CountingCallback idle;
  const auto start = std::chrono::steady_clock::now();
  manager.waitAll(&idle, 10000);
  // Far below the 10 s it would take had it waited.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(idle.calls, 0);

  // The job runs until the waiting caller has been called back.
  struct ReleasingCallback final : AsyncWaitCallback {
    void onWait() override {
      ++calls;
      release = true;
    }
    int calls = 0;
    std::atomic<bool> release{false};
  } busy;
  std::atomic<bool> finished{false};
  // Job and wait depend on each other: waitAll cannot return before the job ends, and the job ends
  // early only when onWait sets release. Without a callback, `finished` stays false after two
  // seconds.
  manager.submit(new FunctionJob([&] {
                   finished = waitForFlag(busy.release);
                 }),
                 nullptr);
  manager.waitAll(&busy, 5);
  EXPECT_TRUE(finished);
  EXPECT_GE(busy.calls, 1);
}

TEST(TaskManagerConcurrency, IdsStartAtZeroForEachManager) {
  KUtils::WinThreadManager pool(nullptr);
  for (int round = 0; round < 2; ++round) {
    // A fresh manager in each round shows that the count belongs to the manager and does not carry
    // over.
    AsyncTaskManager manager(&pool, 2);
    for (int expected = 0; expected < 3; ++expected) {
      EXPECT_EQ(manager.submit(new FunctionJob([] {}), "k"), expected);
    }
    manager.waitAll(nullptr, 5);
  }
}

TEST(TaskManagerConcurrency, DestroyingDestroysQueuedJobsAndSetsTheirEvents) {
  kldx_test::HeldBackThreadManager pool;
  constexpr int kJobs = 6;
  std::vector<std::unique_ptr<win32::Event>> events;
  std::atomic<int> executed{0};
  std::atomic<int> destroyed{0};
  {
    AsyncTaskManager manager(&pool, 3);
    for (int i = 0; i < kJobs; ++i) {
      // A manual-reset event stays set until it is reset, so it can be checked after the manager
      // is gone. Holding events by unique_ptr keeps their addresses stable while the vector grows.
      events.push_back(std::make_unique<win32::Event>(win32::Event::Reset::Manual));
      manager.submit(new FunctionJob([&] { ++executed; }, &destroyed, events.back().get()),
                     i % 2 ? "key" : nullptr);
    }
  }
  // No job ran, yet each was destroyed and its event set, so a caller waiting on the event of a
  // dropped job is released too.
  EXPECT_EQ(executed, 0);
  EXPECT_EQ(destroyed, kJobs);
  for (auto& event : events) EXPECT_TRUE(event->waitFor(0ms));
}

TEST(TaskManagerConcurrency, DestroyingWhileAThreadTakesJobsRunsTheRunnableOnes) {
  KUtils::WinThreadManager pool(nullptr);
  constexpr int kQueued = 5;
  std::vector<std::unique_ptr<win32::Event>> events;
  std::atomic<bool> blockerStarted{false}, release{false};
  std::atomic<int> executed{0};
  // Held by pointer so that another thread can destroy it while this one still controls the
  // blocker.
  auto manager = std::make_unique<AsyncTaskManager>(&pool, 1);
  manager->submit(new FunctionJob([&] {
                    blockerStarted = true;
                    waitForFlag(release);
                  }),
                  nullptr);
  // From here the only thread is occupied, so the five jobs below are still queued when
  // destruction begins.
  ASSERT_TRUE(waitForFlag(blockerStarted));
  for (int i = 0; i < kQueued; ++i) {
    events.push_back(std::make_unique<win32::Event>(win32::Event::Reset::Manual));
    manager->submit(new FunctionJob([&] { ++executed; }, nullptr, events.back().get()), "key");
  }
  std::thread destroyer([&] { manager.reset(); });
  // Lets the destructor get under way before the blocker is released; released earlier, the thread
  // could empty the queue before shutdown starts.
  std::this_thread::sleep_for(20ms);
  release = true;
  destroyer.join();
  // All five share one key and one thread, so they ran in turn during destruction and none was
  // dropped.
  EXPECT_EQ(executed, kQueued);
  for (auto& event : events) EXPECT_TRUE(event->waitFor(0ms));
}

}  // namespace
}  // namespace kldx
