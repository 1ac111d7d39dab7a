#pragma once
// The HTTP client worker threads of the networking context: each runs a
// libevent loop and does the network work of the objects attached to it;
// other threads post commands to its queue.

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "morvo_networking/buffer.h"
#include "morvo_networking/eventloop.h"
#include "morvo_networking/oneshotevent.h"
#include "morvo_networking/threads.h"

namespace Morvo::Networking {

class HttpClientWorkerThread;

// Base of the clients attached to a worker (HTTP clients and client pump
// sessions): the worker counts their queued requests into its load and drops
// them when it ends.
class HttpClientWorkerClient {
 public:
  virtual int32_t queuedRequests() const = 0;
  // On the worker, which is about to end: every request is dropped without
  // error reports and the client no longer belongs to the worker.
  virtual void workerGoingAway() = 0;

 protected:
  ~HttpClientWorkerClient() = default;
};

// Base of objects that live on a worker without being clients.
class HttpClientWorkerBareTask {
 public:
  virtual void workerGoingAway() = 0;
  virtual ~HttpClientWorkerBareTask() = default;
  HttpClientWorkerThread* worker = nullptr;
};

enum WorkerCommandKind : int32_t {
  WorkerCommand_Exit = 1,
  WorkerCommand_ClientDisconnect = 2,
  WorkerCommand_ClientRequest = 3,
  WorkerCommand_ClientDetach = 4,
  WorkerCommand_ClientWait = 5,
  WorkerCommand_TimeoutStart = 7,
  WorkerCommand_TimeoutSet = 8,
  WorkerCommand_TimeoutCallback = 9,
  WorkerCommand_TimeoutDestroy = 10,
};

struct WorkerCommand {
  int32_t kind = 0;
  OneShotEvent* completion = nullptr;  // null when the worker frees the command
  int32_t result = 0;
  void* object = nullptr;
  uint64_t argument1 = 0;
  uint64_t argument2 = 0;
  // A client's request: path, method, token, body and where its id goes.
  const char* path = nullptr;
  uint32_t method = 0;
  void* token = nullptr;
  Buffer* body = nullptr;
  uint64_t* requestId = nullptr;
};

class HttpClientWorkerThread final : public LongLivedThread, public IEventLoopThread {
 public:
  static constexpr uint32_t kCommandNotification = 4;

  explicit HttpClientWorkerThread(std::atomic<uint64_t>* poolSpinOwner);
  ~HttpClientWorkerThread() override;

  void setStartEvent(OneShotEvent* event) { m_startEvent = event; }
  // Appends the command when the worker runs; false otherwise.
  bool post(WorkerCommand* command);
  bool isRunning();
  int load() const;
  // Posting and attaching take the worker lock through this.
  YieldingLock& lock() { return m_lock; }
  event_base* base() const { return m_base.load(); }
  void attachTask(HttpClientWorkerBareTask* task);
  void detachTask(HttpClientWorkerBareTask* task);
  void attachClient(HttpClientWorkerClient* client);
  void detachClient(HttpClientWorkerClient* client);
  // The id of the worker's own thread.
  uint32_t threadId() const { return m_threadId; }
  // On the worker's thread: runs a command at once; it stays the caller's.
  void runHere(WorkerCommand* command) { perform(command); }

  EventLoopEngine* getEventLoopEngine() override { return &m_engine; }
  void eventFired(EventLoopEvent*, mgbool) override {}
  mgbool notificationReceived(uint32_t kind, uint32_t value, uint64_t data) override;

 protected:
  void run() override;
  mgbool initialize(Err& err, void* argument) override;

 private:
  // Runs a command, then sets its completion, or deletes it where it has
  // none (a posted command no one waits for).
  void execute(WorkerCommand* command);
  void perform(WorkerCommand* command);

  std::atomic<event_base*> m_base{nullptr};
  EventLoopEngine m_engine;
  OneShotEvent* m_startEvent = nullptr;
  std::deque<WorkerCommand*> m_queue;
  YieldingLock m_lock;
  uint32_t m_threadId = ~0u;
  std::vector<HttpClientWorkerBareTask*> m_tasks;
  std::vector<HttpClientWorkerClient*> m_clients;
  OneShotEvent* m_exitMarker = nullptr;
};

// The networking context's worker list and the pool-wide spin word over it.
std::vector<HttpClientWorkerThread*>& clientWorkers();
std::atomic<uint64_t>& poolSpinOwner();

// The next number of the networking context's request counter.
uint64_t nextRequestId();

// Posts the command to the least loaded running worker of the pool and
// waits for it; -820 when no worker takes it, else the command's result.
int32_t postToLeastLoadedWorker(WorkerCommand* command, HttpClientWorkerThread** chosen);
// Posts to the given worker and waits; -804 when it does not run.
int32_t postAndWait(HttpClientWorkerThread* worker, WorkerCommand* command);

}  // namespace Morvo::Networking
