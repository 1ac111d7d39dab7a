#include "kutils/threads/thread_manager.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <win32/event.h>

#include "kutils/storage/aligned_block.h"
#include "kutils/system/environment.h"
#include "kutils/strings/format_text.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/system/precise_timer.h"
#include "kutils/reporting/progress_callback.h"

namespace KUtils {
namespace {

constexpr char kNumaNodeRoot[] = "/sys/devices/system/node";
constexpr char kOnlineCpus[] = "/sys/devices/system/cpu/online";

// Worker states.
enum : int32_t { kIdle = 0, kBusy = 1, kTerminated = 2, kReserved = 3, kStarting = 4 };
// Worker messages; other codes are consumed and ignored.
enum : int32_t { kRunJob = 0x1000, kQuit = 0x1001, kRunProcedure = 0x1002 };

constexpr auto kWaitPeriod = std::chrono::milliseconds(200);
// How long an idle worker polls its queue, and a caller its job's count,
// before sleeping on their events: jobs handed out back to back (one pass
// over an image after another) then find the workers awake, and a short
// job's caller sees it end, instead of each paying a thread wake-up.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(50);

// Polls `done` until it holds or kSpinBeforeSleep has passed; whether it held.
template <class Done>
bool spinUntil(Done&& done) {
  const auto end = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      if (done()) return true;
      _mm_pause();
    }
    if (std::chrono::steady_clock::now() >= end) return done();
  }
}
constexpr auto kTerminateBudget = std::chrono::milliseconds(2000);
constexpr int kLevelSetUp = 30000;
// Nice values of the priority indices normal, below normal and idle.
constexpr int kNiceOfPriority[] = {0, 5, 19};
// Longest thread name the kernel keeps.
constexpr size_t kThreadNameMax = 15;

// The value of an environment variable parsed as C "%i"; unset or
// unparsable gives nothing.
std::optional<int> envScanInt(const char* name) {
  const CharString value = getEnv(name);
  int parsed = 0;
  if (!value.ptr() || std::sscanf(value.ptr(), "%i", &parsed) != 1) return std::nullopt;
  return parsed;
}

// Whether KELO_USE_THREAD_AFFINITY is set to 0 (C atol).
bool threadAffinityDisabled() {
  const CharString value = getEnv("KELO_USE_THREAD_AFFINITY");
  return value.ptr() && std::atol(value.ptr()) == 0;
}

bool numaIgnored() {
  static const bool ignored = envScanInt("KELO_THREADS_IGNORE_NUMA").value_or(0) != 0;
  return ignored;
}

cpu_set_t processAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(getpid(), sizeof(set), &set) != 0) CPU_ZERO(&set);
  return set;
}

std::vector<int> onlineCpus() {
  if (FILE* f = std::fopen(kOnlineCpus, "r")) {
    char text[4096] = {};
    const size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    std::vector<int> cpus = parseCpuList(std::string_view(text, n));
    if (!cpus.empty()) return cpus;
  }
  std::vector<int> cpus(static_cast<size_t>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))));
  for (size_t i = 0; i < cpus.size(); ++i) cpus[i] = static_cast<int>(i);
  return cpus;
}

// The CPUs of `cpus` the process may run on; all of them when its affinity
// cannot be read.
std::vector<int> allowedCpus(std::vector<int> cpus) {
  const cpu_set_t process = processAffinity();
  if (CPU_COUNT(&process) == 0) return cpus;
  std::erase_if(cpus, [&process](int cpu) { return cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &process); });
  return cpus;
}

// The NUMA nodes with the CPUs of each the process may run on: workers are
// counted and placed only there, so a process pinned to some processors
// (taskset, a container's share) keeps to them.
std::vector<NumaNode> allowedNumaNodes() {
  std::vector<NumaNode> nodes = readNumaNodes(kNumaNodeRoot);
  for (NumaNode& node : nodes) node.cpus = allowedCpus(std::move(node.cpus));
  return nodes;
}

void setThreadName(const char* name) {
  if (!name) return;
  char cut[kThreadNameMax + 1] = {};
  std::strncpy(cut, name, kThreadNameMax);
  pthread_setname_np(pthread_self(), cut);
}

}  // namespace

