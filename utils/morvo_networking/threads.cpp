/*
 * Runs thread objects on operating system threads that are kept for reuse after an object's run()
 * ends. start() takes an idle pooled thread or creates one, posts it a request and waits until
 * initialize() has succeeded or failed there; run() then goes on alone. A cache record holds the
 * lists of pooled threads, and its lock covers their moves between lists. Atomic flags on the
 * object carry its state between starter, stopper and pooled thread. stop(true) waits for
 * Returned, after which the pooled thread no longer touches the object.
 */
#include "morvo_networking/threads.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <kutils/strings/charstring.h>

#include "morvo_networking/err.h"
#include "morvo_networking/misc_utils.h"
#include "morvo_networking/oneshotevent.h"
#include "morvo_networking_private/backoff.h"
#include "morvo_networking_private/sys.h"

namespace Morvo {

namespace {

// Started stays set after run() has ended by itself, so such an object needs a stop(true) before
// start() accepts it again. A failed start clears the flag on its own.
enum ThreadFlags : uint32_t { StopOrFinished = 1, Started = 2, BodyRunning = 4, Returned = 8 };
enum RequestKind : uint32_t { RunObject = 1, Quit = 2 };

// Linux niceness of the utility library's priority levels 0, 1 and 2.
constexpr int kNiceOfLevel[] = {0, 5, 19};

// Lives on the stack of the thread that posts it, so the pooled thread must not touch it after
// done.set().
struct Request {
  uint32_t kind;
  void* argument = nullptr;
  Err err;
  OneShotEvent done;
};

struct PooledThread;
using ThreadList = std::vector<PooledThread*>;

}  // namespace

struct LongLivedThreadCacheRecord {
  mutable std::recursive_mutex lock;
  // A pooled thread is in at most one list. It is in assigned only while start() holds the lock,
  // so another thread that gets the lock finds that list empty.
  ThreadList running, assigned, idle;
  struct StopAllWaiter {
    OneShotEvent event;
    std::vector<LongLivedThread*> objects;
  }* waiter = nullptr;
  std::atomic<int32_t> stopAllCounter{0};
};

namespace {

struct PooledThread {
  std::atomic<LongLivedThread*> current{nullptr};
  std::mutex lock;
  std::atomic<Request*> pending{nullptr};
  OneShotEvent wake;
  std::atomic<uint32_t> osThreadId{~0u};
  // The niceness the thread started with, which each object that runs on
  // it starts with too.
  int baseNice = 0;
  std::thread handle;
  LongLivedThreadCacheRecord* cache;
  KUtils::CharString name;
};

// The cache lock must be held, and the thread must be in `from`: erasing the end iterator is
// undefined.
void moveTo(ThreadList& from, ThreadList& to, PooledThread* thread) {
  from.erase(std::find(from.begin(), from.end(), thread));
  to.push_back(thread);
}

void post(PooledThread* thread, Request* request) {
  std::lock_guard guard(thread->lock);
  thread->pending = request;
  thread->wake.set();
}

LongLivedThreadCacheRecord* defaultCache() {
  // Never destroyed: idle pooled threads may still wait on it at exit.
  static auto* record = new LongLivedThreadCacheRecord;
  return record;
}

// Values 3, 2 and 1 give levels 0, 1 and 2, hence niceness 0, 5 and 19. Other values would index
// outside the table, so setThreadPriority() checks the range first.
int levelOfPriority(LongLivedThread::Priority priority) { return 3 - static_cast<int>(priority); }

// Gives an idle thread its starting niceness back; false when that is
// refused (an unprivileged process may lower a thread's priority, but not
// raise it again).
bool restoreBasePriority(const PooledThread* thread) {
  const auto id = static_cast<id_t>(thread->osThreadId.load());
  if (getpriority(PRIO_PROCESS, id) == thread->baseNice) return true;
  setpriority(PRIO_PROCESS, id, thread->baseNice);
  return getpriority(PRIO_PROCESS, id) == thread->baseNice;
}

// Ends an idle thread and frees it.
void endThread(PooledThread* thread);

}  // namespace

struct LongLivedThreadBinding {
  LongLivedThreadCacheRecord* cache;
  std::atomic<PooledThread*> pooled{nullptr};
};

// Runs thread objects on the calling pooled thread.
struct LongLivedThreadRunner {
  static void procedure(PooledThread* self, OneShotEvent* started);
  static void runObject(PooledThread* self, Request* request);
};

void LongLivedThreadRunner::procedure(PooledThread* self, OneShotEvent* started) {
  self->osThreadId = Networking::sys::currentThreadId();
  self->baseNice = getpriority(PRIO_PROCESS, 0);
  started->set();
  Request* quit = nullptr;
  while (!quit) {
    self->wake.wait();
    // Reset comes before the exchange: a request posted in between sets the event again and at
    // worst costs one empty round. The other way round, its wake-up could be erased.
    self->wake.reset();
    Request* request = self->pending.exchange(nullptr);
    if (!request) continue;
    if (request->kind == Quit)
      quit = request;
    else
      runObject(self, request);
  }
  self->osThreadId = ~0u;
  quit->done.set();
}

void LongLivedThreadRunner::runObject(PooledThread* self, Request* request) {
  LongLivedThread* object = self->current.load();
  LongLivedThreadCacheRecord* cache = self->cache;
  object->m_threadId = self->osThreadId.load();
  if (!object->initialize(request->err, request->argument)) {
    if (!request->err.hasError()) MORVO_ERR(request->err, ErrNotInitialized, "initialize() returned unspecified error");
    // A second start() waiting in its loop gives up when it sees this flag.
    object->m_flags |= StopOrFinished;
    object->m_threadId = ~0u;
    object->m_binding->pooled = nullptr;
    self->current = nullptr;
    object->m_flags |= Returned;
    request->done.set();
    return;
  }
  // The starter holds the cache lock until the done event is set.
  moveTo(cache->assigned, cache->running, self);
  object->m_flags |= BodyRunning;
  request->done.set();

  object->run();
  // From here on a stop() finds the flag set and does not call onStopRequested().
  object->m_flags |= StopOrFinished;
  object->m_flags &= ~BodyRunning;

  std::lock_guard guard(cache->lock);
  // stopAll() waits for the objects it listed; the last one to leave the list wakes it.
  if (auto* waiter = cache->waiter) {
    auto it = std::find(waiter->objects.begin(), waiter->objects.end(), object);
    if (it != waiter->objects.end()) {
      *it = waiter->objects.back();
      waiter->objects.pop_back();
      if (waiter->objects.empty()) waiter->event.set();
    }
  }
  object->m_threadId = ~0u;
  object->m_binding->pooled = nullptr;
  self->current = nullptr;
  // From here on the owner may destroy the object.
  object->m_flags |= Returned;
  // Done under the same lock as the wake-up above, so stopAll() finds this thread idle once it has
  // the lock back. Only self and the cache may be used here.
  moveTo(cache->running, cache->idle, self);
}

LongLivedThread::LongLivedThread(LongLivedThreadCache* cache)
    : m_binding(new LongLivedThreadBinding{cache && cache->m_record ? cache->m_record : defaultCache()}) {}

LongLivedThread::~LongLivedThread() {
  stop(true, nullptr);
  delete m_binding;
}

mgbool LongLivedThread::initialize(Err&, void*) { return true; }

void LongLivedThread::onStopRequested(const StopInfo&) {}

mgbool LongLivedThread::start(Err& err, void* argument) {
  if (err.hasError()) return false;
  // fetch_or lets one caller through as the starter. The others wait for its outcome, and succeed
  // only if they see the body running.
  if (m_flags.fetch_or(Started) & Started) {
    // Another start is in progress or done.
    Networking::BackOff backOff(100);
    for (;;) {
      const uint32_t flags = m_flags.load();
      if (!(flags & Started) || (flags & StopOrFinished)) {
        MORVO_ERR(err, ErrSystem, nullptr);
        err.becomeReported();
        return false;
      }
      if (flags & BodyRunning) return true;
      backOff.step();
    }
  }

  LongLivedThreadCacheRecord* cache = m_binding->cache;
  // Held until initialize() is over, since the pooled thread changes the lists under this lock
  // without taking it. So initialize() must not start an object of the same cache: the two threads
  // would wait for each other.
  std::lock_guard guard(cache->lock);
  PooledThread* pooled = nullptr;
  while (!pooled && !cache->idle.empty()) {
    PooledThread* candidate = cache->idle.front();
    cache->idle.erase(cache->idle.begin());
    if (restoreBasePriority(candidate)) {
      pooled = candidate;
      cache->assigned.push_back(pooled);
    } else {
      // A thread left at a lower priority for good serves no other object.
      endThread(candidate);
    }
  }
  if (!pooled) {
    auto* created = new PooledThread;
    created->cache = cache;
    OneShotEvent started;
    try {
      created->handle = std::thread(&LongLivedThreadRunner::procedure, created, &started);
    } catch (const std::system_error&) {
      delete created;
      m_flags &= ~Started;
      return MORVO_ERR(err, ErrSystem, nullptr);
    }
    // The new thread has filled in its id and base niceness after this wait.
    started.wait();
    pooled = created;
    cache->assigned.push_back(pooled);
  }
  // Set before the request is posted, so that initialize() can already name the thread or change
  // its priority.
  m_binding->pooled = pooled;
  pooled->current = this;

  Request request{RunObject, argument, {}, {}};
  m_flags &= ~(StopOrFinished | BodyRunning | Returned);
  post(pooled, &request);
  request.done.wait();

  err.copyFrom(request.err);
  if (err.hasError()) {
    m_binding->pooled = nullptr;
    // A failed initialize() does not cost the thread, which becomes idle again. With Started
    // cleared, the object can be started anew.
    moveTo(cache->assigned, cache->idle, pooled);
    m_flags &= ~(StopOrFinished | Started | Returned);
    return false;
  }
  return true;
}

void LongLivedThread::stop(mgbool wait, void* stopData) {
  const uint32_t self = Networking::sys::currentThreadId();
  // A thread cannot wait for its own run() to return.
  if (m_threadId.load() == self) wait = false;
  const uint32_t previous = m_flags.fetch_or(StopOrFinished);
  if (!(previous & Started)) return;
  // Only the first stop of a run that has not finished passes on its stopData and notifies the
  // object; later ones can still wait.
  if (!(previous & StopOrFinished)) {
    m_stopData = stopData;
    onStopRequested({m_threadId.load(), stopData});
  }
  if (!wait) return;
  Networking::BackOff backOff(100);
  while (!(m_flags.load() & Returned)) backOff.step();
  m_flags &= ~Started;
}

mgbool LongLivedThread::isThreadRunning(uint32_t* threadId) const {
  const bool running = (m_flags.load() & BodyRunning) != 0;
  if (threadId) *threadId = running ? m_threadId.load() : ~0u;
  return running;
}

void LongLivedThread::setThreadName(const char* name) {
  PooledThread* pooled = m_binding->pooled.load();
  // Only the object's own pooled thread may rename itself: the stored name has no lock, and the
  // call below names the calling thread.
  if (!pooled || !name || !*name || pooled->osThreadId.load() != Networking::sys::currentThreadId()) return;
  if (pooled->name.ptr() && std::strcmp(pooled->name.ptr(), name) == 0) return;
  pooled->name = KUtils::CharString(name);
  // The kernel keeps 15 characters of a thread's name.
  const std::string cut = std::string(name).substr(0, 15);
  pthread_setname_np(pthread_self(), cut.c_str());
}

void LongLivedThread::setThreadPriority(Priority priority) {
  PooledThread* pooled = m_binding->pooled.load();
  if (!pooled || priority < Priority_Lowest || priority > Priority_Normal) return;
  // Linux keeps niceness per thread, so PRIO_PROCESS with a kernel thread id changes this thread
  // alone.
  setpriority(PRIO_PROCESS, static_cast<id_t>(pooled->osThreadId.load()), kNiceOfLevel[levelOfPriority(priority)]);
}

LongLivedThread::Priority LongLivedThread::getThreadPriority() const {
  PooledThread* pooled = m_binding->pooled.load();
  if (!pooled) return Priority_Normal;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(pooled->osThreadId.load()));
  // Values between the levels are rounded: 19 reads as lowest, 10 as low, and 0 or a negative
  // niceness as normal.
  if (nice >= kNiceOfLevel[2]) return Priority_Lowest;
  if (nice > kNiceOfLevel[0]) return Priority_Low;
  return Priority_Normal;
}

