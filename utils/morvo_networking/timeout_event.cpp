/*
 * Provides a timer whose callback runs on an HTTP client worker's event loop. The event object
 * owns a task until the first setTimeout() hands it to a worker; from then on changes reach it as
 * commands run by executeTimeoutCommand(). The task's lock and its owner pointer settle the race
 * between a firing timer and the event's destruction. The atomic state lets hasElapsed() answer
 * without asking the worker.
 */
#include "morvo_networking/timeout_event.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "morvo_networking/misc_utils.h"
#include "morvo_networking_private/http_client_worker.h"

namespace Morvo::Networking {

namespace {

// Attached decides who may change the task: before it the event's owner does so directly,
// afterwards the worker does through commands.
enum TimeoutState : uint32_t { Elapsed = 0x4, Attached = 0x8, CallbackFixed = 0x10 };

// 1500 ms becomes 1 s and 500000 µs; the microseconds stay below one million, as a timeval needs.
timeval toTimeval(uint64_t ms) {
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

}  // namespace

// The part of a TimeoutEvent that lives on an HTTP client worker.
class TimeoutEventImplementationBareTask final : public HttpClientWorkerBareTask {
 public:
  explicit TimeoutEventImplementationBareTask(TimeoutEvent* owner) : owner(owner) {}
  void workerGoingAway() override { timer.free(); }

  static void onFire(EventLoopTimer* timer) {
    auto* self = static_cast<TimeoutEventImplementationBareTask*>(timer->getOwner());
    TimeoutEvent* owner = nullptr;
    {
      std::lock_guard guard(self->lock);
      owner = self->owner;
      // The event was destroyed after this timer had been set; no callback may see it any more.
      if (!owner) {
        timer->free();
        return;
      }
      self->firing = std::this_thread::get_id();
    }
    uint32_t rearm = 0;
    // Called without the lock, so that the callback may destroy the event: release() takes the
    // same lock. A callback that sets rearm to 250 is called again after 250 ms, while 0 ends the
    // timer.
    if (self->callback) self->callback(owner, rearm, self->userData);
    std::lock_guard guard(self->lock);
    self->firing = std::thread::id();
    // Reads the member again, not the local copy, because the callback may have destroyed the
    // owner.
    if (rearm && self->owner)
      timer->start(self->base, toTimeval(rearm));
    else
      self->state |= Elapsed;
    self->fired.notify_all();
  }

  // The owner goes: a callback running on another thread is waited for; one
  // running on this thread (the owner is destroyed from its own callback)
  // finishes without re-arming.
  void release() {
    std::unique_lock guard(lock);
    owner = nullptr;
    fired.wait(guard, [&] { return firing == std::thread::id() || firing == std::this_thread::get_id(); });
  }

  std::mutex lock;
  std::condition_variable fired;
  TimeoutEvent* owner;
  // The thread now inside the callback, or a default id when there is none. Guarded by the lock.
  std::thread::id firing;
  TimeoutEvent::Callback callback = nullptr;
  void* userData = nullptr;
  event_base* base = nullptr;
  EventLoopTimer timer{&onFire, nullptr, nullptr, this};
  std::atomic<uint32_t> state{0};
};

void executeTimeoutCommand(HttpClientWorkerThread* worker, WorkerCommand* command) {
  auto* task = static_cast<TimeoutEventImplementationBareTask*>(command->object);
  switch (command->kind) {
    case WorkerCommand_TimeoutStart:
      worker->attachTask(task);
      task->base = worker->base();
      task->state |= Attached;
      // A timeout of 0 attaches the task without starting its timer.
      if (command->argument1) task->timer.start(task->base, toTimeval(command->argument1));
      break;
    case WorkerCommand_TimeoutSet:
      // A new time replaces the running one, and 0 cancels it. Either way the event no longer
      // counts as elapsed.
      if (command->argument1)
        task->timer.start(task->base, toTimeval(command->argument1));
      else
        task->timer.cancel();
      task->state &= ~Elapsed;
      break;
    case WorkerCommand_TimeoutCallback:
      // Checked again on the worker, since a second command can be posted before the first has
      // run.
      if (task->state.load() & CallbackFixed) break;
      task->callback = reinterpret_cast<TimeoutEvent::Callback>(command->argument1);
      task->userData = reinterpret_cast<void*>(command->argument2);
      task->state |= CallbackFixed;
      break;
    case WorkerCommand_TimeoutDestroy:
      task->timer.cancel();
      if (task->worker) worker->detachTask(task);
      delete task;
      break;
    default:
      break;
  }
}

TimeoutEvent::TimeoutEvent(Callback callback, void* userData) { setCallback(callback, userData); }

TimeoutEvent::~TimeoutEvent() {
  TimeoutEventImplementationBareTask* task = m_implementation;
  if (!task) return;
  HttpClientWorkerThread* worker = task->worker;
  // No worker has a task that was never attached, so it can be deleted at once.
  if (!(task->state.load() & Attached) || !worker) {
    delete task;
    return;
  }
  // Must come before the command is posted: after it no callback runs on another thread, and a
  // timer that still fires finds no owner.
  task->release();
  auto* command = new WorkerCommand;
  command->kind = WorkerCommand_TimeoutDestroy;
  command->object = task;
  // A worker that no longer runs left the task behind: it is ours to free.
  if (!worker->post(command)) {
    delete command;
    delete task;
  }
}

void TimeoutEvent::ensureImplementation() {
  if (!m_implementation) m_implementation = new TimeoutEventImplementationBareTask(this);
}

void TimeoutEvent::setCallback(Callback callback, void* userData) {
  ensureImplementation();
  TimeoutEventImplementationBareTask* task = m_implementation;
  // The first callback given stays for good; later calls change nothing.
  if (task->state.load() & CallbackFixed) return;
  if (!(task->state.load() & Attached)) {
    task->callback = callback;
    task->userData = userData;
    task->state |= CallbackFixed;
    return;
  }
  auto* command = new WorkerCommand;
  command->kind = WorkerCommand_TimeoutCallback;
  command->object = task;
  command->argument1 = reinterpret_cast<uint64_t>(callback);
  command->argument2 = reinterpret_cast<uint64_t>(userData);
  // A command that was posted belongs to the worker; one that was refused is still ours to delete.
  if (!task->worker || !task->worker->post(command)) delete command;
}

void TimeoutEvent::setTimeout(uint32_t milliseconds) {
  ensureImplementation();
  TimeoutEventImplementationBareTask* task = m_implementation;
  WorkerCommand command;
  command.object = task;
  command.argument1 = milliseconds;
  // The first call picks a worker, and later ones go to that same worker, whose loop holds the
  // timer.
  if (task->state.load() & Attached) {
    command.kind = WorkerCommand_TimeoutSet;
    if (task->worker) postAndWait(task->worker, &command);
    return;
  }
  command.kind = WorkerCommand_TimeoutStart;
  postToLeastLoadedWorker(&command, nullptr);
}

mgbool TimeoutEvent::hasElapsed() const {
  const uint32_t state = m_implementation ? m_implementation->state.load() : 0;
  // An event whose callback re-armed it has not elapsed: the flag is set only when a firing ends
  // without a new time.
  return (state & Attached) && (state & Elapsed);
}

}  // namespace Morvo::Networking