// Counts the workers of one runJob call that have finished their share.
class CompletionRecord {
 public:
  std::atomic<int32_t> remaining{0};
  win32::Event event{win32::Event::Reset::Manual};
  CriticalSection lock{kCriticalSectionSpin};
  std::atomic<int32_t> inUse{0};

  void finishShare() {
    CriticalSectionGuard guard(lock);
    if (remaining.fetch_sub(1) == 1) event.set();
  }
};

struct MessageItem {
  int32_t code = 0;
  MessageItem* next = nullptr;
};

// One worker. Reference counted: one reference for the pool's thread list,
// one for the running thread and one for a caller handing it work. A running worker never touches its pool, so a
// worker left running by terminateThreads outlives the pool safely.
class alignas(128) ThreadData {
 public:
  explicit ThreadData(WinThreadManager* owner) : pool(owner) {}
  ThreadData(const ThreadData&) = delete;
  ThreadData& operator=(const ThreadData&) = delete;

  // Records come from this deliverable's heap, on cache lines of their own.
  static void* operator new(size_t size) {
    if (void* block = allocateCacheLineAligned(size)) return block;
    throw std::bad_alloc();
  }
  static void operator delete(void* block) { releaseCacheLineAligned(block); }

  void addRef() { refs.fetch_add(1); }
  void releaseRef() {
    if (refs.fetch_sub(1) == 1) delete this;
  }

  // Queues a message and wakes the worker.
  void post(int32_t code) {
    {
      CriticalSectionGuard guard(queueLock);
      MessageItem* item = freeItems;
      if (item) {
        freeItems = item->next;
      } else {
        item = items.allocate(1);
      }
      *item = MessageItem{code, nullptr};
      (tail ? tail->next : head) = item;
      tail = item;
      queued.fetch_add(1, std::memory_order_release);
    }
    wake.set();
  }

  // The next message, waiting for one when the queue is empty: polled for a
  // moment, then slept for on the wake event.
  int32_t take() {
    for (bool spun = false;; spun = !spun) {
      {
        CriticalSectionGuard guard(queueLock);
        if (MessageItem* item = head) {
          head = item->next;
          if (!head) tail = nullptr;
          queued.fetch_sub(1, std::memory_order_relaxed);
          item->next = freeItems;
          freeItems = item;
          return item->code;
        }
        if (spun) wake.reset();
      }
      if (!spun) {
        spinUntil([this] { return queued.load(std::memory_order_acquire) > 0; });
        continue;
      }
      wake.wait();
    }
  }

  // Points the renderer core's per-thread memory data at this worker's tag
  // record while it works, and detaches it again.
  void attachMemory() {
    CriticalSectionGuard guard(tagRecord.lock);
    Memory::setThreadData(&tagRecord, &tagRecord.tag);
  }
  void detachMemory() {
    CriticalSectionGuard guard(tagRecord.lock);
    Memory::setThreadData(nullptr, nullptr);
  }

  void applyPriority() {
    const int index = priority;
    if (index == appliedPriority) return;
    // Lowering the nice value again may be refused to unprivileged users:
    // the worker then keeps its lower priority, recorded as it is, and the
    // next work asking for another priority tries again.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNiceOfPriority[index]) == 0) appliedPriority = index;
  }

  ThreadTagRecord tagRecord;
  std::atomic<MultiThreaded*> job{nullptr};
  std::atomic<int32_t>* stopWord = nullptr;
  std::atomic<int32_t>* progressCounter = nullptr;
  uint32_t threadIndex = 0;
  std::atomic<int32_t> state{kStarting};
  pthread_t handle{};
  std::atomic<bool> hasThread{false};
  // Under the pool lock: a stopped pool let go of this worker, which takes
  // no more work even once the pool runs again.
  bool retired = false;
  CompletionRecord* completion = nullptr;
  int32_t numThreads = 0;
  WinThreadManager* const pool;
  std::atomic<ThreadProcedure*> procedure{nullptr};
  void* argument = nullptr;
  int priority = 0;
  int appliedPriority = -1;