namespace {

void endThread(PooledThread* thread) {
  Request quit{Quit, nullptr, {}, {}};
  post(thread, &quit);
  quit.done.wait();
  // The done event only tells that the loop has ended; the record is freed after the thread itself
  // has.
  thread->handle.join();
  delete thread;
}

void freeIdle(LongLivedThreadCacheRecord* cache) {
  std::unique_lock guard(cache->lock);
  while (!cache->idle.empty()) {
    PooledThread* thread = cache->idle.front();
    cache->idle.erase(cache->idle.begin());
    // The thread is already off the list, so no start() can pick it, and others can use the cache
    // while it ends.
    guard.unlock();
    endThread(thread);
    guard.lock();
  }
}

}  // namespace

void LongLivedThread::releaseUnusedStandaloneThreads() { freeIdle(defaultCache()); }

LongLivedThreadCache::LongLivedThreadCache() : m_record(new LongLivedThreadCacheRecord) {}

LongLivedThreadCache::~LongLivedThreadCache() {
  // The order matters: stopAll() turns running threads into idle ones, freeIdleThreads() ends
  // those, and only then does no thread use the record.
  stopAll(nullptr);
  freeIdleThreads();
  delete m_record;
}

void LongLivedThreadCache::freeIdleThreads() { freeIdle(m_record); }

