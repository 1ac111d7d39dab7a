#include <event2/event.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "morvo_networking/err.h"
#include "morvo_networking/misc_utils.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking_private/http_client_worker.h"
#include "morvo_networking_private/sys.h"

namespace Morvo::Networking {

namespace {

constexpr auto kExitDrainLimit = std::chrono::milliseconds(1000);
constexpr auto kExitDrainStep = std::chrono::milliseconds(20);

// The pool-wide lock: the caller's thread id in the spin word, then the lock
// of every running worker. Released in reverse on destruction.
class PoolLock {
 public:
  PoolLock() {
    std::atomic<uint64_t>& owner = poolSpinOwner();
    const uint64_t self = sys::currentThreadId();
    for (int32_t round = 1;; ++round) {
      uint64_t free = 0;
      if (owner.compare_exchange_weak(free, self)) break;
      if (round < 50)
        __builtin_ia32_pause();
      else
        busyWaitInternal(round, 50);
    }
    for (HttpClientWorkerThread* worker : clientWorkers())
      if (worker->base()) m_workers.push_back(worker);
    for (int32_t round = 1;; ++round) {
      size_t held = 0;
      while (held < m_workers.size() && m_workers[held]->lock().section.try_lock()) ++held;
      if (held == m_workers.size()) break;
      while (held > 0) m_workers[--held]->lock().section.unlock();
      if (round >= 100) busyWaitInternal(round, 100);
    }
  }
  ~PoolLock() {
    for (HttpClientWorkerThread* worker : m_workers) worker->lock().section.unlock();
    poolSpinOwner() = 0;
  }
  const std::vector<HttpClientWorkerThread*>& workers() const { return m_workers; }

