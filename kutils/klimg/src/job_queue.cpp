/*
 * Runs jobs on worker threads using two bounded ring queues of slot numbers, one for free slots
 * and one for submitted work. submit() fills a slot and queues its number; a worker in run()
 * executes it and puts the number back among the free ones. start() and stop() count their users,
 * so threads are created by the first start and ended by the last stop.
 */
#include "kutils/klimg/job_queue.h"

#include <algorithm>
#include <mutex>

#include "kutils/threads/thread_manager.h"

IndexQueue::IndexQueue(int32_t capacity) : capacity_(capacity), items_(static_cast<size_t>(capacity)) {}

// Blocks while the queue is full, until take() makes room.
void IndexQueue::put(int32_t v) {
  std::unique_lock<std::mutex> lock(mutex_);
  notFull_.wait(lock, [this] { return count_ < capacity_; });
  items_[static_cast<size_t>(writeIndex_)] = v;
  writeIndex_ = writeIndex_ + 1 == capacity_ ? 0 : writeIndex_ + 1;
  ++count_;
  notEmpty_.notify_one();
}

int32_t IndexQueue::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  notEmpty_.wait(lock, [this] { return count_ > 0; });
  const int32_t v = items_[static_cast<size_t>(readIndex_)];
  readIndex_ = readIndex_ + 1 == capacity_ ? 0 : readIndex_ + 1;
  --count_;
  notFull_.notify_one();
  return v;
}

JobQueue::JobQueue() = default;

JobQueue::~JobQueue() = default;

bool JobQueue::setThreadManager(KUtils::ThreadManager* manager) {
  KUtils::CriticalSectionGuard guard(lock_);
  // The manager cannot be exchanged while workers started by it may be running.
  if (users_ > 0) return false;
  if (manager) {
    if (manager != manager_) {
      ownedManager_.reset();
      manager_ = manager;
    }
  } else if (!ownedManager_) {
    ownedManager_.reset(KUtils::newThreadManager());
    manager_ = ownedManager_.get();
  }
  return true;
}

bool JobQueue::start(int32_t threads, int32_t capacity) {
  if (threads <= 0) threads = KUtils::getDefaultNumThreads();
  KUtils::CriticalSectionGuard guard(lock_);
  if (users_++ != 0) return false;
  if (!manager_) {
    ownedManager_.reset(KUtils::newThreadManager());
    manager_ = ownedManager_.get();
  }
  // At least one slot more than there are threads: 8 threads with a capacity of 4 give 9.
  capacity = std::max(capacity, threads + 1);
  if (capacity != capacity_) {
    capacity_ = capacity;
    slots_.assign(static_cast<size_t>(capacity), Slot{});
    freeSlots_ = std::make_unique<IndexQueue>(capacity);
    work_ = std::make_unique<IndexQueue>(capacity);
    for (int32_t i = 0; i < capacity; ++i) freeSlots_->put(i);
  }
  // Only workers that really started are waited for at stop.
  running_ = 0;
  for (int32_t i = 0; i < threads; ++i) {
    if (manager_->startThread(this, reinterpret_cast<void*>(static_cast<intptr_t>(i))) == 0) ++running_;
  }
  return true;
}

bool JobQueue::stop() {
  KUtils::CriticalSectionGuard guard(lock_);
  if (users_ <= 0) return false;
  if (--users_ != 0) return false;
  // Each round sends one -1 marker, which ends one worker, and waits for that worker to report.
  while (running_ != 0) {
    work_->put(-1);
    exitEvent_.wait();
  }
  return true;
}

void JobQueue::submit(JobGroup& group, int32_t slot, void* context) {
  // Counted before the job is queued, or a fast worker could lower `pending` first and wake a
  // waiter too early.
  group.pending.fetch_add(1);
  slots_[static_cast<size_t>(slot)] = Slot{context, &group};
  work_->put(slot);
}

void JobQueue::wait(JobGroup& group) {
  // Borrow one unit of `pending`: the worker that finishes the last job sees
  // it fall to -1 and wakes us.
  if (group.pending.fetch_sub(1) - 1 >= 0) group.doneEvent.wait();
  // Returns the borrowed unit. With two jobs open, `pending` goes 2, 1, 0, -1 and back to 0; with
  // none it goes 0, -1, 0 without waiting.
  group.pending.fetch_add(1);
}

void JobQueue::run(void* argument) {
  const auto threadIndex = static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
  for (;;) {
    const int32_t index = work_->take();
    if (index < 0) break;
    // Copied, because the slot may be refilled once its number is free again.
    const Slot slot = slots_[static_cast<size_t>(index)];
    slot.group->proc->execute(threadIndex, index, slot.context);
    if (slot.group->pending.fetch_sub(1) - 1 == -1) slot.group->doneEvent.set();
    freeSlots_->put(index);
  }
  // stop() puts one marker at a time and waits for this event, so endings
  // never overlap.
  --running_;
  exitEvent_.set();
}