int LongLivedThreadCache::idleThreadCount() const {
  std::lock_guard guard(m_record->lock);
  return static_cast<int>(m_record->idle.size());
}

void LongLivedThreadCache::stopAll(void* stopData) {
  LongLivedThreadCacheRecord* cache = m_record;
  // One caller does the work. The others take back their count and wait for zero, so they too
  // return after the objects have stopped.
  if (cache->stopAllCounter.fetch_add(1) != 0) {
    cache->stopAllCounter.fetch_sub(1);
    Networking::BackOff backOff(100);
    while (cache->stopAllCounter.load() != 0) backOff.step();
    return;
  }
  LongLivedThreadCacheRecord::StopAllWaiter waiter;
  std::unique_lock guard(cache->lock);
  cache->waiter = &waiter;
  for (PooledThread* thread : cache->running)
    if (LongLivedThread* object = thread->current.load()) waiter.objects.push_back(object);
  if (!waiter.objects.empty()) {
    // Stops without waiting, because a finishing thread needs the lock held here.
    for (LongLivedThread* object : std::vector<LongLivedThread*>(waiter.objects)) object->stop(false, stopData);
    guard.unlock();
    waiter.event.wait();
    // The waiter is on this stack. Taking the lock again makes sure that the thread which set the
    // event has left its locked section.
    guard.lock();
  }
  cache->waiter = nullptr;
  guard.unlock();
  cache->stopAllCounter.fetch_sub(1);
}

}  // namespace Morvo