  SequenceST<MessageItem, 100> items;
  MessageItem* head = nullptr;
  MessageItem* tail = nullptr;
  MessageItem* freeItems = nullptr;
  // Changed under the queue lock; read without it while the worker polls.
  std::atomic<int32_t> queued{0};
  win32::Event wake{win32::Event::Reset::Auto};
  CriticalSection queueLock{kCriticalSectionSpin};
  std::atomic<int32_t> refs{1};
};

namespace {

thread_local ThreadData* t_worker = nullptr;

void runWorker(ThreadData* self) {
  t_worker = self;
  self->state = kReserved;
  {
    CriticalSectionGuard guard(self->tagRecord.lock);
    Memory::threadStart();
  }
  for (;;) {
    const int32_t code = self->take();
    if (code == kRunJob) {
      self->state = kBusy;
      MultiThreaded* job = self->job;
      std::atomic<int32_t>* stop = self->stopWord;
      if (stop->load() == 0) {
        setThreadName(job->getName());
        self->applyPriority();
        setWorkerFloatingPointMode();
        self->attachMemory();
        std::atomic<int32_t> privateCounter{0};
        job->run(stop, self->progressCounter ? self->progressCounter : &privateCounter, self->threadIndex,
                 self->numThreads);
        self->detachMemory();
      }
      self->job = nullptr;
      self->progressCounter = nullptr;
      // Idle before the share is counted, so that a caller whose runJob has
      // returned finds this worker free again.
      CompletionRecord* completion = self->completion;
      self->state = kIdle;
      completion->finishShare();
    } else if (code == kRunProcedure) {
      self->state = kBusy;
      ThreadProcedure* procedure = self->procedure;
      setThreadName(procedure->getName());
      self->applyPriority();
      setWorkerFloatingPointMode();
      self->attachMemory();
      procedure->run(self->argument);
      self->procedure = nullptr;
      self->detachMemory();
      self->state = kIdle;
    } else if (code == kQuit) {
      break;
    }
  }
  {
    CriticalSectionGuard guard(self->tagRecord.lock);
    Memory::setThreadData(nullptr, nullptr);
    Memory::threadEnd();
  }
  debugPrintf("[WinThreadManager] Terminating thread %i\n", static_cast<int>(self->threadIndex));
  self->state = kTerminated;
  t_worker = nullptr;
  self->releaseRef();
  debugPrintf("[WinThreadManager] Thread is terminating\n");
}

void* workerEntry(void* data) {
  runWorker(static_cast<ThreadData*>(data));
  return nullptr;
}

// The reference a caller of acquireWorker holds: a pool that stops meanwhile
// may drop its own, and the record must outlive the caller's last look at it.
struct WorkerRelease {
  void operator()(ThreadData* worker) const { worker->releaseRef(); }
};
using WorkerUse = std::unique_ptr<ThreadData, WorkerRelease>;

void setAffinity(pthread_t thread, uint16_t group, uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int bit = 0; bit < kCpusPerGroup; ++bit) {
    if (mask == 0 || (mask >> bit) & 1) CPU_SET(group * kCpusPerGroup + bit, &set);
  }
  pthread_setaffinity_np(thread, sizeof(set), &set);
}

}  // namespace

template class MemoryTrackedDefaultImpl<ThreadData, 2, SequenceST<ThreadData*, 10>>;

WinThreadManager::WinThreadManager(MemoryTracker* tracker)
    : ThreadTagDataProviderImpl(&threads_, &poolLock_, tracker) {
  debugPrintf("[WinThreadManager] Constructor.\n");
  if (!threadAffinityDisabled()) {
    useNodeMasks_ = true;
    useGroups_ = envScanInt("KELO_USE_CPU_GROUPS").value_or(1) != 0;
  }
}

WinThreadManager::~WinThreadManager() {
  debugPrintf("[WinThreadManager] Destructor.\n");
  detachMainThread();
  terminateThreads(false);
}

