#pragma once
// Jobs on a fixed set of persistent worker threads through a bounded set of
// job slots. A producer takes a free slot (waiting while all are busy),
// prepares the slot's data and submits it with a job group and a context; a
// worker takes submitted slots in submission order, runs the group's job
// procedure, counts the job as finished and frees the slot. The producer
// waits for a whole group at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kutils/system/locks.h"
#include "kutils/threads/multithreaded.h"
#include "win32/event.h"

namespace KUtils {
class ThreadManager;
}

// A bounded blocking first-in first-out queue of indices: a putter waits
// while it is full, a taker while it is empty.
class IndexQueue {
 public:
  explicit IndexQueue(int32_t capacity);
  void put(int32_t v);
  int32_t take();

 private:
  const int32_t capacity_;
  std::vector<int32_t> items_;
  std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  int32_t count_ = 0;
  int32_t writeIndex_ = 0;
  int32_t readIndex_ = 0;
};

class JobProc {
 public:
  virtual ~JobProc() = default;
  // The queue ignores the result.
  virtual int32_t execute(int32_t threadIndex, int32_t slot, void* context) = 0;
};

// Jobs that are waited for together; its user owns it.
struct JobGroup {
  explicit JobGroup(JobProc* procedure) : proc(procedure) {}
  std::atomic<int32_t> pending{0};
  win32::Event doneEvent{win32::Event::Reset::Auto};
  JobProc* proc;
};

class JobQueue : public KUtils::ThreadProcedure {
 public:
  JobQueue();
  // The queue must be stopped before it is destroyed.
  ~JobQueue() override;

  // Only while idle: takes `manager` (not owned), or with none creates and
  // owns a default one. Answers whether the queue was idle.
  bool setThreadManager(KUtils::ThreadManager* manager);
  // The first user starts `threads` workers (0 or less: the default count)
  // with at least threads + 1 slots and gets true; later users only count.
  bool start(int32_t threads, int32_t capacity);
  // The last user ends every worker and gets true.
  bool stop();

  int32_t acquireSlot() { return freeSlots_->take(); }
  // A slot that was taken but not submitted.
  void releaseSlot(int32_t slot) { freeSlots_->put(slot); }
  void submit(JobGroup& group, int32_t slot, void* context);
  // Returns once every job submitted with the group has finished.
  void wait(JobGroup& group);

  void run(void* argument) override;

  // Workers running now (0 when none could be started).
  int32_t workers() const { return running_.load(); }

 private:
  struct Slot {
    void* context = nullptr;
    JobGroup* group = nullptr;
  };

  int32_t users_ = 0;
  std::atomic<int32_t> running_{0};
  win32::Event exitEvent_{win32::Event::Reset::Auto};
  KUtils::CriticalSection lock_{KUtils::kCriticalSectionSpin};
  int32_t capacity_ = 0;
  std::vector<Slot> slots_;
  std::unique_ptr<IndexQueue> freeSlots_;
  std::unique_ptr<IndexQueue> work_;
  std::unique_ptr<KUtils::ThreadManager> ownedManager_;
  KUtils::ThreadManager* manager_ = nullptr;
};
