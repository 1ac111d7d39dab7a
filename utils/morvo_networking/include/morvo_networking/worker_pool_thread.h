#pragma once
// An event-loop worker that serves a queue of posted work: other threads
// append records to the queue, and the worker, woken by its own event, takes
// them one at a time on its thread. Header-only, compiled into each program
// that uses it.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "morvo_networking/eventloop.h"

namespace Morvo::Networking {

class WorkerPoolThread : public IEventLoopThread {
 public:
  WorkerPoolThread() : m_engine(std::make_unique<EventLoopEngine>()) {}
  virtual ~WorkerPoolThread() {
    m_wake.reset();
    m_engine.reset();
  }
  WorkerPoolThread(const WorkerPoolThread&) = delete;
  WorkerPoolThread& operator=(const WorkerPoolThread&) = delete;

  EventLoopEngine* getEventLoopEngine() override { return m_engine.get(); }

  // The wake event fired: take the posted work. A timer report (flag bit 0)
  // is not a wake-up.
  void eventFired(EventLoopEvent* event, mgbool timedOut) override {
    if (event == m_wake.get() && !timedOut) drainPostedWork();
  }

  // Slot in the served queue's worker list; -1 while not attached.
  int slot() const { return m_slot; }

 protected:
  virtual void drainPostedWork() = 0;

  // On the worker's own thread: binds the engine to it and makes the wake
  // event. A worker that was unbound may bind again.
  bool bindEventLoop() {
    if (!m_engine->initializeOnWorker(nullptr, this)) return false;
    m_wake = std::make_unique<EventLoopEvent>(m_engine.get(), TimeoutMode_SignalOnly);
    return true;
  }
  // On the worker's thread, after it left its queue: the engine lets go of
  // the thread and the wake event goes with its loop.
  void unbindEventLoop() {
    m_wake.reset();
    m_engine->shutdownOnWorker();
  }

 private:
  template <class Work>
  friend class PostedWorkQueue;

  std::unique_ptr<EventLoopEngine> m_engine;
  std::unique_ptr<EventLoopEvent> m_wake;
  int m_slot = -1;
};

// Work records for one worker. Posting to an idle worker wakes it; a busy
// worker keeps taking records until the queue is empty, which marks it idle
// again under the same lock, so no record waits unnoticed.
template <class Work>
class PostedWorkQueue {
 public:
  // On the worker's thread once its event loop is bound; work posted before
  // is served at once.
  void attach(WorkerPoolThread& worker) {
    std::lock_guard lock(m_mutex);
    m_worker = &worker;
    worker.m_slot = 0;
    m_idle = m_pending.empty();
    if (!m_idle) worker.m_wake->signal();
  }

  // Before the worker unbinds: later posts only queue.
  void detach() {
    std::lock_guard lock(m_mutex);
    if (m_worker) m_worker->m_slot = -1;
    m_worker = nullptr;
    m_idle = true;
  }

  void post(Work work) {
    std::lock_guard lock(m_mutex);
    m_pending.push_back(std::move(work));
    // Signalled under the lock: the worker cannot unbind its event meanwhile.
    if (m_worker && m_idle) {
      m_idle = false;
      m_worker->m_wake->signal();
    }
  }

  // The next record, or none (the worker is then idle).
  std::optional<Work> take() {
    std::lock_guard lock(m_mutex);
    if (m_pending.empty()) {
      m_idle = true;
      return std::nullopt;
    }
    std::optional<Work> work(std::move(m_pending.front()));
    m_pending.pop_front();
    return work;
  }

  // Records not taken, for an owner that ends without its worker.
  std::deque<Work> takeAll() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_pending, {});
  }

 private:
  std::mutex m_mutex;
  std::deque<Work> m_pending;
  WorkerPoolThread* m_worker = nullptr;
  bool m_idle = true;
};

}  // namespace Morvo::Networking