 private:
  std::vector<HttpClientWorkerThread*> m_workers;
};

}  // namespace

HttpClientWorkerThread::HttpClientWorkerThread(std::atomic<uint64_t>* poolSpinOwner) : LongLivedThread(nullptr) {
  m_lock.ownerWord = poolSpinOwner;
}

HttpClientWorkerThread::~HttpClientWorkerThread() { stop(true, nullptr); }

mgbool HttpClientWorkerThread::initialize(Err&, void*) {
  m_threadId = sys::currentThreadId();
  char name[64];
  std::snprintf(name, sizeof name, "MNcworker %llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  setThreadName(name);
  return true;
}

void HttpClientWorkerThread::run() {
  event_config* config = event_config_new();
  event_base* base = nullptr;
  if (config) {
    event_config_set_flag(config, EVENT_BASE_FLAG_IGNORE_ENV);
    base = event_base_new_with_config(config);
    event_config_free(config);
  }
  if (base && !m_engine.initializeOnWorker(base, this)) {
    event_base_free(base);
    base = nullptr;
  }
  {
    YieldingLockGuard guard(m_lock);
    m_base = base;
  }
  if (m_startEvent) m_startEvent->set();
  if (!base) return;
  m_engine.doEvents(DoEvents_UntilExit);

  {
    YieldingLockGuard guard(m_lock);
    for (HttpClientWorkerClient* client : m_clients) client->workerGoingAway();
    m_clients.clear();
    for (HttpClientWorkerBareTask* task : m_tasks) {
      task->worker = nullptr;
      task->workerGoingAway();
    }
    m_tasks.clear();
  }
  m_engine.shutdownOnWorker();
  const auto begin = std::chrono::steady_clock::now();
  while (event_base_loop(base, EVLOOP_NONBLOCK) == 0 && std::chrono::steady_clock::now() - begin < kExitDrainLimit)
    std::this_thread::sleep_for(kExitDrainStep);
  OneShotEvent* exitMarker = nullptr;
  {
    YieldingLockGuard guard(m_lock);
    m_base = nullptr;
    event_base_free(base);
    exitMarker = std::exchange(m_exitMarker, nullptr);
    // Commands that arrived after the exit are refused.
    for (WorkerCommand* command : m_queue) {
      command->result = ErrShuttingDown;
      if (command->completion)
        command->completion->set();
      else
        delete command;
    }
    m_queue.clear();
  }
  if (exitMarker) exitMarker->set();
}

bool HttpClientWorkerThread::post(WorkerCommand* command) {
  bool wasEmpty = false;
  {
    YieldingLockGuard guard(m_lock);
    if (!m_base.load()) return false;
    wasEmpty = m_queue.empty();
    m_queue.push_back(command);
  }
  // The worker takes every queued command on one notification, so only the
  // first command of a batch sends one. It is sent without the lock: the
  // worker needs the lock to drain the queue, and a send may wait for the
  // worker to make room in a full socket pair. A command that finds the
  // worker gone stays queued and is refused when the worker ends.
  if (wasEmpty) m_engine.sendNotify(kCommandNotification, 0, 0);
  return true;
}

bool HttpClientWorkerThread::isRunning() { return m_base.load() != nullptr; }

int HttpClientWorkerThread::load() const {
  int load = 2 * static_cast<int>(m_tasks.size());
  for (const HttpClientWorkerClient* client : m_clients) load += 2 * client->queuedRequests() + 1;
  return load;
}

void HttpClientWorkerThread::attachTask(HttpClientWorkerBareTask* task) {
  YieldingLockGuard guard(m_lock);
  task->worker = this;
  m_tasks.push_back(task);
}

void HttpClientWorkerThread::detachTask(HttpClientWorkerBareTask* task) {
  YieldingLockGuard guard(m_lock);
  std::erase(m_tasks, task);
  task->worker = nullptr;
}

void HttpClientWorkerThread::attachClient(HttpClientWorkerClient* client) {
  YieldingLockGuard guard(m_lock);
  m_clients.push_back(client);
}

void HttpClientWorkerThread::detachClient(HttpClientWorkerClient* client) {
  YieldingLockGuard guard(m_lock);
  std::erase(m_clients, client);
}

mgbool HttpClientWorkerThread::notificationReceived(uint32_t kind, uint32_t value, uint64_t data) {
  if (kind != kCommandNotification) return IEventLoopThread::notificationReceived(kind, value, data);
  for (;;) {
    WorkerCommand* command = nullptr;
    {
      YieldingLockGuard guard(m_lock);
      if (m_queue.empty()) break;
      command = m_queue.front();
      m_queue.pop_front();
    }
    execute(command);
  }
  return true;
}

// Commands of the time-out events and of the clients; defined with them.
void executeTimeoutCommand(HttpClientWorkerThread* worker, WorkerCommand* command);
void executeClientCommand(HttpClientWorkerThread* worker, WorkerCommand* command);

void HttpClientWorkerThread::execute(WorkerCommand* command) {
  perform(command);
  if (command->completion)
    command->completion->set();
  else
    delete command;
}

void HttpClientWorkerThread::perform(WorkerCommand* command) {
  switch (command->kind) {
    case WorkerCommand_Exit: {
      OneShotEvent* marker = static_cast<OneShotEvent*>(command->object);
      if (OneShotEvent* older = std::exchange(m_exitMarker, marker)) older->set();
      m_engine.exitDoEventsLoop();
      break;
    }
    case WorkerCommand_ClientDisconnect:
    case WorkerCommand_ClientRequest:
    case WorkerCommand_ClientDetach:
    case WorkerCommand_ClientWait:
      executeClientCommand(this, command);
      break;
    case WorkerCommand_TimeoutStart:
    case WorkerCommand_TimeoutSet:
    case WorkerCommand_TimeoutCallback:
    case WorkerCommand_TimeoutDestroy:
      executeTimeoutCommand(this, command);
      break;
    default:
      break;
  }
}

int32_t postAndWait(HttpClientWorkerThread* worker, WorkerCommand* command) {
  OneShotEvent done;
  command->completion = &done;
  // On the worker's own thread (a pump session driving its HTTP clients)
  // the command runs at once: waiting for it would never end.
  if (worker->threadId() == sys::currentThreadId() && worker->isRunning()) {
    worker->runHere(command);
    return command->result;
  }
  if (!worker->post(command)) return ErrShuttingDown;
  done.wait();
  return command->result;
}

int32_t postToLeastLoadedWorker(WorkerCommand* command, HttpClientWorkerThread** chosen) {
  HttpClientWorkerThread* best = nullptr;
  {
    PoolLock lock;
    int bestLoad = 0;
    for (HttpClientWorkerThread* worker : lock.workers()) {
      const int load = worker->load();
      if (!best || load < bestLoad) {
        best = worker;
        bestLoad = load;
      }
    }
  }
  if (!best) return ErrOnlyOnce;
  if (chosen) *chosen = best;
  const int32_t result = postAndWait(best, command);
  return result == ErrShuttingDown ? ErrOnlyOnce : result;
}

void NetworkingContext::shutdownHttpClientThreadPool() {
  const uint32_t state = getTerminationState();
  if (state == ProcessExiting || state == Unloading) return;
  struct Exit {
    HttpClientWorkerThread* worker;
    std::unique_ptr<OneShotEvent> done = std::make_unique<OneShotEvent>();
    std::unique_ptr<OneShotEvent> exited = std::make_unique<OneShotEvent>();
    WorkerCommand command;
  };
  std::vector<std::unique_ptr<Exit>> exits;
  {
    PoolLock lock;
    for (HttpClientWorkerThread* worker : lock.workers()) {
      auto exit = std::make_unique<Exit>();
      exit->worker = worker;
      exit->command.kind = WorkerCommand_Exit;
      exit->command.completion = exit->done.get();
      exit->command.object = exit->exited.get();
      if (worker->post(&exit->command)) exits.push_back(std::move(exit));
    }
  }
  for (auto& exit : exits) exit->done->wait();
  for (auto& exit : exits) exit->exited->wait();
  std::vector<HttpClientWorkerThread*> workers;
  {
    PoolLock lock;
    workers.swap(clientWorkers());
  }
  for (HttpClientWorkerThread* worker : workers) {
    worker->stop(true, nullptr);
    delete worker;
  }
}

}  // namespace Morvo::Networking