ThreadData* WinThreadManager::startWorker() {
  // Allocation failures propagate; only a thread that cannot be started is
  // handled here. The thread is started under the pool lock, so that a pool
  // that stops meanwhile finds its handle.
  CriticalSectionGuard guard(poolLock_);
  if (terminating_) return nullptr;
  auto record = std::make_unique<ThreadData>(this);
  *threads_.allocate(1) = record.get();
  ThreadData* worker = record.release();
  worker->addRef();  // taken on the thread's behalf before it can run
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (const int stack = stackSize_; stack > 0) {
    pthread_attr_setstacksize(&attr, std::max<size_t>(static_cast<size_t>(stack), PTHREAD_STACK_MIN));
  }
  const int error = pthread_create(&worker->handle, &attr, &workerEntry, worker);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    debugPrintf("[WinThreadManager] Could not start a worker thread: %s\n", std::strerror(error));
    worker->state = kTerminated;  // stays in the list until the pool is stopped
    worker->releaseRef();
    return nullptr;
  }
  worker->hasThread = true;
  worker->addRef();  // the caller's
  return worker;
}

ThreadData* WinThreadManager::acquireWorker(ProgressCallback* progress) {
  {
    CriticalSectionGuard guard(poolLock_);
    if (terminating_) return nullptr;
    ThreadData* idle = nullptr;
    threads_.forEach([&idle](ThreadData* worker) {
      int32_t expected = kIdle;
      if (!idle && worker && worker->state.compare_exchange_strong(expected, kReserved)) idle = worker;
    });
    if (idle) {
      idle->addRef();  // the caller's
      return idle;
    }
  }
  ThreadData* worker = startWorker();
  if (worker && progress && progress->hasEvents()) {
    while (worker->state == kStarting) {
      progress->processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return worker;
}

void WinThreadManager::determineTopology(ProgressCallback* progress) {
  {
    CriticalSectionGuard guard(poolLock_);
    if (topologyKnown_) return;
    if (numaIgnored()) {
      topology_ = topologyPerGroup(allowedCpus(onlineCpus()));
    } else if (useGroups_) {
      topology_ = topologyPerNumaNode(allowedNumaNodes());
    }
    if (topology_.entries.empty() && useNodeMasks_) {
      const cpu_set_t process = processAffinity();
      uint64_t mask = 0;
      for (int cpu = 0; cpu < kCpusPerGroup; ++cpu) {
        if (CPU_ISSET(cpu, &process)) mask |= uint64_t{1} << cpu;
      }
      topology_ = topologyPerNodeMask(allowedNumaNodes(), mask);
    }
    topologyKnown_ = true;
  }
  if (!progress) return;
  progress->messageLevel39998("[WinThreadManager] Using %lu processor(s) in %lu group(s)",
                              static_cast<unsigned long>(topology_.total),
                              static_cast<unsigned long>(topology_.groupsInUse));
  progress->groupStart();
  for (size_t i = 0; i < topology_.entries.size(); ++i) {
    progress->messageLevel39998("Processor group %lu mask: 0x%llX", static_cast<unsigned long>(i),
                                static_cast<unsigned long long>(topology_.entries[i].mask));
  }
  progress->groupEnd();
}

void WinThreadManager::placeWorker(ThreadData* worker, ProcessorSlotWalker& slots) const {
  if (topology_.groupsInUse <= 1 || topology_.total == 0) return;
  const ProcessorGroupEntry& entry = slots.next();
  if (useGroups_) {
    setAffinity(worker->handle, entry.group, entry.mask);
  } else if (entry.mask != 0) {
    setAffinity(worker->handle, 0, entry.mask);
  }
}

int WinThreadManager::runJob(int numThreads, MultiThreaded* job, ProgressCallback* progress, int reportProgress) {
  const int n = numThreads > 0 ? numThreads : getDefaultNumThreads();
  job->stopWord = 0;
  job->progressBase = 0;
  if (progress) {
    progress->message(kLevelSetUp, "Setting up %i thread(s)\n", n);
    progress->groupStart();
  }
  if (!topologyKnown_) determineTopology(progress);

  const bool report = reportProgress != 0 && progress;
  // Each worker counts on a cache line of its own.
  struct alignas(kCacheLine) Counter {
    std::atomic<int32_t> value{0};
  };
  std::unique_ptr<Counter[]> counters;
  if (report) counters = std::make_unique<Counter[]>(static_cast<size_t>(n));

  CompletionRecord* completion = nullptr;
  {
    CriticalSectionGuard guard(poolLock_);
    completions_.forEach([&completion](CompletionRecord& record) {
      int32_t expected = 0;
      if (!completion && record.inUse.compare_exchange_strong(expected, 1)) completion = &record;
    });
    if (!completion) {
      completion = completions_.allocate(1);
      completion->inUse = 1;
    }
  }
  if (completion->remaining < 1) {
    completion->remaining = n;
    completion->event.reset();
  }

  // Shares whose worker could not be started run on the calling thread.
  std::vector<uint32_t> inlineShares;
  ProcessorSlotWalker slots(topology_);
  for (int t = 0; t < n; ++t) {
    ThreadData* worker = acquireWorker(progress);
    if (!worker) {
      inlineShares.push_back(static_cast<uint32_t>(t));
      continue;
    }
    const WorkerUse use(worker);
    // The share is handed over only while the pool is not stopping, and only
    // under the pool lock: a share posted later would queue behind the
    // worker's quit message and never run, and once stopping has begun the
    // record may go at any time. Such a share runs on the caller.
    CriticalSectionGuard guard(poolLock_);
    if (terminating_ || worker->retired) {
      inlineShares.push_back(static_cast<uint32_t>(t));
      continue;
    }
    worker->job = job;
    worker->stopWord = &job->stopWord;
    worker->progressCounter = report ? &counters[static_cast<size_t>(t)].value : nullptr;
    worker->completion = completion;
    worker->numThreads = n;
    worker->threadIndex = static_cast<uint32_t>(t);
    Memory::getCurrentTag(&worker->tagRecord.tag);
    worker->priority = priorityIndex_;
    placeWorker(worker, slots);
    worker->post(kRunJob);
  }
  if (!inlineShares.empty()) {
    const unsigned csr = _mm_getcsr();
    setWorkerFloatingPointMode();
    for (uint32_t t : inlineShares) {
      std::atomic<int32_t> privateCounter{0};
      if (job->stopWord == 0) job->run(&job->stopWord, report ? &counters[t].value : &privateCounter, t, n);
      completion->finishShare();
    }
    _mm_setcsr(csr);
  }

  spinUntil([completion] { return completion->remaining.load(std::memory_order_acquire) <= 0; });
  for (;;) {
    {
      CriticalSectionGuard guard(completion->lock);
      if (completion->remaining <= 0) break;
    }
    if (completion->event.waitFor(kWaitPeriod)) break;
    if (progress && progress->hasEvents()) progress->processEvents();
    if (report) {
      int32_t sum = job->progressBase;
      for (int t = 0; t < n; ++t) sum += counters[static_cast<size_t>(t)].value.load(std::memory_order_relaxed);
      progress->setProgress(sum);
    }
    if (progress) {
      if (const int code = progress->getAbortCode()) job->stopWord = code;
    }
  }
  completion->inUse = 0;

  if (progress) {
    progress->groupEnd();
    progress->message(kLevelSetUp, "Threads completed\n");
    if (progress->hasEvents()) progress->processEvents();
  }
  return job->stopWord;
}

int WinThreadManager::startThread(ThreadProcedure* procedure, void* argument, int threadIndex) {
  ThreadData* worker = acquireWorker(nullptr);
  if (!worker) return -1;
  const WorkerUse use(worker);
  // As in runJob: handed over only while the pool is not stopping.
  CriticalSectionGuard guard(poolLock_);
  if (terminating_ || worker->retired) return -1;
  worker->procedure = procedure;
  worker->argument = argument;
  worker->numThreads = 1;
  worker->job = nullptr;
  worker->stopWord = nullptr;
  worker->progressCounter = nullptr;
  worker->completion = nullptr;
  worker->threadIndex = static_cast<uint32_t>(threadIndex);
  Memory::getCurrentTag(&worker->tagRecord.tag);
  worker->priority = priorityIndex_;
  const cpu_set_t process = processAffinity();
  if (CPU_COUNT(&process) > 0) pthread_setaffinity_np(worker->handle, sizeof(process), &process);
  worker->post(kRunProcedure);
  return 0;
}

int WinThreadManager::startThread(ThreadProcedure* procedure, void* argument) {
  return startThread(procedure, argument, 0);
}

void WinThreadManager::setThreadPriority(int priorityIndex) { priorityIndex_ = std::clamp(priorityIndex, 0, 2); }

void WinThreadManager::setStackSize(int bytes) { stackSize_ = bytes; }

int WinThreadManager::getCurrentThreadIndex() const {
  return t_worker && t_worker->pool == this ? static_cast<int>(t_worker->threadIndex) : -1;
}

void WinThreadManager::terminateThreads(bool force) {
  PreciseTimer timer;
  std::vector<ThreadData*> workers;
  {
    CriticalSectionGuard guard(poolLock_);
    terminating_ = true;
    threads_.forEach([&workers](ThreadData* worker) {
      if (worker) workers.push_back(worker);
    });
  }
  debugPrintf("[WinThreadManager] Terminating %i threads\n", static_cast<int>(workers.size()));
  reportToTracker();
  for (ThreadData* worker : workers) worker->post(kQuit);

  // One budget for the whole list, not per worker.
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < workers.size(); ++i) {
    ThreadData* worker = workers[i];
    for (bool first = true; worker->state != kTerminated && std::chrono::steady_clock::now() - start < kTerminateBudget;
         first = false) {
      if (first) debugPrintf("[WinThreadManager] Waiting for thread (index %d) to finish...\n", static_cast<int>(i));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (worker->state != kTerminated) {
      const ThreadProcedure* procedure = worker->procedure;
      const MultiThreaded* job = worker->job;
      const char* name = procedure ? procedure->getName() : nullptr;
      if (!name && job) name = job->getName();
      if (name) {
        debugPrintf("[WinThreadManager] Thread (index %d) with name \"%s\" did not terminate for the timeout interval.\n",
                    static_cast<int>(i), name);
      } else {
        debugPrintf("[WinThreadManager] Thread (index %d) did not terminate for the timeout interval.\n",
                    static_cast<int>(i));
      }
      // A thread cannot be killed safely here, forced or not: it is left
      // running and frees its record when it ends.
      (void)force;
      if (worker->hasThread) pthread_detach(worker->handle);
    } else if (worker->hasThread) {
      pthread_join(worker->handle, nullptr);
    }
    {
      // The list's slot goes with the list's reference, so that a tag walk
      // or a job started meanwhile never reaches a freed record.
      CriticalSectionGuard guard(poolLock_);
      threads_.forEach([worker](ThreadData*& slot) {
        if (slot == worker) slot = nullptr;
      });
      worker->retired = true;
    }
    worker->releaseRef();
  }
  {
    CriticalSectionGuard guard(poolLock_);
    // Completion records stay for reuse: a job started meanwhile may still
    // hold one.
    threads_.clear();
    terminating_ = false;
  }
  debugPrintf("[WinThreadManager] All threads terminated for %.3f sec\n", static_cast<double>(timer.elapsed(PreciseTimer::kMicroseconds)) * 1e-6);
}

ThreadManager* newThreadManager() { return new WinThreadManager(Memory::getGlobalTracker()); }

int getNumProcessors(bool ignoreGroups) {
  if (ignoreGroups) {
    const cpu_set_t process = processAffinity();
    return std::max(1, CPU_COUNT(&process));
  }
  if (numaIgnored()) return std::max(1, static_cast<int>(allowedCpus(onlineCpus()).size()));
  size_t sum = 0;
  for (const NumaNode& node : allowedNumaNodes()) sum += node.cpus.size();
  if (sum > 0) return static_cast<int>(sum);
  return std::max(1, static_cast<int>(allowedCpus(onlineCpus()).size()));
}

int getDefaultNumThreads() {
  static const int count = [] {
    const CharString value = getEnv("KELO_NUM_THREADS");
    if (value.ptr() && std::atoi(value.ptr()) > 0) return std::atoi(value.ptr());
    return getNumProcessors(threadAffinityDisabled());
  }();
  return count;
}

int getThreadPriorityIndex(pid_t threadId) {
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
  if (nice <= 0) return 0;
  return nice < kNiceOfPriority[2] ? 1 : 2;
}

}  // namespace KUtils
